// The library grid with 20,000 resources: from the list's answer to the
// first painted batch, and the frame times of scrolling to its end, against
// bare DOM rows fed the same answer in the same browser and run, 120 rows
// per sentinel hit.
//
//   node bench.mjs --page-server PATH [--runs N]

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

async function measure(bench, name, runs) {
  const side = SIDES[name];
  const service = benchService(bench, manyItems(RESOURCES));
  const { page, context } = await openPage(bench, service, name === "reference" ? { html: referenceList() } : {});
  // The page asks for its list at start and again for the first state's
  // scan version; both are in before the runs.
  if (name === "page") {
    await page.waitForFunction(() => lastRenderedScanVersion === 1, null, { polling: 20 });
    await page.waitForFunction(side.ready, null, { polling: 20 });
  }
  await Promise.all(service.calls.map((c) => c.answered));
  process.stderr.write(`bench/page: ${name}: answers`);
  const paints = [];
  for (let i = 0; i < runs; i++) {
    // Each run starts from the top, so only the first batch is in reach.
    await page.evaluate((pane) => (document.querySelector(pane).scrollTop = 0), side.pane);
    paints.push(await answerToPaint(page, service, "GetResources", side.container, side.start));
    await page.waitForFunction(side.ready, null, { polling: 20 });
    process.stderr.write(".");
  }
  process.stderr.write(" scrolling\n");
  const frames = await scrollFrameTimes(page, side.pane, side.done);
  const shown = await page.evaluate(side.shown);
  await context.close();
  process.stderr.write(`bench/page: ${name}: ${frames.length} frames, ${shown} shown, ${frames.reduce((a, b) => a + b, 0).toFixed(0)} ms\n`);
  if (shown !== RESOURCES) throw new Error(`bench/page: ${name} showed ${shown} of ${RESOURCES} at the end`);
  return { paint: median(paints), paints, frames };
}

runBench("bench/page", 7, async (bench, options) => {
  const ours = await measure(bench, "page", options.runs);
  const reference = await measure(bench, "reference", options.runs);
  reportHeader(`bench/page: ${RESOURCES} resources, 1280x800, ${bench.browser.version()}; median of ${options.runs} answers, then one scroll to the end`);
  let ok = report("answer to first painted batch", ours.paint, reference.paint, 2);
  ok = report("p95 frame time scrolling to the end", percentile(ours.frames, 95), percentile(reference.frames, 95), 1.5) && ok;
  console.log(`frames to the end: page ${describeFrames(ours.frames)}, reference ${describeFrames(reference.frames)}`);
  console.log(`answers to paint, page: ${listMs(ours.paints)}; reference: ${listMs(reference.paints)}`);
  return ok;
});
