#!/usr/bin/python3
"""Checks of the page server under held connections and rewrites; prints figures, exits 1 on a failure.

held PORT PID PATH       1,000 connections that send one byte every few seconds, then 2,000 connections
                         opened at once, all from 127.0.0.1: a normal client's latency (median, worst)
                         from another address (127.0.0.2; the program caps connections per address, so
                         one address cannot lock others out) and the program's thread count while they
                         are held.
rewrite PORT FOLDER NAME the page rewritten 1,000 times (temporary file renamed over it, as the program
                         writes) while 32 clients fetch it in a loop: every answer is a whole version, and
                         after the last rewrite every client gets the last one.
"""
import os
import resource
import socket
import statistics
import sys
import threading
import time


def fetch(port, path, source="127.0.0.1"):
    with socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0)) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    raw = b"".join(chunks)
    head, _, body = raw.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0].decode(), body


def threads_of(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return -1


def normal_client(port, path, count=50):
    """Latencies in milliseconds of count fetches one after the other; None when one was not a 200."""
    times = []
    for _ in range(count):
        start = time.monotonic()
        status, _ = fetch(port, path, source="127.0.0.2")
        times.append((time.monotonic() - start) * 1000)
        if status != "HTTP/1.1 200 OK":
            return None
    return times


def report(label, times, threads):
    if times is None:
        print(f"{label}: FAILED, the normal client got an answer other than 200")
        return False
    print(f"{label}: normal client median {statistics.median(times):.1f} ms, worst {max(times):.1f} ms; "
          f"program threads {threads}")
    return threads < 64


def held(port, pid, path):
    ok = True
    trickling = []
    stop = threading.Event()

    def open_one():
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.setblocking(False)
        return s

    def trickle():
        # One byte of a request that never ends, every two seconds; the server closes them at its
        # request deadline, and they are opened again.
        while not stop.is_set():
            for i, s in enumerate(trickling):
                try:
                    s.send(b"G")
                except OSError:
                    s.close()
                    try:
                        trickling[i] = open_one()
                    except OSError:
                        pass
            stop.wait(2)

    for _ in range(1000):
        trickling.append(open_one())
    worker = threading.Thread(target=trickle)
    worker.start()
    time.sleep(3)
    ok &= report("1000 slow connections held", normal_client(port, path), threads_of(pid))
    stop.set()
    worker.join()
    for s in trickling:
        s.close()

    burst = [open_one() for _ in range(2000)]
    ok &= report("2000 connections opened at once", normal_client(port, path), threads_of(pid))
    for s in burst:
        s.close()
    return ok


def rewrite(port, folder, name):
    versions = [f"version {n}\n".encode() + bytes([97 + n % 26]) * (8000 + n * 7) for n in range(1001)]
    target = os.path.join(folder, name)

    def write(n):
        temporary = os.path.join(folder, ".bench-rewrite")
        with open(temporary, "wb") as f:
            f.write(versions[n])
        os.rename(temporary, target)

    write(0)
    writing = threading.Event()
    writing.set()
    broken = []
    fetched = [0]
    last_seen = {}

    def client(number):
        rounds_after = 0
        while writing.is_set() or rounds_after < 3:
            if not writing.is_set():
                rounds_after += 1
            status, body = fetch(port, "/" + name)
            fetched[0] += 1
            try:
                n = int(body[8:body.index(b"\n")])
                whole = status == "HTTP/1.1 200 OK" and body == versions[n]
            except ValueError:
                n, whole = -1, False
            if not whole:
                broken.append((status, len(body)))
            last_seen[number] = n

    clients = [threading.Thread(target=client, args=(i,)) for i in range(32)]
    for c in clients:
        c.start()
    for n in range(1, 1001):
        write(n)
    writing.clear()
    for c in clients:
        c.join()
    stale = [n for n in last_seen.values() if n != 1000]
    print(f"1000 rewrites, 32 clients: {fetched[0]} answers, {len(broken)} not a whole version, "
          f"{len(stale)} clients ending on an old version")
    return not broken and not stale


if __name__ == "__main__":
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    command = sys.argv[1]
    if command == "held":
        passed = held(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        passed = rewrite(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    sys.exit(0 if passed else 1)
