// The page program in a real headless Chromium: title-bar drags, drops,
// Escape, the context menu, and the content size of a window that fits it.
// The user's input comes through DevTools, as the browser's own (trusted)
// events; events a page script makes are ignored.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { DOC, openBridge, receive, tokenOf } from "./browser.mjs";
import { example } from "./wire.mjs";

// A real file for drops from outside the page, removed after the test.
function fileToDrop(t) {
  const dir = mkdtempSync(path.join(tmpdir(), "bridge-drop-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "a.txt");
  writeFileSync(file, "x");
  return file;
}

// Drags `file` from outside the page and drops it at (x, y), as a person
// does with the file manager.
async function dropFromOutside(cdp, file, x, y) {
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await cdp.send("Input.dispatchDragEvent", { type, x, y, data });
}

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
    // The press that moves the window does nothing else in the page.
    await page.evaluate(() => {
      window.pressPrevented = [];
      addEventListener("mousedown", (e) => pressPrevented.push(e.defaultPrevented));
    });
    await page.click("#label");
    await page.click("#plain");
    assert.deepEqual(await page.evaluate(() => pressPrevented), [true, false]);
  });

  test("files dropped from outside send drop with the point and the files; a drag from the page does not", async (t) => {
    const file = fileToDrop(t);
    const { page, inbox, context } = await openBridge(t, { "/": DOC(`<div id="zone" style="height:300px">drop</div><img id="pic" draggable="true" alt="">`) });
    const cdp = await context.newCDPSession(page);
    await page.evaluate(() => {
      window.overPrevented = [];
      addEventListener("dragover", (e) => overPrevented.push(e.defaultPrevented));
    });
    let from = inbox.items.length;
    await dropFromOutside(cdp, file, 40, 30);
    const drop = await inbox.next((m) => m.t === "drop", from);
    assert.deepEqual([drop.text, drop.files], [example("fromPage", "drop").text, 1]);
    assert.ok((await page.evaluate(() => overPrevented)).every((p) => p), "the browser does not open the dragged file");

    // A drag that started in the page is the page's own, also where the
    // page takes drops itself.
    await page.evaluate(() => {
      addEventListener("dragover", (e) => e.preventDefault());
      document.getElementById("pic").dispatchEvent(new DragEvent("dragstart", { bubbles: true }));
      window.pageDrops = 0;
      addEventListener("drop", (e) => {
        e.preventDefault();
        pageDrops++;
      });
    });
    from = inbox.items.length;
    await dropFromOutside(cdp, file, 40, 30);
    assert.equal(await page.evaluate(() => pageDrops), 1);
    await tokenOf(page, inbox);
    assert.deepEqual(inbox.kinds(from), ["call"]);
  });

  test("presses, drops, Escape and context menus that the page makes itself send nothing", async (t) => {
    const { page, inbox } = await openBridge(t, { "/": REGIONS });
    const from = inbox.items.length;
    const prevented = await page.evaluate(() => {
      const label = document.getElementById("label");
      const made = [
        new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1 }),
        new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 2 }),
        new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
        new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }),
      ];
      // A file the page holds (one the user picked for it, say) in a drop it made.
      const dt = new DataTransfer();
      dt.items.add(new File(["x"], "picked.txt"));
      made.push(new DragEvent("dragover", { dataTransfer: dt, bubbles: true, cancelable: true }));
      made.push(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true, clientX: 40, clientY: 30 }));
      for (const e of made) label.dispatchEvent(e);
      return made.map((e) => e.defaultPrevented);
    });
    assert.deepEqual(prevented, [false, false, false, false, false, false]);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0))); // after a late Escape would go
    await tokenOf(page, inbox);
    assert.deepEqual(inbox.kinds(from), ["call"]);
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

