#!/usr/bin/python3
"""Dispatch server simulator for Dedar.

Listens for the program's link, sends it the database path and account on connect, sends ENQ at an
interval and plays scripts of messages, database changes and pauses. Every frame it receives is printed
with its control bytes named. Standard library only; run with Debian's /usr/bin/python3.

Script lines (files are UTF-8; messages go out as Windows-1252 bytes):
    # comment
    send <message>       one frame, e.g. "send UPDATE|EMITTEL|FL 1/46-1"
    sleep <seconds>      pause
    sql <statement>      run through isql-fb on the database as SYSDBA, then commit
    expect <text>        wait for a frame from the program that contains the text
    sync                 wait until the program has handled everything sent before (ENQ/ACK rounds)
    enq                  send one ENQ
    config               send the path and account messages again
"""

import argparse
import os
import selectors
import shlex
import signal
import socket
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

STX, ETX, ENQ, ACK = 0x02, 0x03, 0x05, 0x06
WIRE_ENCODING = "cp1252"
DEFAULT_PASSWORD_KEY = 0xA5
SYSDBA_FILE = "/etc/firebird/3.0/SYSDBA.password"
PASSWORD_ENV = "DISPATCH_SIM_DB_PASSWORD"

CONTROL_NAMES = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR",
                 "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB",
                 "ESC", "FS", "GS", "RS", "US"]


class ScriptError(Exception):
    pass


def readable(data: bytes) -> str:
    """The bytes as Windows-1252 text, control bytes and bytes without a character named in <>."""
    out = []
    for byte in data:
        if byte < 0x20:
            out.append(f"<{CONTROL_NAMES[byte]}>")
        elif byte == 0x7F:
            out.append("<DEL>")
        else:
            try:
                out.append(bytes([byte]).decode(WIRE_ENCODING))
            except UnicodeDecodeError:
                out.append(f"<x{byte:02X}>")
    return "".join(out)


def frame(text: bytes) -> bytes:
    return bytes([STX]) + text + bytes([ETX])


def wire_text(text: str) -> bytes:
    try:
        data = text.encode(WIRE_ENCODING)
    except UnicodeEncodeError as error:
        raise ScriptError(f"not representable in Windows-1252: {text[error.start:error.end]!r}") from None
    if STX in data or ETX in data:
        raise ScriptError("a message cannot hold STX or ETX")
    return data


def field_problem(data: bytes) -> str:
    """Why the bytes would not survive the program's split of a message into fields, or ''."""
    for byte in data:
        if byte <= 0x20:
            return f"control or blank byte 0x{byte:02X}"
        if byte in b'|"':
            return f"delimiter or quote {chr(byte)!r}"
    if b"\\_" in data:
        return "the pair backslash-underscore (read back as a blank)"
    return ""


def scramble(password: bytes, key: int) -> bytes:
    return bytes(byte ^ (key & 0xFF) for byte in password)


@dataclass
class Command:
    name: str
    argument: str
    where: str


ARGUMENT_REQUIRED = {"send": True, "sleep": True, "sql": True, "expect": True,
                     "sync": False, "enq": False, "config": False}


def parse_line(line: str, where: str):
    """One script line as a Command, or None for a blank or comment line."""
    text = line.strip()
    if not text or text.startswith("#"):
        return None
    name, _, argument = text.partition(" ")
    argument = argument.strip()
    if name not in ARGUMENT_REQUIRED:
        raise ScriptError(f"{where}: unknown command {name!r}")
    if ARGUMENT_REQUIRED[name] != bool(argument):
        need = "needs an argument" if not argument else "takes no argument"
        raise ScriptError(f"{where}: {name} {need}")
    if name == "send":
        try:
            wire_text(argument)
        except ScriptError as error:
            raise ScriptError(f"{where}: {error}") from None
    if name == "sleep":
        try:
            if float(argument) < 0:
                raise ValueError
        except ValueError:
            raise ScriptError(f"{where}: sleep needs a number of seconds, not {argument!r}") from None
    return Command(name, argument, where)


