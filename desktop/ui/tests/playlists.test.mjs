// Playlists: the folder groups with their generated covers, the filters,
// a folder's detail, Back, playing a whole folder, and the group of items
// that have no folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fixtureLibrary, openPage, pageReady } from "./harness.mjs";

// The generated-artwork hash, written out from its rule: h = int32(h) << 5
// (wrapping) - h + code unit, in doubles; the entry is |h| mod 6.
function hashIndex(seed) {
  let h = 0;
  for (let i = 0; i < seed.length; i++) h = ((h | 0) << 5) - h + seed.charCodeAt(i);
  return Math.abs(h) % 6;
}

const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
const COVER_ICONS = ["#2563eb", "#dc2626", "#16a34a", "#7c3aed", "#d97706", "#0284c7"];
const COVER_BACKGROUNDS = ["37, 99, 235", "220, 38, 38", "22, 163, 74", "124, 58, 237", "217, 119, 6", "2, 132, 199"].map(
  (c) => `rgba(${c}, 0.14)`
);
const GRADIENTS = [
  ["#1e3a8a", "#3b82f6"],
  ["#4c1d95", "#8b5cf6"],
  ["#065f46", "#10b981"],
  ["#831843", "#ec4899"],
  ["#7c2d12", "#f97316"],
  ["#0f172a", "#334155"],
].map(([a, b]) => `linear-gradient(135deg, ${rgb(a)} 0%, ${rgb(b)} 100%)`);

// Folder names whose hashes land on every cover, a long one wrapping past
// 32 bits among them; and items without a folder.
const FOLDERS = ["Music", "Films", "Audiobooks", "Downloads", "Live", "歌曲", "x".repeat(40)];
function library() {
  const extra = FOLDERS.slice(2).map((folder, i) => ({ name: `track${i}.mp3`, folder, type: "audio", path: `/srv/${i}.mp3`, size: 1000 * (i + 1) }));
  const loose = [
    { name: "loose.mp3", folder: "", type: "audio", path: "/srv/loose.mp3", size: 300 },
    { name: "", folder: "", type: "audio", path: "/srv/unnamed.mp3", size: 200 },
    { name: "loose.txt", folder: "", type: "file", path: "/srv/loose.txt", size: 100 },
  ];
  return [...fixtureLibrary(), ...extra, ...loose];
}

async function openPlaylists(t) {
  const p = await pageReady(await openPage(t, { resources: library() }));
  await p.page.locator('.nav-item[data-tab="playlists"]').click();
  await p.until(() => document.querySelectorAll(".playlist-card").length > 0);
  await p.page.evaluate(() => {
    window.played = [];
    window.playAudioItem = (item) => played.push(["play", item.name]);
    window.openNowPlaying = () => played.push(["now playing"]);
  });
  return p;
}

const cards = (p) =>
  p.page.$$eval(".playlist-card", (els) =>
    els.map((e) => {
      const cover = getComputedStyle(e.querySelector(".playlist-cover"));
      return {
        name: e.querySelector(".playlist-name").textContent,
        meta: e.querySelector(".playlist-meta").textContent,
        background: cover.backgroundColor,
        color: cover.color,
      };
    })
  );

test("groups are cards tinted by their folder's hash; audio art by name and folder; the filters", async (t) => {
  const p = await openPlaylists(t);
  const seen = await cards(p);
  const service = JSON.parse(p.service.GetFolders("all"));
  assert.equal(seen.length, service.length);
  service.forEach((g, i) => {
    const k = hashIndex(g.folder);
    const name = g.folder === "默认目录" ? "Default Folder" : g.folder;
    assert.deepEqual(seen[i], { name, meta: seen[i].meta, background: COVER_BACKGROUNDS[k], color: rgb(COVER_ICONS[k]) }, g.folder);
    assert.match(seen[i].meta, new RegExp(`^${g.count} items • \\d`));
  });
  assert.equal(new Set(service.map((g) => hashIndex(g.folder))).size, 6, "the fixture reaches every cover");
  assert.equal(await p.page.locator("#badge-playlists").textContent(), String(service.length));

  // Filters: the pressed one is primary; "all" brings pictures and documents.
  const filterState = () =>
    p.page.evaluate(() => ["all", "audio", "video"].filter((c) => document.getElementById("btn-playlist-" + c).classList.contains("btn-primary")));
  for (const [filter, types] of [["video", ["video"]], ["audio", ["audio"]], ["all", ["audio", "file", "image", "video"]]]) {
    const asked = p.service.callsOf("GetFolders").length;
    await p.page.locator("#btn-playlist-" + filter).click();
    await p.service.call("GetFolders", asked + 1);
    assert.deepEqual(p.service.callsOf("GetFolders").at(-1).args, [filter]);
    const expected = JSON.parse(p.service.GetFolders(filter)).length;
    await p.until((n) => document.querySelectorAll(".playlist-card").length === n, expected);
    assert.deepEqual(await filterState(), [filter]);
    const shown = new Set(JSON.parse(p.service.GetFolders(filter)).map((g) => g.type));
    assert.deepEqual([...shown].sort(), types);
  }

  // Audio thumbnails: seeded by name and folder, "music" when both are empty.
  await p.page.locator('.nav-item[data-tab="audio"]').click();
  await p.until(() => document.querySelectorAll("#resource-container .res-thumb.audio").length === 8);
  const art = await p.page.$$eval("#resource-container .res-thumb.audio", (els) => els.map((e) => getComputedStyle(e).backgroundImage));
  const audio = library().filter((r) => r.type === "audio");
  assert.deepEqual(art, audio.map((r) => GRADIENTS[hashIndex(r.name + r.folder || "music")]));
});

