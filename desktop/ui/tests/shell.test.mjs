// The page shell: assembly, themes, stored settings, toasts, the confirm
// dialog and the formatters.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPage, pageReady, PAGE_URL } from "./harness.mjs";

const assets = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "assets");

test("the served page holds its whole style sheet and script, and fetches nothing from elsewhere", async (t) => {
  const css = readFileSync(path.join(assets, "styles.css"), "utf8");
  const js = readFileSync(path.join(assets, "app.js"), "utf8");
  // Either would end its element early once embedded.
  assert.ok(!/<\/style/i.test(css), "style sheet holds </style");
  assert.ok(!/<\/script/i.test(js), "script holds </script");

  const res = await fetch(PAGE_URL + "/");
  const html = await res.text();
  assert.equal(res.headers.get("content-type"), "text/html; charset=utf-8");
  assert.ok(html.includes(css) && html.includes(js));
  for (const leftover of ["/*__EMBED_", "@TIDEBOX_", "${"]) assert.ok(!html.includes(leftover), leftover);
  assert.match(html, /id="view-server-url">https?:\/\/[^<@]+</, "the relay endpoint of the build");

  const p = await pageReady(await openPage(t));
  await p.until(() => document.querySelectorAll(".res-card").length === 4);
  // The thumbnails and the cover come from the page's own server.
  await p.until(() => [...document.images].every((img) => img.complete));
  assert.deepEqual(p.foreign, []);
  assert.deepEqual(p.problems, []);
});

test("cycling the theme steps system, light, dark and back, with a toast each time", async (t) => {
  const p = await openPage(t, { colorScheme: "dark" });
  const seen = [];
  for (let i = 0; i < 4; i++) {
    // Toasts sit over the top bar's right end, so the button is pressed
    // without a pointer.
    await p.page.locator("#theme-toggle-btn").dispatchEvent("click");
    seen.push(
      await p.page.evaluate(() => [
        themeMode,
        document.documentElement.dataset.theme,
        localStorage.getItem("hv_theme"),
        document.getElementById("theme-toggle-btn").title,
      ])
    );
  }
  assert.deepEqual(seen, [
    ["light", "light", "light", "Theme: Light (click for Dark)"],
    ["dark", "dark", "dark", "Theme: Dark (click for System)"],
    ["system", "dark", "system", "Theme: Follow System (click for Light)"],
    ["light", "light", "light", "Theme: Light (click for Dark)"],
  ]);
  const toasts = await p.page.$$eval(".toast-item", (els) => els.map((e) => e.textContent));
  assert.deepEqual(toasts, ["Theme: Light", "Theme: Dark", "Theme: Follow System", "Theme: Light"]);
});

test("under the system theme a change of the system's preference re-themes the page without a toast", async (t) => {
  const p = await openPage(t, { colorScheme: "light" });
  assert.equal(await p.page.evaluate(() => document.documentElement.dataset.theme), "light");
  await p.page.emulateMedia({ colorScheme: "dark" });
  await p.until(() => document.documentElement.dataset.theme === "dark");
  assert.equal(await p.page.locator(".toast-item").count(), 0);
  const bg = await p.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
  assert.equal(bg, "#0b1120");

  // A chosen theme stays whatever the system does.
  await p.page.evaluate(() => applyTheme("light"));
  await p.page.emulateMedia({ colorScheme: "light" });
  await p.page.emulateMedia({ colorScheme: "dark" });
  assert.equal(await p.page.evaluate(() => document.documentElement.dataset.theme), "light");
});

// The browser draws its own parts (scrollbars, the insides of controls) in
// the page's theme, and dark over the full-screen player, which is dark in
// both: a box filled with the system colour Canvas shows the scheme taken.
test("scrollbars and the browser's own parts follow the theme, and stay dark over the full-screen player", async (t) => {
  const p = await openPage(t, { colorScheme: "dark", storage: { hv_theme: "light" } });
  const canvas = () =>
    p.page.evaluate(() =>
      ["scroll-pane", "np-lyrics-scroller"].map((id) => {
        const probe = document.createElement("div");
        probe.style.backgroundColor = "Canvas";
        document.getElementById(id).appendChild(probe);
        const colour = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return colour;
      })
    );
  const [light, dark] = ["rgb(255, 255, 255)", "rgb(18, 18, 18)"];
  assert.deepEqual(await canvas(), [light, dark], "light theme");
  await p.page.evaluate(() => applyTheme("dark"));
  assert.deepEqual(await canvas(), [dark, dark], "dark theme");
});

