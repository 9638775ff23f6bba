// The audio player over the real local server: every format plays, the
// queue moves and wraps, failures leave the queue alone, and volume and
// seeking do what the controls say.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { FIXTURES, openPage, pageReady, reload } from "./harness.mjs";
import { playerItem, playerState, toastTexts, toneLibrary, untilPlaying } from "./player_fixtures.mjs";

async function openPlayer(t, resources = toneLibrary(FIXTURES), options = {}) {
  const p = await pageReady(await openPage(t, { resources, ...options }));
  await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, resources.length);
  return p;
}

const play = (p, index) => p.page.evaluate((i) => playAudioItem(allResources[i]), index);

test("every audio format plays through the server, with range requests", async (t) => {
  const p = await openPlayer(t);
  const ranges = new Map();
  p.page.on("request", (r) => {
    const m = /\/media\?path=([^&]+)/.exec(r.url());
    if (m && r.headers().range) ranges.set(path.basename(decodeURIComponent(m[1])), r.headers().range);
  });
  const names = await p.page.evaluate(() => allResources.map((i) => i.name));
  for (let i = 0; i < names.length; i++) {
    await play(p, i);
    await untilPlaying(p, names[i]);
    assert.match(ranges.get(names[i]) || "", /^bytes=\d+-/, names[i] + " is fetched by ranges");
  }
  assert.deepEqual(await toastTexts(p), []);
  // The times show the playing track's from its first time update on.
  await p.until(() => {
    const shown = formatTime(document.getElementById("audio-player").duration);
    return ["total-time", "np-total-time"].every((id) => document.getElementById(id).textContent === shown);
  });
  const shown = await p.page.evaluate(() => [
    document.getElementById("player-sub").textContent,
    document.getElementById("np-song-title").textContent,
    document.getElementById("np-song-sub").textContent,
    document.getElementById("total-time").textContent,
    document.getElementById("np-total-time").textContent,
  ]);
  const last = toneLibrary(FIXTURES).at(-1);
  assert.deepEqual(shown, ["Tones • " + (Math.round((last.size / 1024) * 10) / 10) + " KB", last.name, shown[0], "0:10", "0:10"]);
});

// From now on the named track, whenever it plays, jumps to its last moments,
// so that its end comes at once.
function endSoon(p, name) {
  return p.page.evaluate((name) => {
    const audio = document.getElementById("audio-player");
    window.endSoon = name;
    if (window.endSoonHooked) return;
    window.endSoonHooked = true;
    audio.addEventListener("timeupdate", () => {
      const current = document.getElementById("player-title").textContent === window.endSoon;
      if (current && audio.duration > 1 && audio.currentTime < audio.duration - 1) audio.currentTime = audio.duration - 0.3;
    });
  }, name);
}

test("a track's end plays the next; with repeat one it starts again", async (t) => {
  const resources = toneLibrary(FIXTURES).slice(0, 2);
  const p = await openPlayer(t, resources);
  await endSoon(p, resources[0].name);
  await play(p, 0);
  await untilPlaying(p, resources[1].name);
  assert.equal((await playerState(p)).index, 1);

  // Repeat one and the counters first: an end that came before them would
  // move the queue on.
  await p.page.evaluate(() => {
    toggleLoop();
    window.ends = 0;
    window.started = [];
    const audio = document.getElementById("audio-player");
    audio.addEventListener("ended", () => window.ends++);
    audio.addEventListener("play", () => window.started.push(document.getElementById("player-title").textContent));
  });
  await endSoon(p, resources[1].name);
  await p.until(() => window.ends >= 2);
  await untilPlaying(p, resources[1].name);
  assert.equal((await playerState(p)).index, 1);
  assert.deepEqual([...new Set(await p.page.evaluate(() => window.started))], [resources[1].name], "only the track on repeat starts");
  assert.deepEqual(await toastTexts(p), [["info", "Repeat one on"]]);
});

