// Lyrics: the LRC reader, which line is lit at a position, and lyrics
// fetched from the real server for the track that plays.
import { test } from "node:test";
import assert from "node:assert/strict";
import { FIXTURES, PAGE_PATH, openPage, pageReady } from "./harness.mjs";
import { playerItem } from "./player_fixtures.mjs";

const lrcCases = [
  ["empty text", "", []],
  ["two stamps share one text", "[00:12.50][01:30.5]Chorus", [[12.5, "Chorus"], [90.5, "Chorus"]]],
  ["lines fall between the stamps of another", "[00:12.50][01:30.5]Chorus\n[00:40.00]Verse", [[12.5, "Chorus"], [40, "Verse"], [90.5, "Chorus"]]],
  ["a stamp alone and tag lines give nothing", "[00:05.123]\n[ti:Title]\n[offset:+500]\n[ar:Someone]", []],
  ["one-digit minutes", "[1:02]Line", [[62, "Line"]]],
  ["fractions are decimal", "[00:05.5]a\n[00:05.05]b\n[00:05.123]c", [[5.05, "b"], [5.123, "c"], [5.5, "a"]]],
  ["equal times keep their order", "[00:03.00]first\n[00:01.00]early\n[00:03.00]second", [[1, "early"], [3, "first"], [3, "second"]]],
  ["CR LF ends, blanks around", "  [00:01.00]  one  \r\n\r\n[00:02.00]two\r\n", [[1, "one"], [2, "two"]]],
  ["seconds past 59 and a tag inside a timed line", "[00:75.00][ar:x] text", [[75, "[ar:x] text"]]],
  ["stamps that are not stamps stay text", "[00:1.00]a\n[000:01]b\n[00:01.1234]c\n[00:02]ok", [[2, "ok"]]],
];

test("parseLrc reads stamps, fractions, tags and line ends", async (t) => {
  const p = await openPage(t, { bridge: false });
  for (const [what, text, want] of lrcCases) {
    const got = await p.page.evaluate((text) => parseLrc(text).map((e) => [Math.round(e.time * 1000) / 1000, e.text]), text);
    assert.deepEqual(got, want, what);
  }
});

test("syncLyrics lights no line before the first stamp and a line exactly at its time", async (t) => {
  const p = await openPage(t, { bridge: false });
  const lit = (position) =>
    p.page.evaluate((position) => {
      syncLyrics(position);
      return [currentLyricIndex, [...document.querySelectorAll(".lyric-line.active")].map((e) => e.id)];
    }, position);
  await p.page.evaluate(() => renderLyrics(parseLrc("[00:01.00]a\n[00:02.00]b\n[00:02.00]c\n[00:04.00]d")));
  assert.deepEqual(await lit(0.99), [-1, []]);
  assert.deepEqual(await lit(1), [0, ["lyric-0"]]);
  assert.deepEqual(await lit(2), [2, ["lyric-2"]], "the last of equal times");
  assert.deepEqual(await lit(100), [3, ["lyric-3"]]);
  assert.deepEqual(await lit(0), [-1, []], "seeking back before the first stamp");
  // With no lyrics nothing happens.
  await p.page.evaluate(() => renderLyrics([]));
  assert.deepEqual(await lit(3), [-1, []]);
  assert.equal(await p.page.locator("#np-lyrics-scroller").textContent(), "No lyrics");
});

async function lyricsShown(p) {
  return p.page.$$eval("#np-lyrics-scroller .lyric-line, #np-lyrics-empty", (els) => els.map((e) => e.textContent));
}

