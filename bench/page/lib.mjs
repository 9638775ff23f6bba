// Helpers of the page benchmarks: one page server and one headless
// Chromium per run, a page opened over a fake desktop service through a
// bridge that stamps when each answer reaches the page, a reference
// document served beside it, and the figures: paint after an answer,
// frame times while scrolling, percentiles and ratios.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { FakeDesktopService } from "../../desktop/ui/tests/fake_service.mjs";
import { CHROMIUM_OPTIONS, startPageServer, stopPageServer } from "../../desktop/ui/tests/launch.mjs";

// The page bridge, reduced to what a benchmark needs: window.zemi.call
// sends the method and its arguments as JSON and resolves with the text;
// `__answeredAt` keeps the page's time at which each answer arrived.
const BENCH_BRIDGE = `(() => {
  window.__answeredAt = [];
  const zemi = Object.freeze({
    call(method, ...args) {
      return window.__benchBridge(String(method), JSON.stringify(args)).then((reply) => {
        window.__answeredAt.push({ method: String(method), at: performance.now() });
        if (!reply.ok) throw new Error(reply.e || "unknown error");
        return reply.v === null ? undefined : reply.v;
      });
    },
  });
  Object.defineProperty(window, "zemi", { value: zemi, writable: false, configurable: false });
})();`;

// Where openPage serves a document given as text: on the page server's
// origin, which its media routes answer.
const REFERENCE_PATH = "/bench-reference";

