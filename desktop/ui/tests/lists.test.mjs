// The resource grid: when a state rebuilds it, its batches under the
// scroll sentinel, and answers that come back in another order than asked.
import { test } from "node:test";
import assert from "node:assert/strict";
import { delivered, manyItems, openPage, pageReady, reload } from "./harness.mjs";

// The badges come with the state, so the only list requests are the views'.
const COUNTS = { all: 0, audio: 0, video: 0, image: 0, file: 0, playlists: 0 };

const cardCount = (p) => p.page.locator("#resource-container .res-card").count();

async function applyState(p, patch) {
  Object.assign(p.service.state, patch);
  await p.page.evaluate(() => refreshState());
}

// Scrolls the pane so the sentinel's top edge lies `gap` px below the
// pane's visible bottom edge, then waits until the page's observer has
// seen that position: an observer of the test's own, made after the
// page's, is told in the same rendering step, once it reports the sentinel
// within its wider margin.
async function scrollSentinelTo(p, gap) {
  await p.page.evaluate((gap) => {
    const pane = document.getElementById("scroll-pane");
    const sentinel = document.getElementById("scroll-sentinel");
    const paneBottom = pane.getBoundingClientRect().top + pane.clientTop + pane.clientHeight;
    pane.scrollTop += sentinel.getBoundingClientRect().top - paneBottom - gap;
    return new Promise((resolve) => {
      const probe = new IntersectionObserver(
        (entries) => {
          if (!entries[0].isIntersecting) return;
          probe.disconnect();
          resolve();
        },
        { root: pane, rootMargin: gap + 40 + "px" }
      );
      probe.observe(sentinel);
    });
  }, gap);
}

const sentinelShown = (p) =>
  p.page.evaluate(() => {
    const s = document.getElementById("scroll-sentinel");
    return s.style.display === "none" ? null : s.textContent;
  });

test("150 items draw at once; 151 draw 120, and the sentinel within 260 px of view brings the last 31", async (t) => {
  const p = await pageReady(await openPage(t, { resources: manyItems(150), state: { counts: COUNTS } }));
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 150);
  assert.equal(await sentinelShown(p), null);

  p.service.resources = manyItems(151);
  await reload(p);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  assert.equal(await sentinelShown(p), "Showing 120 / 151 items · scroll for more...");
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.getElementById("scroll-sentinel")).display), "flex");

  await scrollSentinelTo(p, 290);
  assert.equal(await cardCount(p), 120, "290 px below the view is out of reach");
  await scrollSentinelTo(p, 230);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 151);
  assert.equal(await sentinelShown(p), null);
  const names = await p.page.$$eval("#resource-container .res-name", (els) => els.slice(-2).map((e) => e.textContent));
  assert.deepEqual(names, ["item-00149.bin", "item-00150.bin"]);
});

test("a poll of the same scan version keeps the grid's nodes, batches and scroll; a new version starts at batch 1", async (t) => {
  const p = await pageReady(await openPage(t, { resources: manyItems(400), state: { counts: COUNTS } }));
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  await scrollSentinelTo(p, 0);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 240);
  const before = await p.page.evaluate(() => {
    document.querySelector("#resource-container .res-card").dataset.mark = "kept";
    return document.getElementById("scroll-pane").scrollTop;
  });
  assert.ok(before > 0);
  const asked = p.service.callsOf("GetResources").length;

  await applyState(p, { is_online: true, status_msg: "中继隧道已连通" });
  await p.until(() => appState.is_online === true);
  assert.equal(p.service.callsOf("GetResources").length, asked, "no list request");
  assert.deepEqual(
    await p.page.evaluate(() => [
      document.querySelector("#resource-container .res-card").dataset.mark,
      document.querySelectorAll("#resource-container .res-card").length,
      document.getElementById("scroll-pane").scrollTop,
    ]),
    ["kept", 240, before]
  );

  // From the top, so only the first batch is in reach after the rebuild.
  await p.page.evaluate(() => (document.getElementById("scroll-pane").scrollTop = 0));
  await applyState(p, { scan_version: 2 });
  await p.service.call("GetResources", asked + 1);
  await p.until(() => !document.querySelector("[data-mark]") && document.querySelectorAll("#resource-container .res-card").length === 120);
  assert.equal(await sentinelShown(p), "Showing 120 / 400 items · scroll for more...");
});