test("lyrics come from an LRC beside the track, an SRT, or nowhere", async (t) => {
  const { long, audio } = FIXTURES.player;
  const resources = [playerItem(long, "audio"), playerItem(audio.flac, "audio"), playerItem(audio.mp3, "audio")];
  const p = await pageReady(await openPage(t, { resources }));
  const playAndWait = async (index, want) => {
    await p.page.evaluate((i) => playAudioItem(allResources[i]), index);
    await p.until((want) => JSON.stringify([...document.querySelectorAll("#np-lyrics-scroller .lyric-line, #np-lyrics-empty")].map((e) => e.textContent)) === want, JSON.stringify(want), "lyrics " + want);
  };
  await playAndWait(0, ["潮水慢慢涨起来", "海风吹过旧码头", "灯塔照亮回家的路", "我们在浪花里唱歌", "直到夜色温柔"]);
  await playAndWait(1, ["First cue", "Second cue"]);
  await playAndWait(2, ["Instrumental or no matching lyrics (.lrc / .srt)"]);

  // A path the sandbox refuses answers in plain text with an error status.
  await p.page.evaluate(() => loadLyrics("/etc/passwd"));
  await p.until(() => document.getElementById("np-lyrics-scroller").textContent === "No lyrics");
});

test("lyrics wait for their track to start, but only a moment when it is slow to", async (t) => {
  const { long } = FIXTURES.player;
  const p = await pageReady(await openPage(t, { resources: [playerItem(long, "audio")] }));
  // The track's audio never answers, so its start never settles.
  await p.page.route((url) => url.pathname === PAGE_PATH + "/media", () => {});
  const answered = p.page.waitForResponse((response) => new URL(response.url()).pathname === PAGE_PATH + "/media/lyric");
  await p.page.evaluate(() => playAudioItem(allResources[0]));
  await (await answered).finished();
  for (let i = 0; i < 3; i++) await p.settle();
  assert.deepEqual(await lyricsShown(p), ["Loading lyrics..."]);
  await p.clock.runFor(300);
  await p.until(() => document.querySelectorAll("#np-lyrics-scroller .lyric-line").length === 5, undefined, "lyrics drawn");
});

test("a lyric answer that comes after the next track started is dropped", async (t) => {
  const { long, audio } = FIXTURES.player;
  const resources = [playerItem(long, "audio"), playerItem(audio.flac, "audio")];
  const p = await pageReady(await openPage(t, { resources }));
  // Count the lyric answers the page has read, so the test knows when the
  // late one has been handled.
  await p.page.evaluate(() => {
    window.lyricAnswers = 0;
    const original = window.fetch;
    window.fetch = (...args) =>
      original(...args).then((response) => {
        const json = response.json.bind(response);
        response.json = () => json().finally(() => window.lyricAnswers++);
        return response;
      });
  });
  let release;
  const held = new Promise((r) => (release = r));
  let first = true;
  await p.page.route("**/media/lyric?**", async (route) => {
    if (!first) return route.continue();
    first = false;
    const response = await route.fetch();
    await held;
    await route.fulfill({ response });
  });
  // Repeat one: the one-second track must not end into the next one, and
  // its lyrics, before the check on a slow machine.
  await p.page.evaluate(() => (isLoop = true));
  await p.page.evaluate(() => playAudioItem(allResources[0]));
  await p.page.evaluate(() => playAudioItem(allResources[1]));
  await p.until(() => document.getElementById("np-lyrics-scroller").textContent.includes("Second cue"));
  release();
  await p.until(() => window.lyricAnswers === 2);
  assert.deepEqual(await lyricsShown(p), ["First cue", "Second cue"]);
});

test("a lyric answer that is no JSON, refused, or blank shows a placeholder", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    [{ status: 200, contentType: "text/plain", body: "not json" }, "No lyrics"],
    [{ status: 500, contentType: "application/json", body: '{"lyric":"[00:01.00]x"}' }, "No lyrics"],
    [{ status: 200, contentType: "application/json", body: "[1]" }, "No lyrics"],
    [{ status: 200, contentType: "application/json", body: '{"lyric":"  \\n "}' }, "Instrumental or no matching lyrics (.lrc / .srt)"],
    [{ status: 200, contentType: "application/json", body: '{"lyric":"[ar:only a tag]"}' }, "No lyrics"],
  ];
  for (const [answer, want] of cases) {
    await p.page.unroute("**/media/lyric?**");
    await p.page.route("**/media/lyric?**", (route) => route.fulfill(answer));
    await p.page.evaluate(() => loadLyrics("/x.mp3"));
    await p.until((want) => document.getElementById("np-lyrics-scroller").textContent === want, want, JSON.stringify(answer));
  }
});
