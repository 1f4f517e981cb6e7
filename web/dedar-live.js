// Keeps a Dedar page up to date on screen without reloading it: the program's event stream
// (/.dedar/events) says which page was rewritten, and the page on screen fetches itself again and swaps
// its content in place. Banners tell what the program reports in /.dedar/status (link or database down,
// this page not rewritten) and when the program itself cannot be reached; each goes by itself when things
// recover. Where the page comes from a plain web host (no /.dedar/), the page is fetched again at the
// interval of the script's data-refresh attribute, and the status is asked again with it, so that a page
// loaded while the program was down goes live once it answers. Nothing here ever navigates, so a failed
// load leaves the last good content on screen. A tab in the background gives its stream up (a browser
// opens only a few connections to one server) and catches up when it shows again.
//
// A wall screen opened as 1.html?alarm=tafel.html&minuten=15 shows its own page until the program reports
// another operation on display (event `anzeige`, or `display` in the status when the screen loads or
// reconnects while the change is younger than `minuten`); then it shows the alarm page in place, kept as
// live as its own, under a banner counting the minutes since the alarm, and goes back to its own page after
// `minuten` (default 10, fractions allowed), or at once when the program, having read the display, reports
// none. A screen of one station, opened with `schleife=21301,21302` (its alarm codes) beside `alarm=`, is
// taken over instead by a radio alarm for one of its codes (event `alarm`, or `alarm` in the status), under
// a banner with the code's label. `ton=1` plays a short gong, once per alarm on a screen, also across
// reloads. With these parameters or `wand=1` links and buttons are hidden.
//
// Under Node (tests) the file only exports its pure functions.

// "14:05", or "16.12. 14:05" for a moment on another day than now (local time).
function dedarWhen(date, now) {
    const two = (n) => String(n).padStart(2, "0");
    const time = `${two(date.getHours())}:${two(date.getMinutes())}`;
    if (date.toDateString() === now.toDateString()) return time;
    return `${two(date.getDate())}.${two(date.getMonth() + 1)}. ${time}`;
}

// How long a link or a database may be down without a reason before a banner says so: the program opens
// both at its start, and the database again after every new connection of the link, in a second or two.
const DEDAR_OPENING_GRACE = 8000;

// The banners a screen shows, in order, each {art, text}. `status` is the program's last status reply
// (null before the first), `page` the page on screen, `serverLostSince` the moment the program was last
// heard of when it is found gone (else null), `now` the time, `alarm` the takeover on screen ({since,
// label}). A lost program makes the last status stale, so its banner stands alone; a closed link closes
// the database too, so that says nothing more. A link or database down without an error is being opened:
// it is told only once that takes longer than the grace, the database counted from the link's return.
function dedarBanners({status, page, serverLostSince, now, alarm = null}) {
    const minutes = (since) => Math.max(0, Math.floor((now - since) / 60000));
    const named = alarm && alarm.label ? `Alarm ${alarm.label}` : "Alarm";
    const banners = alarm ? [{art: "alarm", text: `${named} seit ${minutes(alarm.since)} min`}] : [];
    if (serverLostSince) {
        const text = "Anzeige ohne Verbindung zum Server seit " + dedarWhen(serverLostSince, now);
        return [...banners, {art: "server", text}];
    }
    if (!status) return banners;
    const since = (iso) => (iso ? " seit " + dedarWhen(new Date(iso), now) : "");
    const young = (iso) => Boolean(iso) && now - Date.parse(iso) < DEDAR_OPENING_GRACE;
    if (status.link === "down") {
        if (status.linkError || !young(status.since)) {
            banners.push({art: "link", text: "Keine Verbindung zur Leitstelle" + since(status.since)});
        }
    } else if (status.database === "down") {
        const opening = !status.databaseError;
        const linkBack = Date.parse(status.since) > Date.parse(status.databaseSince);
        const from = opening && linkBack ? status.since : status.databaseSince;
        if (!opening || !young(from)) {
            banners.push({art: "datenbank", text: "Keine Verbindung zur Datenbank" + since(from)});
        }
    }
    const failing = ((status.pages && status.pages.failing) || []).find((entry) => entry.page === page);
    if (failing) {
        const written = failing.lastWritten ? ` (Stand ${dedarWhen(new Date(failing.lastWritten), now)})`
                                            : "";
        banners.push({art: "seite", text: "Diese Anzeige ist nicht aktuell" + written});
    }
    return banners;
}

