"""Wall screens that the alarm takes over: demo/run-demo.sh --control with the program as built, the simulator
and a fresh demo database; Chromium headless holds tableaus opened with the takeover parameters at 1920 x
1080, each as a browser of its own. A display update for another operation must show its board on every such
screen in place, under a banner that counts the minutes; a screen goes back to its own page after `minuten` (a
fraction here) or at once when the display goes back to -1; a screen opened while the alarm is young joins it;
an update of the operation on display shows on the taken-over board; a program restart and a link reconnect
with the same operation on display take nothing over. The delays are printed; how fast is for
bench/live/screen_latency.py. Last, the wall pages at 1920 x 1080 and 3840 x 2160 are measured for reading
from 5 m: type sizes of the taken-over board, contrast of every text, nothing cut, the clock's own space,
tableaus filling the height, nothing to click."""

import sys
import time
import unittest

from browser_test import start_demo_and_chromium, wait_until
from live_test import NO_BANNER, PHONE, WALL, Screens, banner, sent_at, shows

SHORT = "1.html?alarm=tafel.html&minuten=0.2"   # 12 s
LONG = "3.html?alarm=tafel.html&minuten=10&ton=1"
LATE = "4.html?alarm=tafel.html&minuten=10"
PLAIN = "2.html"  # without the parameters nothing changes


def board(keyword):
    return (f"document.body.classList.contains('tafel') && "
            f"document.querySelector('h1').innerText === {keyword!r}")


def alarm_banner(minutes):
    return banner(f"Alarm seit {minutes} min")


# The texts of the page that the clock covers.
UNDER_THE_CLOCK = """(() => {
    const problems = [];
    const clock = document.querySelector(".dedar-uhr").getBoundingClientRect();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!node.textContent.trim() || !element || element.closest(".dedar-uhr, .dedar-banner")) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const box of range.getClientRects()) {
            if (box.right > clock.left && box.left < clock.right &&
                box.bottom > clock.top && box.top < clock.bottom) {
                problems.push(`under the clock: ${node.textContent.trim().slice(0, 40)}`);
            }
        }
    }
    return problems;
})"""

# Type sizes of a wall page in CSS px, as measured, for docs/wall-screens.md.
TYPE_SIZES = """(() => {
    const sizes = {};
    for (const selector of ["h1", ".ort", ".meldung", ".fahrzeugliste li", ".tagebuch li", "table.alarme td",
                            "tr.fahrzeug .ruf strong", "tr.fahrzeug .status", "tr.fahrzeug .typ",
                            ".dedar-meldung.alarm"]) {
        const element = document.querySelector(selector);
        if (element) sizes[selector] = Math.round(parseFloat(getComputedStyle(element).fontSize) * 10) / 10;
    }
    return sizes;
})()"""

# What a wall page fails of being legible from 5 m, measured in the page: `scale` is the screen's width over
# 1920, `alarm` whether the screen is taken over. Type limits in CSS px at full HD: 16 is the smallest
# legible; the keyword at least 4 times it, the place, the minutes since the alarm, the board's lists, the
# alarm list at least twice (a cap height near 23 mm on a 55" screen, about 16 minutes of arc at 5 m). A
# tableau's type is as large as its cells allow: 5 % more and a call sign or status leaves its column, or
# the positions the screen.
LEGIBILITY = """((scale, alarm) => {
    const problems = [];
    const channel = (value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const parse = (colour) => (colour.match(/[\\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const background = (element) => {
        for (let at = element; at; at = at.parentElement) {
            const colour = parse(getComputedStyle(at).backgroundColor);
            if (colour.length === 3 || (colour.length === 4 && colour[3] > 0)) return colour.slice(0, 3);
        }
        return [255, 255, 255];
    };
    const visible = (element) => {
        const box = element.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== "hidden";
    };
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.textContent.trim() && node.parentElement && visible(node.parentElement)) texts.push(node);
    }
    for (const node of texts) {
        const element = node.parentElement;
        const style = getComputedStyle(element);
        const [fg, bg] = [luminance(parse(style.color)), luminance(background(element))];
        const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
        const text = node.textContent.trim().slice(0, 40);
        if (ratio < 4.5) problems.push(`contrast ${ratio.toFixed(2)}: ${text}`);
        if (style.textOverflow === "ellipsis" && element.scrollWidth > element.clientWidth) {
            problems.push(`cut: ${node.textContent.trim().slice(0, 40)}`);
        }
    }
    if (document.documentElement.scrollWidth > innerWidth) problems.push("wider than the screen");
    problems.push(...(""" + UNDER_THE_CLOCK + """)());
    for (const element of document.querySelectorAll("a[href], button, nav")) {
        if (visible(element) && getComputedStyle(element).pointerEvents !== "none") {
            problems.push(`clickable: ${element.outerHTML.slice(0, 60)}`);
        }
    }
    const size = (selector) => {
        const element = document.querySelector(selector);
        return element && visible(element) ? parseFloat(getComputedStyle(element).fontSize) / scale : 0;
    };
    if (document.body.classList.contains("tafel") && document.querySelector(".tafelkopf")) {
        const limits = [["h1", 64], [".ort", 32], ...(alarm ? [[".dedar-meldung.alarm", 32]] : [])];
        for (const [selector, least] of limits) {
            if (size(selector) < least) problems.push(`${selector} at ${size(selector).toFixed(1)} px`);
        }
        for (const selector of [".objekt", ".melder"]) {
            if (size(selector) < 16) problems.push(`${selector} missing or small`);
        }
        for (const selector of [".meldung", ".fahrzeugliste li", ".tagebuch li"]) {
            if (size(selector) < 32) problems.push(`${selector} at ${size(selector).toFixed(1)} px`);
        }
    }
    if (document.querySelector("table.alarme td") && size("table.alarme td") < 32) {
        problems.push(`table.alarme td at ${size("table.alarme td").toFixed(1)} px`);
    }
    const tableau = document.querySelector("table.tableau");
    if (tableau) {
        const columns = [...tableau.querySelectorAll("td.spalte")];
        const fits = () => document.documentElement.scrollHeight <= innerHeight &&
                           columns.every((column) => column.scrollWidth <= column.clientWidth);
        const fitted = tableau.style.fontSize;
        if (!fits()) problems.push("the tableau does not fit the screen");
        tableau.style.fontSize = `${parseFloat(getComputedStyle(tableau).fontSize) * 1.05}px`;
        if (fits()) problems.push("the tableau's type could be larger");
        tableau.style.fontSize = fitted;
    }
    const positions = [...document.querySelectorAll("table.tableau tr.fahrzeug, table.tableau tr.textzelle")];
    const lowest = Math.max(0, ...positions.map((row) => row.getBoundingClientRect().bottom));
    if (positions.length && lowest < 0.75 * innerHeight) {
        problems.push(`the tableau's positions end at ${Math.round(lowest)} of ${innerHeight} px`);
    }
    return problems;
})"""

