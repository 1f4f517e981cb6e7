"""One rewrite, a thousand screens: the demo (demo/run-demo.sh --control) with 1,000 event streams open on
/.dedar/events. Five times a vehicle of tableau 1 changes and the simulator says so; for each rewrite it
measures, on every stream, the delay from the page file being renamed into place to the stream's page
event, and prints the median and the worst, the share of streams served within 1 s, and the spread
(worst / first stream served) that the fan-out adds. Last it stops the program and measures until every
stream has ended, against the second that a stop may take.
Run by scripts/bench.sh; DEDAR_BINARY names the program."""

import os
import pathlib
import resource
import selectors
import shutil
import socket
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))

from browser_test import Demo, wait_until  # noqa: E402

STREAMS = 1000
REWRITES = 5
EVENT = b"event: page\ndata: 1.html\n\n"


def open_streams(port):
    selector = selectors.DefaultSelector()
    for _ in range(STREAMS):
        stream = socket.create_connection(("127.0.0.1", port))
        stream.sendall(b"GET /.dedar/events HTTP/1.1\r\nHost: bench\r\n\r\n")
        stream.setblocking(False)
        selector.register(stream, selectors.EVENT_READ, bytearray())
    return selector


def read_until_all(selector, done, limit):
    """Reads every stream until done(received bytes) holds for all; returns ms since the epoch at which each
    stream got there."""
    reached = {}
    deadline = time.monotonic() + limit
    while len(reached) < STREAMS and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=0.5):
            chunk = key.fileobj.recv(65536)
            if not chunk:
                raise AssertionError("a stream ended")
            key.data.extend(chunk)
            if key.fileobj not in reached and done(key.data):
                reached[key.fileobj] = time.time() * 1000
    if len(reached) < STREAMS:
        raise AssertionError(f"only {len(reached)} of {STREAMS} streams got there")
    for key in selector.get_map().values():
        key.data.clear()
    return list(reached.values())


def read_until_ended(selector, limit):
    """Reads every stream until it ends; returns ms since the epoch at which each ended."""
    ended = []
    deadline = time.monotonic() + limit
    while selector.get_map() and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=0.5):
            try:
                chunk = key.fileobj.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                ended.append(time.time() * 1000)
                selector.unregister(key.fileobj)
                key.fileobj.close()
    if selector.get_map():
        raise AssertionError(f"{len(selector.get_map())} streams still open")
    return ended


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, STREAMS + 256)), hard))
    folder = tempfile.mkdtemp(prefix="dedar-bench-fanout-")
    demo = Demo(folder, ("--control", "--no-scenario"))
    selector = None
    try:
        demo.wait_ready()
        selector = open_streams(demo.http_port)
        read_until_all(selector, lambda data: b"\n\nevent: status\n" in data and data.endswith(b"}\n\n"), 120)
        page = demo.run / "html" / "1.html"
        delays, spreads = [], []
        for n in range(1, REWRITES + 1):
            before = os.stat(page).st_mtime_ns
            demo.control(f"sim sql UPDATE EINSATZMITTEL SET TYP = 'MTW {n}' WHERE RUFNAME = 'FL 2/19-1'")
            time.sleep(0.5)
            demo.control("sim send UPDATE|EMITTEL|FL 2/19-1", wait=False)  # the streams are read at once
            received = read_until_all(selector, lambda data: EVENT in data, 60)
            renamed = wait_until("the rewrite", lambda: os.stat(page).st_mtime_ns
                                 if os.stat(page).st_mtime_ns != before else None) / 1e6
            rewrite = [when - renamed for when in received]
            delays += rewrite
            spreads.append(max(rewrite) / max(min(rewrite), 1))
            print(f"rewrite {n}: first stream {min(rewrite):5.0f} ms, median {statistics.median(rewrite):5.0f} ms, "
                  f"last {max(rewrite):5.0f} ms after the rename")
        stopping = time.time() * 1000
        demo.control("stop-dedar", wait=False)
        ended = max(read_until_ended(selector, 60)) - stopping
        within = sum(1 for delay in delays if delay <= 1000) / len(delays)
        print(f"{STREAMS} streams x {REWRITES} rewrites: median {statistics.median(delays):.0f} ms, worst "
              f"{max(delays):.0f} ms; within 1 s: {within:.1%}; last / first stream: "
              f"{statistics.median(spreads):.1f} (median of the rewrites)")
        print(f"program stopped with {STREAMS} streams open: the last ended after {ended:.0f} ms "
              f"({ended / 1000:.2f} of the second allowed)")
        return 0 if within == 1 and ended <= 1000 else 1
    finally:
        if selector:
            for key in list(selector.get_map().values()):
                key.fileobj.close()
            selector.close()
        demo.stop(keep_logs=False)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
