// The player over a library of 20,000 resources scrolled to its end: from a
// card's click to the track playing, and the frame times of ten seconds of
// playback with the full-screen player open and 2,000 lyric lines syncing.
// The reference, in the same browser and run: the same rows as bare
// elements, a bare audio element on the same file, and the same lines, the
// one playing found by binary search.
//
//   node player.mjs --page-server PATH [--runs N]

import { spawnSync } from "node:child_process";
import { statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { manyItems } from "../../desktop/ui/tests/fixtures.mjs";
import { benchService, describeFrames, listMs, median, openPage, percentile, referenceList, report, reportHeader, runBench, scrollFrameTimes } from "./lib.mjs";

const RESOURCES = 20000;
const LYRIC_LINES = 2000;
const PLAYBACK_MS = 10000;
const TRACK_SECONDS = 14;

function stamp(ms) {
  const minutes = Math.floor(ms / 60000);
  const seconds = Math.floor(ms / 1000) % 60;
  return `[${String(minutes).padStart(2, "0")}:${String(seconds).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}]`;
}

// A tone long enough for the playback measured, and an LRC beside it whose
// lines follow each other every 5 ms through those ten seconds.
function makeTrack(shared) {
  const file = path.join(shared, "tide.mp3");
  const made = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=440:duration=${TRACK_SECONDS}`, "-c:a", "libmp3lame", "-b:a", "64k", file]);
  if (made.status !== 0) throw new Error("bench/page player: ffmpeg: " + made.stderr);
  const step = PLAYBACK_MS / LYRIC_LINES;
  const lines = Array.from({ length: LYRIC_LINES }, (_, i) => `${stamp(Math.round(i * step))}Line ${i + 1} of the tide`);
  writeFileSync(path.join(shared, "tide.lrc"), lines.join("\n"));
  return { name: "tide.mp3", folder: "Bench", type: "audio", path: file, size: statSync(file).size };
}

// The reference player: a click on a row plays its file in a bare audio
// element and fetches its lyrics; the overlay holds one element per line,
// and each time update marks the line playing, found by binary search, and
// scrolls it to the middle.
const REFERENCE_BODY = `<audio id="audio"></audio>
<div id="overlay" style="display: none; position: fixed; inset: 0; overflow-y: auto; background: #0b1020; color: #94a3b8"></div>`;
const REFERENCE_SCRIPT = `
var audio = document.getElementById("audio"), overlay = document.getElementById("overlay");
var times = [], lines = [], active = -1;
function mediaUrl(route, path) { return location.origin + route + "?path=" + encodeURIComponent(path); }
function showLyrics(text) {
  times = []; lines = []; active = -1; overlay.textContent = "";
  text.split("\\n").forEach(function (raw) {
    var m = /^\\[(\\d+):(\\d+)\\.(\\d+)\\](.*)$/.exec(raw.trim());
    if (!m) return;
    times.push(Number(m[1]) * 60 + Number(m[2]) + Number("0." + m[3]));
    var line = document.createElement("div");
    line.textContent = m[4];
    overlay.appendChild(line);
    lines.push(line);
  });
}
document.getElementById("grid").addEventListener("click", function (event) {
  var row = event.target.closest("#grid > div");
  if (!row) return;
  var item = items[Array.prototype.indexOf.call(row.parentNode.children, row)];
  audio.src = mediaUrl("/media", item.path);
  audio.play();
  fetch(mediaUrl("/media/lyric", item.path)).then(function (r) { return r.json(); }).then(function (a) { showLyrics(a.lyric || ""); });
});
audio.addEventListener("timeupdate", function () {
  var lo = 0, hi = times.length - 1, found = -1, now = audio.currentTime;
  while (lo <= hi) { var mid = (lo + hi) >> 1; if (times[mid] <= now) { found = mid; lo = mid + 1; } else hi = mid - 1; }
  if (found === active) return;
  if (active >= 0) lines[active].style.color = "";
  active = found;
  if (active < 0) return;
  lines[active].style.color = "#ffffff";
  overlay.scrollTop = lines[active].offsetTop - (overlay.clientHeight - lines[active].offsetHeight) / 2;
});
function openOverlay() { overlay.style.display = "block"; }
function syncedLine() { return active; }
`;

const SIDES = {
  page: {
    pane: "#scroll-pane",
    ready: () => lastRenderedScanVersion === 1 && document.querySelectorAll("#resource-container .res-card").length === 120,
    scrolled: () => document.getElementById("scroll-sentinel").style.display === "none",
    track: `#resource-container .res-card[data-idx="${RESOURCES - 1}"] .res-thumb`,
    audio: "#audio-player",
    open: () => openNowPlaying(),
    synced: () => currentLyricIndex,
  },
  reference: {
    pane: "#pane",
    ready: () => document.getElementById("grid").children.length === 120,
    scrolled: () => document.getElementById("sentinel").style.display === "none",
    track: "#grid > div:last-child",
    audio: "#audio",
    open: () => openOverlay(),
    synced: () => syncedLine(),
  },
};

