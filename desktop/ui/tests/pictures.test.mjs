// Pictures of the cards that cannot load: a broken thumbnail hides, a
// broken cover leaves the note icon, and neither is asked for again when
// the same list is drawn anew, until the library changes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PAGE_PATH, fixtureLibrary, openPage, pageReady } from "./harness.mjs";

const BROKEN = [
  { name: "gone.jpg", folder: "Lost", type: "image", path: "/nowhere/gone.jpg", size: 10 },
  { name: "gone.mp3", folder: "Lost", type: "audio", path: "/nowhere/gone.mp3", size: 20 },
];

test("a picture that failed is not asked for again when the grid is drawn anew, until the library changes", async (t) => {
  const p = await openPage(t, { resources: [...fixtureLibrary(), ...BROKEN] });
  const asked = [];
  let heard = () => {};
  p.page.on("request", (r) => {
    if (!r.url().includes(encodeURIComponent("/nowhere/"))) return;
    asked.push(new URL(r.url()).pathname.slice(PAGE_PATH.length));
    heard();
  });
  // Resolves once `n` requests are in, or after ten seconds without them.
  const askedFor = (n) =>
    new Promise((resolve) => {
      const bound = setTimeout(resolve, 10000);
      heard = () => asked.length >= n && resolve(clearTimeout(bound));
      heard();
    });
  const broken = () =>
    [...document.querySelectorAll("#resource-container .res-card")]
      .filter((card) => card.querySelector(".res-name").textContent.startsWith("gone."))
      .map((card) => {
        const img = card.querySelector(".res-thumb img");
        return card.querySelector(".res-name").textContent + ":" + (img ? getComputedStyle(img).display : "none");
      })
      .sort()
      .join(" ");
  await pageReady(p);
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 6);
  // Both failed since the first state came (a failure before it is
  // forgotten when its scan version draws the list again).
  await p.until(
    () => Object.keys(brokenPictureUrls).filter((url) => url.includes(encodeURIComponent("/nowhere/"))).length === 2,
    undefined,
    "both broken pictures failed"
  );
  assert.equal(await p.page.evaluate(broken), "gone.jpg:none gone.mp3:none");
  // The first state's scan version draws the list a second time.
  assert.deepEqual([...new Set(asked)].sort(), ["/media", "/media/cover"]);
  const before = asked.length;

  // Sorting draws every card again: the working pictures come back, the
  // broken ones are left out without a request.
  await p.page.selectOption("#sort-select", "name");
  await p.until(() => document.querySelector("#resource-container .res-card .res-name").textContent.startsWith("gone."));
  assert.equal(await p.page.evaluate(broken), "gone.jpg:none gone.mp3:none");
  assert.equal(await p.page.locator("#resource-container .res-thumb-img").count(), 1, "the real picture is drawn");
  assert.equal(asked.length, before, "no new request: " + asked.join(" "));

  // A new scan may have given the files their pictures: they are asked for again.
  Object.assign(p.service.state, { scan_version: (p.service.state.scan_version || 0) + 1 });
  await p.page.evaluate(() => refreshState());
  await p.until(() => document.querySelector(".res-thumb-img[src*='nowhere']"));
  await askedFor(before + 2);
  assert.equal(asked.length, before + 2, "both asked for again: " + asked.join(" "));
  assert.deepEqual(p.problems.filter((x) => !x.includes("Failed to load resource")), []);
});
