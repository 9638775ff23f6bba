// The page program in a real headless Chromium: loading, reloads, the
// theme colour, title-bar drags, drops, Escape, the context menu, the
// content size of a window that fits it, find in page, and the wrapper
// texts native code evaluates.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openBridge, receive, screenshot, tokenOf } from "./browser.mjs";
import { bridgeScript, example, scriptWithConfigText, SECRET, WIRE, withToken } from "./wire.mjs";

const DOC = (body, head = "") => `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;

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

describe("input", () => {
  const REGIONS = DOC(`<style>body{margin:0}#bar{height:40px;--app-region:drag;background:#ddd}</style>
    <div id="bar"><span id="label">Title</span><button id="button">x</button><a id="link" href="#a">a</a></div>
    <p id="plain">text</p>`);

  test("a press on a drag region sends drag, the second of a double click dblclick; controls never drag", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": REGIONS });
    const from = inbox.items.length;
    for (const id of ["#button", "#link", "#plain"]) await page.click(id);
    await page.click("#bar", { button: "right" }); // not the primary button
    await page.dblclick("#label");
    const texts = inbox.items.slice(from).map((i) => i.text).filter((t) => !t.includes("context-menu"));
    assert.deepEqual(texts, [example("fromPage", "drag").text, example("fromPage", "double click").text]);
    assert.equal(await page.evaluate(() => window.__pressPrevented), undefined);
    const prevented = await page.evaluate(() => {
      const e = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1 });
      document.getElementById("label").dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.ok(prevented);
  });

  test("files dropped from outside send drop with the point and the files; a drag from the page does not", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": DOC(`<div id="zone" style="height:300px">drop</div><img id="pic" draggable="true" alt="">`) });
    const from = inbox.items.length;
    const result = await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(["x"], "a.txt"));
      const zone = document.getElementById("zone");
      const over = new DragEvent("dragover", { dataTransfer: dt, bubbles: true, cancelable: true });
      zone.dispatchEvent(over);
      zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true, clientX: 40, clientY: 30 }));
      // A drag that started in the page is the page's own.
      const pic = document.getElementById("pic");
      pic.dispatchEvent(new DragEvent("dragstart", { bubbles: true }));
      zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
      return over.defaultPrevented;
    });
    assert.ok(result, "the browser does not open the dragged file");
    await tokenOf(page, inbox);
    const drops = inbox.items.slice(from).filter((i) => i.message.t === "drop");
    assert.deepEqual(drops.map((d) => [d.text, d.files]), [[example("fromPage", "drop").text, 1]]);
  });

  test("Escape is sent after the page's handlers, unless one prevented it", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": DOC(`<input id="field">`) });
    await page.evaluate(() => {
      window.addEventListener("keydown", (e) => {
        if (window.block) e.preventDefault();
      });
    });
    let from = inbox.items.length;
    await page.keyboard.press("Escape");
    assert.equal((await inbox.next((m) => m.t === "escape", from)).text, example("fromPage", "escape").text);
    from = inbox.items.length;
    await page.evaluate(() => (window.block = true));
    await page.keyboard.press("Escape");
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    await tokenOf(page, inbox);
    assert.deepEqual(inbox.kinds(from), ["call"]);
  });

  test("the context menu names what the target offers", async (t) => {
    const { page, inbox } = await openBridge(t, {
      "/": DOC(`<style>body{margin:0;font:16px sans-serif}a{display:inline-block;padding:10px}</style>
        <a id="song" href="https://example.com/song"> Tide Song </a>
        <br><input id="field" value="hello world">
        <input id="secret" type="password" value="hunter2">
        <input id="locked" value="locked" readonly>
        <input id="box" type="checkbox">`),
    });
    const menu = async (selector, position, before) => {
      if (before) await page.evaluate(before);
      const from = inbox.items.length;
      await page.click(selector, { button: "right", position });
      return (await inbox.next((m) => m.t === "context-menu", from)).message;
    };
    const link = await menu("#song", { x: 12, y: 10 }, () => {
      const a = document.getElementById("song");
      getSelection().selectAllChildren(a);
      getSelection().getRangeAt(0).setEnd(a.firstChild, 5);
    });
    const want = JSON.parse(example("fromPage", "context menu on a link").text);
    assert.deepEqual(link, { ...want, x: link.x, y: link.y });
    assert.ok(link.x > 0 && link.y > 0);

    const field = await menu("#field", { x: 8, y: 6 }, () => {
      const input = document.getElementById("field");
      input.focus();
      input.setSelectionRange(0, 5);
    });
    assert.deepEqual(field, { t: "context-menu", x: field.x, y: field.y, e: true, s: "hello" });
    const secret = await menu("#secret", undefined, () => document.getElementById("secret").select());
    assert.equal(secret.e, true);
    assert.equal(secret.s, undefined);
    assert.equal((await menu("#locked")).e, false);
    assert.equal((await menu("#box")).e, false);
  });
});

describe("content size", () => {
  test("a window that fits its content hears the content's size, and again under new limits", async (t) => {
    const { page, inbox } = await openBridge(
      t,
      { "/": DOC(`<style>html,body{margin:0}#box{width:320px;height:200px}</style><div id="box"></div>`) },
      { config: { fit: { minWidth: 100, minHeight: 50, maxWidth: 700, maxHeight: 500 } } }
    );
    const size = await inbox.next((m) => m.t === "content-size" && m.w === 320);
    assert.equal(size.text, example("fromPage", "content size").text);

    let from = inbox.items.length;
    await receive(page, `{"t":"event","n":"zemi:fit-content","p":{"minWidth":400,"minHeight":0,"maxWidth":700,"maxHeight":500}}`);
    assert.deepEqual((await inbox.next((m) => m.t === "content-size", from)).message, { t: "content-size", w: 400, h: 200, sw: 0, sh: 0 });

    from = inbox.items.length;
    await page.evaluate(() => (document.getElementById("box").style.width = "900px"));
    assert.equal((await inbox.next((m) => m.t === "content-size", from)).message.w, 700);
  });
});