// Clicks the track's card and gives the milliseconds from the click to the
// audio element's `playing` event, then pauses it again.
async function clickToPlaying(page, side) {
  await page.evaluate((audio) => {
    window.__clickedAt = window.__playingAt = null;
    document.addEventListener("click", () => (window.__clickedAt = performance.now()), { capture: true, once: true });
    document.querySelector(audio).addEventListener("playing", () => (window.__playingAt = performance.now()), { once: true });
  }, side.audio);
  await page.click(side.track);
  await page.waitForFunction(() => window.__playingAt !== null, null, { polling: 10 });
  return page.evaluate(() => window.__playingAt - window.__clickedAt);
}

// Frame times, in milliseconds between the starts of consecutive frames,
// over `ms` of playback.
function playbackFrameTimes(page, ms) {
  return page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const times = [];
        let first, last;
        const frame = (now) => {
          if (last !== undefined) times.push(now - last);
          else first = now;
          last = now;
          if (now - first >= ms) resolve(times);
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    ms
  );
}

// The browser starts its audio service on the first sound of the run, which
// would be counted against whichever side clicks first: a muted element of
// its own plays the track once before either side is measured.
async function warmAudio(page, track) {
  await page.evaluate(async (path) => {
    const audio = new Audio(location.origin + "/media?path=" + encodeURIComponent(path));
    audio.muted = true;
    await audio.play();
    audio.pause();
    audio.removeAttribute("src");
    audio.load();
  }, track.path);
}

async function measure(bench, name, resources, runs) {
  const side = SIDES[name];
  const service = benchService(bench, resources);
  const { page, context } = await openPage(bench, service, name === "reference" ? { html: referenceList({ body: REFERENCE_BODY, script: REFERENCE_SCRIPT }) } : {});
  if (name === "reference") await page.evaluate(() => void load());
  await page.waitForFunction(side.ready, null, { polling: 20 });
  await warmAudio(page, resources[resources.length - 1]);
  process.stderr.write(`bench/page player: ${name}: scrolling to the end`);
  await scrollFrameTimes(page, side.pane, side.scrolled);
  const clicks = [];
  for (let i = 0; i < runs; i++) {
    clicks.push(await clickToPlaying(page, side));
    if (i < runs - 1) await page.evaluate((audio) => document.querySelector(audio).pause(), side.audio);
    process.stderr.write(".");
  }
  process.stderr.write(" playing\n");
  // The last click's track plays on from its start, with its lyrics in.
  await page.waitForFunction(() => document.querySelectorAll("#np-lyrics-scroller .lyric-line, #overlay > div").length > 0, null, { polling: 20 });
  await page.evaluate(side.open);
  const frames = await playbackFrameTimes(page, PLAYBACK_MS);
  const synced = await page.evaluate(side.synced);
  const playing = await page.evaluate((audio) => !document.querySelector(audio).paused, side.audio);
  await context.close();
  process.stderr.write(`bench/page player: ${name}: ${frames.length} frames, line ${synced + 1} of ${LYRIC_LINES} at the end\n`);
  if (!playing || synced < LYRIC_LINES / 2) throw new Error(`bench/page player: ${name} did not play and sync through the ten seconds`);
  return { click: median(clicks), clicks, frames };
}

runBench("bench/page player", 5, async (bench, options) => {
  // The track is the last of the library, so it is reached by scrolling.
  const resources = [...manyItems(RESOURCES - 1), makeTrack(bench.shared)];
  const ours = await measure(bench, "page", resources, options.runs);
  const reference = await measure(bench, "reference", resources, options.runs);
  reportHeader(`bench/page player: ${RESOURCES} resources scrolled to the end, ${LYRIC_LINES} lyric lines, ${bench.browser.version()}; median of ${options.runs} clicks, then ${PLAYBACK_MS / 1000} s of playback`);
  let ok = report("card click to playing", ours.click, reference.click, 1.5);
  ok = report("p95 frame time, full-screen player", percentile(ours.frames, 95), percentile(reference.frames, 95), 1.5) && ok;
  console.log(`frames in ${PLAYBACK_MS / 1000} s: page ${describeFrames(ours.frames)}, reference ${describeFrames(reference.frames)}`);
  console.log(`clicks to playing, page: ${listMs(ours.clicks)}; reference: ${listMs(reference.clicks)}`);
  return ok;
});
