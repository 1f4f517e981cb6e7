"""A throwaway world for the server build: a program folder with its settings, a dispatch server the
program links to, a notification socket in the place of systemd's, and the running program. The program
is DEDAR_BINARY (the build's dedar-nox, or one taken out of the package)."""

import ctypes
import os
import select
import signal
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("DEDAR_BINARY", "dedar-nox")
WAIT = 10.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def refuse_writable_code():
    """In the child before exec: the kernel's memory-deny-write-execute (PR_SET_MDWE), what the unit's
    MemoryDenyWriteExecute=yes asks of systemd."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(65, 1, 0, 0, 0) != 0:  # PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN
        raise OSError(ctypes.get_errno(), "PR_SET_MDWE")


def frame(message):
    return b"\x02" + message + b"\x03"


class NotifySocket:
    """The service manager's end of sd_notify: a datagram socket bound to a path, or in the abstract
    namespace (NOTIFY_SOCKET beginning with '@')."""

    def __init__(self, folder, abstract):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if abstract:
            name = f"dedar-test-{os.getpid()}-{time.monotonic_ns()}"
            self.socket.bind("\0" + name)
            self.address = "@" + name
        else:
            self.address = os.path.join(folder, "notify")
            self.socket.bind(self.address)
        self.messages = []  # (monotonic time, text)

    def receive(self, timeout):
        """The next message, or None when none came within timeout seconds."""
        ready, _, _ = select.select([self.socket], [], [], timeout)
        if not ready:
            return None
        entry = (time.monotonic(), self.socket.recv(4096).decode())
        self.messages.append(entry)
        return entry

    def wait_for(self, predicate, timeout=WAIT):
        end = time.monotonic() + timeout
        while (left := end - time.monotonic()) > 0:
            entry = self.receive(left)
            if entry and predicate(entry[1]):
                return entry
        raise AssertionError(f"no such notification within {timeout} s; got {self.messages[-5:]}")

    def close(self):
        self.socket.close()


class ProgramWorld:
    """A program folder whose settings point the page server at a free port and the link at a listening
    dispatch server; start() runs the program on it."""

    def __init__(self, folder=None):
        self.temp = tempfile.TemporaryDirectory(prefix="dedar-world-")
        self.folder = folder or os.path.join(self.temp.name, "program")
        os.makedirs(os.path.join(self.folder, "html"), exist_ok=True)
        self.config = os.path.join(self.temp.name, "config")
        self.http_port = free_port()
        self.dispatch = socket.socket()
        self.dispatch.bind(("127.0.0.1", 0))
        self.dispatch.listen(1)
        self.link = None
        self.process = None
        self.log = None
        self.write_settings()

    def write_settings(self, extra=b""):
        with open(os.path.join(self.folder, "hmtl.ini"), "wb") as f:
            f.write(b"[Einstellungen]\r\nHTTP-Port=%d\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=%d\r\n"
                    % (self.http_port, self.dispatch.getsockname()[1]) + extra)

    def start(self, environment=None, no_writable_code=False):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET", "WATCHDOG_USEC")}
        env["XDG_CONFIG_HOME"] = self.config
        env.update(environment or {})
        self.log = open(os.path.join(self.temp.name, "dedar.log"), "wb")
        self.process = subprocess.Popen([BINARY, "--dir", self.folder], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=refuse_writable_code if no_writable_code else None)

    def accept_link(self):
        self.dispatch.settimeout(WAIT)
        self.link, _ = self.dispatch.accept()

    def send(self, *messages):
        self.link.sendall(b"".join(frame(m) for m in messages))

    def stop(self):
        """SIGTERM, then the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(WAIT)

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.temp.name, "dedar.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for s in (self.link, self.dispatch):
            if s:
                s.close()
        if self.log:
            self.log.close()
        self.temp.cleanup()
