"""The server package under a real systemd, run as root inside the container that
scripts/container-test.sh boots, with dedar-nox.deb beside this file. The steps build on each other and
run in their order: the first install, the service started by the operator, kill -9, the watchdog,
stop, a settings file that cannot be read, a page server whose port is taken, reloads, an upgrade, a
session under the system-call filter in kill mode, remove and purge. A dispatch server of the test's own
listens where the settings point the link."""

import json
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DEB = os.path.join(HERE, "dedar-nox.deb")
FOLDER = "/var/lib/dedar"
DROP_IN = "/etc/systemd/system/dedar.service.d/test.conf"
DISPATCH_PORT = 2200
WAIT = 30.0


def run(*command, check=True):
    result = subprocess.run(command, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)}: exit status {result.returncode}\n{result.stdout}{result.stderr}")
    return result.stdout.strip()


def show(prop):
    return run("systemctl", "show", "-P", prop, "dedar.service")


def wait_until(predicate, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"{what} within {timeout} s; status {show('StatusText')!r}, "
                         f"state {show('ActiveState')}/{show('SubState')}\n{journal_text()}")


def journal(since_cursor=None):
    command = ["journalctl", "-u", "dedar.service", "-o", "json", "--no-pager"]
    if since_cursor:
        command += ["--after-cursor", since_cursor]
    entries = []
    for line in run(*command).splitlines():
        entry = json.loads(line)
        if isinstance(entry.get("MESSAGE"), list):  # bytes that are not UTF-8
            entry["MESSAGE"] = bytes(entry["MESSAGE"]).decode("cp1252")
        entries.append(entry)
    return entries


def journal_text():
    return "\n".join(f"{e.get('PRIORITY')} {e.get('MESSAGE')}" for e in journal()[-30:])


def cursor():
    entries = journal()
    return entries[-1]["__CURSOR"] if entries else None


def get(path):
    """The status and body of a request to the page server on port 80."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1{path}", timeout=5) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def write_settings(http_port=80):
    path = os.path.join(FOLDER, "hmtl.ini")
    with open(path, "wb") as file:
        file.write(b"[Einstellungen]\r\nHTTP-Port=%d\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=%d\r\n"
                   % (http_port, DISPATCH_PORT))
    shutil.chown(path, "dedar", "dedar")


def set_drop_in(text):
    if text is None:
        if os.path.exists(DROP_IN):
            os.remove(DROP_IN)
    else:
        os.makedirs(os.path.dirname(DROP_IN), exist_ok=True)
        with open(DROP_IN, "w") as file:
            file.write("[Service]\n" + text)
    run("systemctl", "daemon-reload")


class DispatchServer:
    """Takes every connection of the link and keeps it open."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", DISPATCH_PORT))
        self.links = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                self.links.append(self.socket.accept()[0])
            except OSError:
                return


def main_pid():
    """The service's process; fails rather than give 0, which os.kill would take for the whole group."""
    pid = int(show("MainPID"))
    if pid <= 0:
        raise AssertionError(f"dedar.service has no process: {show('ActiveState')}\n{journal_text()}")
    return pid


def active_with_new_pid(old):
    return lambda: show("ActiveState") == "active" and int(show("MainPID")) not in (0, old)


