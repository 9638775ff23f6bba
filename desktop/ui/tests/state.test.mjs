// Applying the client's state: indicators, the scan strip, the fast poll
// and the manual sync.
import { test } from "node:test";
import assert from "node:assert/strict";
import { manyItems, openPage, pageReady } from "./harness.mjs";

async function applyState(p, patch) {
  Object.assign(p.service.state, patch);
  await p.page.evaluate(() => refreshState());
}

test("connection indicators follow the state", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    [{ is_online: true, tunnel_state: "online", status_msg: "中继隧道已连通", token: "x" }, "dot online", "Connected", "Connected", "Relay Connected"],
    [{ is_online: false, tunnel_state: "reconnecting", status_msg: "重连中 (第 4 次)...", token: "x" }, "dot reconnecting", "Reconnecting...", "Reconnecting (attempt 4)...", "Reconnecting (attempt 4)..."],
    // Signed out, the reconnect loop is not the user's concern.
    [{ is_online: false, tunnel_state: "reconnecting", status_msg: "等待登录", token: "" }, "dot", "Sign in required", "Sign in required", "Sign in required"],
    [{ is_online: false, tunnel_state: "offline", status_msg: "", token: "x" }, "dot", "Disconnected", "Disconnected", "Disconnected"],
  ];
  for (const [patch, dot, pill, side, pop] of cases) {
    await applyState(p, patch);
    const got = await p.page.evaluate(() => [
      ["online-dot", "top-online-dot", "pop-online-dot"].map((id) => document.getElementById(id).className),
      document.getElementById("top-status-label").textContent,
      document.getElementById("tunnel-status-text").textContent,
      document.getElementById("pop-tunnel-msg").textContent,
    ]);
    assert.deepEqual(got, [[dot, dot, dot], pill, side, pop], JSON.stringify(patch));
  }
});

test("popover texts: server, count, ping and last sync", async (t) => {
  const p = await pageReady(await openPage(t));
  const read = () =>
    p.page.evaluate(() =>
      ["pop-server-url", "pop-resource-count", "pop-ping-latency", "pop-last-sync"].map((id) => document.getElementById(id).textContent)
    );
  await applyState(p, { server_url: "", resource_count: undefined, last_ping_time: "", latency_ms: 40, last_sync_time: "" });
  assert.deepEqual(await read(), ["-", "0 items", "-", "Not synced yet"]);
  await applyState(p, { server_url: "https://relay.test", resource_count: 12, last_ping_time: "09:01:02", latency_ms: 0, last_sync_time: "08:00:00" });
  assert.deepEqual(await read(), ["https://relay.test", "12 items", "09:01:02", "08:00:00"]);
  await applyState(p, { latency_ms: 37 });
  assert.deepEqual((await read())[2], "09:01:02 (37ms)");
});

test("the scan strip's bar and text", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    [{ scanned_dirs: 3, total_dirs: 10, scanned_files: 40, current_scan_folder: "Music" }, "30%", "Scanning shared folders [Music] · 40 media files found (3/10 folders)"],
    [{ scanned_dirs: 0, total_dirs: 10, scanned_files: 0, current_scan_folder: "" }, "15%", "Scanning shared folders · 0 media files found (0/10 folders)"],
    [{ scanned_dirs: 10, total_dirs: 10, scanned_files: 9, current_scan_folder: "" }, "95%", "Scanning shared folders · 9 media files found (10/10 folders)"],
    [{ scanned_dirs: undefined, total_dirs: 0, scanned_files: undefined }, "15%", "Scanning shared folders · 0 media files found (0/1 folders)"],
  ];
  for (const [patch, width, text] of cases) {
    await applyState(p, { scanning: true, ...patch });
    const got = await p.page.evaluate(() => [
      document.getElementById("sync-progress-strip").classList.contains("active"),
      document.getElementById("sync-bar-fill").style.width,
      document.getElementById("sync-strip-text").textContent,
      document.getElementById("sync-btn").disabled,
      document.getElementById("sync-btn-text").textContent,
    ]);
    assert.deepEqual(got, [true, width, text, true, "Syncing..."], JSON.stringify(patch));
  }
  await applyState(p, { scanning: false, last_sync_time: "11:12:13" });
  assert.deepEqual(
    await p.page.evaluate(() => [
      document.getElementById("sync-progress-strip").classList.contains("active"),
      document.getElementById("sync-btn").disabled,
      document.getElementById("sync-btn-text").textContent,
    ]),
    [false, false, "Sync · 11:12:13"]
  );
});

test("the fast poll asks three times when nothing scans, and gives up after 41 ticks otherwise", async (t) => {
  const p = await pageReady(await openPage(t));
  // The three-second poll holds the function itself; the fast poll calls
  // it by name, so a wrapper counts the fast poll's requests alone.
  await p.page.evaluate(() => {
    const original = refreshState;
    window.fastPolls = 0;
    window.refreshState = () => (window.fastPolls++, original());
  });
  const countTicks = async () => {
    await p.page.evaluate(() => {
      fastPolls = 0;
      startFastSyncPolling();
    });
    // Sixty ticks' time at once: the state the ticks read does not change
    // while they count.
    await p.clock.runFor(60 * 350);
    await p.settle();
    return p.page.evaluate(() => fastPolls);
  };
  assert.equal(await countTicks(), 3);
  p.service.state.scanning = true;
  await p.page.evaluate(() => refreshState());
  await p.until(() => appState.scanning === true);
  assert.equal(await countTicks(), 41);
});

