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

// Indexes of the cards with a picture: `seen`, those in the pane's view;
// `near`, those whose block the browser renders, as it does near view;
// `given`, those whose picture the page has given its address. The browser
// fetches a picture that has one once it is near view, by its own lazy
// loading, and may tell of that fetch a while later: what the page asks
// for at a moment is read from the pictures it has given addresses, not
// from the requests seen so far.
function picturesInView(p) {
  return p.page.evaluate(() => {
    const pane = document.getElementById("scroll-pane").getBoundingClientRect();
    const cards = [...document.querySelectorAll("#resource-container .res-card")].filter((card) => card.querySelector(".res-thumb.image, .res-thumb.audio"));
    const indexes = (list) => list.map((card) => Number(card.dataset.idx));
    return {
      seen: indexes(cards.filter((card) => {
        const box = card.getBoundingClientRect();
        return box.bottom > pane.top && box.top < pane.bottom;
      })),
      near: indexes(cards.filter((card) => card.checkVisibility({ contentVisibilityAuto: true }))),
      // A picture that failed goes, so given is whatever no longer waits.
      given: indexes(cards.filter((card) => !card.querySelector("img[data-src]"))),
    };
  });
}

function assertWithin(asked, near, what) {
  const outside = asked.filter((i) => !near.includes(i));
  assert.deepEqual(outside, [], what);
}

async function waitFor(check, what) {
  for (const deadline = Date.now() + 10000; !check(); await new Promise((r) => setTimeout(r, 15))) {
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
  }
}

// Resolves after the next rendering step, in which the browser finds the
// blocks near view, and after the page has heard of what it found there:
// the blocks' state events are queued in that step, ahead of this reply.
function rendered(p) {
  return p.page.evaluate(
    () =>
      new Promise((resolve) => {
        const probe = new IntersectionObserver(() => {
          probe.disconnect();
          resolve();
        });
        probe.observe(document.body);
      })
  );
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

  // The first cards drawn ask at once, and only those near view. The blocks
  // below the first are drawn in the frames after it: once the first-frame
  // mark has gone and a frame has passed, every block near view has had
  // its pictures given.
  await p.until(() => !document.getElementById("resource-container").classList.contains("first-frame"));
  await rendered(p);
  const start = await picturesInView(p);
  assert.ok(start.seen.length > 0);
  await waitFor(() => start.seen.every((i) => asked.has(i)), "the first pictures");
  assertWithin(start.given, start.near, "only the first pictures near view");

  // The test's clock stands still, so the pane never rests while it moves.
  await scrollPaneTo(p, 2500);
  const passed = (await picturesInView(p)).seen.filter((i) => !start.near.includes(i));
  assert.ok(passed.length > 0);
  await scrollPaneTo(p, 4500);
  await rendered(p);
  const scrolled = await picturesInView(p);
  assert.deepEqual(scrolled.given, start.given, "nothing asked while scrolling");

  await p.clock.runFor(200);
  await waitFor(() => scrolled.seen.every((i) => asked.has(i)), "the pictures in view");
  const resting = await picturesInView(p);
  assertWithin(resting.given.filter((i) => !start.given.includes(i)), resting.near, "only the pictures near view");
  // Some of those are still near enough to be given theirs; the browser
  // fetches none of them.
  assert.ok(passed.some((i) => !asked.has(i)), "the cards scrolled past asked for nothing");
});