// The reference list: a scrolling pane, the list's rows as bare elements,
// and a sentinel that brings 120 more within 260 px of view; `load()` asks
// for the list. `body` and `script` add to it.
export function referenceList({ body = "", script = "" } = {}) {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; overflow: hidden; font: 13px sans-serif; }
#pane { height: 100%; overflow-y: auto; }
#sentinel { height: 40px; }
</style></head><body><div id="pane"><div id="grid"></div><div id="sentinel"></div></div>${body}<script>
var items = [], shown = 0, observer = null;
function appendBatch() {
  var grid = document.getElementById("grid");
  var end = Math.min(shown + 120, items.length);
  for (; shown < end; shown++) {
    var row = document.createElement("div");
    row.textContent = items[shown].name;
    grid.appendChild(row);
  }
  if (shown >= items.length) {
    document.getElementById("sentinel").style.display = "none";
    observer.disconnect();
  }
}
function load() {
  return window.zemi.call("DesktopService.GetResources", "all", "", "").then(function (text) {
    items = JSON.parse(text) || [];
    shown = 0;
    if (observer) observer.disconnect();
    var sentinel = document.getElementById("sentinel");
    document.getElementById("grid").textContent = "";
    sentinel.style.display = "block";
    observer = new IntersectionObserver(function (entries) {
      if (!entries.some(function (e) { return e.isIntersecting; })) return;
      appendBatch();
      if (shown < items.length) { observer.unobserve(sentinel); observer.observe(sentinel); }
    }, { root: document.getElementById("pane"), rootMargin: "260px" });
    appendBatch();
    observer.observe(sentinel);
  });
}
${script}</script></body></html>`;
}

// Reads `--page-server PATH [--runs N] [--scrolls N]`, starts a bench and
// runs `body` (bench, options) in it, then closes it; the process fails when
// `body` answers false or throws. `name` prefixes the errors.
export function runBench(name, runs, body) {
  const options = { runs };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page-server") options.pageServer = argv[++i];
    else if (argv[i] === "--runs") options.runs = Number(argv[++i]);
    else if (argv[i] === "--scrolls") options.scrolls = Number(argv[++i]);
    else throw new Error(`${name}: unknown argument ${argv[i]}`);
  }
  if (!options.pageServer) throw new Error(`${name}: --page-server is required`);
  (async () => {
    const bench = await startBench(options.pageServer);
    try {
      if (!(await body(bench, options))) process.exitCode = 1;
    } finally {
      await bench.close();
    }
  })().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}

export async function startBench(pageServerBinary) {
  const root = mkdtempSync(path.join(tmpdir(), "tidebox-bench-page-"));
  const shared = path.join(root, "shared");
  mkdirSync(shared);
  const server = await startPageServer(pageServerBinary, { home: path.join(root, "home"), shared: [shared] }, { quiet: true });
  const browser = await chromium.launch(CHROMIUM_OPTIONS);
  return {
    url: server.url,
    shared,
    browser,
    async close() {
      await browser.close().catch(() => {});
      stopPageServer(server);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// A fake desktop service over `resources`, with the state's counts given
// so the page asks for no count fallback.
export function benchService(bench, resources, state = {}) {
  const service = new FakeDesktopService({ mediaBase: bench.url, resources });
  Object.assign(service.state, { counts: { all: resources.length, audio: 0, video: 0, image: 0, file: 0, playlists: 0 } }, state);
  return service;
}

// Opens the real page (no `html`) or the reference document `html` over
// `service` in a context of its own; resolves with { page, context }.
export async function openPage(bench, service, { html, viewport = { width: 1280, height: 800 } } = {}) {
  const context = await bench.browser.newContext({ viewport, deviceScaleFactor: 1 });
  // A bound for a page that never answers, not a timing: a loaded machine
  // takes minutes to scroll 20,000 cards.
  context.setDefaultTimeout(300000);
  await context.exposeBinding("__benchBridge", (_source, method, json) => service.dispatch(method, JSON.parse(json)));
  await context.addInitScript(BENCH_BRIDGE);
  if (html) {
    await context.route(bench.url + REFERENCE_PATH, (route) => route.fulfill({ body: html, contentType: "text/html; charset=utf-8" }));
  }
  const page = await context.newPage();
  await page.goto(bench.url + (html ? REFERENCE_PATH : "/"));
  return { page, context };
}

// Runs `start` in the page (a function that makes the page ask for its
// list) with the service holding `method`, releases the answer and gives
// the milliseconds from its arrival in the page to the first frame painted
// that shows the first element put into `container`.
export async function answerToPaint(page, service, method, container, start) {
  service.hold(method);
  const before = service.callsOf(method).length;
  await page.evaluate((container) => {
    window.__answeredAt = [];
    window.__paintedAt = null;
    const el = document.querySelector(container);
    // The innermost first element: the first row's text, not a block of
    // rows that the browser may still skip as out of view.
    const firstLeaf = () => {
      let leaf = el.firstElementChild;
      while (leaf && leaf.firstElementChild) leaf = leaf.firstElementChild;
      return leaf;
    };
    // A frame has been painted once a message posted from its animation
    // callback arrives; the first one after which the first row is no
    // longer skipped is the one that shows it.
    const awaitPaint = () =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const leaf = firstLeaf();
          if (leaf && leaf.checkVisibility({ contentVisibilityAuto: true })) window.__paintedAt = performance.now();
          else awaitPaint();
        };
        channel.port2.postMessage(0);
      });
    const seen = new MutationObserver(() => {
      if (!el.firstElementChild) return;
      seen.disconnect();
      awaitPaint();
    });
    seen.observe(el, { childList: true });
  }, container);
  await page.evaluate(start);
  const call = await service.call(method, before + 1);
  service.held.delete(method);
  call.release();
  await page.waitForFunction(() => window.__paintedAt !== null, null, { polling: 10 });
  return page.evaluate((method) => window.__paintedAt - window.__answeredAt.find((a) => a.method === method).at, "DesktopService." + method);
}

// Scrolls `pane` down by its own height every frame until it rests at the
// bottom and `done` (a function of the page) holds; gives the frame times
// in milliseconds, between the starts of consecutive frames.
export function scrollFrameTimes(page, pane, done, maxFrames = 20000) {
  return page.evaluate(
    ({ pane, done, maxFrames }) => {
      const el = document.querySelector(pane);
      const finished = new Function("return (" + done + ")()");
      el.scrollTop = 0;
      const times = [];
      return new Promise((resolve) => {
        let last;
        const frame = (now) => {
          if (last !== undefined) times.push(now - last);
          last = now;
          const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
          if ((atEnd && finished()) || times.length >= maxFrames) return resolve(times);
          el.scrollTop += el.clientHeight;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
    { pane, done: String(done), maxFrames }
  );
}

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export function median(values) {
  return percentile(values, 50);
}

// One line of figures: the measure, ours, the reference's, their ratio and
// the limit the ratio must stay under. Answers whether it does.
export function report(name, ours, reference, limit, unit = "ms") {
  const ratio = ours / reference;
  const ok = ratio <= limit;
  console.log(
    `${name.padEnd(40)} ${ours.toFixed(2).padStart(10)} ${reference.toFixed(2).padStart(10)} ${unit.padEnd(3)} ` +
      `${ratio.toFixed(2).padStart(6)}x  (limit ${limit}x${ok ? "" : ", OVER"})`
  );
  return ok;
}

// "N (median M ms, max X ms)" of a run's frame times.
export function describeFrames(frames) {
  return `${frames.length} (median ${median(frames).toFixed(2)} ms, max ${Math.max(...frames).toFixed(1)} ms)`;
}

export function listMs(values) {
  return values.map((v) => v.toFixed(1)).join(" ") + " ms";
}

export function reportHeader(title) {
  console.log(title);
  console.log(`${"measure".padEnd(40)} ${"page".padStart(10)} ${"reference".padStart(10)}     ${"ratio".padStart(7)}`);
}
