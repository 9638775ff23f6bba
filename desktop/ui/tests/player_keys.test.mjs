// The page's keys: search, Escape one layer at a time, and the player's
// keys, which leave playback alone while a dialog or viewer is in front.
import { test } from "node:test";
import assert from "node:assert/strict";
import { FIXTURES, openPage, pageReady } from "./harness.mjs";
import { playerItem, playerState, toastTexts, toneLibrary, untilPlaying } from "./player_fixtures.mjs";

async function openPlayer(t, resources = toneLibrary(FIXTURES)) {
  const p = await pageReady(await openPage(t, { resources }));
  await p.until((n) => document.querySelectorAll("#resource-container .res-card").length === n, resources.length);
  return p;
}

// Starts the long track and holds it at `seconds`, paused.
async function holdLongTrack(p, seconds) {
  await p.page.evaluate(() => playAudioItem(allResources[5]));
  await untilPlaying(p, "long-tide.mp3");
  await p.page.evaluate((s) => {
    const audio = document.getElementById("audio-player");
    audio.pause();
    audio.currentTime = s;
  }, seconds);
}

const position = (p) => p.page.evaluate(() => document.getElementById("audio-player").currentTime);

test("Ctrl+F focuses the search box with its text selected, from anywhere", async (t) => {
  const p = await openPlayer(t);
  await p.page.fill("#search-input", "tide");
  await p.page.locator("#search-input").blur();
  await p.page.evaluate(() => openNowPlaying());
  for (const chord of ["Control+f", "Control+F"]) {
    await p.page.locator("#search-input").blur();
    await p.page.keyboard.press(chord);
    assert.deepEqual(
      await p.page.evaluate(() => {
        const s = document.getElementById("search-input");
        return [document.activeElement === s, s.selectionStart, s.selectionEnd];
      }),
      [true, 0, 4],
      chord
    );
  }
});

test("Escape closes one layer per press, the front one first", async (t) => {
  const p = await openPlayer(t, [...toneLibrary(FIXTURES), playerItem(FIXTURES.player.video.vp9, "video"), playerItem(FIXTURES.picture, "image")]);
  await p.page.evaluate(() => {
    openNowPlaying();
    openImageModal(allResources[7]);
    openVideoModal(allResources[6]);
    openShortcutsModal();
    showConfirm("Sure?", "Really?", "OK", false, () => (window.confirmed = true));
    showContextMenuAt(10, 10, [{ label: "x", run() {} }]);
  });
  const open = () =>
    p.page.evaluate(() => [
      document.getElementById("context-menu").classList.contains("show") && "menu",
      isModalVisible("confirm-modal") && "confirm",
      isModalVisible("shortcuts-modal") && "shortcuts",
      isModalVisible("video-modal") && "video",
      isModalVisible("image-modal") && "image",
      document.getElementById("now-playing-overlay").classList.contains("show") && "player",
    ].filter(Boolean));
  const seen = [await open()];
  for (let i = 0; i < 6; i++) {
    await p.page.keyboard.press("Escape");
    seen.push(await open());
  }
  const all = ["menu", "confirm", "shortcuts", "video", "image", "player"];
  assert.deepEqual(seen, all.map((_, i) => all.slice(i)).concat([[]]));
  assert.equal(await p.page.evaluate(() => window.confirmed), undefined, "Escape never confirms");

  // With nothing open, Escape leaves the search box.
  await p.page.focus("#search-input");
  await p.page.keyboard.press("Escape");
  assert.equal(await p.page.evaluate(() => document.activeElement === document.getElementById("search-input")), false);
});

test("Escape with the confirm dialog over the full-screen player closes the dialog first", async (t) => {
  const p = await openPlayer(t);
  await p.page.evaluate(() => {
    openNowPlaying();
    showConfirm("Sure?", "", "", true, () => {});
  });
  await p.page.keyboard.press("Escape");
  assert.deepEqual(await p.page.evaluate(() => [isModalVisible("confirm-modal"), document.getElementById("now-playing-overlay").classList.contains("show")]), [false, true]);
  await p.page.keyboard.press("Escape");
  assert.equal(await p.page.evaluate(() => document.getElementById("now-playing-overlay").classList.contains("show")), false);
});

test("Space in the search box types a blank and leaves playback alone", async (t) => {
  const p = await openPlayer(t);
  await p.page.focus("#search-input");
  await p.page.keyboard.type("a b");
  assert.equal(await p.page.inputValue("#search-input"), "a b");
  for (const key of ["Space", "n", "m", "ArrowUp", "Shift+Slash"]) await p.page.keyboard.press(key);
  const s = await playerState(p);
  assert.deepEqual([s.src, s.volume, s.index], [null, 1, -1]);
  assert.equal(await p.page.evaluate(() => isModalVisible("shortcuts-modal")), false);
});

test("Space on a player button toggles once", async (t) => {
  const p = await openPlayer(t, toneLibrary(FIXTURES).reverse());
  await p.page.click("#play-toggle-btn");
  await untilPlaying(p, "long-tide.mp3");
  await p.page.keyboard.press("Space"); // the button has the focus
  await p.until(() => document.getElementById("audio-player").paused);
  await p.settle();
  assert.equal((await playerState(p)).paused, true);
});

