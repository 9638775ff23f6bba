// The page program in the run's headless Chromium: each test gets a fresh
// browser context whose pages are served from memory at http://bridge.test/,
// a stand-in for the web view's message channel in front of the bridge
// script, and the messages the page sent.

import { mkdirSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { chromium } from "playwright-core";
import { bridgeScript, SECRET } from "./wire.mjs";

export const ORIGIN = "http://bridge.test";
const SHOTS = process.env.ZEMI_BRIDGE_SHOTS;

let browserPromise;
function browser() {
  if (!process.env.ZEMI_BRIDGE_BROWSER) throw new Error("run the bridge's browser tests through run.mjs");
  browserPromise ||= chromium.connect(process.env.ZEMI_BRIDGE_BROWSER);
  return browserPromise;
}
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// The web view's message channel as the bridge finds it: postMessage, and
// postMessageWithAdditionalObjects, which reports how many files came.
const TRANSPORT = `window.chrome = window.chrome || {};
window.chrome.webview = {
  postMessage: (text) => window.__bridgeSent(text, -1),
  postMessageWithAdditionalObjects: (text, files) => window.__bridgeSent(text, files ? files.length : 0),
};`;

class Inbox {
  constructor() {
    this.items = []; // { text, message, files, page }
    this.waiters = [];
  }
  add(item) {
    this.items.push(item);
    for (const w of this.waiters.splice(0)) w();
  }
  // Waits for the first message after `from` that matches; answers it.
  async next(match, from = 0, timeout = 20000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = this.items.slice(from).find((i) => match(i.message));
      if (found) return found;
      if (Date.now() > deadline) throw new Error("no such message; got " + this.items.map((i) => i.text).join(" | "));
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 500);
      });
    }
  }
  kinds(from = 0) {
    return this.items.slice(from).map((i) => i.message.t);
  }
}

/**
 * Opens `pages` (path -> HTML) in a fresh context. options: config (the
 * bridge's) or script (the whole bridge script), colorScheme, viewport. Answers { page, inbox, context, cdp }.
 */
export async function openBridge(t, pages, options = {}) {
  const b = await browser();
  const context = await b.newContext({
    viewport: options.viewport || { width: 800, height: 600 },
    colorScheme: options.colorScheme || "light",
    deviceScaleFactor: 1,
  });
  t.after(() => context.close());
  context.setDefaultTimeout(20000);
  const inbox = new Inbox();
  await context.exposeBinding("__bridgeSent", ({ page, frame }, text, files) => {
    if (frame.url() === "about:blank") return; // the new tab's first document
    if (!text.startsWith(SECRET)) throw new Error("a message without the secret: " + text);
    const body = text.slice(SECRET.length);
    inbox.add({ text: body, message: JSON.parse(body), files, page });
  });
  await context.addInitScript(TRANSPORT);
  await context.addInitScript(options.script || bridgeScript(options.config));
  await context.route(ORIGIN + "/**", (route) => {
    const url = new URL(route.request().url());
    const html = pages[url.pathname];
    if (html === undefined) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html });
  });
  const page = await context.newPage();
  const first = Object.keys(pages)[0];
  await page.goto(ORIGIN + first);
  await inbox.next((m) => m.t === "dom-ready");
  return { page, inbox, context };
}

// The token of the page's current load, read off a call it makes.
export async function tokenOf(page, inbox) {
  const from = inbox.items.length;
  await page.evaluate(() => {
    window.zemi.call("Probe.Token").catch(() => {});
  });
  return (await inbox.next((m) => m.t === "call" && m.m === "Probe.Token", from)).message.k;
}

// Native messages delivered as the outbox delivers them.
export function receive(page, ...texts) {
  return page.evaluate((script) => (0, eval)(script), "__zemi.receive([" + texts.join(",") + "])");
}

// A picture of what a person sees, into the build tree.
export async function screenshot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, "bridge-" + name + ".png") });
}
