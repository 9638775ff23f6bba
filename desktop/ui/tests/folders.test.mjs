// Shared folders: adding with the picker, removing, dropping folders on the
// window (the client's own drop handling and the page's fallback), and the
// context menus of cards and folder rows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { delivered, openPage, pageReady } from "./harness.mjs";

const toasts = (p) => p.page.$$eval(".toast-item", (els) => els.map((e) => [e.classList[1], e.textContent]));
const clearToasts = (p) => p.page.evaluate(() => document.querySelectorAll(".toast-item").forEach((e) => e.remove()));
const overlayShown = (p) => p.page.evaluate(() => document.getElementById("drop-overlay").classList.contains("active"));

// A drag event as a web view delivers it for files of the system: their
// paths are normally hidden, so `files` lists a path or null per file.
// Answers whether the page took the event (prevented its default).
function drag(p, type, { files = [], types = ["Files"] } = {}) {
  return p.page.evaluate(
    ({ type, files, types }) => {
      const event = new Event(type, { bubbles: true, cancelable: true });
      const dataTransfer = { types, files: files.map((f) => (f === null ? {} : { path: f })), dropEffect: "none" };
      Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    },
    { type, files, types }
  );
}

const dropFiles = async (p, files) => {
  await drag(p, "dragenter", { files });
  await drag(p, "drop", { files });
};

test("adding a folder: cancelled, the three refusals as the service words them, and added", async (t) => {
  const p = await pageReady(
    await openPage(t, { sharedFolders: ["/data/Music"], existingPaths: ["/data/Music", "/data/Photos"] })
  );
  const cases = [
    ["", null],
    ["   ", ["warning", "Folder path is empty"]],
    ["/data/Missing", ["warning", "Selected path does not exist or cannot be accessed"]],
    ["/data/Music", ["warning", "Folder is already in your shared list"]],
    ["/data/Photos", ["success", "Folder added, scanning..."]],
  ];
  for (const [i, [picked, toast]] of cases.entries()) {
    await clearToasts(p);
    p.service.pickAnswers.push(picked);
    const polls = p.service.callsOf("GetState").length;
    // Toasts cover the top bar's right end, so the button is pressed without a pointer.
    await p.page.locator("#add-folder-btn").dispatchEvent("click");
    const pick = await p.service.call("PickFolder", i + 1);
    if (toast) {
      await p.until((text) => document.querySelector(".toast-item")?.textContent === text, toast[1]);
      assert.deepEqual(await toasts(p), [toast], picked);
      await p.service.call("GetState", polls + 1);
    } else {
      await delivered(p, pick);
      assert.deepEqual(await toasts(p), []);
    }
  }
  assert.deepEqual(p.service.callsOf("AddSharedFolder").map((c) => c.args[0]), ["   ", "/data/Missing", "/data/Music", "/data/Photos"]);
  assert.ok(await p.page.evaluate(() => fastSyncTimer !== null), "a fast poll follows the added folder");
  await p.page.locator('.nav-item[data-tab="folders"]').click();
  await p.until(() => document.querySelectorAll("#folder-list .folder-item").length === 2);
  assert.deepEqual(await p.page.$$eval("#folder-list .folder-path", (els) => els.map((e) => [e.textContent, e.title])), [
    ["/data/Music", "/data/Music"],
    ["/data/Photos", "/data/Photos"],
  ]);
});

