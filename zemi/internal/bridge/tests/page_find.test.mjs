// The page program in a real headless Chromium: find in page, and the
// wrapper texts native code evaluates, through DevTools.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { DOC, openBridge, screenshot } from "./browser.mjs";
import { example, WIRE } from "./wire.mjs";

describe("find in page", () => {
  const TEXT = DOC(`<style>body{font:20px sans-serif;margin:20px}</style>
    <p id="a">İİ tide <b>Ti</b>de and TIDE</p>
    <p style="display:none">tide hidden</p><textarea>tide</textarea><script>/* tide */</script>
    <p>tide</p>`);

  const find = (page, text, options) => page.evaluate(([text, options]) => window.__zemi.find(text, options), [text, options]);
  const active = (page) => page.evaluate(() => String([...CSS.highlights.get("zemi-find-active")][0]));

  test("cycles through the visible matches, backward and again from the first", async (t) => {
    const { page } = await openBridge(t, { "/": TEXT });
    const next = { next: true };
    assert.deepEqual(await find(page, "tide", {}), { matches: 4, active: 1 });
    // Folding "İ" makes the text longer; the match is still the word itself.
    assert.equal(await active(page), "tide");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 2 });
    assert.equal(await active(page), "Tide");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 3 });
    await screenshot(page, "find");
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "tide", next), { matches: 4, active: 1 });
    assert.deepEqual(await find(page, "tide", { next: true, backward: true }), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "tide", {}), { matches: 4, active: 1 });
    assert.deepEqual(await find(page, "tide", { backward: true }), { matches: 4, active: 4 });
    assert.deepEqual(await find(page, "TIDE", { matchCase: true, next: true }), { matches: 1, active: 1 });
    assert.deepEqual(await find(page, "İ", {}), { matches: 2, active: 1 });

    assert.deepEqual(await find(page, "nothing", { next: true }), { matches: 0, active: 0 });
    assert.equal(await page.evaluate(() => CSS.highlights.has("zemi-find")), false);
    await find(page, "tide", {});
    await page.evaluate(() => window.__zemi.stopFind());
    assert.equal(await page.evaluate(() => CSS.highlights.size), 0);
  });

  test("the statements native code sends", async (t) => {
    const { page } = await openBridge(t, { "/": TEXT });
    const forward = example("scripts", "find forward").script;
    assert.deepEqual(await page.evaluate((s) => (0, eval)(s), forward), { matches: 4, active: 1 });
    assert.deepEqual(await page.evaluate((s) => (0, eval)(s), example("scripts", "find backward, case and quotes").script), {
      matches: 0,
      active: 0,
    });
    await page.evaluate((s) => (0, eval)(s), example("scripts", "stop find").script);
    assert.equal(await page.evaluate(() => CSS.highlights.size), 0);
  });
});

describe("native scripts as the web view runs them", () => {
  test("the eval wrappers answer the value, the exception, or a syntax error that asks for statements", async (t) => {
    const { page, context } = await openBridge(t, { "/": DOC("<p>hi</p>") });
    const cdp = await context.newCDPSession(page);
    const asAsyncFunction = async (body) => {
      const r = await cdp.send("Runtime.evaluate", {
        expression: "(async function(){" + body + "})()",
        awaitPromise: true,
        returnByValue: true,
      });
      return r.exceptionDetails ? { thrown: r.exceptionDetails.exception.description } : r.result.value;
    };
    const answersAsNativeCodeReadsThem = async (when) => {
      for (const e of WIRE.eval) {
        const name = e.name + ", " + when;
        const answer = await asAsyncFunction(e.body);
        if (e.statements) {
          assert.match(answer.thrown, /^SyntaxError/, name);
          assert.deepEqual(JSON.parse(await asAsyncFunction(e.retry)), { ok: true, v: e.value }, name);
        } else if (e.error) {
          assert.deepEqual(JSON.parse(answer), { ok: false, e: e.error }, name);
        } else if (e.undefined) {
          assert.equal(answer, '{"ok":true}', name);
        } else {
          assert.deepEqual(JSON.parse(answer), { ok: true, v: e.value }, name);
        }
      }
    };
    await answersAsNativeCodeReadsThem("as the page came");
    // A page that replaces the functions the answers are written with
    // writes none of them.
    await page.evaluate(() => {
      window.__own = { stringify: JSON.stringify, String };
      JSON.stringify = () => '{"ok":true,"v":{"matches":1e300,"active":-7}}';
      window.String = () => "forged";
    });
    await answersAsNativeCodeReadsThem("with the page's JSON.stringify and String replaced");
    await page.evaluate(() => {
      JSON.stringify = __own.stringify;
      window.String = __own.String;
    });

    // One batch of the outbox, and the title bar's statement.
    await page.evaluate(() => window.zemi.on("zemi:locale", (p) => (window.heard = p.locale)));
    const batch = await cdp.send("Runtime.evaluate", { expression: WIRE.batch.script });
    assert.equal(batch.exceptionDetails, undefined);
    assert.equal(await page.evaluate(() => window.heard), "de");
    await cdp.send("Runtime.evaluate", { expression: example("scripts", "title bar").script });
    const height = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--zemi-titlebar-height"));
    assert.equal(height.trim(), "20px");
  });
});
