// The video and image viewers, the full-screen player's look and state,
// names and lyrics shown literally, and the review screenshots.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { FIXTURES, openPage, pageReady } from "./harness.mjs";
import { playerItem, playerState, toastTexts, toneLibrary, untilPlaying } from "./player_fixtures.mjs";

async function openPlayer(t, resources, options = {}) {
  const p = await pageReady(await openPage(t, { resources, ...options }));
  await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, resources.length);
  return p;
}

function videoLibrary() {
  const { h264, vp9, truncated } = FIXTURES.player.video;
  return [playerItem(FIXTURES.player.long, "audio"), playerItem(h264, "video"), playerItem(vp9, "video"), playerItem(truncated, "video"), playerItem(FIXTURES.picture, "image")];
}

const HTMLMediaElementState = { NETWORK_EMPTY: 0, NETWORK_NO_SOURCE: 3 };

const video = (p) =>
  p.page.evaluate(() => {
    const v = document.getElementById("video-player");
    return { shown: isModalVisible("video-modal"), title: document.getElementById("video-modal-title").textContent, src: v.getAttribute("src"), network: v.networkState, paused: v.paused };
  });

test("both videos play in the viewer; the music pauses and stays paused", async (t) => {
  const p = await openPlayer(t, videoLibrary());
  await p.page.evaluate(() => playAudioItem(allResources[0]));
  await untilPlaying(p, "long-tide.mp3");
  for (const index of [1, 2]) {
    await p.page.click(`#resource-container .res-card[data-idx="${index}"]`);
    await p.until(() => {
      const v = document.getElementById("video-player");
      return !v.paused && v.currentTime > 0.05;
    });
    const name = path.basename([FIXTURES.player.video.h264, FIXTURES.player.video.vp9][index - 1]);
    assert.equal((await video(p)).title, name);
    assert.equal((await playerState(p)).paused, true);
    await p.page.click("#video-modal", { position: { x: 5, y: 5 } }); // the backdrop
    const closed = await video(p);
    assert.deepEqual([closed.shown, closed.src, closed.paused], [false, null, true]);
    // Empty, or with no source once the element has looked: the download is over.
    assert.ok([HTMLMediaElementState.NETWORK_EMPTY, HTMLMediaElementState.NETWORK_NO_SOURCE].includes(closed.network), "network state " + closed.network);
  }
  assert.equal((await playerState(p)).paused, true, "the music does not resume");
  assert.deepEqual(await toastTexts(p), []);
});

test("a broken video says so and the viewer stays open", async (t) => {
  const p = await openPlayer(t, videoLibrary());
  await p.page.evaluate(() => openVideoModal(allResources[3]));
  await p.until(() => document.querySelector(".toast-item.error"));
  assert.deepEqual(await toastTexts(p), [["error", "This video could not be loaded"]]);
  assert.equal((await video(p)).shown, true);
  await p.page.keyboard.press("Escape");
  assert.equal((await video(p)).shown, false);
  await p.settle();
  assert.equal((await toastTexts(p)).length, 1, "closing is no failure");
});

test("the image viewer shows the picture and lets it go on close", async (t) => {
  const p = await openPlayer(t, videoLibrary());
  await p.page.click('#resource-container .res-card[data-idx="4"]');
  await p.until(() => document.getElementById("image-modal-preview").naturalWidth === 320);
  assert.equal(await p.page.textContent("#image-modal-title"), "sunrise.png");
  await p.page.click("#image-modal .viewer-close");
  assert.deepEqual(await p.page.evaluate(() => [isModalVisible("image-modal"), document.getElementById("image-modal-preview").getAttribute("src")]), [false, null]);
});

test("the full-screen player follows the play state and stays dark in the light theme", async (t) => {
  const p = await openPlayer(t, toneLibrary(FIXTURES).reverse(), { storage: { hv_theme: "light" } });
  const classes = () =>
    p.page.evaluate(() => {
      const o = document.getElementById("now-playing-overlay");
      return [o.classList.contains("show"), o.classList.contains("playing")];
    });
  await p.page.click(".player-track");
  assert.deepEqual(await classes(), [true, false], "nothing plays yet");
  const look = await p.page.evaluate(() => {
    const o = document.getElementById("now-playing-overlay");
    return [document.documentElement.dataset.theme, getComputedStyle(o).backgroundColor, getComputedStyle(document.getElementById("np-song-title")).color, getComputedStyle(o).getPropertyValue("--accent").trim()];
  });
  assert.deepEqual(look, ["light", "rgb(11, 17, 32)", "rgb(241, 245, 249)", "#60a5fa"]);

  await p.page.click("#np-play-toggle-btn");
  await untilPlaying(p, "long-tide.mp3");
  assert.deepEqual(await classes(), [true, true]);
  await p.page.click("#np-play-toggle-btn");
  await p.until(() => !document.getElementById("now-playing-overlay").classList.contains("playing"));
  await p.page.click("#np-close-btn");
  assert.deepEqual(await classes(), [false, false]);

  await p.page.evaluate(() => document.getElementById("audio-player").play());
  await p.until(() => document.getElementById("vinyl-disc").classList.contains("playing"));
  assert.deepEqual(await classes(), [false, true], "the play state goes on while the player is closed");
  await p.page.evaluate(() => {
    closeNowPlaying();
    openNowPlaying();
  });
  assert.deepEqual(await classes(), [true, true]);
});