test("the queue: wraps both ways, a queue of one replays, an outside item goes in front", async (t) => {
  const resources = [
    ...toneLibrary(FIXTURES).slice(0, 3),
    playerItem(FIXTURES.picture, "image"),
  ];
  const p = await openPlayer(t, resources);
  const names = resources.map((r) => r.name);
  const step = async (setup) => {
    await p.page.evaluate(setup);
    const s = await playerState(p);
    return [s.queue, s.index, s.title];
  };
  const cases = [
    ["playing from the list takes its audio", () => playAudioItem(allResources[2]), [names.slice(0, 3), 2, names[2]]],
    ["next on the last plays the first", () => playNextAudio(), [names.slice(0, 3), 0, names[0]]],
    ["previous on the first plays the last", () => playPrevAudio(), [names.slice(0, 3), 2, names[2]]],
    [
      "an item outside the list goes in front",
      () => playAudioItem({ name: "elsewhere.mp3", folder: "X", type: "audio", path: "/elsewhere.mp3", size: 1 }),
      [["elsewhere.mp3", ...names.slice(0, 3)], 0, "elsewhere.mp3"],
    ],
    ["an item of the queue keeps the queue", () => playAudioItem(allResources[1]), [["elsewhere.mp3", ...names.slice(0, 3)], 2, names[1]]],
    [
      "a folder's queue stays while its items play",
      () => {
        audioPlaylist = [allResources[1]];
        currentAudioIndex = 0;
        playAudioItem(allResources[1]);
      },
      [[names[1]], 0, names[1]],
    ],
    ["next with a queue of one replays it", () => playNextAudio(), [[names[1]], 0, names[1]]],
    ["previous with a queue of one replays it", () => playPrevAudio(), [[names[1]], 0, names[1]]],
  ];
  for (const [what, setup, want] of cases) assert.deepEqual(await step(setup), want, what);

  // An empty queue moves nowhere.
  await p.page.evaluate(() => {
    audioPlaylist = [];
    playNextAudio();
    playPrevAudio();
  });
  assert.equal((await playerState(p)).title, names[1]);
});

test("shuffle picks a random position for next and previous, repeats allowed", async (t) => {
  const p = await openPlayer(t);
  await play(p, 0);
  await p.page.evaluate(() => {
    const draws = [0.99, 0.0, 0.5, 0.0];
    Math.random = () => draws.shift();
    toggleShuffle();
  });
  const indexes = [];
  for (const move of ["playNextAudio", "playPrevAudio", "playNextAudio", "playNextAudio"]) {
    await p.page.evaluate((move) => window[move](), move);
    indexes.push((await playerState(p)).index);
  }
  assert.deepEqual(indexes, [5, 0, 3, 0]);
  assert.deepEqual(await p.page.evaluate(() => ["btn-shuffle", "np-btn-shuffle"].map((id) => document.getElementById(id).classList.contains("active"))), [true, true]);
  await p.page.evaluate(() => toggleShuffle());
  assert.deepEqual(await p.page.evaluate(() => ["btn-shuffle", "np-btn-shuffle"].map((id) => document.getElementById(id).classList.contains("active"))), [false, false]);
  assert.deepEqual((await toastTexts(p)).map((x) => x[1]), ["Shuffle on", "Shuffle off"]);
});

test("play with nothing loaded: the list's first audio, or a short note when there is none", async (t) => {
  const p = await openPlayer(t, [playerItem(FIXTURES.picture, "image"), playerItem(FIXTURES.player.long, "audio"), playerItem(FIXTURES.player.audio.m4a, "audio")]);
  await p.page.click("#play-toggle-btn");
  await untilPlaying(p, "long-tide.mp3");
  await p.page.click("#play-toggle-btn");
  // The pause event follows the paused flag in a task of its own.
  await p.until(() => !document.getElementById("vinyl-disc").classList.contains("playing"));
  assert.equal((await playerState(p)).paused, true);
  assert.equal(await p.page.getAttribute("#play-icon-shape", "d"), "M7 4v16l13-8z");

  p.service.resources = [playerItem(FIXTURES.picture, "image")];
  const empty = await reload(p);
  await empty.until(() => document.querySelectorAll("#resource-container .res-card").length === 1);
  await empty.page.click("#play-toggle-btn");
  assert.deepEqual(await toastTexts(empty), [["info", "No audio to play"]]);
  await empty.clock.runFor(1799);
  assert.equal(await empty.page.locator(".toast-item").count(), 1);
  await empty.clock.runFor(221);
  assert.equal(await empty.page.locator(".toast-item").count(), 0);
});

test("a file that cannot play says so once, shows stopped and keeps the queue", async (t) => {
  const resources = [...toneLibrary(FIXTURES).slice(0, 2), playerItem(FIXTURES.player.noise, "audio")];
  const p = await openPlayer(t, resources);
  await play(p, 0);
  await untilPlaying(p, resources[0].name);
  await play(p, 2);
  await p.until(() => document.querySelector(".toast-item.error"));
  const s = await playerState(p);
  assert.deepEqual([s.queue, s.index, s.title, s.playing], [resources.map((r) => r.name), 2, "noise.mp3", false]);
  assert.equal(await p.page.getAttribute("#np-play-icon-shape", "d"), "M7 4v16l13-8z");
  assert.deepEqual(await toastTexts(p), [["error", "This audio file could not be loaded"]]);

  // The queue still works from there.
  await p.page.evaluate(() => playNextAudio());
  await untilPlaying(p, resources[0].name);
});