test("states without a scan version load the list once; on the folders tab a new version empties the list until a list tab reloads it", async (t) => {
  const p = await openPage(t, { state: { scan_version: undefined, counts: COUNTS } });
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 4);
  // A round trip first, so every request of the start-up has come in.
  await p.page.evaluate(() => refreshState());
  const asked = p.service.callsOf("GetResources").length;
  for (let i = 0; i < 3; i++) await p.page.evaluate(() => refreshState());
  assert.equal(p.service.callsOf("GetResources").length, asked);

  await p.page.locator('.nav-item[data-tab="folders"]').click();
  await applyState(p, { scan_version: 7 });
  await p.until(() => allResources.length === 0 && lastRenderedScanVersion === 7);
  assert.deepEqual(p.service.callsOf("GetResources").at(-1).args, ["folders", "", ""]);
  await p.page.locator('.nav-item[data-tab="audio"]').click();
  await p.until(() => allResources.length === 1 && document.querySelectorAll("#resource-container .res-card").length === 1);
});

// Each case makes two requests whose answers the test holds, then lets the
// later request's answer in first: what shows must be the later request's.
test("answers released out of order: the view shows what was asked last", async (t) => {
  const p = await pageReady(await openPage(t, { state: { counts: COUNTS } }));
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 4);
  const names = () => p.page.$$eval("#resource-container .res-name", (els) => els.map((e) => e.textContent));

  // Typing: "harbour", then "sunrise".
  p.service.hold("GetResources");
  let n = p.service.callsOf("GetResources").length;
  await p.page.locator("#search-input").fill("harbour");
  await p.page.locator("#search-input").fill("sunrise");
  const [first, second] = [await p.service.call("GetResources", n + 1), await p.service.call("GetResources", n + 2)];
  assert.deepEqual([first.args[1], second.args[1]], ["harbour", "sunrise"]);
  second.release();
  await p.until(() => document.querySelector("#resource-container .res-name")?.textContent === "sunrise.png");
  first.release();
  await delivered(p, first);
  assert.deepEqual(await names(), ["sunrise.png"]);
  await p.page.locator("#search-input").fill("");
  (await p.service.call("GetResources", n + 3)).release();

  // Tab switches: Videos, then Photos.
  n = p.service.callsOf("GetResources").length;
  await p.page.locator('.nav-item[data-tab="video"]').click();
  await p.page.locator('.nav-item[data-tab="image"]').click();
  const [video, image] = [await p.service.call("GetResources", n + 1), await p.service.call("GetResources", n + 2)];
  image.release();
  await p.until(() => document.querySelector("#resource-container .res-name")?.textContent === "sunrise.png");
  video.release();
  await delivered(p, video);
  assert.deepEqual(await names(), ["sunrise.png"]);

  // Folder details: Films, then Music; and one still loading when the
  // user goes back is not drawn either.
  await p.page.locator('.nav-item[data-tab="playlists"]').click();
  await p.page.evaluate(() => {
    openFolderDetail("Films");
    openFolderDetail("Music");
  });
  n = p.service.callsOf("GetResources").length;
  const films = p.service.callsOf("GetResources").find((c) => c.args[2] === "Films");
  const music = p.service.callsOf("GetResources").find((c) => c.args[2] === "Music");
  music.release();
  await p.until(() => document.getElementById("detail-folder-stats").textContent.startsWith("3 items"));
  films.release();
  await delivered(p, films);
  assert.deepEqual(
    await p.page.evaluate(() => [
      document.getElementById("detail-folder-name").textContent,
      [...document.querySelectorAll("#playlist-detail-grid .res-name")].map((e) => e.textContent).sort(),
    ]),
    ["Music", ["Tide Song.mp3", "notes.txt", "sunrise.png"]]
  );
  await p.page.evaluate(() => {
    openFolderDetail("Films");
    backToPlaylists();
  });
  const left = p.service.callsOf("GetResources").slice(n);
  left.forEach((c) => c.release());
  for (const c of left) await delivered(p, c);
  assert.deepEqual(
    await p.page.evaluate(() => [
      document.getElementById("playlist-detail-container").style.display,
      [...document.querySelectorAll("#playlist-detail-grid .res-name")].map((e) => e.textContent),
    ]),
    ["none", []]
  );

  // States: the older answer arriving last does not undo the newer one.
  p.service.hold("GetState");
  n = p.service.callsOf("GetState").length;
  p.service.state.status_msg = "正在连接中继服务...";
  await p.page.evaluate(() => void refreshState());
  const older = await p.service.call("GetState", n + 1);
  p.service.state.status_msg = "中继隧道已连通";
  p.service.state.is_online = true;
  await p.page.evaluate(() => void refreshState());
  const newer = await p.service.call("GetState", n + 2);
  newer.release();
  await p.until(() => document.getElementById("top-status-label").textContent === "Connected");
  older.release();
  await delivered(p, older);
  assert.deepEqual(await p.page.evaluate(() => [appState.is_online, document.getElementById("pop-tunnel-msg").textContent]), [
    true,
    "Relay Connected",
  ]);
  assert.deepEqual(p.problems, []);
});

