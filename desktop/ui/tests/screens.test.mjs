// Screenshots for review, each with the boxes that must hold on it: both
// themes, the collapsed sidebar, the three breakpoints, the empty states,
// the popover, a menu, the drop overlay and the Chinese texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady, reload } from "./harness.mjs";

async function library(t, options = {}) {
  return drawn(await pageReady(await openPage(t, options)));
}

async function drawn(p) {
  await p.until(() => document.querySelectorAll("#resource-container .res-card").length === 4);
  await p.until(() => [...document.images].every((img) => img.complete));
  return p;
}

// The library's page afresh, as a page opened now would show it: with the
// window at `viewport` and storage changed by `stored` (null removes a key).
async function reopen(p, { viewport, stored = {} }) {
  if (viewport) await p.page.setViewportSize(viewport);
  await p.page.evaluate((stored) => {
    for (const [k, v] of Object.entries(stored)) v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v);
  }, stored);
  return drawn(await reload(p));
}

// The border box of the first element matching each selector.
function boxes(p, selectors) {
  return p.page.evaluate((selectors) => {
    const out = {};
    for (const [name, sel] of Object.entries(selectors)) {
      const el = document.querySelector(sel);
      const r = el.getBoundingClientRect();
      out[name] = { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height), shown: getComputedStyle(el).display !== "none" };
    }
    return out;
  }, selectors);
}

// Nothing sticks out of the window, and no text of the sidebar and top bar
// is cut inside its own box, except what is meant to end in an ellipsis.
async function assertFits(p, what) {
  const trouble = await p.page.evaluate(() => {
    const found = [];
    if (document.documentElement.scrollWidth > innerWidth) found.push("page wider than the window");
    for (const el of document.querySelectorAll(".top-bar *, .sidebar *")) {
      const style = getComputedStyle(el);
      if (style.display === "none" || style.textOverflow === "ellipsis" || el.closest("[style*='display: none']")) continue;
      const r = el.getBoundingClientRect();
      if (r.width && (r.right > innerWidth + 0.5 || r.left < -0.5)) found.push("outside: " + (el.id || el.className));
    }
    return found;
  });
  assert.deepEqual(trouble, [], what);
}

const SHELL = { sidebar: "#app-sidebar", topBar: ".top-bar", pane: "#scroll-pane", grid: "#resource-container", card: ".res-card", search: ".search-box" };

test("both themes and the collapsed sidebar at 1280 px", async (t) => {
  const p = await library(t, { storage: { hv_theme: "light" } });
  for (const theme of ["light", "dark"]) {
    if (theme !== "light") await reopen(p, { stored: { hv_theme: theme } });
    const b = await boxes(p, SHELL);
    assert.deepEqual([b.sidebar.w, b.topBar.h, b.search.w, b.grid.x - b.sidebar.w], [224, 56, 260, 22], theme);
    assert.ok(b.card.w >= 195, "cards at least 195 px");
    await p.transitionsDone();
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor), theme === "dark" ? "rgb(11, 17, 32)" : "rgb(248, 250, 252)");
    await p.shot("library-" + theme);
    await assertFits(p, theme);
  }

  await reopen(p, { stored: { hv_theme: null, hv_sidebar_collapsed: "1" } });
  await p.until(() => document.getElementById("app-sidebar").getBoundingClientRect().width === 68);
  const labels = await p.page.$$eval(".sidebar .nav-text, .sidebar .nav-badge, .brand-title", (els) => els.filter((e) => e.offsetWidth).length);
  assert.equal(labels, 0, "the collapsed sidebar shows icons only");
  await p.shot("sidebar-collapsed");
  await assertFits(p, "collapsed");
});