test("removing a folder asks first; OK removes, toasts and refreshes, also for a folder no longer listed", async (t) => {
  const p = await pageReady(await openPage(t, { sharedFolders: ["/data/Music", "/data/Films"] }));
  await p.page.locator('.nav-item[data-tab="folders"]').click();
  const row = (i) => p.page.locator("#folder-list .folder-item").nth(i);
  await row(0).locator('[data-act="reveal"]').click();
  assert.deepEqual((await p.service.call("RevealInFinder")).args, ["/data/Music"]);

  await row(1).locator('[data-act="remove"]').click();
  assert.equal(await p.page.locator("#confirm-modal-msg").textContent(), 'Remove "/data/Films" from shared folders? (Local files on disk are not deleted.)');
  await p.page.click("#confirm-modal-cancel");
  await row(1).locator('[data-act="remove"]').click();
  const polls = p.service.callsOf("GetState").length;
  await p.page.click("#confirm-modal-ok");
  assert.deepEqual((await p.service.call("RemoveSharedFolder")).args, ["/data/Films"]);
  await p.until(() => document.querySelectorAll("#folder-list .folder-item").length === 1);
  assert.ok(p.service.callsOf("GetState").length > polls);
  assert.deepEqual(await toasts(p), [["info", "Folder removed from the shared list"]]);
  assert.equal(p.service.callsOf("RemoveSharedFolder").length, 1, "Cancel removed nothing");

  await clearToasts(p);
  await p.page.evaluate(() => confirmRemoveFolder("/data/Gone"));
  await p.page.click("#confirm-modal-ok");
  await p.until(() => document.querySelector(".toast-item")?.textContent === "Folder removed from the shared list");
  assert.deepEqual(p.service.callsOf("RemoveSharedFolder").at(-1).args, ["/data/Gone"]);

  await row(0).locator('[data-act="remove"]').click();
  await p.page.click("#confirm-modal-ok");
  await p.until(() => document.querySelector("#folder-list .empty-title")?.textContent === "No Shared Folders");
});

test("drops: the overlay counts enters and leaves; two folders give one toast naming both; a shared one syncs again", async (t) => {
  const p = await pageReady(
    await openPage(t, { sharedFolders: ["/data/Music"], existingPaths: ["/data/Music", "/data/Tide A", "/data/Tide B"] })
  );
  assert.equal(await drag(p, "dragenter"), true);
  await drag(p, "dragenter");
  await drag(p, "dragleave");
  assert.equal(await overlayShown(p), true, "still over a child");
  await drag(p, "dragleave");
  await drag(p, "dragleave");
  assert.equal(await overlayShown(p), false);
  await drag(p, "dragenter");
  assert.equal(await overlayShown(p), true, "the count does not go below 0");
  assert.equal(await drag(p, "dragover"), true);

  await drag(p, "drop", { files: ["/data/Tide A", "/data/Tide B"] });
  assert.equal(await overlayShown(p), false);
  await p.clock.runFor(159);
  assert.equal(p.service.callsOf("AddDroppedPaths").length, 0, "the page waits for the client's own result");
  const polls = p.service.callsOf("GetState").length;
  await p.clock.runFor(1);
  assert.deepEqual((await p.service.call("AddDroppedPaths")).args, [["/data/Tide A", "/data/Tide B"]]);
  await p.until(() => document.querySelectorAll(".toast-item").length === 1);
  assert.deepEqual(await toasts(p), [["success", "Added 2 shared folder(s): Tide A, Tide B"]]);
  await p.service.call("GetState", polls + 1);
  assert.ok(await p.page.evaluate(() => fastSyncTimer !== null));

  await clearToasts(p);
  await dropFiles(p, ["/data/Music"]);
  await p.clock.runFor(160);
  await p.service.call("ScanAndSync");
  await p.until(() => document.querySelector(".toast-item")?.textContent === "Folder already shared, syncing again");

  // An answer that does not parse is dropped without a word.
  await clearToasts(p);
  p.service.answer("AddDroppedPaths", () => "{not json");
  await dropFiles(p, ["/data/Tide A"]);
  await p.clock.runFor(160);
  await delivered(p, await p.service.call("AddDroppedPaths", 3));
  assert.deepEqual(await toasts(p), []);
  assert.deepEqual(p.problems, []);
});

