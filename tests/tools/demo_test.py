"""The demo end to end: demo/run-demo.sh --once with the program as built, the dispatch server simulator,
a fresh demo database on the Firebird test server, and the pages fetched over HTTP."""

import os
import pathlib
import socket
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("DEDAR_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class DemoTest(unittest.TestCase):
    def run_demo(self, *options):
        binary = os.environ.get("DEDAR_BINARY")
        if not binary:
            raise RuntimeError("DEDAR_BINARY is not set: run the tests with scripts/test.sh")
        http_port, sim_port = free_port(), free_port()
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, DEDAR_DEMO_DIR=folder)
            result = subprocess.run(["bash", str(SOURCE / "demo" / "run-demo.sh"), "--once", "--port",
                                     str(http_port), "--sim-port", str(sim_port), *options],
                                    capture_output=True, text=True, env=env, timeout=600)
            output = result.stdout + result.stderr
            pages = {path.name for path in pathlib.Path(folder, "html").iterdir()}
            settings = pathlib.Path(folder, "hmtl.ini").read_bytes()
        self.assertEqual(result.returncode, 0, output)
        self.assertNotIn("FAILED", output)
        # Everything the demo started has ended.
        self.assertFalse(listening(http_port), output)
        self.assertFalse(listening(sim_port), output)
        return output, pages, settings

    def test_scenario_changes_the_pages(self):
        output, pages, settings = self.run_demo()
        self.assertIn("ok: tafel.html holds \"B 1 Containerbrand\"", output)
        self.assertIn("ok: 10461.html holds \"Container in Vollbrand\"", output)
        expected = {"index.html", "dedar.css", "dedar-live.js", "favicon.ico", "1.html", "2.html", "3.html",
                    "4.html", "alarm.html", "offene.html", "last24.html", "tafel.html", "10458.html", "10461.html"}
        self.assertLessEqual(expected, pages)
        # The program closed in order, headless: it changed no setting itself, so it wrote none, and the
        # file is the demo's, byte for byte (no key the demo left out was added).
        self.assertTrue(settings.startswith(b"[Einstellungen]\r\nOffene_Eins\xe4tze_darstellen=1\r\n"), settings)
        self.assertNotIn(b"Dir=", settings)

    def test_without_scenario_shows_the_database_as_loaded(self):
        output, pages, _ = self.run_demo("--no-scenario")
        self.assertIn("ok: tafel.html holds \"B 3 Brand Landwirtschaft\"", output)
        self.assertNotIn("10461.html", pages)


if __name__ == "__main__":
    unittest.main()
