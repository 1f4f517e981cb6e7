"""The dispatch server simulator, run as its own process and met over real TCP sockets, the way the
program meets it; its sql lines run against the real Firebird test server."""

import os
import pathlib
import queue
import re
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SOURCE = pathlib.Path(os.environ.get("DEDAR_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
SIMULATOR = SOURCE / "tools" / "dispatch-sim" / "dispatch_sim.py"
PYTHON = "/usr/bin/python3"
WAIT = 60  # seconds an expected event may take before the test gives up

STX, ETX, ENQ, ACK = b"\x02", b"\x03", b"\x05", b"\x06"
IDENTIFICATION = [b"KONFIG|PROGRAMM|ZIVEREZUZODI", b"KONFIG|USER|ZIVEREZUZODI"]


def environment(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run the tests with scripts/test.sh, which starts the "
                           "Firebird test server")
    return value


class Simulator:
    """The simulator as a child process; its output is collected line by line."""

    def __init__(self, *arguments, password="", stdin=subprocess.DEVNULL):
        env = dict(os.environ, DISPATCH_SIM_DB_PASSWORD=password)
        command = [PYTHON, str(SIMULATOR), "--port", "0", "--db-user", "LESER", *arguments]
        self.process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env)
        self.lines = []
        self._changed = threading.Condition()
        self._collector = threading.Thread(target=self._collect, daemon=True)
        self._collector.start()

    def _collect(self):
        for raw in self.process.stdout:
            with self._changed:
                self.lines.append(raw.decode("utf-8", errors="replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def wait_line(self, pattern):
        deadline = time.monotonic() + WAIT
        with self._changed:
            while True:
                for line in self.lines:
                    match = re.search(pattern, line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._collector.is_alive():
                    raise AssertionError(f"no output line matches {pattern!r}:\n" + "\n".join(self.lines))
                self._changed.wait(min(remaining, 0.5))

    def forget_output(self):
        with self._changed:
            self.lines.clear()

    def port(self):
        return int(self.wait_line(r"listening on 127\.0\.0\.1:(\d+)").group(1))

    def output(self):
        with self._changed:
            return "\n".join(self.lines)

    def finish(self):
        """Waits for the process to end by itself; returns its exit status."""
        status = self.process.wait(timeout=WAIT)
        self._release()
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=WAIT)
        self._release()

    def _release(self):
        self._collector.join(timeout=WAIT)
        for pipe in (self.process.stdin, self.process.stdout):
            if pipe is not None:
                pipe.close()


class Program:
    """The peer of the simulator: a TCP client that, like the program, answers ENQ with an ACK frame."""

    def __init__(self, port, answer_enq=True):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.answer_enq = answer_enq
        self.frames = queue.Queue()
        self.enqs = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            pending += data
            while True:
                if pending[:1] == ENQ:
                    pending = pending[1:]
                    self.enqs.put(True)
                    if self.answer_enq:
                        self.send(STX + ACK + ETX)
                    continue
                end = pending.find(ETX)
                if not pending.startswith(STX) or end < 0:
                    break
                self.frames.put(pending[1:end])
                pending = pending[end + 1:]

    def send(self, data):
        self.sock.sendall(data)

    def identify(self):
        for message in IDENTIFICATION:
            self.send(STX + message + ETX)

    def frame(self):
        return self.frames.get(timeout=WAIT)

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)  # wakes the reading thread, which holds the socket
        self.sock.close()


def descramble(data, key):
    return bytes(byte ^ key for byte in data)


class ConnectTest(unittest.TestCase):
    def test_path_then_account_on_every_connect(self):
        cases = [
            # options, path message, key the password is scrambled with
            ([], b"KONFIG|DBPATH|localhost|/data/leitstelle.fdb", 0xA5),
            (["--db-host", "dbserver"], b"KONFIG|DBPATH|dbserver|/data/leitstelle.fdb", 0xA5),
            (["--link-host"], b"KONFIG|DBPATH|localhost|/data/leitstelle.fdb|", 0xA5),
            (["--key", "0xC3"], b"KONFIG|DBPATH|localhost|/data/leitstelle.fdb", 0xC3),
        ]
        password = "Geheim 12!"
        for options, path_message, key in cases:
            with self.subTest(options=options):
                sim = Simulator("--db-path", "/data/leitstelle.fdb", "--db-user", "LEITSTELLE",
                                "--enq-interval", "0", *options, password=password)
                try:
                    port = sim.port()
                    for _ in range(2):  # a reconnecting program is configured again
                        program = Program(port)
                        self.assertEqual(program.frame(), path_message)
                        account = program.frame()
                        prefix = b"KONFIG|DBACCOUNT|LEITSTELLE|"
                        self.assertTrue(account.startswith(prefix), account)
                        self.assertEqual(descramble(account[len(prefix):], key), password.encode("cp1252"))
                        program.close()
                        sim.wait_line(r"disconnected")
                        sim.forget_output()
                    self.assertNotIn(password, sim.output())
                finally:
                    sim.stop()

    def test_refuses_a_password_the_program_would_split(self):
        cases = [
            # password, key, what the refusal names; with 0xA5 only bytes from 128 up can go wrong
            ("\u00d9bel", "0xA5", "delimiter or quote '|'"),  # Ù (D9) becomes "|"
            ("a\u2021b", "0xA5", "delimiter or quote '\"'"),  # ‡ (87) becomes a quote
            ("Warte\u2026", "0xA5", "control or blank byte 0x20"),  # … (85) becomes a blank
            ("Preis\u00a5", "0xA5", "control or blank byte 0x00"),  # ¥ (A5) becomes a zero byte
            ("a|b", "0", "delimiter or quote '|'"),
            ("a\tb", "0", "control or blank byte 0x09"),
            ("a\\_b", "0", "backslash-underscore"),
        ]
        for password, key, reason in cases:
            with self.subTest(password=password, key=key):
                sim = Simulator("--db-path", "/x.fdb", "--key", key, password=password)
                self.assertEqual(sim.finish(), 2)
                self.assertIn(reason, sim.output())
                self.assertNotIn(password, sim.output())


class LinkTest(unittest.TestCase):
    def test_sends_enq_at_its_interval_and_prints_what_it_receives(self):
        sim = Simulator("--db-path", "/x.fdb", "--enq-interval", "0.2")
        try:
            program = Program(sim.port(), answer_enq=False)
            program.frame(), program.frame()
            program.enqs.get(timeout=WAIT)
            program.enqs.get(timeout=WAIT)
            sim.wait_line(r"no ACK to the ENQ of")
            program.send(b"vorher" + STX + b"A" + ENQ + b"\xe4" + ETX + STX + ACK + ETX + STX + b"halb")
            sim.wait_line(r"<- \S+ vorher  \(outside a frame\)")
            sim.wait_line(r"<- \S+ <STX>A<ENQ>ä<ETX>$")
            sim.wait_line(r"<- \S+ <STX><ACK><ETX>$")
            program.send(b"er Frame" + ETX)
            sim.wait_line(r"<- \S+ <STX>halber Frame<ETX>$")
            program.close()
            sim.wait_line(r"disconnected")
        finally:
            sim.stop()

    def test_plays_a_script_in_windows_1252_and_waits_for_the_program(self):
        with tempfile.TemporaryDirectory() as folder:
            script = pathlib.Path(folder, "szenario.txt")
            script.write_text("# Fahrzeug und Einsatz\n"
                              "expect KONFIG|USER|ZIVEREZUZODI\n"
                              "send UPDATE|EMITTEL|FL 1/46-1\n"
                              "sleep 0.1\n"
                              "send EINSATZ|UPDATE|10461\n"
                              "send FUNK|Südhausen|0221312\n"
                              "sync\n", encoding="utf-8")
            sim = Simulator("--db-path", "/x.fdb", "--script", str(script), "--exit-after-script",
                            "--enq-interval", "30")
            program = Program(sim.port())
            program.frame(), program.frame()
            self.assertTrue(program.frames.empty())
            program.identify()
            self.assertEqual(program.frame(), b"UPDATE|EMITTEL|FL 1/46-1")
            self.assertEqual(program.frame(), b"EINSATZ|UPDATE|10461")
            self.assertEqual(program.frame(), b"FUNK|S\xfcdhausen|0221312")
            self.assertEqual(sim.finish(), 0)
            self.assertIn("script: done", sim.output())
            self.assertGreaterEqual(program.enqs.qsize(), 3)  # the sync's rounds
            program.close()

    def test_a_script_waiting_in_vain_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            script = pathlib.Path(folder, "warten.txt")
            script.write_text("sync\n", encoding="utf-8")
            sim = Simulator("--db-path", "/x.fdb", "--script", str(script), "--exit-after-script")
            self.assertEqual(sim.finish(), 1)
            self.assertIn("warten.txt:1: sync: no program connected", sim.output())

    def test_reads_commands_from_standard_input(self):
        sim = Simulator("--db-path", "/x.fdb", "--enq-interval", "0", stdin=subprocess.PIPE)
        try:
            program = Program(sim.port())
            program.frame(), program.frame()
            sim.process.stdin.write("unsinn\nsend UPDATE|ANZEIGE|x\n".encode("utf-8"))
            sim.process.stdin.flush()
            self.assertEqual(program.frame(), b"UPDATE|ANZEIGE|x")
            sim.wait_line(r"stdin:1: unknown command 'unsinn'")
            program.close()
        finally:
            sim.stop()

    def test_refuses_a_faulty_script_before_it_starts(self):
        cases = [
            ("slep 3", "unknown command 'slep'"),
            ("sleep bald", "sleep needs a number of seconds"),
            ("sleep -1", "sleep needs a number of seconds"),
            ("send", "send needs an argument"),
            ("sync jetzt", "sync takes no argument"),
            ("send UPDATE|EMITTEL|FL \u2192 1", "not representable in Windows-1252"),
        ]
        for line, message in cases:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as folder:
                script = pathlib.Path(folder, "fehler.txt")
                script.write_text(f"# Kopf\n{line}\n", encoding="utf-8")
                sim = Simulator("--db-path", "/x.fdb", "--script", str(script))
                self.assertEqual(sim.finish(), 2)
                self.assertIn(f"fehler.txt:2: {message}", sim.output())


class SqlTest(unittest.TestCase):
    """sql lines change a real database through isql-fb as SYSDBA."""

    def setUp(self):
        self.sysdba = {"ISC_USER": environment("DEDAR_FB_SYSDBA_USER"),
                       "ISC_PASSWORD": environment("DEDAR_FB_SYSDBA_PASSWORD")}
        folder = environment("DEDAR_TEST_FB_DIR")
        self.database = f"{folder}/dispatch_sim_{os.getpid()}_{time.monotonic_ns()}.fdb"
        self.dsn = f"localhost/{os.environ.get('DEDAR_FB_PORT') or 3050}:{self.database}"
        self.isql(f"CREATE DATABASE '{self.dsn}' DEFAULT CHARACTER SET WIN1252;", database=None)
        self.isql((SOURCE / "tests" / "fixtures" / "sql" / "schema.sql").read_text(encoding="utf-8"))

    def tearDown(self):
        self.isql("DROP DATABASE;")

    def isql(self, text, database="default"):
        command = ["isql-fb", "-q", "-b", "-ch", "UTF8"]
        if database is not None:
            command.append(self.dsn)
        result = subprocess.run(command, input=text, capture_output=True, text=True, encoding="utf-8",
                                env=dict(os.environ, **self.sysdba), timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def run_script(self, text):
        script = pathlib.Path(self.database).with_suffix(".txt")
        script.write_text(text, encoding="utf-8")
        try:
            sim = Simulator("--db-path", self.database, "--script", str(script), "--exit-after-script")
            return sim.finish(), sim.output()
        finally:
            script.unlink()

    def test_sql_lines_change_the_database_in_order(self):
        status, output = self.run_script(
            "sql INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('FL 4/46-1', '2')\n"
            "sql UPDATE EINSATZMITTEL SET STATUS = '3', TYP = 'HLF 20 Südhausen'"
            " WHERE RUFNAME = 'FL 4/46-1';\n")
        self.assertEqual(status, 0, output)
        rows = self.isql("SELECT STATUS || '/' || TYP FROM EINSATZMITTEL;")
        self.assertIn("3/HLF 20 Südhausen", rows)
        stored = self.isql("SELECT OCTET_LENGTH(TYP) FROM EINSATZMITTEL;")
        self.assertIn(str(len("HLF 20 Südhausen")), stored)  # one byte for the ü: stored as WIN1252
        self.assertNotIn(self.sysdba["ISC_PASSWORD"], output)

    def test_a_failing_statement_ends_the_script(self):
        status, output = self.run_script("sql INSERT INTO GIBTESNICHT VALUES (1)\n"
                                         "sql INSERT INTO OPTIONEN (NAME, WERT) VALUES ('NIE', 'x')\n")
        self.assertEqual(status, 1)
        self.assertIn("isql-fb failed", output)
        self.assertNotIn("NIE", self.isql("SELECT NAME FROM OPTIONEN;"))


if __name__ == "__main__":
    unittest.main()
