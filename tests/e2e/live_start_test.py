"""A wall screen that loads its page while the program is down goes live by itself once the program answers:
demo/run-demo.sh --control with the program as built, and a real nginx as plain web host for the program's
page folder that passes only /.dedar/ on to the program, so that with the program stopped the page loads
and its status request gets nginx's 502. Chromium headless holds the page; after the program is started
again, with nobody touching the browser, the screen must open the event stream, stop refreshing, and show a
change the simulator makes."""

import os
import pathlib
import re
import sys
import time
import unittest
import urllib.error
import urllib.request

from browser_test import start_demo_and_chromium, wait_until
from live_test import WALL, Screens, vehicle_status
from reverse_proxy_test import Nginx

PLAIN_HOST = """server {{
    listen 127.0.0.1:{port};
    root {pages};
    location /.dedar/ {{
        proxy_pass http://127.0.0.1:{dedar_port};
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_buffering off;
        proxy_read_timeout 1h;
    }}
}}
"""
PAGE = "3.html"
REFRESH = 1  # seconds: the page's data-refresh while the program is down, so that its asks come quickly
STATUS_ASKED = re.compile(r'"GET /\.dedar/status HTTP/1\.1" (\d+) ')


class LiveStartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo, cls.browser = start_demo_and_chromium(cls, "live-start", ("--control", "--no-scenario"))
        cls.direct = cls.demo.wait_ready()
        os.chmod(cls.demo.folder, 0o755)  # nginx's workers give up root and must reach the pages
        pages = cls.demo.run / "html"
        cls.nginx = Nginx(cls.demo.http_port, lambda folder, port, dedar_port: PLAIN_HOST.format(
            port=port, pages=pages, dedar_port=dedar_port))
        cls.addClassCleanup(cls.nginx.stop)

    def status_answers(self):
        """The codes nginx answered /.dedar/status with, in order."""
        return STATUS_ASKED.findall(pathlib.Path(self.nginx.folder, "access.log").read_text())

    def event_streams(self):
        """The program's open event streams, None while it does not answer."""
        try:
            with urllib.request.urlopen(self.direct + ".dedar/metrics", timeout=5) as reply:
                return int(re.search(r"^dedar_event_streams (\d+)$", reply.read().decode(), re.M).group(1))
        except (urllib.error.URLError, ConnectionError):
            return None

    def test_a_screen_loaded_while_the_program_is_down_goes_live_once_it_answers(self):
        self.demo.control("stop-dedar")
        page = self.demo.run / "html" / PAGE
        text, count = re.subn(rb'data-refresh="\d+"', f'data-refresh="{REFRESH}"'.encode(), page.read_bytes())
        self.assertEqual(count, 1, f"{PAGE} has no data-refresh")
        page.write_bytes(text)

        screens = Screens(self.browser, f"http://127.0.0.1:{self.nginx.port}/", [PAGE], WALL)
        # Each refresh asks again, and nginx has nothing to pass the request on to.
        wait_until("the status to be asked again", lambda: True if len(self.status_answers()) >= 3 else None)
        self.assertEqual(set(self.status_answers()), {"502"})

        started = time.time()
        self.demo.control("start-dedar")
        wait_until("the screen to open the event stream", lambda: True if self.event_streams() == 1 else None)
        live_after = time.time() - started
        asked = len(self.status_answers())
        self.assertEqual(self.status_answers()[-1], "200")
        # Live, the screen asks only when its stream has been quiet for long: the refresh has stopped.
        time.sleep(3 * REFRESH)
        self.assertEqual(len(self.status_answers()), asked, "the screen still asks at every refresh")

        changed = vehicle_status("RK 83/2", "4")
        self.assertFalse(screens.arm(PAGE, changed))
        self.demo.control("sim sql UPDATE EINSATZMITTEL SET STATUS = '4', ZEITSTEMPEL = CURRENT_TIMESTAMP "
                          "WHERE RUFNAME = 'RK 83/2'")
        sent = time.time() * 1000
        self.demo.control("sim send UPDATE|EMITTEL|RK 83/2")
        shown = screens.met(PAGE) - sent
        print(f"\nlive {live_after:.1f} s after the program was started; the change showed after {shown:.0f} ms",
              file=sys.stderr)
        self.assertEqual(self.event_streams(), 1)


if __name__ == "__main__":
    unittest.main()
