// A shared file opened as a document in the window, whose page trusts the
// local media server: the server sandboxes it, so an SVG uploaded from a
// phone runs no script and never meets the page bridge, while the page's
// pictures, sound and films from the same route still show and play.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { bridgeScript } from "../../../zemi/internal/bridge/tests/wire.mjs";
import { FIXTURES, PAGE_PATH, PAGE_URL, openPage } from "./harness.mjs";

// Reports where it ran and whether the page bridge was there, then asks the
// program to share the whole disk.
const UPLOAD = `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">
<rect width="40" height="30" fill="teal"/>
<script>
window.__ran(location.pathname, typeof window.zemi);
if (window.zemi) window.zemi.call("DesktopService.AddSharedFolder", "/").catch(() => {});
</script></svg>`;

const media = (file) => PAGE_URL + "/media?path=" + encodeURIComponent(file);

// What the page's documents report, and a wait for the first report that
// matches.
class Heard {
  constructor() {
    this.items = [];
    this.waiters = [];
  }
  add(item) {
    this.items.push(item);
    for (const w of this.waiters.splice(0)) w();
  }
  async first(match) {
    for (;;) {
      const found = this.items.find(match);
      if (found) return found;
      await new Promise((resolve) => this.waiters.push(resolve));
    }
  }
}

test("a shared SVG opened as a document runs no script and sees no bridge; the page's media still play", async (t) => {
  const upload = path.join(path.dirname(FIXTURES.picture), "upload-" + process.pid + ".svg");
  writeFileSync(upload, UPLOAD);
  t.after(() => rmSync(upload, { force: true }));

  const { page, context } = await openPage(t, { bridge: false });
  // From here on every document has the window's message channel and the
  // real page bridge in front of its own scripts, as in the window.
  const posted = new Heard();
  const ran = new Heard();
  await context.exposeBinding("__posted", (_source, text) => posted.add(JSON.parse(text.slice(text.indexOf("{")))));
  await context.exposeBinding("__ran", (_source, where, bridge) => ran.add([where, bridge]));
  await context.addInitScript(`window.chrome = window.chrome || {};
window.chrome.webview = { postMessage: (text) => window.__posted(text) };`);
  await context.addInitScript(bridgeScript());
  // The same file from the same origin, without the server's answer headers.
  await context.route(PAGE_URL + "/plain.svg", (route) =>
    route.fulfill({ status: 200, contentType: "image/svg+xml", body: UPLOAD })
  );

  await page.goto(media(upload));
  // The next document's reports come after anything the one before sent.
  await page.goto(PAGE_URL + "/plain.svg");
  await ran.first(() => true);
  await posted.first((m) => m.t === "call");
  assert.deepEqual(ran.items, [[PAGE_PATH + "/plain.svg", "object"]]);
  assert.deepEqual(posted.items.filter((m) => m.t === "call").map((m) => m.m), ["DesktopService.AddSharedFolder"]);
  assert.equal(posted.items.filter((m) => m.t === "dom-ready").length, 1, "the bridge ran in the shared file");

  await page.goto(PAGE_URL + "/");
  const played = await page.evaluate(
    async ([picture, song, clip]) => {
      const loaded = (el, event) =>
        new Promise((resolve, reject) => {
          el.addEventListener(event, () => resolve(el), { once: true });
          el.addEventListener("error", () => reject(new Error("cannot load " + el.src)), { once: true });
        });
      const img = new Image();
      img.src = picture;
      const audio = new Audio();
      audio.src = song;
      const video = document.createElement("video");
      video.src = clip;
      await Promise.all([loaded(img, "load"), loaded(audio, "loadedmetadata"), loaded(video, "loadedmetadata")]);
      return [img.naturalWidth, audio.duration > 0, video.videoWidth];
    },
    [media(upload), media(FIXTURES.song), media(FIXTURES.player.video.vp9)]
  );
  assert.deepEqual(played, [40, true, 160]);
});
