// The page program in a real headless Chromium: loading twice, reloads,
// the configuration's escaping, and the theme colour.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { DOC, openBridge, receive, tokenOf } from "./browser.mjs";
import { bridgeScript, example, scriptWithConfigText, SECRET, WIRE, withToken } from "./wire.mjs";

describe("loading", () => {
  test("a second copy of the script leaves the first in place", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": DOC("<p>hi</p>") });
    const before = inbox.items.length;
    const same = await page.evaluate((script) => {
      const first = window.zemi;
      (0, eval)(script);
      return window.zemi === first;
    }, bridgeScript({ windowId: 99 }));
    assert.ok(same);
    assert.equal(await page.evaluate(() => window.zemi.windowId), 1);
    await tokenOf(page, inbox);
    assert.deepEqual(inbox.kinds(before), ["call"]);
  });

  test("a reply with the token of the load before a reload resolves nothing", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": DOC("<p>hi</p>") });
    const old = await tokenOf(page, inbox);
    const from = inbox.items.length;
    await page.reload();
    await inbox.next((m) => m.t === "dom-ready", from);
    await page.evaluate(() => {
      window.result = "pending";
      window.zemi.call("Calc.Add", 1, 2).then((v) => (window.result = v));
    });
    const call = await inbox.next((m) => m.t === "call" && m.m === "Calc.Add", from);
    assert.notEqual(call.message.k, old);
    assert.equal(call.message.id, 1);
    await receive(page, withToken(example("toPage", "reply with a value").text, old).replace('"id":7', '"id":1'));
    assert.equal(await page.evaluate(() => window.result), "pending");
    await receive(page, withToken(example("toPage", "reply with a value").text, call.message.k).replace('"id":7', '"id":1'));
    assert.equal(await page.evaluate(() => window.result), 3);
  });

  test("the configuration survives the characters HTML gives meaning to", async (t) => {
    const s = WIRE.bridgeScript;
    const { page } = await openBridge(t, { "/": DOC("<p>hi</p>") }, {
      script: scriptWithConfigText(s.config.replace(s.secret, SECRET)),
    });
    const got = await page.evaluate(() => [window.zemi.locale, window.zemi.dir, window.zemi.windowId, window.zemi.platform]);
    assert.deepEqual(got, [s.locale, s.dir, s.windowId, s.platform]);
  });
});

describe("theme colour", () => {
  test("a dark-scheme colour holds only while the scheme is dark; removing every colour sends an empty one once", async (t) => {
    const head = `<meta name="theme-color" media="(prefers-color-scheme: dark)" content="#000080">
      <meta name="Theme-Color" content="#123456">`;
    const { page, inbox } = await openBridge(t, { "/": DOC("<p>hi</p>", head) });
    const themes = () => inbox.items.filter((i) => i.message.t === "theme-color").map((i) => i.text);
    assert.deepEqual(themes(), [example("fromPage", "theme colour").text]);
    assert.ok(inbox.kinds().indexOf("theme-color") < inbox.kinds().indexOf("dom-ready"));

    await page.emulateMedia({ colorScheme: "dark" });
    await inbox.next((m) => m.t === "theme-color" && m.v === "#000080ff");
    await page.emulateMedia({ colorScheme: "light" });
    const back = await inbox.next((m) => m.t === "theme-color" && m.v === "#123456ff", 2);
    assert.ok(back);

    const from = inbox.items.length;
    await page.evaluate(() => document.querySelectorAll("meta[name]").forEach((m) => m.remove()));
    await inbox.next((m) => m.t === "theme-color" && m.v === "", from);
    await page.evaluate(() => document.head.append(Object.assign(document.createElement("meta"), { name: "other" })));
    await tokenOf(page, inbox);
    assert.deepEqual(inbox.kinds(from), ["theme-color", "call"]);
  });

  test("a colour change of the meta and a colour the canvas rejects", async (t) => {
    const { page, inbox } = await openBridge(t, {
      "/": DOC("<p>hi</p>", `<meta name="theme-color" content="not a colour"><meta name="theme-color" content="rgba(255,0,0,0.5)">`),
    });
    assert.equal((await inbox.next((m) => m.t === "theme-color")).message.v, "#ff000080");
    const from = inbox.items.length;
    await page.evaluate(() => document.querySelectorAll("meta[name]")[1].setAttribute("content", "white"));
    assert.equal((await inbox.next((m) => m.t === "theme-color", from)).message.v, "#ffffffff");
  });
});

