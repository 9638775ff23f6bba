// The page program in a bare script realm of node, with a stub transport
// and just enough of a document for it to start: calls, tokens, channels,
// listeners and the receive rules need no browser.

import vm from "node:vm";
import { bridgeScript, SECRET } from "./wire.mjs";

class FakeElement {
  constructor() {
    this.attributes = new Map();
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  removeAttribute(name) {
    this.attributes.delete(name);
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  appendChild() {}
}

// Starts the program. options: config (merged into the default one),
// transport (false: none), before (runs in the realm first, with its
// global). Answers the realm's global, what was sent, and helpers.
export function startBridge({ config = {}, transport = true, before } = {}) {
  const context = vm.createContext({});
  const g = vm.runInContext("globalThis", context);
  const sent = [];
  const thrownLater = [];
  g.window = g;
  g.queueMicrotask = (fn) =>
    queueMicrotask(() => {
      try {
        fn();
      } catch (err) {
        thrownLater.push(err);
      }
    });
  g.setTimeout = setTimeout;
  g.document = {
    readyState: "complete",
    head: null,
    documentElement: new FakeElement(),
    adoptedStyleSheets: [],
    addEventListener() {},
  };
  g.CSSStyleSheet = class {
    replaceSync(text) {
      this.text = text;
    }
  };
  g.MutationObserver = class {
    observe() {}
  };
  g.addEventListener = () => {};
  if (transport) g.chrome = { webview: { postMessage: (text) => sent.push(text) } };
  if (before) before(g);
  vm.runInContext(bridgeScript(config), context);

  const run = (code) => vm.runInContext(code, context);
  return {
    window: g,
    run,
    sent,
    thrownLater,
    // The messages sent, the secret checked and taken off, as texts.
    texts() {
      return sent.map((t) => {
        if (!t.startsWith(SECRET)) throw new Error("message without the secret: " + t);
        return t.slice(SECRET.length);
      });
    },
    messages() {
      return this.texts().map((t) => JSON.parse(t));
    },
    // The token of this load, read off the first call the page makes.
    token() {
      const call = this.messages().find((m) => m.t === "call" || m.k);
      if (!call) throw new Error("no message with a token yet");
      return call.k;
    },
    // Native messages as the outbox delivers them.
    receive(...texts) {
      run("__zemi.receive([" + texts.join(",") + "])");
    },
  };
}

// Lets the page's promise callbacks run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
