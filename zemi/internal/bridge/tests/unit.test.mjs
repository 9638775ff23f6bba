// The page program over a stub transport: calls, tokens, channels,
// listeners and what it does with each message it receives.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { settle, startBridge } from "./stub.mjs";
import { example, withToken } from "./wire.mjs";

const plain = (v) => JSON.parse(JSON.stringify(v));

describe("start-up", () => {
  test("defines both globals once, and nothing without a transport", () => {
    const b = startBridge();
    assert.ok(Object.isFrozen(b.window.zemi));
    assert.ok(Object.keys(b.window).includes("zemi"));
    assert.ok(!Object.keys(b.window).includes("__zemi"));
    assert.throws(() => b.run("'use strict'; window.zemi = 1"), { name: "TypeError" });
    // A page without a theme colour says so once, when its document is ready.
    assert.deepEqual(b.texts(), [example("fromPage", "no theme colour").text, example("fromPage", "document ready").text]);

    const bare = startBridge({ transport: false });
    assert.equal(bare.window.zemi, undefined);
    assert.equal(bare.window.__zemi, undefined);
  });

  test("reads its configuration", () => {
    const b = startBridge({ config: { windowId: 7, locale: "ar", dir: "rtl" } });
    const z = b.window.zemi;
    assert.deepEqual([z.platform, z.windowId, z.version, z.locale, z.dir, z.windowActive], ["win32", 7, "0.8.3", "ar", "rtl", true]);
    assert.deepEqual(plain(z.preferences), { accent: null, reduceMotion: false, reduceTransparency: false, highContrast: false, textScale: 1 });
    assert.equal(startBridge({ config: { locale: "" } }).window.zemi.locale, "en");
  });

  test("a page that replaces the transport or JSON.stringify never sees the secret", async () => {
    const b = startBridge();
    const seen = [];
    b.window.chrome.webview.postMessage = (t) => seen.push(t);
    b.window.JSON.stringify = (v) => {
      seen.push(v);
      return "{}";
    };
    b.window.Function.prototype.call = function () {
      seen.push([...arguments]);
    };
    b.run("zemi.call('Calc.Add', 1, 2)");
    assert.equal(seen.length, 0);
    assert.equal(b.messages().at(-1).m, "Calc.Add");
  });
});

describe("calls", () => {
  test("send the call message and settle with the reply", async () => {
    const b = startBridge();
    const added = b.run("zemi.call('Calc.Add', 1, 2)");
    const token = b.token();
    assert.match(token, /^[0-9a-z]+$/);
    assert.equal(b.texts().at(-1), withToken(example("fromPage", "call with two arguments").text, token));
    const minimize = b.run("zemi.window.minimize()");
    assert.equal(b.texts().at(-1), withToken(example("fromPage", "call without arguments").text, token).replace('"id":1', '"id":2'));

    b.receive(
      withToken(example("toPage", "reply with a value").text, token).replace('"id":7', '"id":1'),
      withToken(example("toPage", "reply with an error").text, token).replace('"id":11', '"id":2')
    );
    assert.equal(await added, 3);
    await assert.rejects(minimize, (err) => {
      assert.equal(err.name, "CallError");
      assert.equal(err.method, "zemi:window.Minimize");
      assert.equal(err.message, "method DesktopService.Init is not bound");
      return true;
    });
  });

  test("answers for other loads, unknown calls and unknown kinds are ignored", async () => {
    const b = startBridge();
    let settled = 0;
    b.run("zemi.call('A.B')").then(() => settled++, () => settled++);
    const token = b.token();
    b.receive(
      `{"t":"reply","id":1,"k":"older","ok":true,"v":1}`,
      `{"t":"reply","id":9,"k":"${token}","ok":true,"v":1}`,
      `{"t":"mystery","id":1,"k":"${token}"}`,
      `null`,
      `5`
    );
    await settle();
    assert.equal(settled, 0);
    b.receive(`{"t":"reply","id":1,"k":"${token}","ok":false}`);
    const reply = b.run("zemi.call('A.B')");
    b.receive(`{"t":"reply","id":2,"k":"${token}","ok":false,"e":""}`);
    await assert.rejects(reply, { name: "CallError", message: "unknown error" });
    assert.equal(settled, 1);
  });

  test("a value without a JSON form or a failing transport rejects the call", async () => {
    const b = startBridge();
    const before = b.sent.length;
    await assert.rejects(b.run("zemi.call('A.B', 1n)"), { name: "TypeError" });
    await assert.rejects(b.run("zemi.call('A.B', (() => { const o = {}; o.o = o; return o })())"), { name: "TypeError" });
    assert.equal(b.sent.length, before);

    const broken = startBridge({
      before(g) {
        g.chrome = { webview: { postMessage: () => { throw new Error("host gone"); } } };
      },
    });
    await assert.rejects(broken.run("zemi.call('A.B')"), { message: "host gone" });
  });
});

