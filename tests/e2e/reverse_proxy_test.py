"""Dedar behind nginx as docs/deploy.md sets it up: the demo (demo/run-demo.sh --control with the program as
built) and a real nginx on free ports, with its own configuration in a temporary folder, built from the
example site packaging/nginx-site.conf (TLS with a throwaway certificate). A page and /.dedar/status must
come through the proxy as Dedar serves them, and a `page` event on /.dedar/events within a second of the
page's rewrite."""

import http.client
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from browser_test import SOURCE, Demo, free_port, listening, wait_until

NGINX = "/usr/sbin/nginx"
CALL_SIGN = "RK 83/2"

MAIN_CONFIG = """daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{}}
http {{
    access_log {folder}/access.log;
    client_body_temp_path {folder}/body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    include {folder}/site.conf;
}}
"""


def site_config(folder, listen_port, dedar_port):
    """The example site with this test's ports and certificate."""
    text = (SOURCE / "packaging" / "nginx-site.conf").read_text()
    for old, new in (("server 127.0.0.1:8080;", f"server 127.0.0.1:{dedar_port};"),
                     ("listen 443 ssl;", f"listen 127.0.0.1:{listen_port} ssl;"),
                     ("/etc/ssl/certs/dedar.pem", f"{folder}/dedar.pem"),
                     ("/etc/ssl/private/dedar.key", f"{folder}/dedar.key")):
        if old not in text:
            raise AssertionError(f"{old!r} is no longer in the example site")
        text = text.replace(old, new)
    return text


class Nginx:
    """nginx in a temporary folder with the site site(folder, listen port, dedar_port) gives, the example
    site unless told."""

    def __init__(self, dedar_port, site=site_config):
        self.folder = tempfile.mkdtemp(prefix="dedar-nginx-")
        os.chmod(self.folder, 0o755)  # nginx's workers give up root
        self.port = free_port()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", f"{self.folder}/dedar.key",
                        "-out", f"{self.folder}/dedar.pem"], check=True, capture_output=True)
        pathlib.Path(self.folder, "site.conf").write_text(site(self.folder, self.port, dedar_port))
        config = pathlib.Path(self.folder, "nginx.conf")
        config.write_text(MAIN_CONFIG.format(folder=self.folder))
        self.process = subprocess.Popen([NGINX, "-p", self.folder, "-c", str(config), "-e", f"{self.folder}/error.log"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_until("nginx to listen", lambda: True if listening(self.port) else
                   self.fail_if_gone())

    def fail_if_gone(self):
        if self.process.poll() is not None:
            raise AssertionError("nginx ended:\n" + pathlib.Path(self.folder, "error.log").read_text())
        return None

    def connection(self, timeout=10):
        context = ssl.create_default_context(cafile=f"{self.folder}/dedar.pem")
        return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=context)

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        shutil.rmtree(self.folder, ignore_errors=True)


def get(connection, path):
    connection.request("GET", path)
    response = connection.getresponse()
    return response.status, response.read()


class EventReader(threading.Thread):
    """Reads an open event stream line by line, each line kept with the wall-clock time it arrived."""

    def __init__(self, response):
        super().__init__(daemon=True)
        self.response = response
        self.lines = []

    def run(self):
        stream = self.response.fp
        try:
            while line := stream.readline():
                self.lines.append((time.time(), line.decode().rstrip("\n")))
        except (OSError, ValueError):
            pass

    def page_events(self, since):
        """(arrival, file name) of every page event that arrived after since."""
        found = []
        for (_, line), (at, data) in zip(self.lines, self.lines[1:]):
            if line == "event: page" and data.startswith("data: ") and at > since:
                found.append((at, data[len("data: "):]))
        return found


class ReverseProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(NGINX, os.X_OK):
            raise RuntimeError(f"{NGINX} is missing: scripts/install-deps.sh installs it (nginx-light)")
        folder = tempfile.mkdtemp(prefix="dedar-proxy-")
        cls.addClassCleanup(shutil.rmtree, folder, ignore_errors=True)
        cls.demo = Demo(folder, ("--control",))
        cls.demo.name = "proxy"
        cls.addClassCleanup(cls.demo.stop)
        cls.demo.wait_ready()
        cls.nginx = Nginx(cls.demo.http_port)
        cls.addClassCleanup(cls.nginx.stop)

    def test_a_page_and_the_status_come_through_the_proxy(self):
        direct = http.client.HTTPConnection("127.0.0.1", self.demo.http_port, timeout=10)
        proxied = self.nginx.connection()
        for path in ("/3.html", "/dedar.css"):
            with self.subTest(path=path):
                status, body = get(proxied, path)
                self.assertEqual(status, 200)
                self.assertEqual(body, get(direct, path)[1])
        status, body = get(proxied, "/.dedar/status")
        self.assertEqual(status, 200)
        self.assertIn(b'"version":', body)
        direct.close()
        proxied.close()

    def test_a_page_event_comes_through_the_proxy_within_a_second_of_the_rewrite(self):
        stream = self.nginx.connection(timeout=60)
        stream.request("GET", "/.dedar/events", headers={"Accept": "text/event-stream"})
        response = stream.getresponse()
        self.assertEqual(response.status, 200)
        self.assertIn("text/event-stream", response.getheader("Content-Type"))
        reader = EventReader(response)
        reader.start()
        wait_until("the stream's first bytes", lambda: True if reader.lines else None)

        # The build after the connection may still be writing other pages (slow under the sanitizers):
        # the event looked for is that of a page showing the vehicle.
        def shows_vehicle(event):
            return CALL_SIGN.encode("cp1252") in (self.demo.run / "html" / event[1]).read_bytes()

        asked = time.time()
        self.demo.control(f"sim send UPDATE|EMITTEL|{CALL_SIGN}")
        arrival, name = wait_until("a page event through the proxy",
                                   lambda: next(filter(shows_vehicle, reader.page_events(asked)), None))
        written = (self.demo.run / "html" / name).stat().st_mtime
        print(f"\n{name} rewritten, its event through nginx {arrival - written:.3f} s later", flush=True)
        self.assertLess(arrival - written, 1.0, f"{name} written at {written}, its event arrived at {arrival}")
        stream.close()


if __name__ == "__main__":
    unittest.main()