// Where the cards of the grid lie, as a list of faults: each card must sit
// in column i % columns of row i / columns, with rows evenly spaced.
function gridFaults() {
  const boxes = [...document.querySelectorAll("#resource-container .res-card")].map((c) => c.getBoundingClientRect());
  const columns = boxes.filter((b) => b.top === boxes[0].top).length;
  const step = boxes[columns].top - boxes[0].top;
  const faults = [];
  boxes.forEach((b, i) => {
    const left = boxes[i % columns].left;
    const top = boxes[0].top + Math.floor(i / columns) * step;
    if (Math.abs(b.left - left) > 0.5 || Math.abs(b.top - top) > 0.5) faults.push(`card ${i} at ${b.left},${b.top}, not ${left},${top}`);
  });
  return { columns, faults: faults.slice(0, 3) };
}

test("the cards read as one grid across batches at a column count that does not divide a batch, and again after a resize", async (t) => {
  const p = await pageReady(await openPage(t, { resources: manyItems(300), state: { counts: COUNTS }, viewport: { width: 2000, height: 900 } }));
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  for (const shown of [240, 300]) {
    await scrollSentinelTo(p, 0);
    await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, shown);
  }
  assert.deepEqual(await p.page.evaluate(gridFaults), { columns: 7, faults: [] });

  for (const [width, columns] of [[2500, 9], [1280, 4], [2000, 7]]) {
    await p.page.setViewportSize({ width, height: 900 });
    // The page regroups its cards once it has seen the new column count.
    await p.until((n) => cardBlockColumns === n, columns);
    assert.deepEqual(await p.page.evaluate(gridFaults), { columns, faults: [] }, `at ${width} px`);
  }
  assert.deepEqual(
    await p.page.$$eval("#resource-container .res-name", (els) => [els.length, els[0].textContent, els[299].textContent]),
    [300, "item-00000.bin", "item-00299.bin"]
  );
});

// Which of the grid's first blocks the browser renders ("1") or skips ("0").
function blocksDrawn() {
  const blocks = [...document.querySelectorAll("#resource-container .card-block")].slice(0, 3);
  return blocks.map((b) => (b.firstElementChild.checkVisibility({ contentVisibilityAuto: true }) ? "1" : "0")).join("");
}

