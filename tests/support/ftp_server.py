"""A throwaway FTP server for the tests: pyftpdlib (on 127.0.0.1 unless told otherwise), one user with
full rights in one root folder. Prints the port it listens on as the first line of stdout, then serves
until SIGTERM or until the program that started it ends. With --tls-folder it demands explicit TLS on
every connection, its certificate (for the name "localhost" only) signed by a CA made for this run,
whose certificate it writes there as ca.pem."""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class AsReceived:
    """Keeps type A uploads as they came over the wire, as a server whose own line end is CR LF does.
    Stock pyftpdlib on POSIX turns every CR LF of a type A upload into LF."""

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        self._data_wrapper = None


class AsReceivedDTPHandler(AsReceived, DTPHandler):
    pass


class AsReceivedTLSDTPHandler(AsReceived, TLS_DTPHandler):
    pass


def make_certificates(folder):
    """A CA and a server certificate it signs for "localhost"; returns the server's PEM file."""
    from OpenSSL import crypto

    def certificate(subject, key, issuer, issuer_key, serial, extensions):
        cert = crypto.X509()
        cert.set_version(2)
        cert.set_serial_number(serial)
        cert.get_subject().CN = subject
        cert.set_issuer(issuer.get_subject() if issuer else cert.get_subject())
        cert.gmtime_adj_notBefore(-3600)
        cert.gmtime_adj_notAfter(86400)
        cert.set_pubkey(key)
        cert.add_extensions(extensions)
        cert.sign(issuer_key, "sha256")
        return cert

    ca_key, server_key = crypto.PKey(), crypto.PKey()
    ca_key.generate_key(crypto.TYPE_RSA, 2048)
    server_key.generate_key(crypto.TYPE_RSA, 2048)
    ca = certificate("Dedar test CA", ca_key, None, ca_key, 1,
                     [crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
                      crypto.X509Extension(b"keyUsage", True, b"keyCertSign, cRLSign")])
    server = certificate("localhost", server_key, ca, ca_key, 2,
                         [crypto.X509Extension(b"subjectAltName", False, b"DNS:localhost"),
                          crypto.X509Extension(b"extendedKeyUsage", False, b"serverAuth")])
    with open(os.path.join(folder, "ca.pem"), "wb") as file:
        file.write(crypto.dump_certificate(crypto.FILETYPE_PEM, ca))
    server_file = os.path.join(folder, "server.pem")
    with open(server_file, "wb") as file:
        file.write(crypto.dump_certificate(crypto.FILETYPE_PEM, server))
        file.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, server_key))
    return server_file


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--command-log", required=True)
    parser.add_argument("--banner")
    parser.add_argument("--convert-line-ends", action="store_true")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-folder")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    log = open(args.command_log, "a", encoding="utf-8", buffering=1)

    class Handler(TLS_FTPHandler if args.tls_folder else FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            log.write((cmd + " ******" if cmd == "PASS" else line) + "\n")
            super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # no pause after a refused login
    if args.banner is not None:
        Handler.banner = args.banner
    if args.tls_folder:
        Handler.certfile = make_certificates(args.tls_folder)
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        Handler.dtp_handler = TLS_DTPHandler if args.convert_line_ends else AsReceivedTLSDTPHandler
    elif not args.convert_line_ends:
        Handler.dtp_handler = AsReceivedDTPHandler

    server = FTPServer((args.address, args.port), Handler)
    print(server.socket.getsockname()[1], flush=True)
    # A test program that dies without stopping the server leaves no server behind.
    parent = os.getppid()
    while os.getppid() == parent:
        server.serve_forever(timeout=0.5, blocking=False, handle_exit=False)


if __name__ == "__main__":
    main()
