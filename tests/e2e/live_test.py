"""Pages that follow the dispatch server on screen: demo/run-demo.sh --control with the program as built, the
simulator and a fresh demo database; Chromium headless holds the board, two tableaus, the open operations,
today's alarms and a report open at 1920 x 1080 while the test plays the demo scenario line by line. Each
message must show on its page with nobody touching the browser (the delays are printed; how fast is for
bench/live/screen_latency.py, which holds them against the floor); a killed simulator must bring the
link banner within 5 s and its return must clear it; a stopped program must bring the server banner within
10 s on every screen, within 2 s of each other, with the last content kept, and its return must recover the
screen with nobody touching the browser.
Screenshots of the wall pages (1920 x 1080, 3840 x 2160) and the phone pages (390 px) are kept in
DEDAR_E2E_ARTIFACTS."""

import datetime
import re
import sys
import time
import unittest

from browser_test import ARTIFACTS, SOURCE, WAIT, png_size, start_demo_and_chromium, wait_until

WALL = (1920, 1080)
WALL_4K = (3840, 2160)
PHONE = (390, 844)

# In every tab: __dedarArm(test) arms a JavaScript condition; the moment the page's content first meets it
# is kept in __dedarMet (ms since the epoch). The content changes only through the live script's swaps,
# the banner and the clock, which all are DOM mutations.
WATCH = """(() => {
    if (window.__dedarArm) return true;
    window.__dedarMet = null;
    window.__dedarTest = null;
    const check = () => {
        if (window.__dedarTest && window.__dedarMet === null && window.__dedarTest()) {
            window.__dedarMet = Date.now();
        }
    };
    window.__dedarArm = (source) => {
        window.__dedarTest = new Function("return (" + source + ");");
        window.__dedarMet = null;
        const already = window.__dedarTest();
        if (already) window.__dedarMet = Date.now();
        return already;
    };
    new MutationObserver(check).observe(document.documentElement,
                                        {childList: true, subtree: true, characterData: true});
    return true;
})()"""


def vehicle_status(call_sign, status):
    return (f"[...document.querySelectorAll('tr.fahrzeug')].some((row) => "
            f"row.querySelector('.ruf strong').textContent === {call_sign!r} && "
            f"row.querySelector('.status').textContent.trim() === {status!r})")


def shows(text):
    return f"document.body.innerText.includes({text!r})"


def banner(beginning):
    return (f"(() => {{ const b = document.querySelector('.dedar-banner'); "
            f"return Boolean(b && !b.hidden && b.textContent.startsWith({beginning!r})); }})()")


NO_BANNER = "(() => { const b = document.querySelector('.dedar-banner'); return Boolean(b && b.hidden); })()"

# Each message of demo/scenario.txt: the page that shows it and what it shows.
SCENARIO = {
    "UPDATE|EMITTEL|RK 83/2": ("3.html", vehicle_status("RK 83/2", "4")),
    "EINSATZ|UPDATE|10459": ("10459.html", shows("RK 83/2 am Einsatzort")),
    "EINSATZ|UPDATE|10461": ("offene.html", shows("B 1 Containerbrand")),
    "FUNK|21301|02": ("alarm.html", "[...document.querySelectorAll('tbody tr')]"
                                    ".filter((row) => row.innerText.includes('21301')).length === 4"),
    "UPDATE|EMITTEL|FL 1/46-1": ("1.html", vehicle_status("FL 1/46-1", "3")),
    "UPDATE|ANZEIGE|x": ("tafel.html", "document.querySelector('h1').innerText === 'B 1 Containerbrand'"),
}
# Messages that come twice: what the second one shows.
SCENARIO_AGAIN = {
    "UPDATE|EMITTEL|FL 1/46-1": ("1.html", vehicle_status("FL 1/46-1", "4")),
    "EINSATZ|UPDATE|10461": ("tafel.html", shows("Container in Vollbrand")),
}

SENT = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d{3}) -> \S+ <STX>(.*)<ETX>$")


def sent_at(sim_log, message, count):
    """When the simulator sent the message for the count-th time (ms since the epoch), or None."""
    times = []
    for line in sim_log.read_text(encoding="utf-8", errors="replace").splitlines():
        match = SENT.match(line)
        if match and match.group(5) == message:
            hour, minute, second, milli = (int(part) for part in match.groups()[:4])
            moment = datetime.datetime.combine(datetime.date.today(), datetime.time(hour, minute, second))
            times.append(moment.timestamp() * 1000 + milli)
    return times[count - 1] if len(times) >= count else None


class Screens:
    """Tabs on the demo's pages, each with the watcher installed."""

    def __init__(self, browser, base, pages, size):
        self.browser = browser
        self.base = base
        self.tabs = {}
        for page in pages:
            self.tabs[page] = browser.open_tab(*size, own_browser=True)
            self.load(page)

    def load(self, page):
        self.browser.use(self.tabs[page])
        wait_until(f"{page} to load", lambda: True if self.browser.load(self.base + page) else None)
        self.browser.evaluate(WATCH)

    def arm(self, page, condition):
        self.browser.use(self.tabs[page])
        return self.browser.evaluate(f"window.__dedarArm({condition!r})")

    def met(self, page):
        """When the armed condition came true on the page (ms since the epoch); waits for it."""
        self.browser.use(self.tabs[page])
        return wait_until(f"{page} to show it", lambda: self.browser.evaluate("window.__dedarMet"))

    def screenshot(self, page, name):
        self.browser.use(self.tabs[page])
        (ARTIFACTS / name).write_bytes(self.browser.screenshot())

    def evaluate(self, page, expression):
        self.browser.use(self.tabs[page])
        return self.browser.evaluate(expression)


