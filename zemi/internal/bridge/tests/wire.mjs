// The bridge's wire examples and the bridge script as native code writes
// it, for the page program's tests.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../../..");

export const WIRE = JSON.parse(readFileSync(path.join(root, "testing/bridge/wire_examples.json"), "utf8"));
export const PROGRAM = readFileSync(path.join(here, "..", "bridge.js"), "utf8");

export const SECRET = "TESTSECRETABCDEFGHIJKLMN23";

// The example of `section` named `name`.
export function example(section, name) {
  const found = WIRE[section].find((e) => e.name === name);
  if (!found) throw new Error(`no wire example ${name} in ${section}`);
  return found;
}

export function withToken(text, token) {
  return text.split(WIRE.token).join(token);
}

// The bridge script with a configuration text, framed as native code
// frames it.
export function scriptWithConfigText(configText) {
  const s = WIRE.bridgeScript;
  return s.head + PROGRAM + s.middle + configText + s.tail;
}

export function bridgeScript(config = {}) {
  return scriptWithConfigText(
    JSON.stringify({
      platform: "win32",
      windowId: 1,
      version: "0.8.3",
      secret: SECRET,
      locale: "en",
      dir: "ltr",
      ...config,
    })
  );
}
