// Names, paths and texts from the library reach the screen literally: no
// markup, no script, and the exact path goes back to the service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady } from "./harness.mjs";

const NASTY = [
  `it's "quoted" <b>&amp;</b>`,
  "&#39;);window.__xss=1;//",
  "</script><script>window.__xss=1</script>",
  "javascript:window.__xss=1",
  "%27%22",
  "C:\\Users\\me\\",
  "$& $1 {n}",
  "\u202Egnp.exe",
  "🎵 歌曲 名",
  `<img src=x onerror="window.__xss=1">`,
  "x".repeat(300),
];

test("nasty names and paths show literally on cards, tool tips, folder rows, the dialog and toasts", async (t) => {
  const resources = NASTY.map((s, i) => ({ name: s, folder: s, type: ["audio", "video", "image", "file"][i % 4], path: "/srv/" + s, size: i }));
  const p = await pageReady(await openPage(t, { resources, sharedFolders: NASTY.map((s) => "/srv/" + s) }));
  await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, NASTY.length);
  const cards = await p.page.$$eval("#resource-container .res-name", (els) => els.map((e) => [e.textContent, e.title]));
  assert.deepEqual(cards, NASTY.map((s) => [s, s]));
  const rows = await p.page.$$eval("#folder-list .folder-path", (els) => els.map((e) => e.textContent));
  assert.deepEqual(rows, NASTY.map((s) => "/srv/" + s));

  // Locate on every card hands the service the exact path.
  for (const button of await p.page.$$("#resource-container [data-act=locate]")) await button.dispatchEvent("click");
  await p.settle();
  assert.deepEqual(p.service.callsOf("RevealInFinder").map((c) => c.args[0]), NASTY.map((s) => "/srv/" + s));

  for (const s of NASTY) {
    await p.page.evaluate((s) => {
      showToast(s);
      confirmRemoveFolder("/srv/" + s);
    }, s);
    assert.equal(await p.page.locator(".toast-item").last().textContent(), s);
    assert.equal(await p.page.locator("#confirm-modal-msg").textContent(), `Remove "/srv/${s}" from shared folders? (Local files on disk are not deleted.)`);
  }
  assert.equal(await p.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(p.problems.filter((m) => !m.includes("404") && !m.includes("Failed to load")), []);
});

test("nasty texts in menus, search, status texts and drop toasts show literally; clipboard and service get them exactly", async (t) => {
  const texts = [...NASTY, "\ud83c", "&#39;"];
  const resources = texts.map((s, i) => ({ name: s, folder: "Bulk", type: "file", path: "/srv/" + s + i, size: i }));
  const p = await pageReady(await openPage(t, { resources, sharedFolders: texts.map((s) => "/srv/" + s) }));
  await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, texts.length);
  const openMenu = (selector) =>
    p.page.evaluate((selector) => {
      document.querySelector(selector).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 300, clientY: 300 }));
    }, selector);
  const pick = (label) => p.page.locator("#context-menu .ctx-item", { hasText: label }).click();
  // The system clipboard holds well-formed text only: a lone surrogate
  // comes back as U+FFFD whoever writes it.
  const copied = (want) => p.page.evaluate((want) => navigator.clipboard.readText().then((got) => got === want.toWellFormed()), want);

  for (const [i, s] of texts.entries()) {
    await p.page.evaluate(() => document.querySelectorAll(".toast-item").forEach((e) => e.remove()));
    await openMenu(`#resource-container .res-card[data-idx="${i}"]`);
    await pick("Copy Path");
    await p.until(() => document.querySelector(".toast-item")?.textContent === "Path copied");
    assert.ok(await copied("/srv/" + s + i), "path " + i);
    await openMenu(`#resource-container .res-card[data-idx="${i}"]`);
    await pick("Copy Name");
    assert.ok(await copied(s), "name " + i);
    await openMenu(`#resource-container .res-card[data-idx="${i}"]`);
    await pick("Show in Folder");

    await p.page.evaluate((s) => onNativeFileDropResult({ added: 1, existed: 0, names: [s] }), s);
    assert.ok(await p.page.evaluate((s) => [...document.querySelectorAll(".toast-item")].some((e) => e.textContent === "Added 1 shared folder(s): " + s), s), "drop toast " + i);

    Object.assign(p.service.state, { status_msg: s, is_online: false, token: "" });
    await p.page.evaluate(() => refreshState());
    for (const id of ["#top-status-label", "#tunnel-status-text", "#pop-tunnel-msg"]) {
      assert.ok(await p.page.evaluate(([id, s]) => document.querySelector(id).textContent === s, [id, s]), id + " " + i);
    }
  }
  await p.service.call("RevealInFinder", texts.length);
  assert.deepEqual(p.service.callsOf("RevealInFinder").map((c) => c.args[0]), texts.map((s, i) => "/srv/" + s + i));

  await p.page.locator('.nav-item[data-tab="folders"]').click();
  for (const [i, s] of texts.entries()) {
    await openMenu(`#folder-list .folder-item[data-idx="${i}"]`);
    await pick("Show in Folder");
    const call = await p.service.call("RevealInFinder", texts.length + i + 1);
    assert.equal(call.args[0], "/srv/" + s);
  }

  // Searches that find nothing show the search text in the empty state.
  p.service.resources = [];
  const listed = p.service.callsOf("GetResources").length;
  await p.page.locator('.nav-item[data-tab="all"]').click();
  // The tab's own list request first, so a search's request is the next.
  await p.service.call("GetResources", listed + 1);
  // Typed text is well-formed: a lone surrogate reaches the field as U+FFFD.
  for (const s of texts.map((s) => s.toWellFormed())) {
    let asked = p.service.callsOf("GetResources").length;
    await p.page.locator("#search-input").fill(s);
    // Without counts in the state each list is followed by a count request
    // of the whole library, which may still be on its way from the last one.
    let call = await p.service.call("GetResources", ++asked);
    while (call.args.join("|") === "all||") call = await p.service.call("GetResources", ++asked);
    assert.equal(call.args[1], s);
    await p.until((s) => document.querySelector("#resource-container .empty-desc")?.textContent === `No files matched "${s}". Try another search term.`, s);
  }
  assert.equal(await p.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(p.problems.filter((m) => !m.includes("404") && !m.includes("Failed to load")), []);
});
