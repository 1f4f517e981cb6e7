"""Wall screens through restarts, reconnects and alarms, as a fire station sees them: demo/run-demo.sh --control
with the program as built, the simulator and a fresh demo database; Chromium headless holds each screen as a
browser of its own at 1920 x 1080. A takeover lasts through a program restart; a planned restart and a link
reconnect show no banner that is not true; the alarm banner comes and goes with its page, and a screen
reloaded during an alarm does not gong again; a page of text alone is shown; a station's screen is taken
over by a radio alarm for one of its codes and by no other. The delays are printed, not held to limits
(bench/live/screen_latency.py does that), except that a dead program is bannered within 10 s."""

import datetime
import json
import sys
import time
import unittest
import urllib.request

from browser_test import start_demo_and_chromium, wait_until
from live_test import NO_BANNER, WALL, Screens, banner, sent_at, shows

DISPLAY = "1.html?alarm=tafel.html&minuten=10&ton=1"
STATION = "3.html?alarm=alarm.html&schleife=21301,21302&minuten=0.5"
OTHER_STATION = "4.html?alarm=alarm.html&schleife=21303&minuten=0.5"
BOARD = "tafel.html?wand=1"
SCREENS = (DISPLAY, STATION, OTHER_STATION, BOARD)

ANY_BANNER = "(() => { const b = document.querySelector('.dedar-banner'); return Boolean(b && !b.hidden); })()"
ALARM_BAR = banner("Alarm ")
ON_BOARD = "document.body.classList.contains('tafel')"
OWN_TABLEAU = "Boolean(document.querySelector('table.tableau'))"


class ScreensTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo, cls.browser = start_demo_and_chromium(cls, "screens", ("--control", "--no-scenario"))
        cls.base = cls.demo.wait_ready()
        cls.screens = Screens(cls.browser, cls.base, SCREENS, WALL)
        time.sleep(2)  # every screen has its event stream open
        cls.displays = 0
        cls.alarms = {}

    def status(self):
        try:
            with urllib.request.urlopen(self.base + ".dedar/status", timeout=2) as reply:
                return json.load(reply)
        except OSError:
            return None

    def put_on_display(self, operation):
        """Sets EINSATZANZEIGE and sends the display update; when it left the simulator (ms since epoch)."""
        self.demo.control(f"sim sql UPDATE OPTIONEN SET WERT = '{operation}' WHERE NAME = 'EINSATZANZEIGE'")
        time.sleep(0.3)  # the database change is done before the message goes
        type(self).displays += 1
        self.demo.control("sim send UPDATE|ANZEIGE|x")
        return wait_until("the display update", lambda: sent_at(self.demo.run / "sim.log", "UPDATE|ANZEIGE|x",
                                                                   self.displays))

    def radio_alarm(self, code):
        """Adds a radio alarm for the code and sends it; when it left the simulator (ms since epoch)."""
        self.demo.control(f"sim sql INSERT INTO HISTORY_ALARM (ZEIT, KODIERUNG) VALUES (CURRENT_TIMESTAMP, '{code}')")
        message = f"FUNK|{code}|02"
        self.alarms[message] = self.alarms.get(message, 0) + 1
        self.demo.control(f"sim send {message}")
        return wait_until("the radio alarm", lambda: sent_at(self.demo.run / "sim.log", message,
                                                             self.alarms[message]))

    def restart_program(self, display_read=True):
        """Stops and starts the program; ms from the stop until it answers, with its database open and the
        display read unless told not to wait for that."""
        stopped = time.time() * 1000
        self.demo.control("stop-dedar")
        self.demo.control("start-dedar")
        wait_until("the program", lambda: True if (status := self.status()) and (not display_read or (
            status["database"] == "up" and status["display"] is not None)) else None)
        return time.time() * 1000 - stopped

    def test_1_a_takeover_lasts_through_a_program_restart(self):
        self.screens.arm(DISPLAY, f"{ON_BOARD} && {ALARM_BAR}")
        self.put_on_display("10459")
        self.screens.met(DISPLAY)
        self.screens.arm(DISPLAY, OWN_TABLEAU)
        # Restarted while the dispatch server is away, the program cannot read the display for a while.
        self.demo.control("stop-sim")
        took = self.restart_program(display_read=False)
        time.sleep(3)  # every screen has asked the program
        self.assertIsNone(self.screens.evaluate(DISPLAY, "window.__dedarMet"), "the restart ended the takeover")
        started = time.time() * 1000
        self.demo.control("start-sim")
        wait_until("the database open", lambda: True if (
            (status := self.status()) and status["database"] == "up") else None)
        time.sleep(3)  # the pages built at the connection are on screen
        print(f"\nrestart during the takeover: {took:.0f} ms until the program answered, its database open "
              f"{time.time() * 1000 - started - 3000:.0f} ms after the simulator's start", file=sys.stderr)
        self.assertIsNone(self.screens.evaluate(DISPLAY, "window.__dedarMet"), "reading the display ended it")
        self.assertTrue(self.screens.evaluate(DISPLAY, f"{ON_BOARD} && {ALARM_BAR}"))

        # Having read the display as none, the program gives the screen back.
        self.screens.arm(DISPLAY, f"{OWN_TABLEAU} && !{ALARM_BAR}")
        self.put_on_display("-1")
        self.screens.met(DISPLAY)

    def test_2_a_link_reconnect_shows_no_database_banner(self):
        self.screens.arm(BOARD, banner("Keine Verbindung zur Leitstelle"))
        self.demo.control("stop-sim")
        self.screens.met(BOARD)
        self.screens.arm(BOARD, banner("Keine Verbindung zur Datenbank"))
        self.demo.control("start-sim")
        status = wait_until("the database open again", lambda: status if (
            (status := self.status()) and status["link"] == "up" and status["database"] == "up") else None)
        opening = (datetime.datetime.fromisoformat(status["databaseSince"]) -
                   datetime.datetime.fromisoformat(status["since"]))
        print(f"\nthe database opened {opening.total_seconds() * 1000:.0f} ms after the link's return",
              file=sys.stderr)
        time.sleep(2)
        self.assertIsNone(self.screens.evaluate(BOARD, "window.__dedarMet"), "a database banner while it opened")
        self.assertTrue(self.screens.evaluate(BOARD, NO_BANNER))

    def test_3_a_planned_restart_shows_nothing_and_a_dead_program_a_banner(self):
        for screen in SCREENS:
            self.screens.arm(screen, ANY_BANNER)
        took = self.restart_program()
        time.sleep(2)
        print(f"\nplanned restart: {took:.0f} ms until the program had its database again", file=sys.stderr)
        for screen in SCREENS:
            self.assertIsNone(self.screens.evaluate(screen, "window.__dedarMet"), f"a banner on {screen}")

        for screen in SCREENS:
            self.screens.arm(screen, banner("Anzeige ohne Verbindung zum Server seit "))
        stopped = time.time() * 1000
        self.demo.control("stop-dedar")
        shown = [self.screens.met(screen) - stopped for screen in SCREENS]
        print(f"dead program: server banner after {', '.join(f'{delay:.0f}' for delay in shown)} ms",
              file=sys.stderr)
        self.assertLessEqual(max(shown), 10000)
        for screen in SCREENS:
            self.screens.arm(screen, NO_BANNER)
        self.demo.control("start-dedar")
        for screen in SCREENS:
            self.screens.met(screen)

    def test_4_the_alarm_bar_comes_and_goes_with_its_page_and_a_reload_does_not_gong_again(self):
        gongs = self.screens.evaluate(DISPLAY, "window.__dedarGong || 0")
        self.screens.arm(DISPLAY, f"{ALARM_BAR} !== {ON_BOARD}")  # a seam: the bar without its board, or back
        sent = self.put_on_display("10460")
        wait_until("the board", lambda: self.screens.evaluate(DISPLAY, f"{ON_BOARD} && {ALARM_BAR}"))
        print(f"\nfrom the display update to the board with its bar: {time.time() * 1000 - sent:.0f} ms",
              file=sys.stderr)
        self.assertEqual(self.screens.evaluate(DISPLAY, "window.__dedarGong"), gongs + 1)

        self.screens.load(DISPLAY)  # reloaded during the alarm: it joins, silently
        self.screens.arm(DISPLAY, f"{ON_BOARD} && {ALARM_BAR}")
        self.screens.met(DISPLAY)
        self.assertIsNone(self.screens.evaluate(DISPLAY, "window.__dedarGong"), "the reload gonged again")

        self.screens.arm(DISPLAY, f"{ALARM_BAR} !== {ON_BOARD}")
        self.put_on_display("-1")
        wait_until("the own page", lambda: self.screens.evaluate(DISPLAY, f"{OWN_TABLEAU} && !{ALARM_BAR}"))
        self.assertIsNone(self.screens.evaluate(DISPLAY, "window.__dedarMet"), "the bar and its page parted")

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

    def test_7_a_station_screen_takes_over_at_its_own_radio_alarm_only(self):
        label = "Feuerwehr Nord Vollalarm"
        taken = f"{shows(label)} && {banner(f'Alarm {label} seit 0 min')} && location.search.includes('schleife')"
        self.assertFalse(self.screens.arm(STATION, taken))
        for screen in (OTHER_STATION, DISPLAY):
            self.screens.arm(screen, ALARM_BAR)
        sent = self.radio_alarm("21302")
        print(f"\nfrom the radio alarm to the station's screen: {self.screens.met(STATION) - sent:.0f} ms",
              file=sys.stderr)
        self.assertEqual(self.screens.evaluate(STATION, "document.documentElement.dataset.seite"), "alarm.html")

        # A screen of the station opened during the alarm joins it.
        late = STATION.replace("3.html", "2.html")
        self.screens.tabs[late] = self.browser.open_tab(*WALL, own_browser=True)
        self.screens.load(late)
        self.screens.arm(late, taken)
        self.screens.met(late)

        # Another station's alarm changes nothing here; the other station's screen takes over.
        self.screens.arm(STATION, banner("Alarm FF Altdorf"))
        self.screens.arm(OTHER_STATION, banner("Alarm FF Altdorf seit 0 min"))
        self.radio_alarm("21303")
        self.screens.met(OTHER_STATION)
        time.sleep(1)
        self.assertIsNone(self.screens.evaluate(STATION, "window.__dedarMet"))
        self.assertIsNone(self.screens.evaluate(DISPLAY, "window.__dedarMet"), "a radio alarm took a display screen")

        # After its half minute the station's screen is back on its own page.
        self.screens.arm(STATION, f"{OWN_TABLEAU} && !{ALARM_BAR}")
        print(f"back on the own page {self.screens.met(STATION) - sent:.0f} ms after the alarm", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
