// The library grid with 20,000 resources: from the list's answer to the
// first painted batch, and the frame times of scrolling to its end, against
// bare DOM rows fed the same answer in the same browser and run, 120 rows
// per sentinel hit. The two sides answer in turns, and scroll in turns,
// three times each, every scroll in a fresh page, and the median of a side's
// p95s counts: a burst of load on a shared machine then falls on one answer
// or one scroll, not on one side.
//
//   node bench.mjs --page-server PATH [--runs N] [--scrolls N]

import { manyItems } from "../../desktop/ui/tests/fixtures.mjs";
import { answerToPaint, benchService, describeFrames, listMs, median, openPage, percentile, referenceList, report, reportHeader, runBench, scrollFrameTimes } from "./lib.mjs";

const RESOURCES = 20000;

const SIDES = {
  page: {
    container: "#resource-container",
    pane: "#scroll-pane",
    start: () => void loadResources(),
    ready: () => document.querySelectorAll("#resource-container .res-card").length === 120,
    done: () => document.getElementById("scroll-sentinel").style.display === "none",
    shown: () => document.querySelectorAll("#resource-container .res-card").length,
  },
  reference: {
    container: "#grid",
    pane: "#pane",
    start: () => void load(),
    ready: () => document.getElementById("grid").children.length === 120,
    done: () => document.getElementById("sentinel").style.display === "none",
    shown: () => document.getElementById("grid").children.length,
  },
};

// Opens side `name` with its first batch shown and every answer in.
async function openSide(bench, name) {
  const side = SIDES[name];
  const service = benchService(bench, manyItems(RESOURCES));
  const { page, context } = await openPage(bench, service, name === "reference" ? { html: referenceList() } : {});
  // The page asks for its list at start and again for the first state's
  // scan version; both are in before anything is measured. The reference
  // asks when told to.
  if (name === "page") await page.waitForFunction(() => lastRenderedScanVersion === 1, null, { polling: 20 });
  else await page.evaluate(side.start);
  await page.waitForFunction(side.ready, null, { polling: 20 });
  await Promise.all(service.calls.map((c) => c.answered));
  return { side, service, page, context };
}

// The milliseconds from the list's answer to its first painted batch, of
// one request from the top, so only the first batch is in reach.
async function answerToFirstBatch({ side, service, page }) {
  await page.evaluate((pane) => (document.querySelector(pane).scrollTop = 0), side.pane);
  const ms = await answerToPaint(page, service, "GetResources", side.container, side.start);
  await page.waitForFunction(side.ready, null, { polling: 20 });
  return ms;
}

// Frame times of one scroll to the end; the page is closed after it.
async function scrollToEnd(opened, name) {
  const { side, page, context } = opened;
  const frames = await scrollFrameTimes(page, side.pane, side.done);
  const shown = await page.evaluate(side.shown);
  await context.close();
  process.stderr.write(`bench/page: ${name}: ${frames.length} frames, ${shown} shown, ${frames.reduce((a, b) => a + b, 0).toFixed(0)} ms\n`);
  if (shown !== RESOURCES) throw new Error(`bench/page: ${name} showed ${shown} of ${RESOURCES} at the end`);
  return frames;
}

// `runs` answers to each side, the two sides in turns as their scrolls are.
async function answersToPaint(bench, runs) {
  const opened = { page: await openSide(bench, "page"), reference: await openSide(bench, "reference") };
  const paints = { page: [], reference: [] };
  process.stderr.write("bench/page: answers");
  for (let i = 0; i < runs; i++) {
    for (const name of ["page", "reference"]) paints[name].push(await answerToFirstBatch(opened[name]));
    process.stderr.write(".");
  }
  process.stderr.write("\n");
  for (const side of Object.values(opened)) await side.context.close();
  return paints;
}

runBench("bench/page", 7, async (bench, options) => {
  const scrolls = options.scrolls ?? 3;
  const paints = await answersToPaint(bench, options.runs);
  const scrolled = { page: [], reference: [] };
  for (let i = 0; i < scrolls; i++) {
    for (const name of ["page", "reference"]) scrolled[name].push(await scrollToEnd(await openSide(bench, name), name));
  }
  const p95s = (name) => scrolled[name].map((frames) => percentile(frames, 95));
  reportHeader(`bench/page: ${RESOURCES} resources, 1280x800, ${bench.browser.version()}; median of ${options.runs} answers, median p95 of ${scrolls} scrolls to the end`);
  let ok = report("answer to first painted batch", median(paints.page), median(paints.reference), 2);
  ok = report("p95 frame time scrolling to the end", median(p95s("page")), median(p95s("reference")), 1.5) && ok;
  console.log(`p95 of each scroll, page: ${listMs(p95s("page"))}; reference: ${listMs(p95s("reference"))}`);
  scrolled.page.forEach((frames, i) => console.log(`frames of scroll ${i + 1}: page ${describeFrames(frames)}, reference ${describeFrames(scrolled.reference[i])}`));
  console.log(`answers to paint, page: ${listMs(paints.page)}; reference: ${listMs(paints.reference)}`);
  return ok;
});