describe("channels", () => {
  test("a channel passed to a call is sent as its id and ends with the reply", async () => {
    const b = startBridge();
    b.run("globalThis.ch = zemi.channel(); ch.onclose = () => (globalThis.closes = (globalThis.closes || 0) + 1)");
    const p = b.run("zemi.call('Feed.Watch', ch, 'x')");
    const token = b.token();
    assert.equal(b.texts().at(-1), withToken(example("fromPage", "call with a channel").text, token));
    assert.equal(b.run("JSON.stringify(ch)"), "1");
    b.receive(`{"t":"reply","id":1,"k":"${token}","ok":true,"v":null}`);
    assert.equal(await p, null);
    assert.equal(b.run("ch.closed"), true);
    b.run("ch.close()");
    assert.equal(b.run("closes"), 1);
    assert.ok(!b.texts().some((t) => t.includes("chan-close")), "an ended channel is not closed again");
  });

  test("a channel goes to one call, before it is closed", async () => {
    const b = startBridge();
    b.run("globalThis.a = zemi.channel(); globalThis.used = zemi.channel(); globalThis.shut = zemi.channel(); shut.close()");
    b.run("zemi.call('Feed.Watch', used)");
    const sentBefore = b.sent.length;
    for (const args of ["used", "shut", "a, used"]) {
      await assert.rejects(b.run(`zemi.call('Feed.Watch', ${args})`), {
        message: "zemi: a channel can be passed to one call, before it is closed",
      });
    }
    assert.equal(b.sent.length, sentBefore);
    // The channel numbered by the refused call is free again.
    b.run("zemi.call('Feed.Watch', a)");
    assert.equal(b.messages().at(-1).a.length, 1);
    assert.equal(b.run("JSON.stringify(a)"), String(b.messages().at(-1).a[0]));
  });

  test("data is numbered, buffered until taken, and acknowledged when it asked", async () => {
    const b = startBridge();
    b.run("globalThis.ch = zemi.channel(); zemi.call('Feed.Watch', ch); globalThis.got = []");
    const token = b.token();
    b.receive(
      withToken(example("toPage", "channel data").text, token),
      withToken(example("toPage", "channel data asking for an acknowledgement").text, token),
      `{"t":"chan","c":1,"k":"other","p":"wrong load"}`,
      `{"t":"chan","c":5,"k":"${token}","p":"unknown channel"}`
    );
    assert.ok(!b.texts().some((t) => t.includes("chan-ack")), "nothing is acknowledged before it is taken");
    b.run("ch.onmessage = (v) => got.push(v)");
    assert.deepEqual(plain(b.run("got")), ["first", { n: 2 }]);
    assert.equal(b.texts().at(-1), withToken(example("fromPage", "channel acknowledgement").text, token));
    b.receive(`{"t":"chan","c":1,"k":"${token}","a":1,"p":"third"}`);
    assert.deepEqual(plain(b.run("got")), ["first", { n: 2 }, "third"]);
    assert.deepEqual(b.messages().at(-1), { t: "chan-ack", c: 1, k: token, n: 3 });
  });

  test("async iteration waits, drains the buffer after the end, and closing early tells native code", async () => {
    const b = startBridge();
    b.run("globalThis.ch = zemi.channel(); zemi.call('Feed.Watch', ch)");
    const token = b.token();
    const all = b.run("(async () => { const out = []; for await (const v of ch) out.push(v); return out })()");
    await settle();
    b.receive(`{"t":"chan","c":1,"k":"${token}","p":1}`);
    b.run("globalThis.other = zemi.channel(); zemi.call('Feed.Watch', other)");
    b.receive(`{"t":"chan","c":1,"k":"${token}","p":2}`, withToken(example("toPage", "channel end").text, token));
    assert.deepEqual(plain(await all), [1, 2]);

    b.receive(`{"t":"chan","c":2,"k":"${token}","p":"a"}`, `{"t":"chan","c":2,"k":"${token}","p":"b"}`);
    const first = b.run("(async () => { for await (const v of other) return v })()");
    assert.equal(await first, "a");
    assert.equal(b.texts().at(-1), withToken(example("fromPage", "channel closed by the page").text, token).replace('"c":1', '"c":2'));
    assert.equal(b.run("other.closed"), true);
  });

  test("an exception in a channel handler or onclose is thrown later", async () => {
    const b = startBridge();
    b.run("globalThis.ch = zemi.channel(() => { throw new Error('handler') }); ch.onclose = () => { throw new Error('onclose') };");
    b.run("zemi.call('Feed.Watch', ch)");
    const token = b.token();
    b.receive(`{"t":"chan","c":1,"k":"${token}","p":1}`, `{"t":"chan","c":1,"k":"${token}","end":true}`);
    await settle();
    assert.deepEqual(b.thrownLater.map((e) => e.message), ["handler", "onclose"]);
  });
});

