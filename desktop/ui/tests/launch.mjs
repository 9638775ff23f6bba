// Starting the two programs the page runs against: the page server (the
// real local media server over a sandbox) and Debian's headless Chromium.
// The page tests and the page benchmarks share them.

import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createInterface } from "node:readline";

// Starts the page server over `home` with the `shared` folders; resolves
// with the child and its base address once it serves. `quiet` drops its
// log, which names every path the sandbox refuses.
export function startPageServer(binary, { home, shared }, { quiet = false } = {}) {
  mkdirSync(home, { recursive: true });
  const args = ["--home", home];
  for (const dir of shared) args.push("--share", dir);
  const child = spawn(binary, args, { stdio: ["pipe", "pipe", quiet ? "ignore" : "inherit"] });
  return new Promise((resolve, reject) => {
    let listening = false;
    child.on("error", reject);
    // Once the tests run, an early end shows in their log, beside the
    // refused connections it causes.
    child.on("exit", (code, signal) => {
      const ended = "page server ended with " + (signal || code);
      if (listening) console.error(ended);
      else reject(new Error(ended));
    });
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const m = /^listening (\S+)$/.exec(line);
      if (!m) return;
      listening = true;
      resolve({ child, url: m[1] });
    });
  });
}

// Ends a page server started above: it serves until its input closes.
export function stopPageServer(server) {
  server.child.removeAllListeners("exit");
  server.child.stdin.end();
}

// Launch options of the headless Chromium, for launch and launchServer.
export const CHROMIUM_OPTIONS = {
  executablePath: process.env.TIDEBOX_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: false, // root in CI: no sandbox without a user namespace
  args: [
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-gpu",
    "--disable-quic",
  ], // the browser starts on a fresh profile folder of its own
};