test("the three breakpoints: wide grid, narrow search, small window", async (t) => {
  const wide = await library(t, { viewport: { width: 1600, height: 900 } });
  const gaps = await wide.page.evaluate(() => [...document.querySelectorAll(".res-card")].slice(0, 2).map((e) => e.getBoundingClientRect()));
  assert.ok(gaps[0].width >= 225 && Math.round(gaps[1].left - gaps[0].right) === 18, "225 px columns, 18 px gap");
  await wide.shot("breakpoint-1600");

  const narrow = await reopen(wide, { viewport: { width: 880, height: 700 } });
  // Beside the full sidebar the bar is short of room: the search box gives
  // way from its 190 px first.
  const nb = await boxes(narrow, SHELL);
  assert.ok(nb.search.w < 190 && nb.search.w >= 100 && nb.sidebar.w === 224, JSON.stringify(nb.search));
  await narrow.shot("breakpoint-880");

  const small = await reopen(wide, { viewport: { width: 740, height: 640 } });
  await small.until(() => document.getElementById("app-sidebar").getBoundingClientRect().width === 68);
  const b = await boxes(small, { ...SHELL, hint: "#search-kbd-hint", addLabel: "#add-folder-btn .hide-sm" });
  assert.deepEqual([b.search.w <= 150, b.hint.shown, b.addLabel.shown], [true, false, false], "search box " + b.search.w + " px");
  await small.shot("breakpoint-740");
});

// What the top bar and the sidebar's footer show is whole, in the window's
// first size (1120 × 760, a client of about 1120 × 673), its smallest
// (640 × 500) and at the breakpoints, in both languages: no text runs past
// its box, no control is squeezed below its content, and the search box
// shows its whole hint text. A bar short of room takes its compact forms
// instead (no hint, buttons as icons, the pill as its dot); in the first
// size the pill keeps its text, and from 900 px up the sign-in request.
function wholeTexts(p) {
  return p.page.evaluate(() => {
    const found = [];
    const name = (el) => el.id || el.className;
    const footer = document.querySelector(".user-footer");
    for (const el of document.querySelectorAll(".top-bar *, .user-footer *")) {
      if (!el.checkVisibility() || el.closest(".conn-popover")) continue;
      if (getComputedStyle(el).overflowX !== "visible" && el.scrollWidth > el.clientWidth + 1) found.push("cut: " + name(el));
      if (footer.contains(el) && el.getBoundingClientRect().right > footer.getBoundingClientRect().right + 0.5) found.push("past the footer: " + name(el));
    }
    for (const el of document.querySelectorAll(".top-bar > :not(.search-box, .top-spacer), #conn-pill")) {
      if (!el.checkVisibility()) continue;
      const width = el.getBoundingClientRect().width;
      const style = el.style.cssText;
      el.style.flex = "none";
      el.style.width = "max-content";
      if (width < el.getBoundingClientRect().width - 0.5) found.push("squeezed: " + name(el));
      el.style.cssText = style;
    }
    const input = document.getElementById("search-input");
    const s = getComputedStyle(input);
    if (getComputedStyle(input, "::placeholder").color !== "rgba(0, 0, 0, 0)") {
      const text = document.createElement("span");
      text.style.cssText = "position: absolute; white-space: pre; font: " + s.font;
      text.textContent = input.placeholder;
      document.body.appendChild(text);
      const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      if (text.getBoundingClientRect().width > room + 0.5) found.push("search hint cut to " + room + " px");
      text.remove();
    }
    return found;
  });
}

test("the top bar and the sidebar's footer show whole texts at the window's sizes and the breakpoints", async (t) => {
  const sizes = [[1120, 673], [640, 413], [1280, 800], [1441, 800], [900, 700], [760, 600]];
  const states = {
    "signed-out": { status_msg: "等待登录", last_sync_time: "09:00:01" },
    connecting: { token: "x", nickname: "Mei", status_msg: "正在连接中继服务...", tunnel_state: "connecting", last_sync_time: "09:00:01" },
  };
  for (const lang of ["en", "zh"]) {
    for (const [what, state] of Object.entries(states)) {
      const p = await library(t, { viewport: { width: 1120, height: 673 }, state, storage: { tb_desktop_lang: lang } });
      for (const [width, height] of sizes) {
        const at = `${lang}, ${what}, ${width} × ${height}`;
        await p.page.setViewportSize({ width, height });
        // The sidebar and the search box ease to their new widths.
        await p.until(() => !document.getAnimations().some((a) => a instanceof CSSTransition), undefined, "the transitions at " + at);
        await assertFits(p, at);
        assert.deepEqual(await wholeTexts(p), [], at);
        if (width >= 1120 || (width >= 900 && what === "signed-out")) assert.ok(await p.page.locator("#top-status-label").isVisible(), at + ": the pill shows its text");
        if (width === 1120 || width === 640 || width === 900) await p.shot(`top-bar-${lang}-${what}-${width}`);
      }
      await p.context.close();
    }
  }
});