def play_and_measure(demo, screens, lines):
    """Hands the scenario lines to the simulator; for every message sent, the page that shows it and the
    delay from sending to showing in ms."""
    delays = []
    seen = {}
    for line in lines:
        if not line.startswith("send "):
            demo.control(f"sim {line}")
            continue
        message = line.removeprefix("send ")
        seen[message] = seen.get(message, 0) + 1
        page, condition = (SCENARIO if seen[message] == 1 else SCENARIO_AGAIN)[message]
        if screens.arm(page, condition):
            raise AssertionError(f"{page} showed {message!r} before it was sent")
        demo.control(f"sim {line}")
        sent = wait_until(f"{message!r} to be sent", lambda: sent_at(demo.run / "sim.log", message, seen[message]))
        delays.append((message, page, screens.met(page) - sent))
    return delays


class LiveScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo, cls.browser = start_demo_and_chromium(cls, "live", ("--control", "--no-scenario"))
        base = cls.demo.wait_ready()
        cls.screens = Screens(cls.browser, base,
                              ["tafel.html", "1.html", "3.html", "offene.html", "alarm.html", "10459.html"], WALL)

    def test_1_every_scenario_message_shows_on_its_page_by_itself(self):
        lines = [line.strip() for line in (SOURCE / "demo" / "scenario.txt").read_text(encoding="utf-8").splitlines()
                 if line.strip() and not line.startswith("#")]
        # The simulator played the connection part already; the scenario proper starts after the first sync.
        lines = lines[lines.index("sync") + 1:]
        delays = play_and_measure(self.demo, self.screens, lines)
        report = "\n".join(f"  {delay:6.0f} ms  {page:12} {message}" for message, page, delay in delays)
        print(f"\nfrom sending to showing:\n{report}", file=sys.stderr)
        self.assertEqual(len(delays), 8)

    def test_2_a_lost_link_shows_a_banner_until_the_program_has_reconnected_by_itself(self):
        self.assertTrue(self.screens.arm("tafel.html", NO_BANNER))
        self.screens.arm("tafel.html", banner("Keine Verbindung zur Leitstelle seit "))
        killed = time.time() * 1000
        self.demo.control("stop-sim")
        self.assertLessEqual(self.screens.met("tafel.html") - killed, 5000)
        self.screens.screenshot("tafel.html", "wall-tafel-link-banner.png")

        self.screens.arm("tafel.html", NO_BANNER)
        self.demo.control("start-sim")
        self.screens.met("tafel.html")  # nobody pressed anything: the program reconnected by itself
        log = (self.demo.run / "dedar.log").read_text(encoding="utf-8", errors="replace")
        self.assertRegex(log, r"WARN link: Verbindung zu localhost:\d+ getrennt: .*; neuer Versuch in 1 s\n"
                              r"(.*\n)*.* INFO link: Verbunden mit localhost:\d+\n")
        self.assertEqual(self.screens.evaluate("tafel.html", "document.querySelector('h1').innerText"),
                         "B 1 Containerbrand")

    def test_3_a_stopped_program_shows_a_banner_over_the_last_content_and_its_return_recovers_the_screen(self):
        self.screens.evaluate("tafel.html", "window.__dedarSameDocument = true")
        side_by_side = ["tafel.html", "1.html", "3.html"]
        for page in side_by_side:
            self.screens.arm(page, banner("Anzeige ohne Verbindung zum Server seit "))
        stopped = time.time() * 1000
        self.demo.control("stop-dedar")
        shown = [self.screens.met(page) - stopped for page in side_by_side]
        print(f"\nserver banner after {', '.join(f'{delay:.0f}' for delay in shown)} ms", file=sys.stderr)
        self.assertLessEqual(max(shown), 10000)
        self.assertLessEqual(max(shown) - min(shown), 2000, "screens side by side disagree")
        self.screens.screenshot("tafel.html", "wall-tafel-server-banner.png")
        self.assertEqual(self.screens.evaluate("tafel.html", "document.querySelector('h1').innerText"),
                         "B 1 Containerbrand")
        self.assertTrue(self.screens.evaluate("tafel.html", shows("Container in Vollbrand")))

        self.screens.arm("tafel.html", f"{NO_BANNER} && {shows('Container in Vollbrand')}")
        self.demo.control("start-dedar")
        self.screens.met("tafel.html")
        self.assertTrue(self.screens.evaluate("tafel.html", "window.__dedarSameDocument === true"),
                        "the page was reloaded instead of recovered in place")

    def test_4_screenshots_of_the_wall_and_phone_pages(self):
        shots = [("wall", WALL, ["tafel.html", "1.html", "3.html", "alarm.html", "offene.html"]),
                 ("wall-4k", WALL_4K, ["tafel.html", "1.html", "alarm.html"]),
                 ("phone", PHONE, ["alarm.html", "tafel.html", "offene.html", "10461.html", "1.html"])]
        self.browser.open_tab(*WALL)
        for name, size, pages in shots:
            self.browser.resize(*size, mobile=name == "phone")
            for page in pages:
                wait_until(f"{page} to load", lambda: True if self.browser.load(self.screens.base + page) else None)
                time.sleep(0.5)  # the live script's first status request and the clock
                picture = self.browser.screenshot()
                self.assertEqual(png_size(picture), size, page)
                width = self.browser.evaluate("document.documentElement.scrollWidth")
                self.assertLessEqual(width, size[0], f"{page} is wider than the {name} screen")
                path = ARTIFACTS / f"{name}-{page.removesuffix('.html')}.png"
                path.write_bytes(picture)
        print(f"\nscreenshots in {ARTIFACTS}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
