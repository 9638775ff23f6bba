// The library grid with 20,000 resources: from the list's answer to the
// first painted batch, and the frame times of scrolling to its end, against
// bare DOM rows fed the same answer in the same browser and run, 120 rows
// per sentinel hit.
//
//   node bench.mjs --page-server PATH [--runs N]

import { manyItems } from "../../desktop/ui/tests/fixtures.mjs";
import { answerToPaint, benchService, median, openPage, percentile, referenceList, report, reportHeader, scrollFrameTimes, startBench } from "./lib.mjs";

const RESOURCES = 20000;

function parseArgs(argv) {
  const options = { runs: 7 };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page-server") options.pageServer = argv[++i];
    else if (argv[i] === "--runs") options.runs = Number(argv[++i]);
    else throw new Error("bench/page: unknown argument " + argv[i]);
  }
  if (!options.pageServer) throw new Error("bench/page: --page-server is required");
  return options;
}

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

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const bench = await startBench(options.pageServer);
  try {
    const ours = await measure(bench, "page", options.runs);
    const reference = await measure(bench, "reference", options.runs);
    reportHeader(`bench/page: ${RESOURCES} resources, 1280x800, ${bench.browser.version()}; median of ${options.runs} answers, then one scroll to the end`);
    let ok = report("answer to first painted batch", ours.paint, reference.paint, 2);
    ok = report("p95 frame time scrolling to the end", percentile(ours.frames, 95), percentile(reference.frames, 95), 1.5) && ok;
    console.log(
      `frames to the end: page ${ours.frames.length} (median ${median(ours.frames).toFixed(2)} ms, max ${Math.max(...ours.frames).toFixed(1)} ms), ` +
        `reference ${reference.frames.length} (median ${median(reference.frames).toFixed(2)} ms, max ${Math.max(...reference.frames).toFixed(1)} ms)`
    );
    console.log(`answers to paint, page: ${ours.paints.map((v) => v.toFixed(1)).join(" ")} ms; reference: ${reference.paints.map((v) => v.toFixed(1)).join(" ")} ms`);
    if (!ok) process.exitCode = 1;
  } finally {
    await bench.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
