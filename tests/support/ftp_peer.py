"""An FTP server for the tests that misbehaves in one chosen way (--behaviour). It speaks just enough FTP
for the client's steps, serves one connection at a time on 127.0.0.1, prints its port as the first line
of stdout, logs every command line to --command-log and keeps every upload taken whole in the folder --store.

  silent           takes the connection and never says a word
  endless-greeting "220 " and then bytes without a line end, for as long as the client reads
  endless-reply    answers CWD with continuation lines that never reach the last line
  preliminary-greeting  greets with "120" replies ("ready soon"), one after the other, never "220"
  preliminary-reply     answers CWD with "150" replies, one after the other, never a final one
  slow-reader      reads an upload --chunk bytes at a time, pausing --pause seconds after each
  stalled-reader   takes the data connection of an upload and never reads from it
  closing-reader   resets the data connection of an upload at once
  normal           none of the above
"""

import argparse
import os
import socket
import struct
import threading
import time


def endless(conn, head, filler):
    try:
        conn.sendall(head)
        while True:
            conn.sendall(filler)
    except OSError:
        pass


def preliminary_flood(conn, line):
    try:
        while True:
            conn.sendall(line)
            time.sleep(0.01)
    except OSError:
        pass


def wait_for_close(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def receive_upload(data, name, args):
    received = bytearray()
    while True:
        chunk = data.recv(args.chunk if args.behaviour == "slow-reader" else 65536)
        if not chunk:
            break
        received += chunk
        if args.behaviour == "slow-reader":
            time.sleep(args.pause)
    with open(os.path.join(args.store, os.path.basename(name)), "wb") as out:
        out.write(received)


def serve(conn, args, log):
    if args.behaviour == "silent":
        return wait_for_close(conn)
    if args.behaviour == "endless-greeting":
        return endless(conn, b"220 ", b"x" * 1024)
    if args.behaviour == "preliminary-greeting":
        return preliminary_flood(conn, b"120 gleich bereit\r\n")
    reply = lambda text: conn.sendall(text.encode("latin-1") + b"\r\n")
    reply("220 bereit")
    listener = None
    for raw in conn.makefile("rb"):
        line = raw.rstrip(b"\r\n").decode("latin-1")
        verb = line.split(" ")[0].upper()
        log.write(("PASS ******" if verb == "PASS" else line) + "\n")
        if verb == "USER":
            reply("331 Kennwort?")
        elif verb == "PASS":
            reply("230 angemeldet")
        elif verb == "TYPE":
            reply("200 Typ gesetzt")
        elif verb == "CWD" and args.behaviour == "endless-reply":
            return endless(conn, b"250-hier\r\n", b"noch eine Zeile\r\n" * 64)
        elif verb == "CWD" and args.behaviour == "preliminary-reply":
            return preliminary_flood(conn, b"150 einen Moment\r\n")
        elif verb == "CWD":
            reply("250 gewechselt")
        elif verb == "PASV":
            listener = socket.socket()
            if args.behaviour == "slow-reader":
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.chunk)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
        elif verb == "STOR":
            reply("150 bereit")
            data, _ = listener.accept()
            listener.close()
            if args.behaviour == "stalled-reader":
                return wait_for_close(conn)
            if args.behaviour == "closing-reader":
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                data.close()
                reply("426 abgebrochen")
                continue
            receive_upload(data, line[5:], args)
            data.close()
            reply("226 gespeichert")
        elif verb == "QUIT":
            reply("221 Tsch\xfcss")
            return
        else:
            reply("502 nicht hier")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--behaviour", required=True)
    parser.add_argument("--command-log", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--chunk", type=int, default=16384)
    parser.add_argument("--pause", type=float, default=0.05)
    args = parser.parse_args()

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)

    # A test program that dies without stopping the peer leaves no peer behind.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    log = open(args.command_log, "a", encoding="utf-8", buffering=1)
    while True:
        conn, _ = server.accept()
        with conn:
            serve(conn, args, log)


if __name__ == "__main__":
    main()