def parse_script(path: str):
    with open(path, encoding="utf-8") as script:
        commands = [parse_line(line, f"{path}:{number}") for number, line in enumerate(script, 1)]
    return [command for command in commands if command is not None]


def read_shell_assignments(path: str) -> dict:
    """NAME=value lines of a shell file such as SYSDBA.password."""
    values = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            name, sep, value = line.strip().partition("=")
            if sep and name.isidentifier():
                parts = shlex.split(value, comments=True)
                values[name] = parts[0] if parts else ""
    return values


class Log:
    def __init__(self, stream):
        self._stream = stream
        self._lock = threading.Lock()

    def __call__(self, text: str):
        now = time.time()
        stamp = time.strftime("%H:%M:%S", time.localtime(now)) + f".{int(now * 1000) % 1000:03d}"
        with self._lock:
            self._stream.write(f"{stamp} {text}\n")
            self._stream.flush()


def address_name(address) -> str:
    return f"[{address[0]}]:{address[1]}" if ":" in address[0] else f"{address[0]}:{address[1]}"


class Client:
    def __init__(self, sock: socket.socket, address):
        self.sock = sock
        self.name = address_name(address)
        self.pending = b""  # bytes of a frame not complete yet
        self.send_lock = threading.Lock()


class Simulator:
    """The listening server: its clients, what they sent, and the sending of frames to them."""

    def __init__(self, options, log: Log):
        self.options = options
        self.log = log
        self.state = threading.Condition()
        self.clients = []
        self.received = []  # messages of every client, in order of arrival
        self.acks = 0
        self.enq_paused = False
        self.stopping = False
        self.selector = selectors.DefaultSelector()
        self.listeners = []
        self.password = b""

    # -- listening and reading (main thread)

    def listen(self):
        infos = socket.getaddrinfo(self.options.bind or None, self.options.port, type=socket.SOCK_STREAM,
                                   flags=socket.AI_PASSIVE)
        errors = []
        port = self.options.port
        for family, kind, proto, _, address in infos:
            if port:  # the first bound socket fixes an ephemeral port for the others
                address = (address[0], port) + tuple(address[2:])
            listener = socket.socket(family, kind, proto)
            try:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                if family == socket.AF_INET6:
                    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                listener.bind(address)
                listener.listen(8)
            except OSError as error:
                errors.append(f"{address[0]}: {error.strerror}")
                listener.close()
                continue
            port = listener.getsockname()[1]
            listener.setblocking(False)
            self.selector.register(listener, selectors.EVENT_READ, None)
            self.listeners.append(listener)
        if not self.listeners:
            raise OSError("cannot listen: " + "; ".join(errors))
        names = [address_name(listener.getsockname()) for listener in self.listeners]
        self.log("sim: listening on " + ", ".join(names))

    def serve(self):
        next_enq = time.monotonic() + self.options.enq_interval
        unanswered_enq = None  # time of the last periodic ENQ, and the ACK count when it went out
        while not self.stopping:
            timeout = 0.5
            if self.options.enq_interval > 0:
                timeout = max(0.0, min(timeout, next_enq - time.monotonic()))
            for key, _ in self.selector.select(timeout):
                if key.data is None:
                    self._accept(key.fileobj)
                else:
                    self._read(key.data)
            if self.options.enq_interval > 0 and time.monotonic() >= next_enq:
                next_enq = time.monotonic() + self.options.enq_interval
                with self.state:
                    if self.enq_paused or not self.clients:
                        continue
                    if unanswered_enq is not None and self.acks == unanswered_enq[1]:
                        self.log(f"sim: no ACK to the ENQ of {unanswered_enq[0]}")
                    unanswered_enq = (time.strftime("%H:%M:%S"), self.acks)
                self.send_enq()

    def _accept(self, listener):
        try:
            sock, address = listener.accept()
        except BlockingIOError:
            return
        sock.setblocking(True)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client = Client(sock, address)
        self.log(f"sim: {client.name} connected")
        with self.state:
            self.clients.append(client)
        self.selector.register(sock, selectors.EVENT_READ, client)
        if self.options.send_config:
            self.send_config(client)

    def _read(self, client: Client):
        try:
            data = client.sock.recv(65536)
        except OSError as error:
            self.log(f"sim: {client.name} read failed: {error.strerror}")
            data = b""
        if not data:
            self._drop(client)
            return
        for kind, piece in self._frames(client, data):
            where = "" if kind == "frame" else "  (outside a frame)"
            self.log(f"<- {client.name} {readable(piece)}{where}")
            if kind != "frame":
                continue
            message = piece[1:-1]
            with self.state:
                if message == bytes([ACK]):
                    self.acks += 1
                else:
                    self.received.append(message)
                self.state.notify_all()

    @staticmethod
    def _frames(client: Client, data: bytes):
        """Complete frames and stray bytes of the client's stream; an open frame waits for more."""
        buffer = client.pending + data
        pieces = []
        while buffer:
            start = buffer.find(bytes([STX]))
            if start != 0:
                stray = buffer if start < 0 else buffer[:start]
                pieces.append(("stray", stray))
                buffer = b"" if start < 0 else buffer[start:]
                continue
            end = buffer.find(bytes([ETX]))
            if end < 0:
                break
            pieces.append(("frame", buffer[:end + 1]))
            buffer = buffer[end + 1:]
        client.pending = buffer
        return pieces

    def _drop(self, client: Client):
        lost = f", open frame lost: {readable(client.pending)}" if client.pending else ""
        self.log(f"sim: {client.name} disconnected{lost}")
        self.selector.unregister(client.sock)
        client.sock.close()
        with self.state:
            self.clients.remove(client)
            self.state.notify_all()

    def close(self):
        with self.state:
            clients = list(self.clients)
        for client in clients:
            client.sock.close()
        for listener in self.listeners:
            listener.close()
        self.selector.close()

    # -- sending (any thread)

    def _send(self, data: bytes, shown: str, clients=None) -> int:
        with self.state:
            targets = list(self.clients) if clients is None else clients
        if not targets:
            self.log(f"sim: not sent, no program connected: {shown}")
        sent = 0
        for client in targets:
            try:
                with client.send_lock:
                    client.sock.sendall(data)
                self.log(f"-> {client.name} {shown}")
                sent += 1
            except OSError as error:
                self.log(f"sim: sending to {client.name} failed: {error.strerror}")
        return sent

    def send_message(self, text: str):
        data = wire_text(text)
        self._send(frame(data), readable(frame(data)))

    def send_enq(self) -> int:
        return self._send(bytes([ENQ]), readable(bytes([ENQ])))

    def send_config(self, client=None):
        options = self.options
        path_fields = ["KONFIG", "DBPATH", options.db_host, options.db_path]
        if options.link_host:
            path_fields.append("")  # five fields: the program takes its link's host
        path = wire_text("|".join(path_fields))
        user = wire_text(f"KONFIG|DBACCOUNT|{options.db_user}|")
        scrambled = scramble(self.password, options.key)
        targets = None if client is None else [client]
        self._send(frame(path), readable(frame(path)), targets)
        # The password stays out of the output, scrambled or not.
        shown = f"<STX>{readable(user)}(password, {len(scrambled)} bytes)<ETX>"
        self._send(frame(user + scrambled), shown, targets)

    # -- waiting (script thread)

    def expect(self, text: str, after: int, timeout: float) -> int:
        """Waits for a message from position `after` on that contains text; returns the position behind it."""
        wanted = text.encode(WIRE_ENCODING, errors="replace")
        deadline = time.monotonic() + timeout
        with self.state:
            while True:
                for index in range(after, len(self.received)):
                    if wanted in self.received[index]:
                        return index + 1
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.stopping:
                    raise ScriptError(f"no frame with {text!r} within {timeout:g} s")
                self.state.wait(remaining)

    def sync(self, timeout: float):
        """ENQ/ACK rounds with the periodic ENQ held back. The program answers an ENQ when it starts on the
        read that holds it, before that read's messages; a round started after an ACK comes back only when
        the read behind that ACK is done. Three rounds cover an ACK still under way and a read already
        queued when the sync began."""
        deadline = time.monotonic() + timeout
        with self.state:
            self.enq_paused = True
        try:
            for _ in range(3):
                with self.state:
                    acks = self.acks
                if self.send_enq() == 0:
                    raise ScriptError("sync: no program connected")
                with self.state:
                    while self.acks == acks:
                        remaining = deadline - time.monotonic()
                        if remaining <= 0 or self.stopping or not self.clients:
                            raise ScriptError(f"sync: no ACK within {timeout:g} s")
                        self.state.wait(remaining)
        finally:
            with self.state:
                self.enq_paused = False