test("a folder's detail: totals and cards of the whole folder, Back reloads the groups, play-all plays or warns", async (t) => {
  const p = await openPlaylists(t);
  const music = library().filter((r) => r.folder === "Music");
  const musicSize = await p.page.evaluate((n) => formatSize(n), music.reduce((s, r) => s + r.size, 0));
  // The audio group and the picture group of one folder open the same detail.
  for (const type of ["audio", "image"]) {
    const index = JSON.parse(p.service.GetFolders("all")).findIndex((g) => g.folder === "Music" && g.type === type);
    await p.page.locator(".playlist-card").nth(index).locator(".playlist-name").click();
    await p.until(() => document.querySelectorAll("#playlist-detail-grid .res-card").length === 3);
    assert.deepEqual(
      await p.page.evaluate(() => [
        document.getElementById("playlists-container").style.display,
        document.getElementById("detail-folder-name").textContent,
        document.getElementById("detail-folder-stats").textContent,
      ]),
      ["none", "Music", `3 items • ${musicSize}`]
    );
    const folders = p.service.callsOf("GetFolders").length;
    await p.page.locator("#btn-back-playlists").click();
    await p.service.call("GetFolders", folders + 1);
    assert.deepEqual(
      await p.page.evaluate(() => [
        document.getElementById("playlist-detail-container").style.display,
        document.getElementById("playlists-container").style.display,
      ]),
      ["none", "block"]
    );
  }

  // The detail's Play All, and a card's round play button.
  await p.page.evaluate(() => openFolderDetail("Music"));
  await p.until(() => document.querySelectorAll("#playlist-detail-grid .res-card").length === 3);
  await p.page.locator("#btn-play-all-folder").click();
  await p.until(() => played.length === 2);
  assert.deepEqual(p.service.callsOf("GetResources").at(-1).args, ["audio", "", "Music"]);
  assert.deepEqual(await p.page.evaluate(() => [played, audioPlaylist.length, currentAudioIndex]), [
    [["play", "Tide Song.mp3"], ["now playing"]],
    1,
    0,
  ]);

  await p.page.locator("#btn-back-playlists").click();
  const films = JSON.parse(p.service.GetFolders("all")).findIndex((g) => g.folder === "Films");
  await p.until(() => document.getElementById("playlists-container").style.display === "block");
  await p.page.locator(".playlist-card").nth(films).hover();
  await p.page.locator(".playlist-card").nth(films).locator(".playlist-play").click();
  await p.until(() => document.querySelector(".toast-item.warning")?.textContent === "No audio in this folder");
  assert.deepEqual(p.service.callsOf("GetResources").at(-1).args, ["audio", "", "Films"]);
  assert.equal(await p.page.evaluate(() => played.length), 2, "nothing more played");
  assert.equal(await p.page.evaluate(() => document.getElementById("playlist-detail-container").style.display), "none");
});

test('the "默认目录" group holds the items without a folder, in its detail and its play-all', async (t) => {
  const p = await openPlaylists(t);
  await p.page.locator(".playlist-card", { hasText: "Default Folder" }).first().locator(".playlist-name").click();
  await p.until(() => document.getElementById("detail-folder-stats").textContent !== "Loading...");
  assert.deepEqual(p.service.callsOf("GetResources").at(-1).args, ["all", "", ""]);
  const names = await p.page.$$eval("#playlist-detail-grid .res-name", (els) => els.map((e) => e.textContent));
  assert.deepEqual(names, ["loose.mp3", "", "loose.txt"]);
  assert.equal(await p.page.locator("#detail-folder-name").textContent(), "Default Folder");
  assert.match(await p.page.locator("#detail-folder-stats").textContent(), /^3 items • 600 B$/);

  await p.page.locator("#btn-play-all-folder").click();
  await p.until(() => played.length === 2);
  assert.deepEqual(await p.page.evaluate(() => [played, audioPlaylist.map((r) => r.name)]), [
    [["play", "loose.mp3"], ["now playing"]],
    ["loose.mp3", ""],
  ]);
});

test("no groups and an empty folder show their empty states, whose button opens the folder picker", async (t) => {
  const p = await pageReady(await openPage(t, { resources: [] }));
  await p.page.locator('.nav-item[data-tab="playlists"]').click();
  await p.until(() => document.querySelector("#playlist-grid .empty-title")?.textContent === "No Playlists Yet");
  await p.page.locator("#playlist-grid .empty-state button").click();
  await p.service.call("PickFolder");

  await p.page.evaluate(() => openFolderDetail("Gone"));
  await p.until(() => document.querySelector("#playlist-detail-grid .empty-title")?.textContent === "This Folder Is Empty");
  assert.equal(await p.page.locator("#detail-folder-stats").textContent(), "0 items • 0 B");
  await p.page.locator("#playlist-detail-grid .empty-state button").click();
  await p.service.call("PickFolder", 2);
});