// What a status reply or an event ({display} or {alarm}) asks of a screen with these options: a takeover
// {key, since, label}, "none" to give the screen back, or null for no change. The display counts on a
// screen without alarm codes: a change since the start takes over, a display read as none gives back, a
// display not read yet (null) changes nothing. A screen with codes follows the latest radio alarm.
function dedarTakeover({display, alarm}, options) {
    if (options.codes.length) {
        if (!alarm || !options.codes.includes(alarm.code) || !alarm.time) return null;
        return {key: `alarm ${alarm.code} ${alarm.time}`, since: alarm.time, label: alarm.label || null};
    }
    if (!display) return null;
    if (display.operation === null) return "none";
    if (!display.since) return null;
    return {key: `anzeige ${display.operation} ${display.since}`, since: display.since, label: null};
}

// The takeover parameters of the page's address: {alarm, codes, minutes, sound, wall}; alarm is null
// without one, codes empty without `schleife`.
function dedarScreenOptions(search) {
    const query = new URLSearchParams(search);
    const alarm = query.get("alarm") || null;
    const minutes = Number(query.get("minuten"));
    return {
        alarm,
        codes: (query.get("schleife") || "").split(",").map((code) => code.trim()).filter(Boolean),
        minutes: query.has("minuten") && Number.isFinite(minutes) && minutes > 0 ? minutes : 10,
        sound: query.get("ton") === "1",
        wall: Boolean(alarm) || query.get("wand") === "1",
    };
}