class SqlRunner:
    """Runs statements through isql-fb as SYSDBA; credentials are passed in the environment, not argv."""

    def __init__(self, options, log: Log):
        self.options = options
        self.log = log
        self._credentials = None

    def _environment(self):
        if self._credentials is None:
            user = self.options.sql_user or os.environ.get("DEDAR_FB_SYSDBA_USER")
            password = os.environ.get("DEDAR_FB_SYSDBA_PASSWORD")
            if not user or password is None:
                try:
                    values = read_shell_assignments(self.options.sysdba_file)
                except OSError as error:
                    raise ScriptError(f"sql: cannot read SYSDBA credentials: {error}") from None
                user = user or values.get("ISC_USER", "SYSDBA")
                password = values.get("ISC_PASSWORD", "") if password is None else password
            self._credentials = (user, password)
        environment = dict(os.environ)
        environment["ISC_USER"], environment["ISC_PASSWORD"] = self._credentials
        return environment

    def database(self) -> str:
        if self.options.sql_database:
            return self.options.sql_database
        host = self.options.db_host or "localhost"
        return f"{host}:{self.options.db_path}"

    def run(self, statement: str):
        text = statement if statement.rstrip().endswith(";") else statement + ";"
        try:
            result = subprocess.run([self.options.isql, "-q", "-b", "-ch", "UTF8", self.database()],
                                    input=text + "\nCOMMIT;\n", capture_output=True, text=True,
                                    encoding="utf-8", errors="replace", env=self._environment(), timeout=120)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise ScriptError(f"sql: {error}") from None
        for line in (result.stdout + result.stderr).splitlines():
            if line.strip():
                self.log(f"sql: {line}")
        if result.returncode != 0:
            raise ScriptError(f"sql: isql-fb failed (exit {result.returncode})")
        self.log(f"sql: done: {statement}")


