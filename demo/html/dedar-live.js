// Keeps a Dedar page up to date on screen without reloading it: the program's event stream
// (/.dedar/events) says which page was rewritten, and the page on screen fetches itself again and swaps
// its content in place. A banner tells when the link to the dispatch server is down or the program
// itself has gone quiet, and goes by itself when things recover. Where the page comes from a plain web
// host (no /.dedar/), the page is fetched again at the interval of the script's data-refresh attribute.
// Nothing here ever navigates, so a failed load leaves the last good content on screen. A tab in the
// background gives its stream up (a browser opens only a few connections to one server) and catches up
// when it shows again.
(() => {
    "use strict";

    const SILENT_AFTER = 40000;   // ms without a sign of the program before the server banner shows
    const ASK_AFTER = 20000;      // ms without an event before the status is asked for
    const ASK_LIMIT = 5000;       // ms a status request may take
    const STREAM_AGAIN = 5000;    // ms before a stream that the browser gave up is opened again

    const script = document.currentScript;
    const refreshMs = (Number(script && script.dataset.refresh) || 30) * 1000;
    const page = decodeURIComponent(location.pathname.split("/").pop()) || "index.html";
    document.documentElement.dataset.seite = page;

    let live = false;             // the program's own server with its event stream
    let lastSign = Date.now();    // last event, answered status request or (without stream) fetched page
    let linkDownSince = null;     // the dispatch server link, as the last status told it
    let asking = false;
    let lastAsked = 0;
    let source = null;
    let streamBroken = false;
    let fetching = false;
    let fetchAgain = false;
    let retryTimer = 0;
    let retryMs = 2000;

    const banner = document.createElement("div");
    banner.className = "dedar-banner";
    banner.setAttribute("role", "alert");
    banner.hidden = true;
    const clock = document.createElement("div");
    clock.className = "dedar-uhr";

    const hhmm = (date) => date.toLocaleTimeString("de-DE", {hour: "2-digit", minute: "2-digit"});

    // The banner and the clock, and the title of a page that carries one per file name (the two lists).
    function attach() {
        document.body.append(banner, clock);
        const title = document.querySelector(`h1 [data-nur="${CSS.escape(page)}"]`);
        if (title) document.title = title.textContent;
    }

    function showState() {
        const now = Date.now();
        const silentFor = live ? SILENT_AFTER : Math.max(SILENT_AFTER, 2.5 * refreshMs);
        let text = "";
        if (now - lastSign > silentFor) {
            text = "Anzeige ohne Verbindung zum Server seit " + hhmm(new Date(lastSign));
        } else if (linkDownSince) {
            text = "Keine Verbindung zur Leitstelle seit " + hhmm(linkDownSince);
        }
        if (banner.textContent !== text) banner.textContent = text;
        banner.hidden = !text;
        document.documentElement.classList.toggle("dedar-gestoert", Boolean(text));
        clock.textContent = new Date(now).toLocaleTimeString("de-DE");
    }

    function applyStatus(status) {
        lastSign = Date.now();
        linkDownSince = status.link === "down" ? new Date(status.since) : null;
        showState();
    }

    // Replaces the body with the fetched page's; an empty or broken answer keeps what is shown.
    function swap(fresh) {
        if (!fresh.body || !fresh.body.firstElementChild) throw new Error("leere Seite");
        document.title = fresh.title;
        document.body.className = fresh.body.className;
        document.body.replaceChildren(...fresh.body.childNodes);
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
                const response = await fetch(location.href.split("#")[0], {cache: "no-store"});
                if (!response.ok) throw new Error("HTTP " + response.status);
                const text = new TextDecoder(document.characterSet).decode(await response.arrayBuffer());
                swap(new DOMParser().parseFromString(text, "text/html"));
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

    function openStream() {
        if (source || document.hidden) return;
        const stream = new EventSource("/.dedar/events");
        source = stream;
        stream.addEventListener("open", () => {
            lastSign = Date.now();
            // Pages may have changed while the stream was down.
            if (streamBroken) reload();
            streamBroken = false;
        });
        stream.addEventListener("status", (event) => applyStatus(JSON.parse(event.data)));
        stream.addEventListener("page", (event) => {
            lastSign = Date.now();
            if (event.data === page) reload();
        });
        stream.addEventListener("error", () => {
            streamBroken = true;
            if (stream.readyState === EventSource.CLOSED) {
                closeStream();
                setTimeout(openStream, STREAM_AGAIN);
            }
        });
    }

    function closeStream() {
        if (source) source.close();
        source = null;
        streamBroken = true;
    }

    document.addEventListener("visibilitychange", () => {
        if (!live) return;
        if (document.hidden) {
            closeStream();
        } else {
            lastSign = Date.now();
            openStream();
        }
    });

    // Once a second: the clock, the banner, and a status request when the stream has been quiet.
    async function tick() {
        showState();
        const now = Date.now();
        if (!live || document.hidden || asking || now - lastSign < ASK_AFTER || now - lastAsked < ASK_LIMIT) return;
        asking = true;
        lastAsked = now;
        const status = await askStatus();
        asking = false;
        if (status) applyStatus(status);
    }

    async function start() {
        attach();
        showState();
        setInterval(tick, 1000);
        const status = window.EventSource && window.TextDecoder ? await askStatus() : null;
        if (status) {
            live = true;
            applyStatus(status);
            openStream();
        } else {
            setInterval(reload, refreshMs);
        }
    }

    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", start);
    } else {
        start();
    }
})();
