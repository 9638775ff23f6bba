// Opens the real page, served by the real local media server, in a fresh
// browser context of the run's one Chromium, with a stand-in for the page
// bridge in front of a fake desktop service.

import { mkdirSync, statSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { chromium } from "playwright-core";
import { FakeDesktopService } from "./fake_service.mjs";

export { manyItems } from "./fixtures.mjs";

export const PAGE_URL = process.env.TIDEBOX_PAGE_URL;
// The base address's path: the server answers only under its run's secret.
export const PAGE_PATH = PAGE_URL ? new URL(PAGE_URL).pathname : "";
export const FIXTURES = JSON.parse(process.env.TIDEBOX_FIXTURES || "{}");
const SHOTS = process.env.TIDEBOX_SHOTS;

let browserPromise;
function browser() {
  if (!PAGE_URL) throw new Error("run the page tests through run.mjs");
  browserPromise ||= chromium.connect(process.env.TIDEBOX_BROWSER);
  return browserPromise;
}

// A test file's process holds its connection to the shared browser until it
// is closed; the runner waits for that process, so each file lets go at its end.
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// The page bridge as the framework installs it before the page's script: a
// read-only window.zemi whose call sends the method and its arguments as
// JSON, and resolves with the method's text (nothing for none) or rejects
// with a CallError carrying the method.
const BRIDGE_STAND_IN = `(() => {
  const send = (method, json) => window.__tideboxBridge(method, json);
  class CallError extends Error {
    constructor(message, method) {
      super(message || "unknown error");
      this.name = "CallError";
      this.method = method;
    }
  }
  const zemi = Object.freeze({
    call(method, ...args) {
      let json;
      try {
        json = JSON.stringify(args);
      } catch (err) {
        return Promise.reject(new CallError(String(err.message), method));
      }
      return send(String(method), json).then(
        (reply) => {
          if (!reply.ok) throw new CallError(reply.e, method);
          return reply.v === null ? undefined : reply.v;
        },
        (err) => {
          throw new CallError(String(err && err.message), method);
        }
      );
    },
  });
  Object.defineProperty(window, "zemi", { value: zemi, writable: false, configurable: false });
})();`;

// Local storage that refuses every access, as a web view with storage
// turned off does.
const THROWING_STORAGE = `Object.defineProperty(window, "localStorage", {
  get() { throw new DOMException("storage is disabled", "SecurityError"); },
});`;

// The page's endless spins (a playing record, a busy spinner) stand still
// from their first frame: no test reads their angle, and on a loaded
// machine drawing them sixty times a second starves the tests beside.
const STILL_SPINS = `addEventListener("animationstart", (event) => {
  for (const a of event.target.getAnimations()) {
    if (a.effect.getTiming().iterations === Infinity) a.pause();
  }
}, true);`;

function fixtureItem(file, type, folder) {
  return { name: path.basename(file), folder, type, path: file, size: statSync(file).size };
}

// The run's real media files, as the index lists them.
export function fixtureLibrary() {
  return [
    fixtureItem(FIXTURES.song, "audio", "Music"),
    fixtureItem(FIXTURES.clip, "video", "Films"),
    fixtureItem(FIXTURES.picture, "image", "Music"),
    fixtureItem(FIXTURES.notes, "file", "Music"),
  ];
}

/**
 * Opens the page for one test and closes it after.
 * options: bridge (default true), resources, state (merged), storage (an
 * object of stored keys, or "throw"), viewport, colorScheme, existingPaths.
 */
export async function openPage(t, options = {}) {
  const b = await browser();
  const context = await b.newContext({
    viewport: options.viewport || { width: 1280, height: 800 },
    colorScheme: options.colorScheme || "light",
    deviceScaleFactor: 1,
  });
  t.after(() => context.close());
  // Bounds for a page that never answers, not timings: a loaded two-core
  // machine takes seconds to lay out and paint a full window.
  context.setDefaultTimeout(30000);
  // The page's timers run only when a test moves its clock.
  const start = Date.parse("2026-03-01T09:00:00Z");
  await context.clock.install({ time: start });
  await context.clock.pauseAt(start + 1000);

  const service = new FakeDesktopService({
    mediaBase: PAGE_URL,
    resources: options.resources || fixtureLibrary(),
    sharedFolders: options.sharedFolders || [],
    existingPaths: options.existingPaths || [],
  });
  Object.assign(service.state, options.state || {});
  if (options.bridge !== false) {
    await context.exposeBinding("__tideboxBridge", (_source, method, json) => service.dispatch(method, JSON.parse(json)));
    await context.addInitScript(BRIDGE_STAND_IN);
  }
  await context.addInitScript(STILL_SPINS);
  if (options.storage === "throw") {
    await context.addInitScript(THROWING_STORAGE);
  } else if (options.storage) {
    await context.addInitScript((stored) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    }, options.storage);
  }

  const page = await context.newPage();
  const problems = [];
  const foreign = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push("console: " + m.text());
  });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("request", (r) => {
    if (!r.url().startsWith(PAGE_URL + "/") && !r.url().startsWith("data:")) foreign.push(r.url());
  });
  await page.goto(PAGE_URL + "/");

  // Polls fn in the page until it gives a truthy value (real time on this
  // side; the page's own timers stay under the test's clock).
  async function until(fn, arg, what = String(fn)) {
    const deadline = Date.now() + 30000;
    for (;;) {
      const value = await page.evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 15));
    }
  }

  async function shot(name) {
    await transitionsDone();
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, name + ".png") });
  }

  // Lets the page's pending promise work settle.
  const settle = () => page.evaluate(() => new Promise((r) => queueMicrotask(r)));

  // Resolves once the style transitions under way have ended: they run in
  // real time, outside the test's clock, and a colour read before the end
  // is a colour between two themes.
  const transitionsDone = () =>
    page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {}))));

  return { page, context, service, problems, foreign, until, shot, settle, transitionsDone, clock: page.clock };
}

// Waits until the page's first state is applied and the first list drawn.
export async function pageReady(p) {
  await p.service.call("GetState");
  await p.until(() => typeof appState === "object" && appState.scan_version !== undefined);
  return p;
}

// Starts the page afresh in its browser context, over what the service and
// storage hold now, and waits as pageReady does: the page a new context
// would open, at a small part of its cost on a loaded machine. The test's
// clock goes on from where it stands.
export async function reload(p) {
  await p.page.reload();
  await p.until(() => typeof appState === "object" && appState.scan_version !== undefined);
  return p;
}

// Resolves once the page has handled the answer of a released call (one
// the service log holds). The answer travels from this process through the
// browser server to the page; each round trip made after it has been sent
// comes back behind it, and two of them leave room for the hops between.
export async function delivered(p, call) {
  await call.answered;
  await new Promise((resolve) => setImmediate(resolve));
  for (let i = 0; i < 2; i++) await p.settle();
}
