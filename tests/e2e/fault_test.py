"""Real faults, one at a time, against the demo's pages in Chromium headless: demo/run-demo.sh --control with
the program reaching Firebird through a TCP relay, the database check every half second and the link's
silence limit short. The database server goes away (the relay stops), the database refuses the login (the
demo's user made inactive), the read right on a table is taken (a tableau page cannot be built), the program
is killed, the dispatch server hangs (the simulator stopped with SIGSTOP). For each the screen must show its
banner over the last content, the program's log must name the cause and /.dedar/status must say it; after
the fault is repaired the banner must go and the page be current, with nobody touching anything."""

import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

from browser_test import ARTIFACTS, SOURCE, start_demo_and_chromium, wait_until
from live_test import NO_BANNER, WALL, Screens, banner, shows, vehicle_status

FIREBIRD_PORT = int(os.environ.get("DEDAR_FB_PORT") or 3050)
CHECK_INTERVAL = "0.5"  # seconds between two checks of the database attachment
# Seconds without a byte before the link counts as down: more than the two between the demo simulator's
# ENQs, so that a link which has not yet seen a second ENQ (whose gap then sets the limit) is not dropped.
SILENCE = 4
CONTENT = shows("B 3 Brand Landwirtschaft")  # the board of the demo database as loaded
OPENED = re.compile(r" INFO database: open: [^:]+:(\S+) as (\S+)")
SILENCE_DROP = re.compile(r" WARN link: Verbindung zu \S+ getrennt: keine Daten seit (\d+(?:,\d)?) s; "
                          r"neuer Versuch in \d+ s\n")


def process_of(matches):
    """The process whose arguments (a list of texts) match."""
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and matches([os.fsdecode(part) for part in
                                                 (entry / "cmdline").read_bytes().split(b"\0")[:-1]]):
                return int(entry.name)
        except OSError:
            continue
    return None


def resume(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


class Relay:
    """tests/support/tcp_relay.py in front of Firebird; stop() ends every connection through it at once,
    start() takes the same port again."""

    def __init__(self):
        self.port = 0
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, str(SOURCE / "tests" / "support" / "tcp_relay.py"), "--target", str(FIREBIRD_PORT),
             "--port", str(self.port)], stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()


def isql(database, statements):
    """Runs statements as the server's administrator on the demo database."""
    subprocess.run(["isql-fb", "-q", "-b", f"localhost/{FIREBIRD_PORT}:{database}"], input=statements.encode(),
                   check=True, env=dict(os.environ, ISC_USER=os.environ["DEDAR_FB_SYSDBA_USER"],
                                        ISC_PASSWORD=os.environ["DEDAR_FB_SYSDBA_PASSWORD"]))