class Player:
    """Carries out script commands, one after another."""

    def __init__(self, simulator: Simulator, sql: SqlRunner, log: Log, options):
        self.simulator = simulator
        self.sql = sql
        self.log = log
        self.options = options
        self.expect_from = 0

    def run(self, command: Command):
        name, argument = command.name, command.argument
        if name == "send":
            self.simulator.send_message(argument)
        elif name == "sleep":
            time.sleep(float(argument) * self.options.sleep_scale)
        elif name == "sql":
            self.sql.run(argument)
        elif name == "expect":
            self.log(f"sim: waiting for {argument!r}")
            self.expect_from = self.simulator.expect(argument, self.expect_from, self.options.wait_timeout)
        elif name == "sync":
            self.simulator.sync(self.options.wait_timeout)
            self.log("sim: program in step")
        elif name == "enq":
            self.simulator.send_enq()
        elif name == "config":
            self.simulator.send_config()

    def play_file(self, path: str):
        commands = parse_script(path)
        self.log(f"script: {path}")
        for command in commands:
            try:
                self.run(command)
            except ScriptError as error:
                raise ScriptError(f"{command.where}: {error}") from None
        self.log(f"script: played {path}")

    def play_stdin(self):
        for number, line in enumerate(sys.stdin, 1):
            try:
                command = parse_line(line, f"stdin:{number}")
                if command is not None:
                    self.run(command)
            except ScriptError as error:
                self.log(f"sim: {error}")


