// The script that hands a hosted page's unused keys back, in headless
// Chromium as the backend installs it: in the isolated world "zemi-keys"
// of every new document, reporting through a real DevTools binding.
//
//   node --test keys.test.mjs   (ZEMI_KEYS_SHOTS: where screenshots go)

import { readFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { CHROMIUM_OPTIONS } from "../../../../desktop/ui/tests/launch.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCRIPT = readFileSync(path.join(here, "..", "webview_keys.js"), "utf8");
const SHOTS = process.env.ZEMI_KEYS_SHOTS;

let browserPromise;
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// A page of `body` with the key script installed as the backend does;
// reports collects what it hands back.
async function open(t, body) {
  browserPromise ||= chromium.launch(CHROMIUM_OPTIONS);
  const context = await (await browserPromise).newContext({ viewport: { width: 400, height: 300 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  const reports = [];
  const waiters = [];
  cdp.on("Runtime.bindingCalled", (e) => {
    if (e.name !== "zemiUnhandledKey") return;
    reports.push(JSON.parse(e.payload));
    for (const w of waiters.splice(0)) w();
  });
  await cdp.send("Runtime.enable");
  await cdp.send("Page.enable");
  await cdp.send("Runtime.addBinding", { name: "zemiUnhandledKey", executionContextName: "zemi-keys" });
  await cdp.send("Page.addScriptToEvaluateOnNewDocument", { worldName: "zemi-keys", source: SCRIPT });
  await page.route("http://keys.test/", (route) =>
    route.fulfill({ contentType: "text/html", body: `<!doctype html><html><body>${body}</body></html>` }),
  );
  await page.goto("http://keys.test/");
  // The next report: what a key left to the page never makes, so a test
  // presses a key that is always reported after the ones that must not be.
  const next = async () => {
    while (!reports.length) await new Promise((resolve) => waiters.push(resolve));
    return reports.shift();
  };
  const shot = async (name) => {
    if (!SHOTS) return;
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, `keys-${name}.png`) });
  };
  return { page, next, shot };
}

const F2 = { k: 113, m: 0, r: false };

test("function keys are reported and editing chords left to the page", async (t) => {
  const { page, next } = await open(t, "<p>plain</p>");
  await page.keyboard.press("F5");
  assert.deepEqual(await next(), { k: 116, m: 0, r: false });
  await page.keyboard.press("Control+c");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Shift");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
  await page.keyboard.press("Control+Shift+KeyK");
  assert.deepEqual(await next(), { k: 75, m: 3, r: false });
});

test("in a text field only command chords are reported, editing keys not", async (t) => {
  const { page, next, shot } = await open(t, '<input id="name" value="abc">');
  await page.focus("#name");
  await page.keyboard.press("End");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Control+ArrowLeft");
  await page.keyboard.press("KeyX");
  await page.keyboard.press("Control+s");
  assert.deepEqual(await next(), { k: 83, m: 2, r: false });
  assert.equal(await page.inputValue("#name"), "xab");
  await shot("text-field");
});

test("space scrolls a page that can still scroll and is reported at its end", async (t) => {
  const { page, next, shot } = await open(t, '<div style="height:3000px">tall</div>');
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.scrollY > 0);
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
  await page.evaluate(() => window.scrollTo(0, document.scrollingElement.scrollHeight));
  await page.waitForFunction(
    () => window.scrollY + window.innerHeight >= document.scrollingElement.scrollHeight - 1,
  );
  await page.keyboard.press("Space");
  assert.deepEqual(await next(), { k: 32, m: 0, r: false });
  // Shift+Space scrolls back up: there is room again.
  await page.keyboard.press("Shift+Space");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
  await shot("scrolled");
});

test("a key the page prevents is not reported", async (t) => {
  const { page, next } = await open(
    t,
    `<script>addEventListener("keydown", (e) => { if (e.key === "F7") e.preventDefault(); });</script>`,
  );
  await page.keyboard.press("F7");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
});

test("escape belongs to an open dialog, else it is reported", async (t) => {
  const { page, next, shot } = await open(t, "<dialog id=d><p>asking</p></dialog>");
  await page.keyboard.press("Escape");
  assert.deepEqual(await next(), { k: 27, m: 0, r: false });
  await page.evaluate(() => document.getElementById("d").showModal());
  await shot("dialog");
  await page.keyboard.press("Escape");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
});

test("controls keep enter and space, adjustable ones their arrows", async (t) => {
  const { page, next } = await open(
    t,
    '<button id="b">go</button><input id="r" type="range" min="0" max="10" value="5">',
  );
  await page.focus("#b");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Space");
  await page.focus("#r");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.inputValue("#r"), "6");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
});

test("composing and AltGraph are left to the page", async (t) => {
  const { page, next } = await open(t, '<input id="t">');
  await page.focus("#t");
  const cdp = await page.context().newCDPSession(page);
  // A key the input method takes arrives as key code 229.
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Process", code: "KeyA", windowsVirtualKeyCode: 229 });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Process", code: "KeyA", windowsVirtualKeyCode: 229 });
  await page.keyboard.press("AltGraph");
  await page.keyboard.press("F2");
  assert.deepEqual(await next(), F2);
});