test("a language switch keeps a track's subtitles; the idle ones follow the language", async (t) => {
  const p = await openPlayer(t, toneLibrary(FIXTURES));
  const subs = () => p.page.evaluate(() => [document.getElementById("player-sub").textContent, document.getElementById("np-song-sub").textContent]);
  await p.page.click("#lang-btn-zh");
  const idle = await subs();
  assert.deepEqual(idle, await p.page.evaluate(() => [t("playerSubIdle"), t("npReady")]));
  await p.page.evaluate(() => playAudioItem(allResources[5])); // long enough not to end meanwhile
  const track = await subs();
  assert.match(track[0], /^Tones • /);
  await p.page.click("#lang-btn-en");
  assert.deepEqual(await subs(), track);
});

const NASTY = [
  `it's "quoted" <b>&amp;</b>`,
  "</script><script>window.__xss=1</script>",
  `<img src=x onerror="window.__xss=1">`,
  "&#39;);window.__xss=1;//",
  "$& {n} \\ %27",
  "\u202Egnp.exe 🎵 歌曲",
];

test("track names and lyrics show literally", async (t) => {
  const resources = NASTY.map((s, i) => ({ name: s, folder: s, type: ["audio", "video", "image"][i % 3], path: "/srv/" + i + ".bin", size: 1 }));
  const p = await openPlayer(t, resources);
  for (let i = 0; i < NASTY.length; i++) {
    const shown = await p.page.evaluate((i) => {
      const item = allResources[i];
      if (item.type === "audio") playAudioItem(item);
      else if (item.type === "video") openVideoModal(item);
      else openImageModal(item);
      const ids = { audio: ["player-title", "np-song-title"], video: ["video-modal-title"], image: ["image-modal-title"] }[item.type];
      const texts = ids.map((id) => document.getElementById(id).textContent);
      closeVideoModal();
      closeImageModal();
      return texts;
    }, i);
    assert.ok(shown.every((s) => s === NASTY[i]), JSON.stringify(shown));
  }
  const lrc = NASTY.map((s, i) => `[00:0${i}.00]${s}`).join("\n");
  await p.page.route("**/media/lyric?**", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ lyric: lrc }) }));
  await p.page.evaluate(() => loadLyrics("/srv/0.bin"));
  await p.until(() => document.querySelectorAll(".lyric-line").length === 6);
  assert.deepEqual(await p.page.$$eval(".lyric-line", (els) => els.map((e) => e.textContent)), NASTY.map((s) => s.trim()));
  await p.page.click("#vinyl-disc");
  await p.page.click("#lyric-1");
  // Nothing of the text became markup, so no handler or script of it can
  // run later; and none ran while the lines were made and clicked.
  assert.equal(await p.page.$$eval(".lyric-line", (els) => els.filter((e) => e.children.length > 0).length), 0);
  assert.equal(await p.page.evaluate(() => window.__xss), undefined);
});

test("review shots: the player bar, the full-screen player with Chinese lyrics, the shortcuts", async (t) => {
  const song = { ...playerItem(FIXTURES.song, "audio") };
  const p = await openPlayer(t, [song, playerItem(FIXTURES.player.long, "audio")], { storage: { tb_desktop_lang: "zh" } });
  await p.page.evaluate(() => playAudioItem(allResources[0]));
  await untilPlaying(p, "Tide Song.mp3");
  await p.until(() => document.getElementById("np-cover-img").style.display === "block");
  await p.page.evaluate(() => document.getElementById("audio-player").pause());
  await p.page.locator(".player-bar").screenshot({ path: await shotPath("player-bar") });

  await p.page.evaluate(() => playAudioItem(allResources[1]));
  await untilPlaying(p, "long-tide.mp3");
  await p.page.evaluate(() => {
    const audio = document.getElementById("audio-player");
    audio.currentTime = 4.2;
  });
  await p.until(() => currentLyricIndex === 2);
  await p.page.evaluate(() => openNowPlaying());
  await p.until(() => document.getElementById("now-playing-overlay").getBoundingClientRect().top === 0);
  await p.page.evaluate(() => document.getElementById("audio-player").pause());
  await p.until(() => !document.getElementById("now-playing-overlay").classList.contains("playing"));
  await p.page.evaluate(() => document.getElementById("audio-player").play());
  await p.until(() => document.getElementById("now-playing-overlay").classList.contains("playing"));
  await p.shot("player-fullscreen-zh"); // once the tone arm has swung in
  await p.page.setViewportSize({ width: 880, height: 760 });
  await p.shot("player-fullscreen-900");

  await p.page.setViewportSize({ width: 1280, height: 800 });
  await p.page.evaluate(() => {
    closeNowPlaying();
    setLanguage("en");
    openShortcutsModal();
  });
  await p.shot("shortcuts");
  const box = await p.page.locator("#shortcuts-modal .modal-card").boundingBox();
  assert.ok(box.width <= 390 && box.height > 200, JSON.stringify(box));
});

async function shotPath(name) {
  const { mkdirSync } = await import("node:fs");
  mkdirSync(process.env.TIDEBOX_SHOTS, { recursive: true });
  return path.join(process.env.TIDEBOX_SHOTS, name + ".png");
}
