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