test("stored settings are read at start; storage that throws leaves system theme, English and a working page", async (t) => {
  const stored = await openPage(t, {
    storage: { hv_theme: "dark", tb_desktop_lang: "zh", hv_sidebar_collapsed: "1" },
  });
  assert.deepEqual(
    await stored.page.evaluate(() => [
      document.documentElement.dataset.theme,
      document.documentElement.lang,
      document.getElementById("app-sidebar").classList.contains("collapsed"),
    ]),
    ["dark", "zh-CN", true]
  );
  await stored.page.click("#sidebar-toggle-btn");
  assert.equal(await stored.page.evaluate(() => localStorage.getItem("hv_sidebar_collapsed")), "0");

  const broken = await pageReady(await openPage(t, { storage: "throw" }));
  assert.deepEqual(await broken.page.evaluate(() => [themeMode, currentLang]), ["system", "en"]);
  for (const id of ["#theme-toggle-btn", "#lang-btn-zh", "#sidebar-toggle-btn"]) {
    await broken.page.locator(id).dispatchEvent("click");
  }
  assert.deepEqual(await broken.page.evaluate(() => [themeMode, currentLang, document.title]), [
    "light",
    "zh",
    "Tidebox · 随身私有云桌面端",
  ]);
  assert.equal(await broken.page.locator(".res-card").count(), 4);
  assert.deepEqual(broken.problems, []);
});

test("formatters", async (t) => {
  const p = await openPage(t, { bridge: false });
  const sizes = await p.page.evaluate(() =>
    [0, undefined, null, 1023, 1024, 1536, 1048576, 1073741824, 1099511627776, 5e15, "x", -5].map(formatSize)
  );
  assert.deepEqual(sizes, ["0 B", "0 B", "0 B", "1023 B", "1 KB", "1.5 KB", "1 MB", "1 GB", "1024 GB", "4656612.9 GB", "0 B", "0 B"]);
  const times = await p.page.evaluate(() => [0, undefined, "12", NaN, 75.9, 59.99, 3600, 5].map(formatTime));
  assert.deepEqual(times, ["0:00", "0:00", "0:00", "0:00", "1:15", "0:59", "60:00", "0:05"]);
  const escaped = await p.page.evaluate(() => [escapeHtml(""), escapeHtml(null), escapeHtml(0), escapeHtml(`<a href="x">'&'</a>`)]);
  assert.deepEqual(escaped, ["", "", "0", "&lt;a href=&quot;x&quot;&gt;&#039;&amp;&#039;&lt;/a&gt;"]);
  const encoded = await p.page.evaluate(() => [encodeAttrArg("it's a/b c"), encodeAttrArg("\ud800x")]);
  assert.deepEqual(encoded, ["it%27s%20a%2Fb%20c", "%EF%BF%BDx"]);
});

test("toasts stack without replacing each other, leave after their time, and a click removes one at once", async (t) => {
  const p = await openPage(t, { bridge: false });
  await p.page.evaluate(() => {
    showToast("first");
    showToast("second", "success", 1000);
    showToast("third", "bogus-type");
  });
  const kinds = await p.page.$$eval(".toast-item", (els) => els.map((e) => e.className + "|" + e.textContent));
  assert.deepEqual(kinds, ["toast-item info|first", "toast-item success|second", "toast-item info|third"]);
  const [a, b] = await p.page.$$eval(".toast-item", (els) => els.slice(0, 2).map((e) => e.getBoundingClientRect().top));
  assert.ok(b > a, "stacked downwards");

  await p.clock.runFor(1000 + 220);
  assert.deepEqual(await p.page.$$eval(".toast-item", (els) => els.map((e) => e.textContent)), ["first", "third"]);
  await p.page.click(".toast-item >> text=third");
  await p.clock.runFor(3200 - 1220 - 1);
  assert.equal(await p.page.locator(".toast-item").count(), 1, "still there just before its time");
  await p.clock.runFor(1 + 220);
  assert.equal(await p.page.locator(".toast-item").count(), 0);
});

test("the confirm dialog calls back only on OK, once, and only the latest request", async (t) => {
  const p = await openPage(t, { bridge: false });
  await p.page.evaluate(() => {
    window.confirmed = [];
  });
  const ask = (tag) =>
    p.page.evaluate((tag) => showConfirm("Title " + tag, "Message " + tag, "", tag === "danger", () => confirmed.push(tag)), tag);
  const dismissals = [
    ["Escape", () => p.page.keyboard.press("Escape")],
    ["backdrop", () => p.page.mouse.click(5, 5)],
    ["Cancel", () => p.page.click("#confirm-modal-cancel")],
  ];
  for (const [tag, dismiss] of dismissals) {
    await ask(tag);
    assert.equal(await p.page.locator("#confirm-modal").evaluate((e) => e.style.display), "flex");
    await dismiss();
    assert.equal(await p.page.locator("#confirm-modal").evaluate((e) => e.style.display), "none", tag);
    // OK pressed later, through the function, finds nothing to call.
    await p.page.evaluate(() => onConfirmModalOk());
  }
  // A click inside the card keeps the dialog.
  await ask("replaced");
  await ask("danger");
  await p.page.click("#confirm-modal-msg");
  const look = await p.page.evaluate(() => [
    document.getElementById("confirm-modal-title").textContent,
    document.getElementById("confirm-modal-ok").textContent,
    document.getElementById("confirm-modal-ok").className,
  ]);
  assert.deepEqual(look, ["Title danger", "OK", "btn btn-danger"]);
  await p.page.click("#confirm-modal-ok");
  await p.page.click("#confirm-modal-ok", { force: true }).catch(() => {});
  assert.deepEqual(await p.page.evaluate(() => confirmed), ["danger"]);
});
