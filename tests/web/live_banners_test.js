// The banner choice of the live script, from status replies as the program sends them. Run with
// `node --test` in the time zone Europe/Berlin (tests/web/CMakeLists.txt sets it).
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const test = require("node:test");

const {dedarBanners} = require(path.join(__dirname, "..", "..", "web", "dedar-live.js"));

const NOW = new Date("2026-12-17T13:30:00.000Z");  // 14:30 in Berlin
const UP = {link: "up", since: "2026-12-17T06:00:00.000Z", database: "up", lastMessage: null,
            now: NOW.toISOString(), version: "1"};
const failing = (...entries) => ({written: 40, failed: entries.length, failing: entries, lastFailure: null});

const CASES = [
    ["all well", {status: UP}, []],
    ["before the first status", {status: null}, []],
    ["link down", {status: {...UP, link: "down", since: "2026-12-17T13:12:40.000Z", database: "down"}},
     ["link: Keine Verbindung zur Leitstelle seit 14:12"]],
    ["link down since yesterday", {status: {...UP, link: "down", since: "2026-12-16T22:05:00.000Z"}},
     ["link: Keine Verbindung zur Leitstelle seit 16.12. 23:05"]],
    ["database down", {status: {...UP, database: "down", databaseSince: "2026-12-17T13:29:10.000Z",
                                databaseError: "Verbindung abgebrochen"}},
     ["datenbank: Keine Verbindung zur Datenbank seit 14:29"]],
    ["database down, no time told", {status: {...UP, database: "down"}},
     ["datenbank: Keine Verbindung zur Datenbank"]],
    ["this page failing", {status: {...UP, pages: failing(
        {page: "1.html", since: "2026-12-17T13:20:00.000Z", lastWritten: "2026-12-17T13:02:30.000Z",
         error: "Schreiben fehlgeschlagen"})}},
     ["seite: Diese Anzeige ist nicht aktuell (Stand 14:02)"]],
    ["this page failing, never written", {status: {...UP, pages: failing(
        {page: "1.html", since: "2026-12-17T13:20:00.000Z", lastWritten: null, error: "x"})}},
     ["seite: Diese Anzeige ist nicht aktuell"]],
    ["another page failing", {status: {...UP, pages: failing(
        {page: "2.html", since: "2026-12-17T13:20:00.000Z", lastWritten: null, error: "x"})}},
     []],
    ["database down and this page failing", {status: {
        ...UP, database: "down", databaseSince: "2026-12-17T13:29:10.000Z",
        pages: failing({page: "1.html", since: null, lastWritten: "2026-12-17T13:29:00.000Z"})}},
     ["datenbank: Keine Verbindung zur Datenbank seit 14:29",
      "seite: Diese Anzeige ist nicht aktuell (Stand 14:29)"]],
    ["stream broken, status failed", {status: {...UP, link: "down"},
                                      serverLostSince: new Date("2026-12-17T13:28:05.000Z")},
     ["server: Anzeige ohne Verbindung zum Server seit 14:28"]],
    ["program back after it was lost", {status: UP, serverLostSince: null}, []],
];

for (const [name, input, expected] of CASES) {
    test(name, () => {
        const shown = dedarBanners({page: "1.html", serverLostSince: null, now: NOW, ...input});
        assert.deepEqual(shown.map((banner) => `${banner.art}: ${banner.text}`), expected);
    });
}