OWN_TABLEAU = ("Boolean(document.querySelector('table.tableau')) && "
               "!document.body.innerText.includes('Alarm seit')")


class TakeoverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo, cls.browser = start_demo_and_chromium(cls, "takeover", ("--control", "--no-scenario"))
        base = cls.demo.wait_ready()
        cls.screens = Screens(cls.browser, base, [SHORT, LONG, PLAIN], WALL)
        for screen in (SHORT, LONG, PLAIN):
            cls.screens.evaluate(screen, "window.__dedarSameDocument = true")
        # A loaded page opens its event stream after its first status request; a screen whose stream is not
        # open yet would join the takeover from the status instead of taking over at the event.
        time.sleep(2)
        cls.displays = 0

    def put_on_display(self, operation):
        """Sets EINSATZANZEIGE and sends the display update; when it left the simulator (ms since epoch)."""
        self.demo.control(f"sim sql UPDATE OPTIONEN SET WERT = '{operation}' WHERE NAME = 'EINSATZANZEIGE'")
        time.sleep(0.3)  # the database change is done before the message goes
        type(self).displays += 1
        self.demo.control("sim send UPDATE|ANZEIGE|x")
        return wait_until("the display update", lambda: sent_at(self.demo.run / "sim.log", "UPDATE|ANZEIGE|x",
                                                                   self.displays))

    def assert_same_documents(self):
        for screen in (SHORT, LONG, PLAIN):
            self.assertTrue(self.screens.evaluate(screen, "window.__dedarSameDocument === true"),
                            f"{screen} navigated instead of swapping in place")

    def test_1_the_alarm_takes_screens_over_counts_and_gives_them_back(self):
        taken = f"{board('RD 1 Atemnot')} && {alarm_banner(0)}"
        for screen in (SHORT, LONG):
            self.assertFalse(self.screens.arm(screen, taken))
        self.screens.arm(PLAIN, "document.body.classList.contains('tafel')")
        sent = self.put_on_display("10459")
        delays = {screen: self.screens.met(screen) - sent for screen in (SHORT, LONG)}
        print(f"\nfrom the display update to the board on screen: {delays} ms", file=sys.stderr)
        self.screens.screenshot(LONG, "takeover-wall.png")
        self.assertIsNone(self.screens.evaluate(PLAIN, "window.__dedarMet"), "a plain page was taken over")
        self.assertEqual(self.screens.evaluate(LONG, "window.__dedarGong"), 1, "no gong with ton=1")
        self.assertIsNone(self.screens.evaluate(SHORT, "window.__dedarGong"), "a gong without ton=1")
        self.assertEqual(self.screens.evaluate(SHORT, "location.search"), "?alarm=tafel.html&minuten=0.2")

        # A screen opened while the alarm is young joins it.
        self.screens.tabs[LATE] = self.browser.open_tab(*WALL, own_browser=True)
        self.screens.load(LATE)
        self.screens.arm(LATE, taken)
        self.screens.met(LATE)

        # An update of the operation on display shows on the taken-over board.
        self.demo.control("sim sql INSERT INTO PROTOKOLLE (ID, EINSATZNUMMER, ZEIT, TEXT) "
                          "VALUES (900, 10459, CURRENT_TIMESTAMP, 'Notarzt nachgefordert')")
        time.sleep(0.3)
        self.screens.arm(LONG, f"{board('RD 1 Atemnot')} && {shows('Notarzt nachgefordert')}")
        self.demo.control("sim send EINSATZ|UPDATE|10459")
        self.screens.met(LONG)

        # After its minutes the short screen is back on its own page.
        self.screens.arm(SHORT, OWN_TABLEAU)
        back = self.screens.met(SHORT) - sent
        print(f"the 0.2-minute screen went back after {back:.0f} ms", file=sys.stderr)
        self.assertGreaterEqual(back, 12000)
        self.assertTrue(self.screens.evaluate(LONG, alarm_banner(0)), "the long screen went back too early")

        # The counter counts: a minute after the alarm the banner says so.
        self.screens.arm(LONG, f"{board('RD 1 Atemnot')} && {alarm_banner(1)}")
        self.screens.met(LONG)

        # No operation on display any more: every screen goes back at once.
        for screen in (LONG, LATE):
            self.screens.arm(screen, OWN_TABLEAU)
        sent = self.put_on_display("-1")
        for screen in (LONG, LATE):
            print(f"{screen} went back {self.screens.met(screen) - sent:.0f} ms after the display update",
                  file=sys.stderr)
        self.assert_same_documents()

    def test_2_a_restart_and_a_reconnect_with_the_same_operation_take_nothing_over(self):
        sent = self.put_on_display("10460")
        for screen in (SHORT, LONG):
            self.screens.arm(screen, board("TH 0 Person in Aufzug"))
            self.screens.met(screen)
        self.screens.arm(SHORT, OWN_TABLEAU)
        self.screens.met(SHORT)
        self.assertGreaterEqual(self.screens.evaluate(SHORT, "window.__dedarMet") - sent, 12000)

        for stop, start in (("stop-dedar", "start-dedar"), ("stop-sim", "start-sim")):
            with self.subTest(stop):
                lost = "Anzeige ohne" if stop == "stop-dedar" else "Keine Verbindung"
                self.screens.arm(SHORT, banner(lost))
                self.demo.control(stop)
                self.screens.met(SHORT)
                self.screens.arm(SHORT, NO_BANNER)
                self.demo.control(start)
                self.screens.met(SHORT)
                self.screens.arm(SHORT, "document.body.innerText.includes('Alarm seit') || "
                                        "document.body.classList.contains('tafel')")
                time.sleep(3)  # the program has built its pages again; a takeover would show by now
                self.assertIsNone(self.screens.evaluate(SHORT, "window.__dedarMet"),
                                  f"{stop} and {start} took the screen over")
        self.assert_same_documents()

    def test_3_wall_pages_are_legible_from_five_metres(self):
        taken = "1.html?alarm=tafel.html&minuten=10"  # opened later, it joins the takeover
        self.put_on_display("-1")
        self.put_on_display("10460")  # the restart of test 2 left it on display without a time
        pages = [taken, "3.html?wand=1", "1.html?wand=1", "alarm.html?wand=1", "offene.html?wand=1",
                 "tafel.html?wand=1"]
        for width, height in ((1920, 1080), (3840, 2160)):
            tab = self.browser.open_tab(width, height, own_browser=True)
            for page in pages:
                with self.subTest(page=page, width=width):
                    self.screens.tabs[page] = tab
                    self.screens.load(page)
                    if page == taken:
                        self.screens.arm(page, f"{board('TH 0 Person in Aufzug')} && {alarm_banner(0)}")
                        self.screens.met(page)
                    time.sleep(0.5)  # the first status and the clock
                    problems = self.screens.evaluate(
                        page, f"{LEGIBILITY}({width / 1920}, {'true' if page == taken else 'false'})")
                    name = page.split("?")[0].removesuffix(".html")
                    shot = f"legible-{width}-{name}{'-alarm' if page == taken else ''}.png"
                    self.screens.screenshot(page, shot)
                    print(f"{width} {page}: {self.screens.evaluate(page, TYPE_SIZES)}", file=sys.stderr)
                    self.assertEqual(problems, [])

        # A phone scrolls its page: the clock covers none of it.
        tab = self.browser.open_tab(*PHONE, own_browser=True)
        self.browser.resize(*PHONE, mobile=True)
        for page in ("alarm.html", "offene.html", "tafel.html", "1.html"):
            with self.subTest(page=page, width=PHONE[0]):
                self.screens.tabs[page] = tab
                self.screens.load(page)
                time.sleep(0.5)
                self.assertEqual(self.screens.evaluate(page, f"{UNDER_THE_CLOCK}()"), [])


if __name__ == "__main__":
    unittest.main()
