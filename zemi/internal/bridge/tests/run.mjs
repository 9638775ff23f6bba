// Runs the page bridge's tests: one headless Chromium for the files that
// need a browser, node's test runner for all of them.
//
//   node run.mjs [--shots DIR] [test files...]

import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CHROMIUM_OPTIONS } from "../../../../desktop/ui/tests/launch.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

async function main() {
  const args = process.argv.slice(2);
  let shots = path.join(here, "shots");
  const files = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--shots") shots = args[++i];
    else files.push(path.resolve(args[i]));
  }
  if (!files.length) {
    for (const f of readdirSync(here).sort()) if (f.endsWith(".test.mjs")) files.push(path.join(here, f));
  }
  const browser = await chromium.launchServer(CHROMIUM_OPTIONS);
  let code = 1;
  try {
    const env = { ...process.env, ZEMI_BRIDGE_BROWSER: browser.wsEndpoint(), ZEMI_BRIDGE_SHOTS: shots };
    const tests = spawn(process.execPath, ["--test", "--test-concurrency=2", ...files], { stdio: "inherit", env });
    code = await new Promise((resolve) => tests.on("exit", (c) => resolve(c === null ? 1 : c)));
  } finally {
    await browser.close().catch(() => {});
  }
  process.exit(code);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
