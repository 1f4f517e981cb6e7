// The live script's choices: banners from status replies as the program sends them, what takes a screen
// over, and the parameters of its address. Run with
// `node --test` in the time zone Europe/Berlin (tests/web/CMakeLists.txt sets it).
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const test = require("node:test");

const {dedarBanners, dedarTakeover, dedarScreenOptions} = require(path.join(__dirname, "..", "..", "web", "dedar-live.js"));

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
    ["database opening since the link came up 5 s ago", {status: {
        ...UP, since: "2026-12-17T13:29:55.000Z", database: "down", databaseSince: "2026-12-17T13:12:40.000Z"}},
     []],
    ["database opening for 9 s", {status: {
        ...UP, since: "2026-12-17T13:29:51.000Z", database: "down", databaseSince: "2026-12-17T13:12:40.000Z"}},
     ["datenbank: Keine Verbindung zur Datenbank seit 14:29"]],
    ["database lost 1 s ago", {status: {...UP, database: "down", databaseSince: "2026-12-17T13:29:59.000Z",
                                        databaseError: "Verbindung abgebrochen"}},
     ["datenbank: Keine Verbindung zur Datenbank seit 14:29"]],
    ["program started 2 s ago, link connecting", {status: {
        ...UP, link: "down", since: "2026-12-17T13:29:58.000Z", database: "down",
        databaseSince: "2026-12-17T13:29:58.000Z"}},
     []],
    ["program started 9 s ago, link still connecting", {status: {
        ...UP, link: "down", since: "2026-12-17T13:29:51.000Z", database: "down"}},
     ["link: Keine Verbindung zur Leitstelle seit 14:29"]],
    ["link lost 1 s ago", {status: {...UP, link: "down", since: "2026-12-17T13:29:59.000Z",
                                    linkError: "Verbindung getrennt"}},
     ["link: Keine Verbindung zur Leitstelle seit 14:29"]],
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
    ["taken over 4.5 min ago", {status: UP, alarm: {since: new Date("2026-12-17T13:25:30.000Z"), label: null}},
     ["alarm: Alarm seit 4 min"]],
    ["taken over by the station's alarm", {status: UP, alarm: {since: new Date("2026-12-17T13:28:00.000Z"),
                                                               label: "FF Musterstadt"}},
     ["alarm: Alarm FF Musterstadt seit 2 min"]],
    ["taken over just now, link down", {status: {...UP, link: "down", since: "2026-12-17T13:12:40.000Z"},
                                        alarm: {since: new Date("2026-12-17T13:30:00.500Z")}},
     ["alarm: Alarm seit 0 min", "link: Keine Verbindung zur Leitstelle seit 14:12"]],
    ["taken over, program gone", {status: UP, alarm: {since: new Date("2026-12-17T13:20:00.000Z")},
                                  serverLostSince: new Date("2026-12-17T13:29:00.000Z")},
     ["alarm: Alarm seit 10 min", "server: Anzeige ohne Verbindung zum Server seit 14:29"]],
];

for (const [name, input, expected] of CASES) {
    test(name, () => {
        const shown = dedarBanners({page: "1.html", serverLostSince: null, now: NOW, ...input});
        assert.deepEqual(shown.map((banner) => `${banner.art}: ${banner.text}`), expected);
    });
}

test("what takes a screen over", () => {
    const since = "2026-12-17T13:30:00.000Z";
    const display = dedarScreenOptions("?alarm=tafel.html");
    const station = dedarScreenOptions("?alarm=alarm.html&schleife=21301,21302");
    const alarm = {code: "21302", label: "Feuerwehr Nord Vollalarm", time: since};
    const cases = [
        [display, {display: {operation: "4711", since}}, {key: `anzeige 4711 ${since}`, since, label: null}],
        [display, {display: {operation: "4711", since: null}}, null],  // the value the program found at its start
        [display, {display: {operation: null, since}}, "none"],
        [display, {display: {operation: null, since: null}}, "none"],  // read at the start: none
        [display, {display: null}, null],  // not read yet since the start
        [display, {}, null],  // a program that does not tell
        [display, {display: null, alarm}, null],
        [station, {display: {operation: "4711", since}, alarm: null}, null],
        [station, {display: {operation: null, since}}, null],
        [station, {alarm}, {key: `alarm 21302 ${since}`, since, label: "Feuerwehr Nord Vollalarm"}],
        [station, {alarm: {...alarm, code: "21303"}}, null],
    ];
    for (const [options, told, expected] of cases) {
        assert.deepEqual(dedarTakeover(told, options), expected, JSON.stringify(told));
    }
});

test("the screen's parameters", () => {
    const cases = [
        ["", {alarm: null, codes: [], minutes: 10, sound: false, wall: false}],
        ["?wand=1", {alarm: null, codes: [], minutes: 10, sound: false, wall: true}],
        ["?alarm=tafel.html", {alarm: "tafel.html", codes: [], minutes: 10, sound: false, wall: true}],
        ["?alarm=tafel.html&minuten=15&ton=1", {alarm: "tafel.html", codes: [], minutes: 15, sound: true, wall: true}],
        ["?alarm=tafel.html&minuten=0.1", {alarm: "tafel.html", codes: [], minutes: 0.1, sound: false, wall: true}],
        ["?alarm=tafel.html&minuten=zehn", {alarm: "tafel.html", codes: [], minutes: 10, sound: false, wall: true}],
        ["?alarm=tafel.html&minuten=-3", {alarm: "tafel.html", codes: [], minutes: 10, sound: false, wall: true}],
        ["?alarm=&minuten=5", {alarm: null, codes: [], minutes: 5, sound: false, wall: false}],
        ["?alarm=alarm.html&schleife=21301,%2021302,", {alarm: "alarm.html", codes: ["21301", "21302"], minutes: 10,
                                                        sound: false, wall: true}],
    ];
    for (const [search, expected] of cases) assert.deepEqual(dedarScreenOptions(search), expected, search);
});