test("a drop whose paths are hidden: fallback toast and picker, unless the client's result comes first; a late one voids the pick", async (t) => {
  const p = await pageReady(await openPage(t, { existingPaths: ["/data/Late"] }));
  const fallback = ["info", "Drop path hidden by OS security. Opened folder picker instead."];

  await dropFiles(p, [null, null]);
  await p.clock.runFor(160);
  await p.service.call("PickFolder");
  assert.deepEqual(await toasts(p), [fallback]);
  assert.equal(p.service.callsOf("AddDroppedPaths").length, 0);

  // The client's own result within the wait: its toast, no picker.
  await clearToasts(p);
  await dropFiles(p, [null]);
  await p.clock.runFor(100);
  await drag(p, "dragenter");
  await p.page.evaluate(() => onNativeFileDropResult({ added: 1, existed: 0, names: ["Photos"] }));
  assert.equal(await overlayShown(p), false);
  await p.clock.runFor(60);
  assert.deepEqual(await toasts(p), [["success", "Added 1 shared folder(s): Photos"]]);
  // After its 800 ms the client's result no longer stands for a new drop.
  await p.clock.runFor(800);
  await clearToasts(p);
  await dropFiles(p, [null]);
  await p.clock.runFor(160);
  await p.service.call("PickFolder", 2);
  assert.deepEqual(await toasts(p), [fallback]);

  // The client's result comes while the picker stands in for the same
  // drop: the folder picked is not added a second time.
  p.service.hold("PickFolder");
  p.service.pickAnswers.push("/data/Late");
  await dropFiles(p, [null]);
  await p.clock.runFor(160);
  const pick = await p.service.call("PickFolder", 3);
  await p.page.evaluate(() => onNativeFileDropResult({ added: 1, existed: 0, names: ["Late"] }));
  pick.release();
  await delivered(p, pick);
  assert.equal(p.service.callsOf("AddSharedFolder").length, 0);

  // A pick for the top bar's button is not voided by a drop result.
  p.service.pickAnswers.push("/data/Late");
  await p.page.locator("#add-folder-btn").dispatchEvent("click");
  await p.page.evaluate(() => onNativeFileDropResult({ added: 0, existed: 0, names: null }));
  (await p.service.call("PickFolder", 4)).release();
  assert.deepEqual((await p.service.call("AddSharedFolder")).args, ["/data/Late"]);
});

test("without the bridge a drop only shows the fallback toast; drags without files, and thumbnails, pass by", async (t) => {
  const bare = await openPage(t, { bridge: false });
  await dropFiles(bare, ["/data/Music"]);
  await bare.clock.runFor(160);
  assert.deepEqual(await toasts(bare), [["info", "Drop path hidden by OS security. Opened folder picker instead."]]);
  assert.deepEqual(bare.problems, []);

  const p = await pageReady(await openPage(t));
  await p.until(() => document.querySelectorAll("#resource-container .res-thumb-img").length === 1);
  const page = { types: ["text/uri-list", "text/html"], files: [] };
  assert.equal(await drag(p, "dragenter", page), false);
  assert.equal(await overlayShown(p), false);
  assert.equal(await drag(p, "drop", page), false);
  // A real in-page drag of a picture onto the grid.
  assert.equal(await p.page.locator(".res-thumb-img").getAttribute("draggable"), "false");
  await p.page.dragAndDrop(".res-thumb-img", "#resource-container .res-card >> nth=3", { force: true });
  assert.equal(await overlayShown(p), false);
  await p.clock.runFor(1000);
  await p.settle();
  assert.deepEqual([p.service.callsOf("PickFolder").length, p.service.callsOf("AddDroppedPaths").length], [0, 0]);
  assert.deepEqual(await toasts(p), []);
});

// Right-clicks a card or a folder row at a point of the window.
function rightClick(p, selector, x, y) {
  return p.page.evaluate(
    ({ selector, x, y }) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 });
      document.querySelector(selector).dispatchEvent(event);
      return event.defaultPrevented;
    },
    { selector, x, y }
  );
}