if (typeof module === "object" && module.exports) {
    module.exports = {dedarWhen, dedarBanners, dedarTakeover, dedarScreenOptions};
} else {
    (() => {
        "use strict";

        const SILENT_AFTER = 40000;   // ms without a sign of the program before the server banner shows
        const ASK_AFTER = 20000;      // ms without an event before the status is asked for
        const ASK_LIMIT = 4000;       // ms a status request may take
        const ASK_BROKEN = 2000;      // ms between status requests while the stream is broken
        const STREAM_AGAIN = 5000;    // ms before a stream that the browser gave up is opened again
        // ms a broken stream with an unanswered status request is borne before the server banner: a
        // planned restart of the program takes a second or two
        const SERVER_GRACE = 5000;
        const INVISIBLE = ["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "LINK", "META"];  // shows nothing

        const script = document.currentScript;
        const refreshMs = (Number(script && script.dataset.refresh) || 30) * 1000;
        const ownPage = decodeURIComponent(location.pathname.split("/").pop()) || "index.html";
        const options = dedarScreenOptions(location.search);
        let page = ownPage;           // the page on screen: its own, or the alarm page while taken over
        let wanted = ownPage;         // the page to be on screen, once fetched
        let takeover = null;          // {key, since, label, until (program's clock)} while taken over
        let alarmShown = null;        // the takeover whose page is on screen: its banner shows with it
        let clockOffset = 0;          // the program's clock minus this one's, from the last status
        document.documentElement.dataset.seite = page;
        document.documentElement.classList.toggle("dedar-wand", options.wall);

        let live = false;             // the program's own server with its event stream
        let lastSign = Date.now();    // last event, answered status request or (without stream) fetched page
        let status = null;            // the program's last status
        let brokenAt = null;          // when the stream broke, until it opens again
        let askFailed = false;        // the last status request got no answer
        let asking = false;
        let lastAsked = 0;
        let source = null;
        let fetching = false;
        let fetchAgain = false;
        let retryTimer = 0;
        let retryMs = 2000;
        let refreshTimer = 0;         // the plain host's refresh, until the screen is live

        const banner = document.createElement("div");
        banner.className = "dedar-banner";
        banner.setAttribute("role", "alert");
        banner.hidden = true;
        const clock = document.createElement("div");
        clock.className = "dedar-uhr";

        // The banner and the clock, and the title of a page that carries one per file name (the two lists).
        function attach() {
            document.body.prepend(banner);
            document.body.append(clock);
            const title = document.querySelector(`h1 [data-nur="${CSS.escape(page)}"]`);
            if (title) document.title = title.textContent;
            fitTableau();
        }

        // A tableau's type as large as its cells allow: every call sign and status on one line within its
        // column, every position within the screen's height. A phone scrolls and keeps the style's size.
        function fitTableau() {
            const tableau = document.querySelector("table.tableau");
            if (!tableau) return;
            tableau.style.fontSize = "";
            if (innerWidth <= 800) return;
            const columns = [...tableau.querySelectorAll("td.spalte")];
            const fits = () => document.documentElement.scrollHeight <= innerHeight &&
                               columns.every((column) => column.scrollWidth <= column.clientWidth);
            let small = 8;
            let large = innerHeight / 6;
            while (large - small > 0.5) {
                const size = (small + large) / 2;
                tableau.style.fontSize = `${size}px`;
                if (fits()) {
                    small = size;
                } else {
                    large = size;
                }
            }
            tableau.style.fontSize = `${small}px`;
        }

        // The program counts as gone when its broken stream is backed by a failed status request, or when
        // nothing has come from it for longer than a quiet stream (or the plain host's refresh) explains.
        function serverLostSince(now) {
            if (brokenAt !== null && askFailed && now - brokenAt >= SERVER_GRACE) {
                return new Date(Math.max(brokenAt, lastSign));
            }
            const silentFor = live ? SILENT_AFTER : Math.max(SILENT_AFTER, 2.5 * refreshMs);
            return now - lastSign > silentFor ? new Date(lastSign) : null;
        }

        function showState() {
            const now = Date.now();
            const lost = serverLostSince(now);
            const shown = dedarBanners({status, page, serverLostSince: lost, now: new Date(now + clockOffset),
                                        alarm: alarmShown});
            const texts = shown.map((entry) => entry.text);
            const old = [...banner.children].map((line) => line.textContent);
            if (texts.join("\n") !== old.join("\n")) {
                banner.replaceChildren(...shown.map((entry) => {
                    const line = document.createElement("div");
                    line.className = "dedar-meldung " + entry.art;
                    line.textContent = entry.text;
                    return line;
                }));
            }
            const resized = banner.hidden !== (texts.length === 0) || texts.length !== old.length;
            banner.hidden = texts.length === 0;
            document.documentElement.classList.toggle("dedar-gestoert", texts.length > 0);
            clock.textContent = new Date(now).toLocaleTimeString("de-DE");
            if (resized) fitTableau();  // the banner takes its height from the tableau
        }

        function applyStatus(reply) {
            lastSign = Date.now();
            askFailed = false;
            status = reply;
            const told = Date.parse(reply.now);
            if (Number.isFinite(told)) clockOffset = told - lastSign;
            follow(dedarTakeover(reply, options));
            showState();
        }

        // Takes the screen over for an alarm younger than `minuten`, gives it back when asked; an alarm
        // already followed changes nothing, another one shows its page anew.
        function follow(asked) {
            if (!options.alarm || asked === null) return;
            if (asked === "none") return giveBack();
            const until = Date.parse(asked.since) + options.minutes * 60000;
            if ((takeover && takeover.key === asked.key) || !(until > Date.now() + clockOffset)) return;
            takeover = {...asked, until};
            if (options.sound && firstGong(asked.key)) gong();
            showPage(options.alarm);
        }

        function giveBack() {
            if (takeover === null) return;
            takeover = null;
            showPage(ownPage);
        }

        // The page and its banner change together, when the page's content is swapped in.
        function showPage(name) {
            wanted = name;
            reload();
        }

        // Whether the alarm has not gonged on this screen yet; a reload keeps what has.
        function firstGong(key) {
            try {
                if (localStorage.getItem("dedar-gong") === key) return false;
                localStorage.setItem("dedar-gong", key);
            } catch (error) {
                // no storage: every takeover of this document gongs once
            }
            return true;
        }

        // A short two-tone gong, made on the spot; a browser that allows no sound without a click stays
        // silent (kiosk browsers: --autoplay-policy=no-user-gesture-required).
        function gong() {
            try {
                const audio = new AudioContext();
                [[659.25, 0], [523.25, 0.45]].forEach(([pitch, at]) => {
                    const tone = audio.createOscillator();
                    const volume = audio.createGain();
                    tone.frequency.value = pitch;
                    volume.gain.setValueAtTime(0.0001, audio.currentTime + at);
                    volume.gain.exponentialRampToValueAtTime(0.5, audio.currentTime + at + 0.02);
                    volume.gain.exponentialRampToValueAtTime(0.0001, audio.currentTime + at + 1.2);
                    tone.connect(volume).connect(audio.destination);
                    tone.start(audio.currentTime + at);
                    tone.stop(audio.currentTime + at + 1.25);
                });
                setTimeout(() => audio.close(), 2000);
                window.__dedarGong = (window.__dedarGong || 0) + 1;  // gongs played, seen from outside
            } catch (error) {
                // no audio on this screen
            }
        }

        // Replaces the body with the fetched page's; an empty or broken answer keeps what is shown. Text
        // alone is content too.
        function swap(fresh, name) {
            const shows = (node) => (node.nodeType === Node.TEXT_NODE
                ? node.textContent.trim() !== ""
                : node.nodeType === Node.ELEMENT_NODE && !INVISIBLE.includes(node.tagName));
            if (!fresh.body || ![...fresh.body.childNodes].some(shows)) throw new Error("leere Seite");
            document.title = fresh.title;
            document.body.className = fresh.body.className;
            document.body.replaceChildren(...fresh.body.childNodes);
            page = name;
            document.documentElement.dataset.seite = page;
            alarmShown = takeover && page === options.alarm
                ? {since: new Date(takeover.since), label: takeover.label}
                : null;
            attach();
        }

        async function reload() {
            if (fetching) {
                fetchAgain = true;
                return;
            }
            fetching = true;
            clearTimeout(retryTimer);
            try {
                do {
                    fetchAgain = false;
                    const shown = wanted;
                    const address = shown === ownPage ? location.href.split("#")[0]
                                                      : new URL(shown, location.href).href;
                    const response = await fetch(address, {cache: "no-store"});
                    if (!response.ok) throw new Error("HTTP " + response.status);
                    const text = new TextDecoder(document.characterSet).decode(await response.arrayBuffer());
                    if (shown !== wanted) {  // the screen changed pages meanwhile: fetch the other
                        fetchAgain = true;
                        continue;
                    }
                    swap(new DOMParser().parseFromString(text, "text/html"), shown);
                    if (!live) lastSign = Date.now();
                } while (fetchAgain);
                retryMs = 2000;
            } catch (error) {
                retryTimer = setTimeout(reload, retryMs);
                retryMs = Math.min(retryMs * 2, 30000);
            } finally {
                fetching = false;
                showState();
            }
        }

        // The program's status, or null where there is none (a plain web host) or no answer.
        async function askStatus() {
            const abort = new AbortController();
            const timer = setTimeout(() => abort.abort(), ASK_LIMIT);
            try {
                const response = await fetch("/.dedar/status", {cache: "no-store", signal: abort.signal});
                const type = response.headers.get("Content-Type") || "";
                return response.ok && type.startsWith("application/json") ? await response.json() : null;
            } catch (error) {
                return null;
            } finally {
                clearTimeout(timer);
            }
        }

        async function askNow() {
            if (asking) return;
            asking = true;
            lastAsked = Date.now();
            const reply = await askStatus();
            asking = false;
            if (reply) {
                applyStatus(reply);
            } else {
                askFailed = true;
                showState();
            }
        }

        function openStream() {
            if (source || document.hidden) return;
            const stream = new EventSource("/.dedar/events");
            source = stream;
            stream.addEventListener("open", () => {
                lastSign = Date.now();
                // Pages may have changed while the stream was down.
                if (brokenAt !== null) reload();
                brokenAt = null;
                askFailed = false;
                showState();
            });
            stream.addEventListener("status", (event) => applyStatus(JSON.parse(event.data)));
            stream.addEventListener("anzeige", (event) => {
                lastSign = Date.now();
                follow(dedarTakeover({display: JSON.parse(event.data)}, options));
                showState();
            });
            stream.addEventListener("alarm", (event) => {
                lastSign = Date.now();
                follow(dedarTakeover({alarm: JSON.parse(event.data)}, options));
                showState();
            });
            stream.addEventListener("page", (event) => {
                lastSign = Date.now();
                if (event.data === wanted) reload();
            });
            stream.addEventListener("error", () => {
                // A broken stream alone may be a proxy's doing: the status request tells whether the
                // program is gone, at once, so that screens side by side say so together.
                if (brokenAt === null) brokenAt = Date.now();
                if (Date.now() - lastAsked >= ASK_BROKEN) askNow();
                if (stream.readyState === EventSource.CLOSED) {
                    closeStream();
                    setTimeout(openStream, STREAM_AGAIN);
                }
            });
        }

        function closeStream() {
            if (source) source.close();
            source = null;
        }

        document.addEventListener("visibilitychange", () => {
            if (!live) return;
            if (document.hidden) {
                closeStream();
                brokenAt = brokenAt === null ? Date.now() : brokenAt;  // catch up once shown again
                askFailed = false;
            } else {
                lastSign = Date.now();
                openStream();
            }
        });

        // Once a second: the clock, the banners, and a status request when the stream has been quiet or is
        // broken.
        function tick() {
            if (takeover !== null && Date.now() + clockOffset >= takeover.until) giveBack();
            showState();
            const now = Date.now();
            if (!live || document.hidden) return;
            const due = brokenAt !== null ? ASK_BROKEN : ASK_AFTER;
            if (now - lastSign >= due && now - lastAsked >= Math.min(due, ASK_LIMIT)) askNow();
        }

        // Live once the program answers the status request; until then it is asked at every refresh.
        async function goLive() {
            const reply = await askStatus();
            if (!reply || live) return;
            live = true;
            clearInterval(refreshTimer);
            applyStatus(reply);
            openStream();
        }

        async function start() {
            attach();
            showState();
            setInterval(tick, 1000);
            const canLive = Boolean(window.EventSource && window.TextDecoder);
            if (canLive) await goLive();
            if (live) return;
            refreshTimer = setInterval(() => {
                reload();
                if (canLive) goLive();
            }, refreshMs);
        }

        addEventListener("resize", fitTableau);

        if (document.readyState === "loading") {
            document.addEventListener("DOMContentLoaded", start);
        } else {
            start();
        }
    })();
}