describe("events", () => {
  test("listeners, once and removers; one failing listener stops no other", async () => {
    const b = startBridge();
    b.run(`globalThis.log = [];
      globalThis.off = zemi.on("app:ping", (p) => log.push("on " + p));
      zemi.on("app:ping", () => { throw new Error("listener") });
      zemi.once("app:ping", (p) => log.push("once " + p));
      zemi.on("app:ping", () => log.push("last"));`);
    b.receive(`{"t":"event","n":"app:ping","p":1}`, `{"t":"event","n":"app:ping","p":2}`);
    b.run("off()");
    b.receive(`{"t":"event","n":"app:ping","p":3}`);
    assert.deepEqual(plain(b.run("log")), ["on 1", "once 1", "last", "on 2", "last", "last"]);
    await settle();
    assert.deepEqual(b.thrownLater.map((e) => e.message), ["listener", "listener", "listener"]);
    assert.throws(() => b.run("zemi.on('x', 5)"), { name: "TypeError", message: "listener must be a function" });
    assert.throws(() => b.run("zemi.once('x')"), { message: "listener must be a function" });
  });

  test("built-in state changes only when the value does", () => {
    const b = startBridge();
    b.run(`globalThis.seen = [];
      for (const n of ["zemi:window-active", "zemi:locale", "zemi:preferences"]) zemi.on(n, (p) => seen.push(n));`);
    b.receive(
      `{"t":"event","n":"zemi:window-active","p":true}`,
      `{"t":"event","n":"zemi:window-active","p":"no"}`,
      `{"t":"event","n":"zemi:locale","p":{"locale":"en","dir":"rtl"}}`
    );
    assert.deepEqual(plain(b.run("seen")), []);
    assert.equal(b.run("zemi.dir"), "ltr");

    b.receive(
      `{"t":"event","n":"zemi:window-active","p":false}`,
      withToken(example("toPage", "event").text, "-"),
      example("scripts", "preferences").script.replace(/^window\.__zemi&&window\.__zemi\.receive\(|\);$/g, "")
    );
    assert.deepEqual(plain(b.run("seen")), ["zemi:window-active", "zemi:locale", "zemi:preferences"]);
    assert.deepEqual([b.run("zemi.windowActive"), b.run("zemi.locale"), b.run("zemi.dir")], [false, "de", "ltr"]);
    assert.equal(b.run("zemi.preferences.accent"), "#0078d4");
    assert.ok(b.run("Object.isFrozen(zemi.preferences)"));
    assert.ok(b.window.document.documentElement.hasAttribute("data-zemi-window-inactive"));
  });

  test("the preferences statement runs before any page script, as native code installs it", () => {
    const b = startBridge();
    b.run(example("scripts", "preferences").script);
    assert.equal(b.run("zemi.preferences.textScale"), 1.25);
    assert.match(b.window.document.adoptedStyleSheets[0].text, /--zemi-accent:#0078d4;--zemi-text-scale:1\.25;/);
  });
});