class ContainerTest(unittest.TestCase):
    dispatch = None

    @classmethod
    def setUpClass(cls):
        cls.dispatch = DispatchServer()

    def start_session(self):
        run("systemctl", "restart", "dedar.service")
        wait_until(lambda: show("StatusText") == "Connecting...", "the link up")

    def test_01_a_first_install_leaves_the_service_off_and_pulls_no_gui(self):
        # The container holds no Qt Gui or Widgets: the install fails if the package asks for them.
        run("dpkg", "-i", DEB)
        self.assertEqual(run("systemctl", "is-enabled", "dedar.service", check=False), "disabled")
        self.assertEqual(run("systemctl", "is-active", "dedar.service", check=False), "inactive")
        installed = run("dpkg-query", "-W", "-f", "${Package}\\n").split()
        self.assertEqual([gui for gui in ("libqt6gui6", "libqt6widgets6") if gui in installed], [])
        # a start page links the pages the program writes
        with open(os.path.join(FOLDER, "html/index.html"), "rb") as page:
            self.assertIn(b'href="alarm.html"', page.read())

    def test_02_the_operator_starts_it_and_it_serves_the_start_page(self):
        write_settings()
        began = cursor()
        run("systemctl", "enable", "--now", "dedar.service")  # returns once READY=1 has come
        self.assertEqual(show("ActiveState"), "active")
        wait_until(lambda: show("StatusText") == "Connecting...", "the link up")
        status, body = get("/")
        self.assertEqual(status, 200)
        self.assertIn(b"ZERU Dedar", body)
        started = [e for e in journal(began) if " started, program folder " in e["MESSAGE"]]
        self.assertEqual(len(started), 1, journal_text())
        self.assertEqual(started[0]["PRIORITY"], "6")

    def test_03_kill_9_restarts_it(self):
        old = main_pid()
        os.kill(old, signal.SIGKILL)
        wait_until(active_with_new_pid(old), "a restart after kill -9")

    def test_04_a_held_event_loop_is_restarted_by_the_watchdog(self):
        set_drop_in("WatchdogSec=3s\n")
        try:
            self.start_session()
            old = main_pid()
            os.kill(old, signal.SIGSTOP)
            wait_until(active_with_new_pid(old), "a restart by the watchdog")
            self.assertTrue(any("Watchdog timeout" in e["MESSAGE"] for e in journal()),
                            "no watchdog timeout in the journal")
        finally:
            set_drop_in(None)

    def test_05_stop_ends_it_cleanly(self):
        self.start_session()
        began = time.monotonic()
        run("systemctl", "stop", "dedar.service")
        print(f"\nsystemctl stop took {time.monotonic() - began:.2f} s")
        self.assertEqual(show("Result"), "success")
        self.assertEqual(show("ExecMainStatus"), "0")

    def test_06_a_settings_file_it_cannot_read_ends_it_for_good(self):
        path = os.path.join(FOLDER, "hmtl.ini")
        os.rename(path, path + ".kept")
        os.mkdir(path)
        try:
            began = cursor()
            run("systemctl", "start", "dedar.service", check=False)
            wait_until(lambda: show("ActiveState") == "failed", "the start to fail")
            time.sleep(1)  # a restart would come 100 ms after the exit
            self.assertEqual(show("ExecMainStatus"), "3")
            self.assertEqual(show("NRestarts"), "0")
            messages = [e["MESSAGE"] for e in journal(began)]
            self.assertTrue(any("ERROR settings:" in m for m in messages), messages)
            self.assertFalse(any(" started, " in m for m in messages), messages)
        finally:
            os.rmdir(path)
            os.rename(path + ".kept", path)
            run("systemctl", "reset-failed", "dedar.service")

    def test_07_a_page_server_that_cannot_listen_is_reported(self):
        holder = socket.create_server(("0.0.0.0", 80))
        try:
            began = cursor()
            run("systemctl", "start", "dedar.service")
            why = "Port 80 kann nicht belegt werden: Address already in use (hmtl.ini, [Einstellungen] HTTP-Port)"
            wait_until(lambda: show("StatusText") == "Connecting...; HTTP server down: " + why,
                       "the page server's failure in the status")
            self.assertEqual(show("ActiveState"), "active")
            errors = [e for e in journal(began) if e["MESSAGE"] == "ERROR http: " + why]
            self.assertEqual([e["PRIORITY"] for e in errors], ["3"], journal_text())
        finally:
            holder.close()
        run("systemctl", "restart", "dedar.service")
        self.assertNotIn("HTTP server down", show("StatusText"))

    def test_08_reload_reads_the_settings_again_and_a_broken_file_keeps_the_running_ones(self):
        self.start_session()
        pid = main_pid()
        began = cursor()
        write_settings(http_port=8080)
        run("systemctl", "reload", "dedar.service")  # returns once READY=1 has come again
        self.assertEqual((show("ActiveState"), main_pid()), ("active", pid))
        with urllib.request.urlopen("http://127.0.0.1:8080/", timeout=5) as answer:
            self.assertEqual(answer.status, 200)
        self.assertRaises(OSError, get, "/")
        path = os.path.join(FOLDER, "hmtl.ini")
        os.rename(path, path + ".kept")
        os.mkdir(path)
        try:
            run("systemctl", "reload", "dedar.service")
            self.assertEqual((show("ActiveState"), main_pid()), ("active", pid))
            messages = [e["MESSAGE"] for e in journal(began)]
            self.assertTrue(any(m.startswith("ERROR settings: ") and m.endswith("; the running settings stay")
                                for m in messages), messages)
            with urllib.request.urlopen("http://127.0.0.1:8080/", timeout=5) as answer:
                self.assertEqual(answer.status, 200)
        finally:
            os.rmdir(path)
            os.rename(path + ".kept", path)
        write_settings()
        run("systemctl", "reload", "dedar.service")
        self.assertEqual(get("/")[0], 200)

    def test_09_an_upgrade_keeps_the_operators_files_and_state(self):
        with open(os.path.join(FOLDER, "html/index.html"), "wb") as page:
            page.write(b"<p>mine</p>")
        with open(os.path.join(FOLDER, "kfz.txt"), "wb") as page:
            page.write(b"mine\r\n")
        self.start_session()
        old = main_pid()
        run("dpkg", "-i", DEB)
        wait_until(active_with_new_pid(old), "the running service restarted by the upgrade")
        self.assertEqual(run("systemctl", "is-enabled", "dedar.service"), "enabled")
        self.assertEqual(get("/"), (200, b"<p>mine</p>"))
        with open(os.path.join(FOLDER, "kfz.txt"), "rb") as page:
            self.assertEqual(page.read(), b"mine\r\n")

        # A stopped service stays stopped.
        run("systemctl", "stop", "dedar.service")
        run("dpkg", "-i", DEB)
        self.assertEqual(run("systemctl", "is-active", "dedar.service", check=False), "inactive")

    def test_10_a_session_under_the_system_call_filter_in_kill_mode(self):
        # An empty SystemCallErrorNumber= makes a filtered call end the program with SIGSYS.
        set_drop_in("SystemCallErrorNumber=\n")
        try:
            self.start_session()
            self.assertEqual(get("/")[0], 200)
            self.assertEqual(get("/.dedar/status")[0], 200)
            self.assertEqual(get("/.dedar/metrics")[0], 200)
            write_settings(http_port=8080)
            run("systemctl", "reload", "dedar.service")
            write_settings()
            run("systemctl", "reload", "dedar.service")
            self.assertEqual(get("/")[0], 200)
            run("systemctl", "stop", "dedar.service")
            self.assertEqual((show("Result"), show("ExecMainStatus")), ("success", "0"))
            self.assertEqual(show("NRestarts"), "0")
        finally:
            set_drop_in(None)

    def test_11_remove_and_purge_keep_the_program_folder(self):
        self.start_session()
        run("dpkg", "--remove", "dedar-nox")
        self.assertEqual(run("systemctl", "is-active", "dedar.service", check=False), "inactive")
        self.assertTrue(os.path.exists(os.path.join(FOLDER, "hmtl.ini")))
        run("dpkg", "--purge", "dedar-nox")
        self.assertTrue(os.path.exists(os.path.join(FOLDER, "kfz.txt")))


if __name__ == "__main__":
    unittest.main()