def parse_options(argv):
    parser = argparse.ArgumentParser(
        description="Dispatch server simulator: serves the program's link, sends the database path and "
                    "account, ENQ at an interval and scripted messages.",
        epilog=__doc__.split("\n\n", 1)[1], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=2200,
                        help="port to listen on (default 2200; 0: any free port)")
    parser.add_argument("--bind", default="localhost",
                        help="address to listen on (default localhost; '' for every interface)")
    parser.add_argument("--db-host", default="localhost", help="database host sent in the path message")
    parser.add_argument("--db-path", required=True, help="database path on its server")
    parser.add_argument("--link-host", action="store_true",
                        help="send the path message with five fields, so that the program takes the host of "
                             "its link as database host")
    parser.add_argument("--db-user", required=True,
                        help="database user sent in the account message (best one that may only read)")
    parser.add_argument("--db-password-file",
                        help=f"file whose first line is the database password (default: environment variable "
                             f"{PASSWORD_ENV}, else empty)")
    parser.add_argument("--key", type=lambda text: int(text, 0), default=DEFAULT_PASSWORD_KEY,
                        help="byte the password is scrambled with (default 0xA5)")
    parser.add_argument("--enq-interval", type=float, default=10.0, help="seconds between ENQs (0: none)")
    parser.add_argument("--no-config", dest="send_config", action="store_false",
                        help="send no path and account messages on connect")
    parser.add_argument("--script", action="append", default=[],
                        help="script file to play, may be repeated; '-' reads standard input "
                             "(the default when no script is given)")
    parser.add_argument("--exit-after-script", action="store_true",
                        help="end when the scripts are played: exit status 0, or 1 when a command failed")
    parser.add_argument("--sleep-scale", type=float, default=1.0,
                        help="factor for the pauses of sleep lines (default 1; 0 skips them)")
    parser.add_argument("--wait-timeout", type=float, default=120.0, help="seconds that expect and sync wait")
    parser.add_argument("--sql-database", help="connection string for sql lines (default: db-host:db-path)")
    parser.add_argument("--sql-user", help="user for sql lines (default: DEDAR_FB_SYSDBA_USER or the file)")
    parser.add_argument("--sysdba-file", default=SYSDBA_FILE,
                        help=f"shell file with ISC_USER and ISC_PASSWORD (default {SYSDBA_FILE}); "
                             "DEDAR_FB_SYSDBA_PASSWORD takes precedence")
    parser.add_argument("--isql", default="isql-fb", help="isql program (default isql-fb)")
    return parser.parse_args(argv)


def load_password(options) -> bytes:
    if options.db_password_file:
        with open(options.db_password_file, encoding="utf-8") as file:
            text = file.readline().rstrip("\r\n")
    else:
        text = os.environ.get(PASSWORD_ENV, "")
    password = text.encode(WIRE_ENCODING)
    problem = field_problem(scramble(password, options.key))
    if problem:
        raise ScriptError(f"the password scrambled with key 0x{options.key & 0xFF:02X} holds a {problem}; "
                          "the program would split it apart: choose another password or key")
    problem = field_problem(wire_text(options.db_user))
    if problem:
        raise ScriptError(f"the database user holds a {problem}")
    return password


def main(argv=None) -> int:
    options = parse_options(sys.argv[1:] if argv is None else argv)
    log = Log(sys.stdout)
    try:
        scripts = options.script or ["-"]
        for path in scripts:  # a faulty script is refused before anything runs
            if path != "-":
                parse_script(path)
        simulator = Simulator(options, log)
        simulator.password = load_password(options)
        simulator.listen()
    except (ScriptError, OSError, UnicodeError) as error:
        print(f"dispatch_sim: {error}", file=sys.stderr)
        return 2

    outcome = {"status": 0}
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(outcome["status"]))
    player = Player(simulator, SqlRunner(options, log), log, options)

    def play():
        try:
            for path in scripts:
                if path == "-":
                    player.play_stdin()
                else:
                    player.play_file(path)
            log("script: done")
        except ScriptError as error:
            log(f"script: failed: {error}")
            outcome["status"] = 1
        if options.exit_after_script:
            simulator.stopping = True

    threading.Thread(target=play, daemon=True).start()
    try:
        simulator.serve()
    except KeyboardInterrupt:
        pass
    finally:
        simulator.close()
        log("sim: stopped")
    return outcome["status"]


if __name__ == "__main__":
    sys.exit(main())