test("the player's keys do nothing while a dialog or viewer is in front, or with Ctrl, Alt or Meta", async (t) => {
  const p = await openPlayer(t, [...toneLibrary(FIXTURES), playerItem(FIXTURES.picture, "image"), playerItem(FIXTURES.player.video.vp9, "video")]);
  await holdLongTrack(p, 3);
  const fronts = [
    ["confirm", () => showConfirm("Sure?", "", "", false, () => {}), () => closeConfirmModal()],
    ["shortcuts", () => openShortcutsModal(), () => closeShortcutsModal()],
    ["image", () => openImageModal(allResources[6]), () => closeImageModal()],
    ["video", () => openVideoModal(allResources[7]), () => closeVideoModal()],
  ];
  const before = await playerState(p);
  for (const [what, show, hide] of fronts) {
    await p.page.evaluate(show);
    await p.page.evaluate(() => document.activeElement && document.activeElement.blur());
    for (const key of ["Space", "ArrowRight", "ArrowLeft", "ArrowUp", "ArrowDown", "n", "p", "m"]) await p.page.keyboard.press(key);
    assert.deepEqual([await playerState(p), await position(p)], [before, 3], what);
    await p.page.evaluate(hide);
  }
  for (const chord of ["Control+p", "Control+n", "Alt+n", "Meta+n", "Control+m", "Alt+ArrowRight", "Control+Space"]) await p.page.keyboard.press(chord);
  assert.deepEqual([await playerState(p), await position(p)], [before, 3], "with modifiers");
  assert.deepEqual(await toastTexts(p), []);
});

test("arrows seek by 5 s within the track and step the volume by a tenth", async (t) => {
  const p = await openPlayer(t);
  // Without a track the seek keys do nothing.
  await p.page.keyboard.press("ArrowRight");
  await p.page.keyboard.press("ArrowLeft");
  assert.equal(await position(p), 0);

  await holdLongTrack(p, 8);
  await p.page.keyboard.press("ArrowRight");
  assert.equal(await position(p), 10, "held at the end");
  await p.page.evaluate(() => (document.getElementById("audio-player").currentTime = 6));
  await p.page.keyboard.press("ArrowLeft");
  assert.equal(await position(p), 1);
  await p.page.keyboard.press("ArrowLeft");
  assert.equal(await position(p), 0, "held at the start");

  const cases = [
    [0.95, "ArrowUp", 1, "Volume: 100%"],
    [0.33, "ArrowUp", 0.43, "Volume: 43%"],
    [0.05, "ArrowDown", 0, "Volume: 0%"],
    [0.5, "ArrowDown", 0.4, "Volume: 40%"],
  ];
  for (const [from, key, want, toast] of cases) {
    await p.page.evaluate((v) => {
      changeVolume(v);
      document.querySelectorAll(".toast-item").forEach((e) => e.remove());
    }, from);
    await p.page.keyboard.press(key);
    const s = await playerState(p);
    assert.deepEqual([s.volume, (await toastTexts(p))[0][1]], [want, toast], `${key} from ${from}`);
    assert.ok(Math.abs(Number(s.slider) - want) <= 0.025, "the slider moves to the nearest step");
  }
});

test("n, p and m move and mute; ? and Shift+/ open and close the shortcuts", async (t) => {
  const p = await openPlayer(t);
  await p.page.evaluate(() => playAudioItem(allResources[0]));
  const cases = [
    ["n", (s) => s.index === 1],
    ["N", (s) => s.index === 2],
    ["p", (s) => s.index === 1],
    ["P", (s) => s.index === 0],
    ["m", (s) => s.volume === 0],
    ["M", (s) => s.volume === 1],
  ];
  for (const [key, ok] of cases) {
    await p.page.keyboard.press(key);
    assert.ok(ok(await playerState(p)), key);
  }
  const shown = () => p.page.evaluate(() => isModalVisible("shortcuts-modal"));
  await p.page.keyboard.press("?");
  assert.equal(await shown(), true);
  await p.page.keyboard.press("?");
  assert.equal(await shown(), false);
  await p.page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", shiftKey: true })));
  assert.equal(await shown(), true);
  await p.page.click("#shortcuts-modal", { position: { x: 5, y: 5 } });
  assert.equal(await shown(), false, "the backdrop closes it");
  await p.clock.runFor(2000); // the mute toasts sit over the top bar
  await p.page.click("#shortcuts-btn");
  assert.equal(await shown(), true);
  assert.deepEqual(
    await p.page.$$eval("#shortcuts-modal .shortcut-row", (rows) => rows.map((r) => [...r.querySelectorAll(".kbd-badge")].map((b) => b.textContent))),
    [["Space"], ["←", "→"], ["↑", "↓"], ["P", "N"], ["M"], ["⌘F / Ctrl+F"], ["Esc"], ["?"]]
  );

  // Over another dialog "?" does not open the panel.
  await p.page.keyboard.press("Escape");
  await p.page.evaluate(() => showConfirm("Sure?", "", "", false, () => {}));
  await p.page.keyboard.press("?");
  assert.equal(await shown(), false);
});
