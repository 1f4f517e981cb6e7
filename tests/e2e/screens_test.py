"""Wall screens through restarts, reconnects and alarms, as a fire station sees them: demo/run-demo.sh --control
with the program as built, the simulator and a fresh demo database; Chromium headless holds each screen as a
browser of its own at 1920 x 1080. A page of text alone is shown. The delays are printed, not held to limits
(bench/live/screen_latency.py does that)."""

import time
import unittest

from browser_test import start_demo_and_chromium, wait_until
from live_test import WALL, Screens, sent_at, shows

DISPLAY = "1.html?alarm=tafel.html&minuten=10&ton=1"
BOARD = "tafel.html?wand=1"
SCREENS = (DISPLAY, BOARD)


class ScreensTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo, cls.browser = start_demo_and_chromium(cls, "screens", ("--control", "--no-scenario"))
        cls.base = cls.demo.wait_ready()
        cls.screens = Screens(cls.browser, cls.base, SCREENS, WALL)
        time.sleep(2)  # every screen has its event stream open
        cls.displays = 0

    def put_on_display(self, operation):
        """Sets EINSATZANZEIGE and sends the display update; when it left the simulator (ms since epoch)."""
        self.demo.control(f"sim sql UPDATE OPTIONEN SET WERT = '{operation}' WHERE NAME = 'EINSATZANZEIGE'")
        time.sleep(0.3)  # the database change is done before the message goes
        type(self).displays += 1
        self.demo.control("sim send UPDATE|ANZEIGE|x")
        return wait_until("the display update", lambda: sent_at(self.demo.run / "sim.log", "UPDATE|ANZEIGE|x",
                                                                   self.displays))

    def test_5_a_page_of_text_alone_is_shown(self):
        board = self.demo.run / "tafel.txt"
        designed = board.read_bytes()
        self.addCleanup(board.write_bytes, designed)
        board.write_bytes(designed.replace(designed[designed.index(b"<body"):designed.index(b"</body>")],
                                           b"<body>Ruhe auf der Tafel"))
        self.put_on_display("10459")
        self.screens.arm(BOARD, shows("Ruhe auf der Tafel"))
        self.put_on_display("-1")
        self.screens.met(BOARD)


if __name__ == "__main__":
    unittest.main()
