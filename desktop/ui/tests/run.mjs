// Runs the page tests: makes this run's media fixtures, starts the page
// server over them and one headless Chromium, then the test files with
// node's test runner, each test in a browser context of its own.
//
//   node run.mjs --page-server PATH [--shots DIR] [test files...]

import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CHROMIUM_OPTIONS, startPageServer, stopPageServer } from "./launch.mjs";
import { makePlayerFixtures } from "./player_fixtures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const options = { files: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page-server") options.pageServer = argv[++i];
    else if (argv[i] === "--shots") options.shots = argv[++i];
    else options.files.push(path.resolve(argv[i]));
  }
  if (!options.pageServer) throw new Error("run.mjs: --page-server is required");
  if (!options.files.length) {
    options.files = readdirSync(here)
      .filter((f) => f.endsWith(".test.mjs"))
      .sort()
      .map((f) => path.join(here, f));
  }
  return options;
}

// Real files of every kind the page shows: an MP3 with a cover, a video,
// a picture and a document, made by ffmpeg for this run.
function makeFixtures(root) {
  const music = path.join(root, "shared", "Music");
  const films = path.join(root, "shared", "Films");
  mkdirSync(music, { recursive: true });
  mkdirSync(films, { recursive: true });
  const run = (args) => {
    const done = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
    if (done.status !== 0) throw new Error("ffmpeg " + args.join(" ") + ": " + done.stderr);
  };
  const picture = path.join(music, "sunrise.png");
  run(["-f", "lavfi", "-i", "testsrc2=size=320x200", "-frames:v", "1", picture]);
  const cover = path.join(root, "cover.png");
  run(["-f", "lavfi", "-i", "mandelbrot=size=128x128", "-frames:v", "1", cover]);
  const song = path.join(music, "Tide Song.mp3");
  run(["-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", cover, "-map", "0:a", "-map", "1:v",
    "-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3", "-disposition:v", "attached_pic", song]);
  const clip = path.join(films, "harbour.mp4");
  run(["-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-c:v", "mpeg4", clip]);
  const notes = path.join(music, "notes.txt");
  writeFileSync(notes, "liner notes\n");
  const player = makePlayerFixtures(root);
  return { home: path.join(root, "home"), shared: [music, films, ...player.shared], song, picture, clip, notes, player };
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const root = mkdtempSync(path.join(tmpdir(), "tidebox-page-"));
  let server;
  let browser;
  let code = 1;
  try {
    const fixtures = makeFixtures(root);
    server = await startPageServer(options.pageServer, fixtures);
    browser = await chromium.launchServer(CHROMIUM_OPTIONS);
    const env = {
      ...process.env,
      TIDEBOX_PAGE_URL: server.url,
      TIDEBOX_BROWSER: browser.wsEndpoint(),
      TIDEBOX_FIXTURES: JSON.stringify(fixtures),
      TIDEBOX_SHOTS: options.shots || path.join(root, "shots"),
    };
    const concurrency = String(Math.max(1, Math.min(4, Number(process.env.TIDEBOX_JOBS) || 3)));
    const tests = spawn(process.execPath, ["--test", "--test-concurrency=" + concurrency, ...options.files], {
      stdio: "inherit",
      env,
    });
    code = await new Promise((resolve) => tests.on("exit", (c) => resolve(c === null ? 1 : c)));
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server) stopPageServer(server);
    rmSync(root, { recursive: true, force: true });
  }
  process.exit(code);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