test("empty states of the library, the playlists and the shared folders", async (t) => {
  const p = await pageReady(await openPage(t, { resources: [] }));
  await p.until(() => document.querySelector("#resource-container .empty-state"));
  const pane = (await boxes(p, { pane: "#scroll-pane" })).pane;
  const empty = (await boxes(p, { e: "#resource-container .empty-state" })).e;
  assert.ok(empty.x >= pane.x && empty.x + empty.w <= pane.x + pane.w, "the empty state sits in the pane");
  await p.shot("empty-library");
  await p.page.locator('.nav-item[data-tab="playlists"]').click();
  await p.until(() => document.querySelector("#playlist-grid .empty-state"));
  await p.shot("empty-playlists");
  await p.page.locator('.nav-item[data-tab="folders"]').click();
  await p.until(() => document.querySelector("#folder-list .empty-state"));
  await p.shot("empty-folders");
});

test("the connection popover, a card's menu and the drop overlay stand above the page, inside the window", async (t) => {
  const p = await library(t, { state: { is_online: true, tunnel_state: "online", status_msg: "中继隧道已连通", token: "x", last_ping_time: "09:00:01", latency_ms: 42 } });
  await p.page.locator("#conn-pill").click();
  const pop = await boxes(p, { pop: "#conn-popover", pill: "#conn-pill" });
  assert.ok(pop.pop.shown && pop.pop.y >= pop.pill.y + pop.pill.h && pop.pop.x + pop.pop.w <= 1280, "below the pill, inside the window");
  await p.shot("popover");
  await p.page.locator(".brand-title").click();

  const card = p.page.locator(".res-card").nth(1);
  await card.click({ button: "right", position: { x: 30, y: 30 } });
  const m = (await boxes(p, { menu: "#context-menu" })).menu;
  assert.ok(m.shown && m.w > 150 && m.x + m.w <= 1270 && m.y + m.h <= 790, JSON.stringify(m));
  const onTop = await p.page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest("#context-menu") !== null, [m.x + 10, m.y + 10]);
  assert.ok(onTop, "the menu is above the cards");
  await p.shot("context-menu");
  await p.page.keyboard.press("Escape");

  await p.page.evaluate(() => {
    const event = new Event("dragenter", { cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files: [] } });
    window.dispatchEvent(event);
  });
  const o = (await boxes(p, { overlay: "#drop-overlay" })).overlay;
  assert.deepEqual([o.x, o.y, o.w, o.h], [0, 0, 1280, 800]);
  // It lets the pointer through, so the drag events reach the window; it
  // stands above everything but the toasts.
  assert.deepEqual(await p.page.evaluate(() => [getComputedStyle(document.getElementById("drop-overlay")).zIndex, getComputedStyle(document.getElementById("context-menu")).zIndex]), ["2200", "2100"]);
  await p.shot("drop-overlay");
});

test("the Chinese page fits its boxes", async (t) => {
  const p = await library(t, { storage: { tb_desktop_lang: "zh" }, sharedFolders: ["/data/音乐"] });
  assert.equal(await p.page.locator('.nav-item[data-tab="all"] .nav-text').textContent(), "全部文件");
  await assertFits(p, "zh");
  const cut = await p.page.$$eval(".nav-text, .top-bar .btn span", (els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent));
  assert.deepEqual(cut, []);
  await p.shot("chinese-library");
  await p.page.locator('.nav-item[data-tab="folders"]').click();
  await p.shot("chinese-folders");
});