def end_attachments(user):
    return f"DELETE FROM MON$ATTACHMENTS WHERE MON$USER = '{user}';\nCOMMIT;\n"


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = Relay()
        cls.addClassCleanup(cls.relay.stop)
        os.environ["DEDAR_FB_PORT"] = str(cls.relay.port)  # the demo's program and its isql-fb
        cls.addClassCleanup(os.environ.__setitem__, "DEDAR_FB_PORT", str(FIREBIRD_PORT))
        cls.demo, cls.browser = start_demo_and_chromium(cls, "fault", ("--control", "--no-scenario"))
        cls.base = cls.demo.wait_ready()
        # The check interval and the silence limit are set short, which the program reads when it starts.
        settings = cls.demo.run / "hmtl.ini"
        settings.write_bytes(settings.read_bytes() +
                             f"DatenbankPruefung={CHECK_INTERVAL}\r\nStille={SILENCE}\r\n".encode())
        cls.demo.control("stop-dedar")
        cls.demo.control("start-dedar")
        wait_until("the program to open the database", lambda: cls.opened() or None)
        cls.screens = Screens(cls.browser, cls.base, ["tafel.html", "3.html"], WALL)

    @classmethod
    def opened(cls):
        """The demo database and its user, from the program's last "open" line."""
        found = OPENED.findall(cls.log())
        return found[-1] if found else None

    @classmethod
    def log(cls):
        return (cls.demo.run / "dedar.log").read_text(encoding="utf-8", errors="replace")

    def status(self):
        with urllib.request.urlopen(self.base + ".dedar/status", timeout=5) as reply:
            return json.load(reply)

    def status_telling(self, cause):
        status = self.status()
        return status if re.search(cause, status["databaseError"] or "") else None

    def fault_shows_and_clears(self, name, make, repair, cause):
        """Makes the fault; the banner, the log line and the status must tell it. Repairs it; the banner must
        go with the page current and the status up again."""
        self.screens.arm("tafel.html", f"{NO_BANNER} && {CONTENT}")
        self.screens.met("tafel.html")
        log_before = len(self.log())
        self.screens.arm("tafel.html", banner("Keine Verbindung zur Datenbank seit "))
        made = time.time() * 1000
        make()
        print(f"\n{name}: database banner after {self.screens.met('tafel.html') - made:.0f} ms", file=sys.stderr)
        self.screens.screenshot("tafel.html", f"fault-{name}.png")
        self.assertTrue(self.screens.evaluate("tafel.html", CONTENT), "the last content was not kept")
        logged = wait_until("the cause in the log", lambda: re.search(
            r" WARN database: Datenbank \S+ (getrennt|nicht geöffnet): (" + cause + r"); neuer Versuch in \d+ s",
            self.log()[log_before:]))
        status = wait_until("the cause in the status", lambda: self.status_telling(cause))
        self.assertEqual(status["database"], "down")
        print(f"{name}: logged {logged.group(0)!r}, status {status['databaseError']!r}", file=sys.stderr)

        self.screens.arm("tafel.html", f"{NO_BANNER} && {CONTENT}")
        repaired = time.time() * 1000
        repair()
        print(f"{name}: banner gone after {self.screens.met('tafel.html') - repaired:.0f} ms", file=sys.stderr)
        self.assertRegex(self.log()[log_before:], r" INFO database: Datenbank \S+ wieder geöffnet")
        # No dispatch message came: the reopened database alone has the pages built anew.
        page = self.demo.run / "html" / "tafel.html"
        wait_until("the pages to be built anew", lambda: True if page.stat().st_mtime * 1000 >= repaired else None)
        status = self.status()
        self.assertEqual((status["database"], status["databaseError"]), ("up", None))

    def test_1_database_server_goes_down_and_comes_back(self):
        # The cause waited for is that of a reopen tried while the server is away.
        self.fault_shows_and_clears("server-down", self.relay.stop, self.relay.start,
                                    r"Unable to complete network request.*")

    def test_2_database_refuses_the_login_until_the_user_is_active_again(self):
        database, user = self.opened()

        def lock_out():
            isql(database, f"ALTER USER {user} INACTIVE;\nCOMMIT;\n{end_attachments(user)}")

        self.fault_shows_and_clears("login-refused", lock_out,
                                    lambda: isql(database, f"ALTER USER {user} ACTIVE;\nCOMMIT;\n"),
                                    r".*user name and password are not defined.*")

    def test_3_lost_right_keeps_the_tableau_marked_as_stale_until_a_build_succeeds_again(self):
        database, user = self.opened()
        content = shows("RK 83/2")
        self.screens.arm("3.html", f"{NO_BANNER} && {content}")
        self.screens.met("3.html")
        log_before = len(self.log())
        self.screens.arm("3.html", banner("Diese Anzeige ist nicht aktuell (Stand "))
        # Rights are taken at the attachment: the program's is ended, and the reopened one builds the pages.
        isql(database, f"REVOKE SELECT ON EINSATZMITTEL FROM USER {user};\nCOMMIT;\n{end_attachments(user)}")
        self.screens.met("3.html")
        self.screens.screenshot("3.html", "fault-lost-right.png")
        self.assertTrue(self.screens.evaluate("3.html", content), "the last content was not kept")
        failing = wait_until("the page to be failing in the status", lambda: next(
            (entry for entry in self.status().get("pages", {}).get("failing", []) if entry["page"] == "3.html"),
            None))
        self.assertRegex(json.dumps(failing), "EINSATZMITTEL")
        self.assertRegex(self.log()[log_before:], r" pages: 3\.html not built \(query\): .*EINSATZMITTEL")

        self.screens.arm("3.html", f"{NO_BANNER} && {content}")
        isql(database, f"GRANT SELECT ON EINSATZMITTEL TO USER {user};\nCOMMIT;\n{end_attachments(user)}")
        self.screens.met("3.html")
        self.assertNotIn("3.html", [entry["page"] for entry in self.status()["pages"].get("failing", [])])

    def test_4_killed_program_shows_the_server_banner_until_it_is_back(self):
        self.screens.evaluate("tafel.html", "window.__dedarSameDocument = true")
        self.screens.arm("tafel.html", banner("Anzeige ohne Verbindung zum Server seit "))
        killed = time.time() * 1000
        os.kill(self.program_pid(), signal.SIGKILL)
        shown = self.screens.met("tafel.html") - killed
        print(f"\nserver banner after {shown:.0f} ms", file=sys.stderr)
        self.assertLessEqual(shown, 10000)
        self.assertTrue(self.screens.evaluate("tafel.html", CONTENT), "the last content was not kept")

        self.screens.arm("tafel.html", f"{NO_BANNER} && {CONTENT}")
        self.demo.control("start-dedar")
        self.screens.met("tafel.html")
        self.assertTrue(self.screens.evaluate("tafel.html", "window.__dedarSameDocument === true"),
                        "the page was reloaded instead of recovered in place")

    def test_5_hung_dispatch_server_shows_the_link_banner_until_it_is_heard_again(self):
        wait_until("the program to hear the simulator", lambda: True if self.link_state() == "up" else None)
        content = shows("RK 83/2")
        self.screens.arm("3.html", f"{NO_BANNER} && {content}")
        self.screens.met("3.html")
        simulator = process_of(lambda arguments: len(arguments) > 3 and arguments[1].endswith("/dispatch_sim.py")
                               and arguments[2:4] == ["--port", str(self.demo.sim_port)])
        self.assertIsNotNone(simulator, "the demo's simulator does not run")
        self.addCleanup(resume, simulator)  # never a stopped process left behind
        log_before = len(self.log())

        link_banner = banner("Keine Verbindung zur Leitstelle seit ")
        self.screens.arm("3.html", link_banner)
        stopped = time.time() * 1000
        os.kill(simulator, signal.SIGSTOP)
        shown = self.screens.met("3.html") - stopped
        # From now on the banner must stay, neither gone nor another, until the simulator runs again.
        self.screens.arm("3.html", f"!{link_banner}")
        dropped = wait_until("the dropped link in the log", lambda: SILENCE_DROP.search(self.log(), log_before))
        limit = float(dropped.group(1).replace(",", ".")) * 1000
        print(f"\nhung server: link banner after {shown:.0f} ms, limit {limit:.0f} ms; logged "
              f"{dropped.group(0).strip()!r}", file=sys.stderr)
        self.assertLessEqual(shown, limit + 10000)
        self.screens.screenshot("3.html", "fault-hung-server.png")
        self.assertTrue(self.screens.evaluate("3.html", content), "the last content was not kept")
        status = self.status()
        self.assertEqual(status["link"], "down")
        self.assertRegex(status["linkError"] or "", r"^keine Daten seit \d+(,\d)? s$")

        # The system still accepts the next connection for the stopped simulator; nothing comes on it, so it
        # is dropped again, and the screen must not take it for the server's return meanwhile.
        hung_link = re.compile(r" INFO link: Verbunden mit \S+\n(.*\n)*?.* WARN link: Verbindung zu \S+ getrennt: "
                               f"keine Daten seit {SILENCE} s;")
        wait_until("the next connection to be dropped for silence",
                   lambda: hung_link.search(self.log(), dropped.end()))
        self.assertIsNone(self.screens.evaluate("3.html", "window.__dedarMet"),
                          "the link banner went while the simulator was stopped")
        self.assertEqual(self.status()["link"], "down")

        self.screens.arm("3.html", NO_BANNER)
        resumed = time.time() * 1000
        resume(simulator)
        print(f"hung server: banner gone after {self.screens.met('3.html') - resumed:.0f} ms", file=sys.stderr)
        status = self.status()
        self.assertEqual((status["link"], status["linkError"]), ("up", None))
        # A change made after the return shows on the page that carried the banner.
        changed = vehicle_status("RK 83/2", "4")
        self.assertFalse(self.screens.arm("3.html", f"{NO_BANNER} && {changed}"))
        self.demo.control("sim sql UPDATE EINSATZMITTEL SET STATUS = '4', ZEITSTEMPEL = CURRENT_TIMESTAMP "
                          "WHERE RUFNAME = 'RK 83/2'")
        self.demo.control("sim send UPDATE|EMITTEL|RK 83/2")
        self.screens.met("3.html")

    def link_state(self):
        """The link as the status tells it, None while the program does not answer."""
        try:
            return self.status()["link"]
        except OSError:
            return None

    def program_pid(self):
        """The demo's program: the process running the binary on this demo's folder."""
        wanted = [os.environ["DEDAR_BINARY"], "--headless", "--log-requests", "--dir", str(self.demo.run)]
        pid = process_of(lambda arguments: arguments == wanted)
        if pid is None:
            raise AssertionError("the demo's program does not run")
        return pid


if __name__ == "__main__":
    unittest.main()
