// The window-open script in a real headless Chromium: which addresses it
// rewrites to their served names, and what it passes on unchanged.
//
// Run through zemi/internal/bridge/tests/run.mjs, which starts the browser.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const PROGRAM = readFileSync(path.join(here, "..", "open_script.js"), "utf8").trimEnd();
// As the native side writes it: the program called with the schemes.
const openScript = (schemes) => PROGRAM + "(" + JSON.stringify(schemes) + ");\n";

const ORIGIN = "http://page.test";

let browserPromise;
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// A page at ORIGIN/dir/ whose window.open records its calls (the one the
// script finds and saves) instead of opening anything; `before` runs ahead
// of the script, `schemes` are the window's.
async function openPage(t, { schemes = ["app", "files.app"], before = RECORDER } = {}) {
  if (!process.env.ZEMI_BRIDGE_BROWSER) throw new Error("run through zemi/internal/bridge/tests/run.mjs");
  browserPromise ||= chromium.connect(process.env.ZEMI_BRIDGE_BROWSER);
  const context = await (await browserPromise).newContext();
  t.after(() => context.close());
  await context.addInitScript(before);
  await context.addInitScript(openScript(schemes));
  await context.route(ORIGIN + "/**", (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><p>page</p>" }),
  );
  const page = await context.newPage();
  await page.goto(ORIGIN + "/dir/page.html");
  return page;
}

const RECORDER = `window.__opened = [];
window.open = function (...args) {
  window.__opened.push({ args: args.map(String), count: args.length, self: this === window });
  return "opened";
};`;

// What the saved window.open received for window.open(address).
async function opened(page, address) {
  return page.evaluate((a) => {
    window.__opened.length = 0;
    window.open(a);
    return window.__opened[0].args[0];
  }, address);
}

describe("window.open", () => {
  test("opens the window's schemes under their served names, anything else as given", async (t) => {
    const page = await openPage(t);
    const cases = [
      ["app://localhost/a/b?q=1#f", "http://app.localhost/a/b?q=1#f"],
      ["app://files/x", "http://files.app.localhost/x"],
      ["APP://Files.Example/x y", "http://files.example.app.localhost/x%20y"],
      ["app://files/a/../b", "http://files.app.localhost/b"],
      ["files.app://media/x", "http://media.files.app.localhost/x"],
      ["app://files", "http://files.app.localhost"],
      // A scheme the window does not have, or not in its whole.
      ["other://files/x", "other://files/x"],
      ["files://x/y", "files://x/y"],
      ["https://example.com/", "https://example.com/"],
      // A port, user information, a host the served names cannot hold.
      ["app://files:8080/x", "app://files:8080/x"],
      ["app://user@files/x", "app://user@files/x"],
      ["app://user:pw@files/x", "app://user:pw@files/x"],
      ["app://bad_host/x", "app://bad_host/x"],
      ["app://-files/x", "app://-files/x"],
      ["app://" + "a".repeat(64) + "/x", "app://" + "a".repeat(64) + "/x"],
      ["app://[::1]/x", "app://[::1]/x"],
      ["app:opaque", "app:opaque"],
      // Relative addresses resolve against the page, an http one.
      ["x.html", "x.html"],
      ["//files/x", "//files/x"],
      ["", ""],
    ];
    for (const [address, want] of cases) assert.equal(await opened(page, address), want, address);
  });

  test("keeps the other arguments, their number and this", async (t) => {
    const page = await openPage(t);
    const got = await page.evaluate(() => {
      window.__opened.length = 0;
      const answer = window.open("app://files/x", "name", "popup");
      window.open.call({}, "app://files/y");
      window.open();
      window.open(new URL("app://files/z"));
      return { answer, calls: window.__opened };
    });
    assert.equal(got.answer, "opened");
    assert.deepEqual(got.calls, [
      { args: ["http://files.app.localhost/x", "name", "popup"], count: 3, self: true },
      { args: ["http://files.app.localhost/y"], count: 1, self: false },
      { args: [], count: 0, self: true },
      { args: ["http://files.app.localhost/z"], count: 1, self: true },
    ]);
  });

  test("a page whose window.open is no function is left alone", async (t) => {
    const page = await openPage(t, { before: "window.open = 'kept';" });
    assert.equal(await page.evaluate(() => window.open), "kept");
  });

  test("the real window.open opens the served name", async (t) => {
    const page = await openPage(t, { before: "" });
    const served = [];
    await page.context().route("http://files.app.localhost/**", (route) => {
      served.push(route.request().url());
      return route.fulfill({ status: 200, contentType: "text/html", body: "<p>served</p>" });
    });
    const [popup] = await Promise.all([
      page.context().waitForEvent("page"),
      page.evaluate(() => void window.open("app://files/x?y=1")),
    ]);
    await popup.waitForLoadState();
    assert.equal(popup.url(), "http://files.app.localhost/x?y=1");
    assert.deepEqual(served, ["http://files.app.localhost/x?y=1"]);
  });
});
