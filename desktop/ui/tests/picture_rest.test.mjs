// Pictures of a long library: the cards first drawn ask for theirs at
// once; cards scrolled past ask for nothing, and the cards in view once
// the pane rests ask for theirs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { manyItems, openPage, pageReady } from "./harness.mjs";

const COUNTS = { all: 300, audio: 0, video: 0, image: 0, file: 0, playlists: 0 };

// Scrolls the pane to `top` and waits until an observer of the test's own,
// made after the page's, has seen the new place: the page's observers are
// told in the same rendering step.
function scrollPaneTo(p, top) {
  return p.page.evaluate((top) => {
    const pane = document.getElementById("scroll-pane");
    pane.scrollTop = top;
    return new Promise((resolve) => {
      const probe = new IntersectionObserver(() => {
        probe.disconnect();
        resolve();
      }, { root: pane });
      probe.observe(pane.firstElementChild);
    });
  }, top);
}

// Indexes of the cards with a picture whose block is in the pane's view,
// with the page's 200 px margin.
function picturesInView(p) {
  return p.page.evaluate(() => {
    const pane = document.getElementById("scroll-pane").getBoundingClientRect();
    return [...document.querySelectorAll("#resource-container .res-card")]
      .filter((card) => {
        const box = card.parentElement.getBoundingClientRect();
        return card.querySelector(".res-thumb.image, .res-thumb.audio") && box.bottom > pane.top - 200 && box.top < pane.bottom + 200;
      })
      .map((card) => Number(card.dataset.idx));
  });
}

async function waitFor(check, what) {
  for (const deadline = Date.now() + 10000; !check(); await new Promise((r) => setTimeout(r, 15))) {
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
  }
}

test("a scroll through the library asks for no picture until the pane rests, then for the cards in view", async (t) => {
  const p = await openPage(t, { resources: manyItems(300), state: { counts: COUNTS } });
  const asked = new Set();
  p.page.on("request", (r) => {
    const m = /item-(\d+)\.bin$/.exec(new URL(r.url()).searchParams.get("path") || "");
    if (m) asked.add(Number(m[1]));
  });
  await pageReady(p);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 120);

  // The first cards drawn ask at once, and only they.
  const start = await picturesInView(p);
  await waitFor(() => start.every((i) => asked.has(i)), "the first pictures");
  assert.deepEqual([...asked].sort((a, b) => a - b), start);

  // The test's clock stands still, so the pane never rests while it moves.
  await scrollPaneTo(p, 2500);
  const passed = (await picturesInView(p)).filter((i) => !start.includes(i));
  assert.ok(passed.length > 0);
  await scrollPaneTo(p, 4500);
  const resting = await picturesInView(p);
  await p.settle();
  assert.equal(asked.size, start.length, "nothing asked while scrolling");

  await p.clock.runFor(200);
  await waitFor(() => resting.every((i) => asked.has(i)), "the pictures in view");
  assert.deepEqual([...asked].filter((i) => !start.includes(i)).sort((a, b) => a - b), resting.filter((i) => !start.includes(i)));
  assert.ok(passed.some((i) => !asked.has(i)), "the cards scrolled past asked for nothing");
});