describe("find in page", () => {
  const TEXT = DOC(`<style>body{font:20px sans-serif;margin:20px}</style>
    <p id="a">İİ tide <b>Ti</b>de and TIDE</p>
    <p style="display:none">tide hidden</p><textarea>tide</textarea><script>/* tide */</script>
    <p>tide</p>`);

  const find = (page, text, options) => page.evaluate(([text, options]) => window.__zemi.find(text, options), [text, options]);
  const active = (page) => page.evaluate(() => String([...CSS.highlights.get("zemi-find-active")][0]));

  test("cycles through the visible matches, backward and again from the first", async (t) => {
    const { page } = await openBridge(t, { "/": TEXT });
    const next = { next: true };
    assert.deepEqual(await find(page, "tide", {}), { matches: 4, active: 1 });
    // Folding "İ" makes the text longer; the match is still the word itself.
    assert.equal(await active(page), "tide");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 2 });
    assert.equal(await active(page), "Tide");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 3 });
    await screenshot(page, "find");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 1 });
    assert.deepEqual(await find(page, "tide", { next: true, backward: true }), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "tide", {}), { matches: 4, active: 1 });
    assert.deepEqual(await find(page, "tide", { backward: true }), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "TIDE", { matchCase: true, next: true }), { matches: 1, active: 1 });
    assert.deepEqual(await find(page, "İ", {}), { matches: 2, active: 1 });

    assert.deepEqual(await find(page, "nothing", { next: true }), { matches: 0, active: 0 });
    assert.equal(await page.evaluate(() => CSS.highlights.has("zemi-find")), false);
    await find(page, "tide", {});
    await page.evaluate(() => window.__zemi.stopFind());
    assert.equal(await page.evaluate(() => CSS.highlights.size), 0);
  });

  test("the statements native code sends", async (t) => {
    const { page } = await openBridge(t, { "/": TEXT });
    const forward = example("scripts", "find forward").script;
    assert.deepEqual(await page.evaluate((s) => (0, eval)(s), forward), { matches: 4, active: 1 });
    assert.deepEqual(await page.evaluate((s) => (0, eval)(s), example("scripts", "find backward, case and quotes").script), {
      matches: 0,
      active: 0,
    });
    await page.evaluate((s) => (0, eval)(s), example("scripts", "stop find").script);
    assert.equal(await page.evaluate(() => CSS.highlights.size), 0);
  });
});

describe("native scripts as the web view runs them", () => {
  test("the eval wrappers answer the value, the exception, or a syntax error that asks for statements", async (t) => {
    const { page, context } = await openBridge(t, { "/": DOC("<p>hi</p>") });
    const cdp = await context.newCDPSession(page);
    const asAsyncFunction = async (body) => {
      const r = await cdp.send("Runtime.evaluate", {
        expression: "(async function(){" + body + "})()",
        awaitPromise: true,
        returnByValue: true,
      });
      return r.exceptionDetails ? { thrown: r.exceptionDetails.exception.description } : r.result.value;
    };
    for (const e of WIRE.eval) {
      const answer = await asAsyncFunction(e.body);
      if (e.statements) {
        assert.match(answer.thrown, /^SyntaxError/, e.name);
        assert.deepEqual(JSON.parse(await asAsyncFunction(e.retry)), { ok: true, v: e.value }, e.name);
      } else if (e.error) {
        assert.deepEqual(JSON.parse(answer), { ok: false, e: e.error }, e.name);
      } else if (e.undefined) {
        assert.deepEqual(JSON.parse(answer), { ok: true }, e.name);
      } else {
        assert.deepEqual(JSON.parse(answer), { ok: true, v: e.value }, e.name);
      }
    }

    // One batch of the outbox, and the title bar's statement.
    await page.evaluate(() => window.zemi.on("zemi:locale", (p) => (window.heard = p.locale)));
    const batch = await cdp.send("Runtime.evaluate", { expression: WIRE.batch.script });
    assert.equal(batch.exceptionDetails, undefined);
    assert.equal(await page.evaluate(() => window.heard), "de");
    await cdp.send("Runtime.evaluate", { expression: example("scripts", "title bar").script });
    const height = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--zemi-titlebar-height"));
    assert.equal(height.trim(), "20px");
  });
});