// Sorts the list afresh and gives what blocksDrawn said when the grid's
// mark went, or at once if it got none.
async function redrawn(p) {
  await p.page.evaluate((blocksDrawn) => {
    const read = new Function("return (" + blocksDrawn + ")()");
    const grid = document.getElementById("resource-container");
    window.__redrawn = null;
    onSortChange();
    if (!grid.classList.contains("first-frame")) return (window.__redrawn = read() + " unmarked");
    const seen = new MutationObserver(() => {
      if (grid.classList.contains("first-frame")) return;
      seen.disconnect();
      window.__redrawn = read();
    });
    seen.observe(grid, { attributes: true, attributeFilter: ["class"] });
  }, String(blocksDrawn));
  return p.until(() => window.__redrawn, undefined, "the grid's mark to go");
}

test("a list drawn afresh at the top shows its first block in the first frame, and the blocks below after it", async (t) => {
  const p = await pageReady(await openPage(t, { resources: manyItems(400), state: { counts: COUNTS } }));
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  assert.equal(await redrawn(p), "100", "the first block is drawn when the mark goes, and the second has waited");
  await p.until(() => document.querySelectorAll("#resource-container .card-block")[1].firstElementChild.checkVisibility({ contentVisibilityAuto: true }));
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.querySelector(".card-group")).contentVisibility), "auto");

  // Drawn afresh further down, the list shows whatever is in view at once.
  await p.page.evaluate(() => (document.getElementById("scroll-pane").scrollTop = 1500));
  assert.match(await redrawn(p), / unmarked$/);
});

test("Tab reaches the sidebar's tabs in order, before the controls after them; Enter and Space open one, marked current", async (t) => {
  const p = await pageReady(await openPage(t));
  await p.page.locator("#sidebar-toggle-btn").focus();
  const order = [];
  for (let i = 0; i < 11; i++) {
    await p.page.keyboard.press("Tab");
    order.push(await p.page.evaluate(() => document.activeElement.dataset.tab || document.activeElement.id));
  }
  assert.deepEqual(order, ["all", "playlists", "audio", "video", "image", "file", "folders", "status", "sidebar-signin-btn", "search-input", "conn-pill"]);

  const current = () => p.page.$$eval("[aria-current]", (els) => els.map((e) => e.dataset.tab + " " + e.getAttribute("aria-current")));
  assert.deepEqual(await current(), ["all page"]);
  await p.page.locator('.nav-item[data-tab="audio"]').focus();
  await p.page.keyboard.press("Enter");
  await p.until(() => currentCategory === "audio" && document.querySelectorAll("#resource-container .res-card").length === 1);
  assert.deepEqual(await current(), ["audio page"]);
  await p.page.locator('.nav-item[data-tab="folders"]').focus();
  await p.page.keyboard.press("Space");
  await p.until(() => document.getElementById("folders-container").style.display === "block");
  assert.deepEqual(await current(), ["folders page"]);
});

test("while the first lists are on their way the grid claims no empty library, and draws the first that comes", async (t) => {
  const p = await pageReady(await openPage(t, { resources: manyItems(300), state: { counts: { ...COUNTS, all: 300 } } }));
  // The page anew: its start asks for the list, and its first state, of a
  // newer scan than none, asks again.
  p.service.hold("GetResources");
  const n = p.service.callsOf("GetResources").length;
  await reload(p);
  const [first, second] = [await p.service.call("GetResources", n + 1), await p.service.call("GetResources", n + 2)];
  await p.until(() => document.getElementById("badge-all").textContent === "300");
  assert.equal(await p.page.locator("#resource-container .empty-state").count(), 0, "no empty state before a list came");
  first.release();
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  second.release();
  await delivered(p, second);
  assert.equal(await cardCount(p), 120);
});