test("a manual sync: one at a time, a toast when done, a quiet end on refusal, and a 50 s safety", async (t) => {
  const p = await pageReady(await openPage(t, { state: { resource_count: 4 } }));
  p.service.hold("ScanAndSync");
  await p.page.evaluate(() => triggerSync());
  await p.page.evaluate(() => triggerSync());
  const first = await p.service.call("ScanAndSync");
  assert.equal(p.service.callsOf("ScanAndSync").length, 1, "a second request while one runs is ignored");
  assert.equal(await p.page.evaluate(() => document.getElementById("sync-btn").disabled), true);
  first.release();
  await p.until(() => !isManualSyncing);
  await p.clock.runFor(200);
  await p.until(() => document.querySelector(".toast-item.success")?.textContent === "Sync complete · 4 files indexed");

  // Refused: the mark ends, the state is asked again, no toast.
  await p.page.evaluate(() => document.querySelectorAll(".toast-item").forEach((e) => e.remove()));
  await p.page.evaluate(() => triggerSync());
  const polls = p.service.callsOf("GetState").length;
  (await p.service.call("ScanAndSync", 2)).reject("scan failed: disk gone");
  await p.until(() => !isManualSyncing);
  await p.clock.runFor(1000);
  assert.ok(p.service.callsOf("GetState").length > polls);
  assert.equal(await p.page.locator(".toast-item").count(), 0);
  assert.equal(await p.page.evaluate(() => document.getElementById("sync-btn").disabled), false);

  // Unanswered: after 50 s the page lets the user sync again.
  await p.page.evaluate(() => triggerSync());
  await p.service.call("ScanAndSync", 3);
  await p.clock.runFor(49999);
  assert.equal(await p.page.evaluate(() => isManualSyncing), true);
  await p.clock.runFor(1);
  assert.deepEqual(await p.page.evaluate(() => [isManualSyncing, document.getElementById("sync-btn").disabled]), [false, false]);
});

test("state polls: at once with the bridge, every 3 s, 150 ms after load; bad answers change nothing", async (t) => {
  const p = await pageReady(await openPage(t));
  const polls = () => p.service.callsOf("GetState").length;
  const start = polls();
  await p.clock.runFor(150);
  await p.settle();
  assert.equal(polls(), start + 1, "150 ms after load");
  await p.clock.runFor(3000);
  await p.settle();
  assert.equal(polls(), start + 2);

  await applyState(p, { is_online: true });
  for (const bad of ["not json", "null", "[1,2]", "42"]) {
    p.service.answer("GetState", () => bad);
    await p.page.evaluate(() => refreshState());
    assert.equal(await p.page.evaluate(() => appState.is_online), true, bad);
  }
  p.service.answer("GetState", () => {
    throw new Error("bridge gone");
  });
  await p.page.evaluate(() => refreshState());
  assert.equal(await p.page.locator(".res-card").count(), 4, "nothing blanks the page");
  assert.deepEqual(p.problems, []);
});

test("a scan the page did not start is followed at the fast poll's pace, and its end draws the list", async (t) => {
  const scan = { scanning: true, scanned_files: 0, scanned_dirs: 0, total_dirs: 1, current_scan_folder: "Bulk", scan_version: 0 };
  const p = await pageReady(await openPage(t, { resources: [], state: scan }));
  const strip = () => p.page.evaluate(() => [document.getElementById("sync-strip-text").textContent, document.getElementById("sync-bar-fill").style.width]);
  assert.deepEqual(await strip(), ["Scanning shared folders [Bulk] · 0 media files found (0/1 folders)", "15%"]);
  // Past the poll that follows the page's load.
  await p.clock.runFor(150);

  // The walk of the one folder has begun, 2400 files in.
  Object.assign(p.service.state, { scanned_files: 2400, scanned_dirs: 1 });
  await p.clock.runFor(350);
  await p.until(() => document.getElementById("sync-strip-text").textContent.includes(" 2400 "));
  assert.deepEqual(await strip(), ["Scanning shared folders [Bulk] · 2400 media files found (1/1 folders)", "95%"]);

  // Done: the index holds 5000 files.
  p.service.resources = manyItems(5000);
  Object.assign(p.service.state, { scanning: false, scanned_files: 5000, current_scan_folder: "", scan_version: 1, resource_count: 5000, counts: { all: 5000, audio: 1250, video: 1250, image: 1250, file: 1250, playlists: 4 } });
  await p.clock.runFor(350);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);
  assert.equal(await p.page.evaluate(() => document.getElementById("badge-all").textContent), "5000");
});
