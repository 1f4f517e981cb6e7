"""A TCP relay for the tests: listens on 127.0.0.1 (a free port, or the one given) and passes the bytes of
every connection both ways to a target port on 127.0.0.1. Prints the port it listens on as the first line
of stdout. Stopping it ends every connection through it at once, as a server that goes away does."""

import argparse
import os
import socket
import threading


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, target):
    try:
        server = socket.create_connection(("127.0.0.1", target))
    except OSError:
        client.close()
        return
    threading.Thread(target=pump, args=(client, server), daemon=True).start()
    threading.Thread(target=pump, args=(server, client), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    listener = socket.create_server(("127.0.0.1", args.port))  # SO_REUSEADDR: the port can be taken again
    listener.settimeout(0.5)
    print(listener.getsockname()[1], flush=True)
    # A test program that dies without stopping the relay leaves no relay behind.
    parent = os.getppid()
    while os.getppid() == parent:
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        serve(client, args.target)


main()
