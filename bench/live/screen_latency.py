"""From the dispatch server to the wall screen: the demo (demo/run-demo.sh --control) with the board and a
tableau open in Chromium headless at 1920 x 1080. Twenty changes, alternately a vehicle on the tableau and a
report line on the board, each a database change and its message from the simulator. For each change it
measures the delay from the message leaving the simulator to the page file being renamed into place (the
floor: what the program needs) and to the new content on screen (what the viewer waits), and prints the
median and the worst of both and the screen's share beyond the floor. Then ten alarms on a tableau opened
with the takeover parameters: each puts another operation on display, and the delay from the display update
leaving the simulator to that operation's board on the taken-over screen is measured (median and worst);
between two alarms the display is cleared and the screen goes back to its tableau.
Run by scripts/bench.sh; DEDAR_BINARY names the program."""

import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import threading
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))

from browser_test import Chromium, Demo, wait_until  # noqa: E402
from live_test import WALL, Screens, sent_at, shows, vehicle_status  # noqa: E402

CHANGES = 20
ALARMS = 10
WALL_SCREEN = "4.html?alarm=tafel.html&minuten=10"


class FileWatch:
    """Notes when each watched page file was last replaced (ms since the epoch), checking every 2 ms."""

    def __init__(self, folder, names):
        self.folder = folder
        self.replaced = {name: self._stamp(name) for name in names}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _stamp(self, name):
        try:
            return os.stat(self.folder / name).st_mtime_ns / 1e6
        except FileNotFoundError:
            return None

    def _run(self):
        while not self._stop.wait(0.002):
            for name in self.replaced:
                self.replaced[name] = self._stamp(name) or self.replaced[name]

    def stop(self):
        self._stop.set()
        self._thread.join()


def measure_takeovers(demo, screens):
    """Delays (ms) from each display update to its operation's board on the screen taken over."""
    keywords = {"10459": "RD 1 Atemnot", "10460": "TH 0 Person in Aufzug"}
    delays = []
    for n in range(1, 2 * ALARMS + 1):
        operation = "-1" if n % 2 == 0 else list(keywords)[(n // 2) % 2]
        demo.control(f"sim sql UPDATE OPTIONEN SET WERT = '{operation}' WHERE NAME = 'EINSATZANZEIGE'")
        time.sleep(0.5)
        condition = (f"document.body.classList.contains('tafel') && "
                     f"document.querySelector('h1').innerText === {keywords.get(operation)!r}"
                     if operation != "-1" else "Boolean(document.querySelector('table.tableau'))")
        if screens.arm(WALL_SCREEN, condition):
            raise AssertionError(f"the screen showed display update {n} before it was sent")
        demo.control("sim send UPDATE|ANZEIGE|x")
        sent = wait_until("the display update", lambda: sent_at(demo.run / "sim.log", "UPDATE|ANZEIGE|x", n))
        shown = screens.met(WALL_SCREEN)
        if operation != "-1":
            delays.append(shown - sent)
            print(f"alarm {n // 2 + 1:2}: {operation} on the taken-over screen {shown - sent:6.0f} ms")
    return delays


def main():
    folder = tempfile.mkdtemp(prefix="dedar-bench-live-")
    demo = Demo(folder, ("--control", "--no-scenario"))
    browser = None
    watch = None
    try:
        base = demo.wait_ready()
        browser = Chromium(pathlib.Path(folder, "profile"), pathlib.Path(folder, "chromium.log"))
        screens = Screens(browser, base, ["tafel.html", "1.html", WALL_SCREEN], WALL)
        watch = FileWatch(demo.run / "html", ["tafel.html", "1.html"])
        file_delays, screen_delays = [], []
        for n in range(1, CHANGES + 1):
            if n % 2:
                page, message = "1.html", "UPDATE|EMITTEL|FL 2/19-1"
                demo.control(f"sim sql UPDATE EINSATZMITTEL SET TYP = 'MTW {n}' WHERE RUFNAME = 'FL 2/19-1'")
                condition = (f"[...document.querySelectorAll('tr.fahrzeug')].some((row) => "
                             f"row.innerText.includes('MTW {n}'))")
            else:
                page, message = "tafel.html", "EINSATZ|UPDATE|10458"
                demo.control(f"sim sql INSERT INTO PROTOKOLLE (ID, EINSATZNUMMER, ZEIT, TEXT) VALUES "
                             f"({1000 + n}, 10458, CURRENT_TIMESTAMP, 'Lagemeldung {n}')")
                condition = shows(f"Lagemeldung {n}")
            time.sleep(0.5)  # the database change is done before the message goes
            before = watch.replaced[page]
            if screens.arm(page, condition):
                raise AssertionError(f"{page} showed change {n} before it was sent")
            demo.control(f"sim send {message}")
            sent = wait_until("the message", lambda: sent_at(demo.run / "sim.log", message, n // 2 + n % 2))
            shown = screens.met(page)
            written = wait_until("the page file", lambda: watch.replaced[page] if watch.replaced[page] != before
                                 else None)
            file_delays.append(written - sent)
            screen_delays.append(shown - sent)
            print(f"change {n:2}: {page:10} file {written - sent:6.0f} ms, screen {shown - sent:6.0f} ms")
        median_file, median_screen = statistics.median(file_delays), statistics.median(screen_delays)
        print(f"page file renamed (floor): median {median_file:.0f} ms, worst {max(file_delays):.0f} ms")
        print(f"on screen:                 median {median_screen:.0f} ms, worst {max(screen_delays):.0f} ms")
        print(f"screen / floor (medians): {median_screen / max(median_file, 1):.2f}; "
              f"worst on screen within 1 s: {'yes' if max(screen_delays) <= 1000 else 'NO'}")
        takeover_delays = measure_takeovers(demo, screens)
        worst_takeover = max(takeover_delays)
        print(f"alarm takeover (board):    median {statistics.median(takeover_delays):.0f} ms, "
              f"worst {worst_takeover:.0f} ms; within 1 s: {'yes' if worst_takeover <= 1000 else 'NO'}")
        return 0 if max(screen_delays) <= 1000 and worst_takeover <= 1000 else 1
    finally:
        if watch:
            watch.stop()
        if browser:
            browser.close()
        demo.stop(keep_logs=False)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
