"""The demo scenario as a user sees it: demo/run-demo.sh --hold-after-scenario with the program as built, the
dispatch server simulator and a fresh demo database on the Firebird test server; Chromium headless loads
the pages from the program's own HTTP server, following the links from the start page, and the test reads
what is rendered (texts, computed colours, where links lead). The board's screenshot is kept as an
artefact in DEDAR_E2E_ARTIFACTS (else ./artifacts), beside the logs of the run."""

import base64
import ctypes
import fcntl
import json
import os
import pathlib
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SOURCE = pathlib.Path(os.environ.get("DEDAR_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
ARTIFACTS = pathlib.Path(os.environ.get("DEDAR_E2E_ARTIFACTS") or pathlib.Path.cwd() / "artifacts")
CHROMIUM = "/usr/bin/chromium"
WAIT = 90  # seconds one expected state may take before the test gives up
SCREEN = (1280, 800)  # a desktop browser window; narrower ones get the stacked phone layout
PR_SET_PDEATHSIG = 1

# What the test reads from a loaded page: the navigation's HTTP status, the encoding the browser decoded
# it with, the rendered texts, the computed colours of the cells of the innermost table body rows and of
# the list items, and the links with the addresses they resolve to.
SNAPSHOT = """(() => {
    const text = (element) => element ? element.innerText.trim() : null;
    const look = (element) => {
        const style = getComputedStyle(element);
        return {text: text(element), className: element.className, background: style.backgroundColor,
                color: style.color, border: style.borderLeftColor};
    };
    return {
        url: location.href,
        status: performance.getEntriesByType("navigation")[0].responseStatus,
        charset: document.characterSet,
        heading: text(document.querySelector("h1")),
        text: document.body.innerText,
        rows: [...document.querySelectorAll("tbody tr:not(:has(table))")]
            .map((row) => [...row.cells].map(look)),
        items: [...document.querySelectorAll("li")].map(look),
        links: [...document.querySelectorAll("a[href]")].map((link) => ({text: text(link), href: link.href})),
    };
})()"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def rgb(hex_colour):
    """The computed-style form of #rrggbb."""
    red, green, blue = bytes.fromhex(hex_colour.removeprefix("#"))
    return f"rgb({red}, {green}, {blue})"


def lines(look):
    return [line.strip() for line in look["text"].split("\n") if line.strip()]


def rows_by_first_cell(page):
    """The page's innermost table rows, keyed by the first line of their first cell."""
    return {lines(row[0])[0]: row for row in page["rows"] if row and lines(row[0])}


def link_to(page, label):
    """The address of the first link whose text begins with the given line, or None."""
    for link in page["links"]:
        if link["text"] and link["text"].split("\n")[0].strip() == label:
            return link["href"]
    return None


def wait_until(what, attempt):
    """Calls attempt() until it returns something other than None; gives up after WAIT seconds."""
    deadline = time.monotonic() + WAIT
    while True:
        outcome = attempt()
        if outcome is not None:
            return outcome
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.2)


def end_with_parent():
    """Runs in a child before its program starts: TERM comes when the test process ends, even when it is
    killed outright (as by ctest's timeout)."""
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


class DevToolsError(Exception):
    pass


class Chromium:
    """Chromium headless driven over --remote-debugging-pipe: JSON messages ending in a NUL byte, commands
    on its file descriptor 3, answers and events on 4. One page target, attached in flat mode. Chromium
    ends by itself when the pipe closes, so also when the test process is killed."""

    def __init__(self, profile, log_path):
        reading, self._commands = os.pipe()
        self._answers, writing = os.pipe()
        # The browser's ends go above 4 first, so that putting one on 3 cannot overwrite the other.
        to_browser, from_browser = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 5) for fd in (reading, writing))
        os.close(reading)
        os.close(writing)
        arguments = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--no-proxy-server", "--hide-scrollbars", "--remote-debugging-pipe",
                     # tabs in the background keep their timers, as screens on a wall would
                     "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                     "--disable-backgrounding-occluded-windows",
                     f"--user-data-dir={profile}", "about:blank"]
        actions = [(os.POSIX_SPAWN_DUP2, to_browser, 3), (os.POSIX_SPAWN_DUP2, from_browser, 4),
                   (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, str(log_path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                   (os.POSIX_SPAWN_DUP2, 1, 2)]
        try:
            self.pid = os.posix_spawn(CHROMIUM, arguments, os.environ, file_actions=actions, setsid=True)
        except OSError:
            for fd in (self._commands, self._answers):
                os.close(fd)
            raise
        finally:
            os.close(to_browser)
            os.close(from_browser)
        self._received = b""
        self._events = []
        self._last_id = 0
        self._session = None

    def close(self):
        try:
            self._session = None
            self.call("Browser.close")
        except (DevToolsError, OSError):
            pass  # killed below
        finally:
            deadline = time.monotonic() + 10
            while os.waitpid(self.pid, os.WNOHANG) == (0, 0):
                if time.monotonic() > deadline:
                    os.killpg(self.pid, signal.SIGKILL)
                    os.waitpid(self.pid, 0)
                    break
                time.sleep(0.1)
            try:
                os.killpg(self.pid, signal.SIGKILL)  # helpers it left in its process group
            except ProcessLookupError:
                pass
            os.close(self._commands)
            os.close(self._answers)

    def open_tab(self, width, height, own_browser=False):
        """Opens a tab, which later calls address; returns it for use(). With own_browser the tab is as a
        browser of its own, with its own connections, as one screen of a wall."""
        self._session = None
        where = {"url": "about:blank"}
        if own_browser:
            where["browserContextId"] = self.call("Target.createBrowserContext")["browserContextId"]
        target = self.call("Target.createTarget", where)["targetId"]
        self._session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Page.setLifecycleEventsEnabled", {"enabled": True})
        self.resize(width, height)
        return self._session

    def use(self, tab):
        self._session = tab

    def resize(self, width, height, mobile=False):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def evaluate(self, expression):
        """The value of a JavaScript expression in the tab in use (promises awaited)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def call(self, method, params=None):
        self._last_id += 1
        message = {"id": self._last_id, "method": method, "params": params or {}}
        if self._session:
            message["sessionId"] = self._session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        answer = self._receive(lambda received: received.get("id") == message["id"], method)
        if "error" in answer:
            raise DevToolsError(f"{method}: {answer['error'].get('message')}")
        return answer["result"]

    def _wait_event(self, method, matches):
        for index, event in enumerate(self._events):
            if event["method"] == method and matches(event["params"]):
                del self._events[: index + 1]
                return event["params"]

        def wanted(received):
            return received.get("method") == method and matches(received["params"])

        return self._receive(wanted, method)["params"]

    def _receive(self, wanted, what):
        deadline = time.monotonic() + WAIT
        while True:
            while b"\0" in self._received:
                raw, _, self._received = self._received.partition(b"\0")
                message = json.loads(raw)
                if wanted(message):
                    return message
                if "method" in message:
                    self._events.append(message)
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self._answers], [], [], remaining)[0]:
                raise DevToolsError(f"no answer from Chromium to {what}")
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                raise DevToolsError(f"Chromium ended while waiting for {what}")
            self._received += chunk

    def load(self, url):
        """Navigates to url and returns the page's snapshot once it has loaded; None when the load failed or
        the page replaced itself (its timed refresh) before it was read."""
        self._events.clear()
        navigation = self.call("Page.navigate", {"url": url})
        if navigation.get("errorText"):
            return None
        self._wait_event("Page.lifecycleEvent",
                         lambda event: (event["name"], event["loaderId"]) == ("load", navigation["loaderId"]))
        try:
            result = self.call("Runtime.evaluate", {"expression": SNAPSHOT, "returnByValue": True})
        except DevToolsError:
            return None
        return None if "exceptionDetails" in result else result["result"]["value"]

    def screenshot(self):
        return base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])


class Demo:
    """demo/run-demo.sh held after its scenario, leading its own process group; TERM makes it stop and
    clean up everything it started (its database too), and it gets TERM when the test process ends."""

    def __init__(self, folder, options=("--hold-after-scenario",)):
        if not os.environ.get("DEDAR_BINARY"):
            raise RuntimeError("DEDAR_BINARY is not set: run the tests with scripts/test.sh")
        self.folder = pathlib.Path(folder)
        self.run = self.folder / "run"
        self.http_port, self.sim_port = free_port(), free_port()
        self.log = self.folder / "run-demo.log"
        self.name = ""  # prefix of the logs kept as artefacts
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["bash", str(SOURCE / "demo" / "run-demo.sh"), *options, "--port", str(self.http_port),
                 "--sim-port", str(self.sim_port)],
                stdin=subprocess.PIPE if "--control" in options else subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=end_with_parent,
                env=dict(os.environ, DEDAR_DEMO_DIR=str(self.run)))

    def control(self, line, wait=True):
        """Hands a line to run-demo.sh --control and, unless told not to, waits until it is done."""
        done = f"run-demo: did {line}\n"
        before = self.log.read_text(encoding="utf-8", errors="replace").count(done)
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        if wait:
            wait_until(f"run-demo to do {line!r}",
                       lambda: True if self.log.read_text(encoding="utf-8", errors="replace").count(done) > before
                       else None)

    def wait_ready(self):
        """The address of the start page, once the scenario has been played."""

        def attempt():
            output = self.log.read_text(encoding="utf-8", errors="replace")
            if "run-demo: scenario played" in output:
                return True
            if self.process.poll() is not None:
                raise AssertionError(f"the demo ended before its scenario was played:\n{output}")
            return None

        wait_until("the demo's scenario", attempt)
        return f"http://127.0.0.1:{self.http_port}/"

    def stop(self, keep_logs=True):
        """Stops the demo; its logs are kept among the artefacts unless keep_logs is false."""
        if self.process.stdin:
            self.process.stdin.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        for log in (self.log, self.run / "sim.log", self.run / "dedar.log") if keep_logs else ():
            if log.exists():
                shutil.copy(log, ARTIFACTS / f"{self.name}-{log.name}" if self.name else ARTIFACTS / log.name)
        still = [port for port in (self.http_port, self.sim_port) if listening(port)]
        if still:
            raise AssertionError(f"ports {still} still listen after the demo was stopped")


def start_demo_and_chromium(test_class, name, *demo_arguments):
    """The demo in a fresh folder and Chromium headless, for one test class: both end with the class, and the
    Chromium log lands in the artifacts as <name>-chromium.log (chromium.log without a name)."""
    if not os.access(CHROMIUM, os.X_OK):
        raise RuntimeError(f"{CHROMIUM} is missing: scripts/install-deps.sh installs it")
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=f"dedar-{name or 'e2e'}-")
    test_class.addClassCleanup(shutil.rmtree, folder, ignore_errors=True)
    demo = Demo(folder, *demo_arguments)
    demo.name = name
    test_class.addClassCleanup(demo.stop)
    browser = Chromium(pathlib.Path(folder, "profile"), ARTIFACTS / f"{name + '-' if name else ''}chromium.log")
    test_class.addClassCleanup(browser.close)
    return demo, browser


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        demo, cls.browser = start_demo_and_chromium(cls, "")
        cls.browser.open_tab(*SCREEN)
        cls.start = demo.wait_ready()

    def open(self, url, view=None, expected=None):
        """Loads url, again and again while the page is not served or view(page) differs from expected
        (pages are rewritten while the program runs), then checks what it shows."""
        last = {}

        def attempt():
            page = self.browser.load(url)
            if page is None:
                return None
            last["page"] = page
            if page["status"] != 200:
                return None
            try:
                return page if view is None or view(page) == expected else None
            except (LookupError, TypeError, AttributeError):
                return None  # a page not yet as expected; the check below shows it

        try:
            page = wait_until(url, attempt)
        except AssertionError:
            if "page" not in last:
                raise
            page = last["page"]  # the checks below tell what it shows instead
        self.assertEqual(page["status"], 200, url)
        # Every page declares windows-1252; bytes the browser could not decode would show as U+FFFD.
        self.assertEqual(page["charset"], "windows-1252", url)
        self.assertNotIn("\ufffd", page["text"], url)
        if view:
            self.assertEqual(view(page), expected, url)
        return page

    def follow(self, page, label, view=None, expected=None):
        address = link_to(page, label)
        self.assertIsNotNone(address, f"{page['url']} has no link {label!r}: {page['links']}")
        return self.open(address, view, expected)

    def test_every_link_leads_to_a_served_page(self):
        # From the start page through every link of every page, as a user could click.
        origin = urllib.parse.urlsplit(self.start).netloc
        seen, queue = set(), [self.start]
        while queue:
            url = urllib.parse.urldefrag(queue.pop(0)).url
            if url not in seen:
                seen.add(url)
                queue += [link["href"] for link in self.open(url)["links"]
                          if urllib.parse.urlsplit(link["href"]).netloc == origin]
        pages = {urllib.parse.urlsplit(url).path for url in seen}
        self.assertLessEqual({"/", "/index.html", "/tafel.html", "/offene.html", "/last24.html",
                              "/alarm.html", "/1.html", "/2.html", "/3.html", "/4.html", "/10451.html",
                              "/10455.html", "/10461.html"}, pages)

    def test_tableaus_show_call_signs_statuses_and_colours(self):
        vehicles = {  # tableau: call sign -> status shown, its colour, type, operation
            "Feuerwehr Nord": {
                "FL 1/46-1": ("4", "#e53935", "HLF 20", "10461"),  # moved on twice by the scenario
                "Florian Musterstadt 1/44": ("3", "#ffa000", "LF 10", "10460"),
                "FL 2/19-1": ("6", "#757575", "MTW", ""),
                "FF Musterstadt – Wache 1": ("#b71c1c", "#ffffff"),  # text cells: background, text colour
            },
            "Feuerwehr Süd": {
                "FL 6/23-1": ("1", "#4caf50", "TLF 2000", ""),
                "Hydrant Dorfstraße 12 außer Betrieb": ("#fff59d", "#000000"),
            },
            "Rettungsdienst": {
                "RK 83/2": ("4", "#e53935", "RTW", "10459"),  # moved on by the scenario
                "ASB 85/1": ("5", "#ab47bc", "KTW", ""),
                "RK 83/1": ("7", "#1e88e5", "RTW", "10456"),
                "RK 85/1": ("8", "#00838f", "KTW", ""),
                "LNA vom Dienst: Dr. Weiß (bis 20 Uhr)": ("#fce4ec", "#880e4f"),
            },
            "Führungsdienst": {
                "FL 1/10-1": ("2", "#2e7d32", "KdoW", ""),
                "Kreisbrandmeister Jäger: Rufbereitschaft": ("#fff59d", "#000000"),
            },
        }
        start = self.open(self.start)
        self.assertEqual(start["heading"], "Integrierte Leitstelle Musterstadt")
        for tableau, positions in vehicles.items():
            with self.subTest(tableau=tableau):
                expected = {"heading": tableau}
                for key, shown in positions.items():
                    if len(shown) == 2:
                        expected[key] = ("text", rgb(shown[0]), rgb(shown[1]))
                    else:
                        status, colour, kind, operation = shown
                        expected[key] = (status, rgb(colour), kind, operation)
                self.follow(start, tableau, lambda page: self.tableau_view(page, positions), expected)

    @staticmethod
    def tableau_view(page, positions):
        rows = {}
        for row in page["rows"]:
            if len(row) == 3:  # status, call sign with type, status time with operation
                status, name, when = row
                rows[lines(name)[0]] = (status["text"], status["background"], " ".join(lines(name)[1:]),
                                        " ".join(lines(when)[1:]))
            elif len(row) == 1 and row[0]["text"]:
                rows[row[0]["text"]] = ("text", row[0]["background"], row[0]["color"])
        return {"heading": page["heading"], **{key: rows.get(key) for key in positions}}

    def test_alarm_page_lists_todays_alarms_with_their_labels(self):
        def view(page):
            today = re.search(r"Stand (\d\d\.\d\d\.\d{4})", page["text"]).group(1)
            alarms = [[cell["text"] for cell in row] for row in page["rows"] if len(row) == 4]
            return {"newest": alarms[0][2:] if alarms else None,
                    "not today": [alarm for alarm in alarms if alarm[0] != today],
                    "alarms": sorted(tuple(alarm[2:]) for alarm in alarms)}

        labels = {"21301": "FF Musterstadt", "21303": "FF Altdorf", "21311": "Feuerwehr Süd Vollalarm",
                  "21312": "FF Südhausen", "21313": "FF Eichenfeld", "21314": "FF Lindenau",
                  "21377": "Alarmierung", "21399": "Probealarm Sirenen"}
        # The demo's eleven alarms of today, and the scenario's for FF Musterstadt on top.
        codes = ["21301"] * 4 + ["21303", "21311", "21312", "21312", "21313", "21314", "21377", "21399"]
        expected = {"newest": ["21301", "FF Musterstadt"], "not today": [],
                    "alarms": sorted((code, labels[code]) for code in codes)}
        self.follow(self.open(self.start), "Alarme heute", view, expected)

    @staticmethod
    def operations_view(page, numbers):
        """Operation number -> keyword, short message, place, vehicles, status, priority colour, link."""
        rows = rows_by_first_cell(page)
        links = {link["text"]: link["href"] for link in page["links"]}
        shown = {}
        for number in numbers:
            if number in rows and len(rows[number]) == 6:
                first, _, keyword, place, count, status = rows[number]
                shown[number] = (*lines(keyword), lines(place), count["text"], status["text"],
                                 first["border"], links.get(number))
        return shown

    def test_lists_show_the_new_operation_and_lead_to_its_report(self):
        new = ("B 1 Containerbrand", "Müllcontainer brennt direkt an der Schulwand",
               ["Musterstadt", "Schulstraße 5"], "1", "In Arbeit", rgb("#ffa000"), f"{self.start}10461.html")
        older = {
            "10453": ("Übung Atemschutz", "Atemschutzübung im Übungshaus"),
            "10454": ("TH 1 Baum auf Straße", "Umgestürzter Baum blockiert die Fahrbahn"),
            "10455": ("TH 2 Hochwasser", "Pegel der Linde steigt, Sandsackverbau am Ufer"),
            "10458": ("B 3 Brand Landwirtschaft", "Scheune mit Heu in Vollbrand, Wohnhaus gefährdet"),
        }

        def view(page):
            shown = self.operations_view(page, ["10461", *older])
            return {number: row[:2] if number in older else row for number, row in shown.items()}

        start = self.open(self.start)
        open_list = {"10461": new, "10455": older["10455"], "10458": older["10458"]}  # 10453/4 are closed
        offene = self.follow(start, "Offene Einsätze", view, open_list)
        self.assertEqual(offene["heading"], "Offene Einsätze")  # the two lists share one header template
        last_day = {"10461": new, "10453": older["10453"], "10454": older["10454"], "10458": older["10458"]}
        self.assertEqual(self.follow(start, "Letzte 24 Stunden", view, last_day)["heading"],
                         "Einsätze der letzten 24 Stunden")

        report = {
            "heading": "Einsatz 10461",
            "Objekt": "Grundschule Am Weiher",
            "Meldender": "Hausmeister Schäfer",
            "FL 1/46-1": ["FL 1/46-1", "HLF 20", "im Einsatz"],
            "lines": ["B 1 Containerbrand", "Müllcontainer brennt direkt an der Schulwand", "Schulstraße 5",
                      "Notruf: Container brennt, Flammen schlagen an die Fassade",
                      "FL 1/46-1: Container in Vollbrand, ein Rohr vor, Fassade wird gekühlt"],
        }

        def report_view(page):
            rows = {key: [cell["text"] for cell in row] for key, row in rows_by_first_cell(page).items()}
            vehicle = rows.get("FL 1/46-1", [])  # call sign, type, alarmed, on scene, free
            return {
                "heading": page["heading"],
                "Objekt": rows.get("Objekt", [None])[-1],
                "Meldender": rows.get("Meldender", [None])[-1],
                "FL 1/46-1": [vehicle[0], vehicle[1], vehicle[4]] if len(vehicle) == 5 else vehicle,
                "lines": [line for line in report["lines"] if line in page["text"]],
            }

        self.follow(offene, "10461", report_view, report)

    def test_board_shows_the_operation_on_display(self):
        expected = {
            "heading": "B 1 Containerbrand",
            "lines": ["Einsatz 10461", "dringend", "Schulstraße 5",
                      "Müllcontainer brennt direkt an der Schulwand"],
            "vehicles": [("4 FL 1/46-1 HLF 20", rgb("#e53935"))],
            "log": ["FL 1/46-1: Container in Vollbrand, ein Rohr vor, Fassade wird gekühlt",
                    "Notruf: Container brennt, Flammen schlagen an die Fassade"],
            "report": f"{self.start}10461.html",
        }

        def view(page):
            # List items without their times: vehicles (class s<status>) and log entries (no class).
            items = [(re.sub(r"^\d\d:\d\d | \d\d:\d\d$", "", item["text"]), item) for item in page["items"]]
            return {
                "heading": page["heading"],
                "lines": [line for line in expected["lines"] if line in page["text"]],
                "vehicles": [(text, item["border"]) for text, item in items
                             if re.fullmatch(r"s\d", item["className"])],
                "log": [text for text, item in items if not item["className"]],
                "report": link_to(page, "Einsatzbericht"),
            }

        self.follow(self.open(self.start), "Einsatztafel", view, expected)
        picture = self.browser.screenshot()
        self.assertEqual(png_size(picture), SCREEN)
        path = ARTIFACTS / "tafel.png"
        path.write_bytes(picture)
        print(f"\nscreenshot of the board: {path}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