test("a start that fails shows its reason", async (t) => {
  const p = await openPlayer(t);
  await p.page.evaluate(() => {
    HTMLMediaElement.prototype.play = function () {
      return Promise.reject(new DOMException("no output device", "NotAllowedError"));
    };
    playAudioItem(allResources[0]);
  });
  await p.until(() => document.querySelector(".toast-item.error"));
  assert.deepEqual(await toastTexts(p), [["error", "Audio playback failed: no output device"]]);
  assert.equal((await playerState(p)).playing, false);
});

test("five quick nexts play one track and report no failure", async (t) => {
  const p = await openPlayer(t);
  await play(p, 5);
  await untilPlaying(p, "long-tide.mp3");
  // Six presses within one task, round the queue to the long track again:
  // each new track cuts the last one's start short.
  await p.page.evaluate(() => {
    for (let i = 0; i < 6; i++) window.dispatchEvent(new KeyboardEvent("keydown", { key: "n", bubbles: true }));
  });
  await untilPlaying(p, toneLibrary(FIXTURES)[5].name);
  assert.equal((await playerState(p)).index, 5);
  assert.deepEqual(await toastTexts(p), []);
});

test("seeking by either progress bar and by a lyric line", async (t) => {
  const p = await openPlayer(t);
  await play(p, 5);
  await untilPlaying(p, "long-tide.mp3");
  await p.page.evaluate(() => document.getElementById("audio-player").pause());
  const position = () => p.page.evaluate(() => document.getElementById("audio-player").currentTime);
  const clickAt = async (selector, fraction) => {
    const box = await p.page.locator(selector).boundingBox();
    await p.page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
  };
  await clickAt("#progress-bar", 0.5);
  assert.ok(Math.abs((await position()) - 5) < 0.1, "bar at half: " + (await position()));

  await p.page.click("#btn-fullscreen");
  await p.until(() => document.getElementById("now-playing-overlay").getBoundingClientRect().top === 0);
  await clickAt("#np-progress-bar", 0.25);
  assert.ok(Math.abs((await position()) - 2.5) < 0.1, "full-screen bar at a quarter: " + (await position()));
  await p.until(() => document.getElementById("np-progress-fill").style.width === "25%" || Math.abs(parseFloat(document.getElementById("np-progress-fill").style.width) - 25) < 1);

  await p.page.click("#lyric-2");
  assert.equal(await position(), 4);
  await p.until(() => currentLyricIndex === 2 && document.getElementById("lyric-2").classList.contains("active"));
  assert.equal(await p.page.locator(".lyric-line.active").count(), 1);
  assert.equal(await p.page.textContent("#np-current-time"), "0:04");
});

test("volume: the slider, clamping, mute and unmute", async (t) => {
  const p = await openPlayer(t);
  const volume = async () => {
    const s = await playerState(p);
    return [s.volume, s.slider];
  };
  await p.page.evaluate(() => changeVolume(0.6));
  assert.deepEqual(await volume(), [0.6, "0.6"]);
  await p.page.click("#volume-icon");
  assert.deepEqual(await volume(), [0, "0"]);
  await p.page.click("#volume-icon");
  assert.deepEqual(await volume(), [0.6, "0.6"], "muting twice restores");

  // Dragged to 0, unmute brings back the level held before the last mute.
  await p.page.locator("#volume-slider").fill("0");
  assert.deepEqual(await volume(), [0, "0"]);
  await p.page.evaluate(() => toggleMute());
  assert.deepEqual(await volume(), [0.6, "0.6"]);
  assert.deepEqual((await toastTexts(p)).map((x) => x[1]), ["Muted", "Volume restored (60%)", "Volume restored (60%)"]);

  for (const [value, want] of [[1.5, 1], [-2, 0], ["0.25", 0.25], ["junk", 0.25]]) {
    await p.page.evaluate((v) => changeVolume(v), value);
    assert.equal((await volume())[0], want, "changeVolume " + value);
  }
});

test("unmute at the start restores full volume", async (t) => {
  const p = await openPlayer(t);
  await p.page.locator("#volume-slider").fill("0");
  await p.page.evaluate(() => toggleMute());
  assert.equal((await playerState(p)).volume, 1);
  assert.deepEqual((await toastTexts(p)).map((x) => x[1]), ["Volume restored (100%)"]);
});