const menu = (p) =>
  p.page.evaluate(() => {
    const m = document.getElementById("context-menu");
    const r = m.getBoundingClientRect();
    return {
      shown: m.classList.contains("show"),
      items: [...m.children].map((e) => (e.classList.contains("ctx-divider") ? "-" : e.textContent + (e.classList.contains("danger") ? " (danger)" : ""))),
      left: r.left,
      top: r.top,
      // The menu is measured in whole pixels.
      rightGap: Math.round(innerWidth - r.right),
      bottomGap: Math.round(innerHeight - r.bottom),
    };
  });

const menuItem = (p, label) => p.page.locator("#context-menu .ctx-item", { hasText: label }).click();

test("context menus: items of cards and folder rows, each closing the menu before it acts; 8 and 10 px inside at the corners", async (t) => {
  const p = await pageReady(await openPage(t, { sharedFolders: ["/data/Music"] }));
  await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 4);
  await p.page.evaluate(() => {
    window.played = [];
    window.playAudioItem = (item) => played.push(item.name);
  });
  const [song, , , notes] = await p.page.evaluate(() => batchedItems);
  const card = (i) => `#resource-container .res-card[data-idx="${i}"]`;

  assert.equal(await rightClick(p, card(0), 0, 0), true, "the default menu is suppressed");
  let m = await menu(p);
  assert.deepEqual([m.shown, m.items, m.left, m.top], [true, ["Play Now", "Show in Folder", "-", "Copy Path", "Copy Name"], 8, 8]);
  await rightClick(p, card(3), 1279, 799);
  m = await menu(p);
  assert.deepEqual([m.items[0], m.rightGap, m.bottomGap], ["Open Now", 10, 10]);

  await menuItem(p, "Open Now");
  assert.equal((await menu(p)).shown, false);
  assert.deepEqual((await p.service.call("RevealInFinder")).args, [notes.path]);
  await rightClick(p, card(0), 300, 300);
  await menuItem(p, "Play Now");
  assert.deepEqual(await p.page.evaluate(() => played), [song.name]);
  await rightClick(p, card(0), 300, 300);
  await menuItem(p, "Show in Folder");
  assert.deepEqual((await p.service.call("RevealInFinder", 2)).args, [song.path]);
  for (const [label, text, toast] of [["Copy Path", song.path, "Path copied"], ["Copy Name", song.name, "Name copied"]]) {
    await clearToasts(p);
    await rightClick(p, card(0), 300, 300);
    await menuItem(p, label);
    await p.until((toast) => document.querySelector(".toast-item")?.textContent === toast, toast);
    assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), text);
  }

  // A click elsewhere closes the menu and the connection popover; Escape the menu.
  await p.page.locator("#conn-pill").dispatchEvent("click");
  await rightClick(p, card(0), 300, 300);
  await p.page.locator(".brand-title").click();
  assert.deepEqual(
    [(await menu(p)).shown, await p.page.evaluate(() => document.getElementById("conn-popover").classList.contains("show"))],
    [false, false]
  );
  await rightClick(p, card(0), 300, 300);
  await p.page.keyboard.press("Escape");
  assert.equal((await menu(p)).shown, false);

  await p.page.locator('.nav-item[data-tab="folders"]').click();
  await clearToasts(p); // they sit where the next menu opens
  await rightClick(p, "#folder-list .folder-item", 1279, 0);
  m = await menu(p);
  assert.deepEqual([m.items, m.rightGap, m.top], [["Sync Now", "Show in Folder", "-", "Remove from Shared Folders (danger)"], 10, 8]);
  await menuItem(p, "Sync Now");
  await p.service.call("ScanAndSync");
  await rightClick(p, "#folder-list .folder-item", 10, 799);
  assert.equal((await menu(p)).bottomGap, 10);
  await menuItem(p, "Show in Folder");
  assert.deepEqual((await p.service.call("RevealInFinder", 3)).args, ["/data/Music"]);
  await rightClick(p, "#folder-list .folder-item", 300, 300);
  await menuItem(p, "Remove from Shared Folders");
  assert.deepEqual(
    await p.page.evaluate(() => [document.getElementById("confirm-modal").style.display, document.getElementById("context-menu").classList.contains("show")]),
    ["flex", false]
  );
});
