// The page bridge: the first script of every document in a window. Native
// code wraps it as (function(__ZEMI_CONFIG__){ ... })(CONFIG); so nothing
// here leaks into the page's scope but the two globals it defines.
//
// The window secret stays in this closure. Every function that sees it
// (the transport, JSON encoding) is taken once at start-up, before any
// page script runs, so a page that later replaces chrome.webview's
// methods, JSON.stringify or Function.prototype.call never receives it.
// The answers of native code's evaluations are written with the same
// functions, so a page cannot write them either.
"use strict";

if (window.__zemi) return;

const config = __ZEMI_CONFIG__;
const secret = String(config.secret);
const stringify = JSON.stringify;
const toText = String;
const bind = Function.prototype.bind;
const freeze = Object.freeze;
const defineProperty = Object.defineProperty;
const rethrowLater = (err) => queueMicrotask(() => { throw err; });

// ---- Transport -------------------------------------------------------------------------

function findTransport() {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const named = handlers && handlers.zemi;
  if (named && typeof named.postMessage === "function") {
    return { post: bind.call(named.postMessage, named), postWithFiles: null };
  }
  const webview = window.chrome && window.chrome.webview;
  if (webview && typeof webview.postMessage === "function") {
    const withFiles = webview.postMessageWithAdditionalObjects;
    return {
      post: bind.call(webview.postMessage, webview),
      postWithFiles: typeof withFiles === "function" ? bind.call(withFiles, webview) : null,
    };
  }
  return null;
}

const transport = findTransport();
if (!transport) return;

// Sends one message; throws what the encoding or the transport threw.
function send(message, files) {
  const text = stringify(message);
  if (typeof text !== "string") throw new TypeError("zemi: the message has no JSON form");
  if (files && transport.postWithFiles) transport.postWithFiles(secret + text, files);
  else transport.post(secret + text);
}
// Notices are dropped when they cannot be sent.
function notify(message, files) {
  try {
    send(message, files);
  } catch (_) {}
}

// ---- Page-load state ---------------------------------------------------------------------

const token = Math.random().toString(36).slice(2) + Date.now().toString(36);
const pending = new Map(); // call id -> { method, resolve, reject, channels }
const listeners = new Map(); // event name -> Set of functions
const channels = new Map(); // channel id -> channel state
let callCount = 0;
let channelCount = 0;
let preferences = freeze({ accent: null, reduceMotion: false, reduceTransparency: false, highContrast: false, textScale: 1 });
let locale = typeof config.locale === "string" && config.locale ? config.locale : "en";
let dir = config.dir === "rtl" ? "rtl" : "ltr";
let windowActive = true;

class CallError extends Error {
  constructor(message, method) {
    super(typeof message === "string" && message ? message : "unknown error");
    this.name = "CallError";
    this.method = method;
  }
}

// ---- Channels ----------------------------------------------------------------------------

const channelState = new WeakMap(); // page-side channel -> its state

function newChannelState(handle) {
  return {
    handle,
    id: 0,
    seq: 0,
    buffer: [], // { value, n, ask }
    waiters: [], // resolve functions of waiting iteration steps
    onmessage: null,
    ended: false,
    closedByPage: false,
  };
}

function acknowledge(st, item) {
  if (item.ask && !st.ended) notify({ t: "chan-ack", c: st.id, k: token, n: item.n });
}

function push(st, value, ask) {
  const item = { value, n: ++st.seq, ask };
  if (st.onmessage) {
    try {
      st.onmessage.call(st.handle, value);
    } catch (err) {
      rethrowLater(err);
    }
    acknowledge(st, item);
  } else if (st.waiters.length) {
    st.waiters.shift()({ value, done: false });
    acknowledge(st, item);
  } else {
    st.buffer.push(item);
  }
}

function endChannel(st) {
  if (st.ended) return;
  st.ended = true;
  if (st.id) channels.delete(st.id);
  if (!st.buffer.length) {
    for (const resolve of st.waiters.splice(0)) resolve({ value: undefined, done: true });
  }
  const onclose = st.handle.onclose;
  if (typeof onclose === "function") {
    try {
      onclose.call(st.handle);
    } catch (err) {
      rethrowLater(err);
    }
  }
}

function closeChannel(st) {
  if (st.closedByPage) return;
  st.closedByPage = true;
  st.buffer = [];
  if (st.id && !st.ended) notify({ t: "chan-close", c: st.id, k: token });
  endChannel(st);
}

class Channel {
  constructor(onmessage) {
    channelState.set(this, newChannelState(this));
    this.onclose = null;
    if (onmessage !== undefined) this.onmessage = onmessage;
  }
  get onmessage() {
    return channelState.get(this).onmessage;
  }
  set onmessage(fn) {
    const st = channelState.get(this);
    st.onmessage = typeof fn === "function" ? fn : null;
    if (!st.onmessage) return;
    while (st.buffer.length && st.onmessage) {
      const item = st.buffer.shift();
      try {
        st.onmessage.call(this, item.value);
      } catch (err) {
        rethrowLater(err);
      }
      acknowledge(st, item);
    }
    if (st.ended) for (const resolve of st.waiters.splice(0)) resolve({ value: undefined, done: true });
  }
  get closed() {
    return channelState.get(this).ended;
  }
  close() {
    closeChannel(channelState.get(this));
  }
  toJSON() {
    return channelState.get(this).id;
  }
  [Symbol.asyncIterator]() {
    const st = channelState.get(this);
    return {
      next() {
        if (st.buffer.length) {
          const item = st.buffer.shift();
          acknowledge(st, item);
          return Promise.resolve({ value: item.value, done: false });
        }
        if (st.ended) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve) => st.waiters.push(resolve));
      },
      return() {
        closeChannel(st);
        return Promise.resolve({ value: undefined, done: true });
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    };
  }
}

// ---- Calls -------------------------------------------------------------------------------

const kChannelReused = "zemi: a channel can be passed to one call, before it is closed";

function release(numbered) {
  for (const st of numbered) {
    channels.delete(st.id);
    st.id = 0;
  }
}

function call(method, ...args) {
  method = String(method);
  const id = ++callCount;
  const numbered = [];
  for (const arg of args) {
    const st = arg instanceof Channel ? channelState.get(arg) : null;
    if (!st) continue;
    if (st.id || st.ended || st.closedByPage) {
      release(numbered);
      return Promise.reject(new Error(kChannelReused));
    }
    st.id = ++channelCount;
    channels.set(st.id, st);
    numbered.push(st);
  }
  return new Promise((resolve, reject) => {
    pending.set(id, { method, resolve, reject, channels: numbered });
    try {
      send({ t: "call", id, k: token, m: method, a: args });
    } catch (err) {
      pending.delete(id);
      release(numbered);
      reject(err);
    }
  });
}

// ---- Events ------------------------------------------------------------------------------

function on(name, listener) {
  if (typeof listener !== "function") throw new TypeError("listener must be a function");
  name = String(name);
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  const entry = (payload) => listener(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

function once(name, listener) {
  if (typeof listener !== "function") throw new TypeError("listener must be a function");
  let remove = null;
  remove = on(name, (payload) => {
    remove();
    listener(payload);
  });
  return remove;
}

// Updates the page's state from a built-in event; false when the event
// changes nothing and its listeners are not called.
function applyEvent(name, payload) {
  if (name === "zemi:preferences") {
    if (payload && typeof payload === "object") preferences = freeze({ ...payload });
    return true;
  }
  if (name === "zemi:window-active") {
    if (typeof payload !== "boolean" || payload === windowActive) return false;
    windowActive = payload;
    return true;
  }
  if (name === "zemi:locale") {
    if (!payload || typeof payload.locale !== "string" || payload.locale === locale) return false;
    locale = payload.locale;
    dir = payload.dir === "rtl" ? "rtl" : "ltr";
    return true;
  }
  return true;
}

function dispatchEvent(name, payload, errors) {
  if (!applyEvent(name, payload)) return;
  const set = listeners.get(name);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (err) {
      errors.push(err);
    }
  }
}

// ---- Receiving ---------------------------------------------------------------------------

function receiveOne(m, errors) {
  if (!m || typeof m !== "object") return;
  if (m.t === "event") {
    dispatchEvent(String(m.n), m.p, errors);
  } else if (m.t === "chan") {
    if (m.k !== token) return;
    const st = channels.get(m.c);
    if (!st) return;
    if (m.end === true) endChannel(st);
    else push(st, m.p, m.a === 1);
  } else if (m.t === "reply") {
    if (m.k !== token) return;
    const call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    for (const st of call.channels) endChannel(st);
    if (m.ok === true) call.resolve(m.v);
    else call.reject(new CallError(m.e, call.method));
  }
}

function receive(messages) {
  const list = Array.isArray(messages) ? messages : [messages];
  const errors = [];
  for (const m of list) {
    try {
      receiveOne(m, errors);
    } catch (err) {
      errors.push(err);
    }
  }
  for (const err of errors) rethrowLater(err);
}

// ---- The program's style sheet -------------------------------------------------------------

const styleVars = new Map();
let fitRule = "";
const highlightRules =
  "::highlight(zemi-find){background-color:#fdeb62;color:black}" +
  "::highlight(zemi-find-active){background-color:#ff9632;color:black}";
let sheet = null;
let styleElement = null;

function sheetText() {
  let vars = "";
  for (const [k, v] of styleVars) vars += k + ":" + v + ";";
  return ":root{" + vars + "}" + (fitRule ? ":root{" + fitRule + "}" : "") + highlightRules;
}

function writeStyles() {
  const text = sheetText();
  if (!sheet && !styleElement && typeof CSSStyleSheet === "function" && "adoptedStyleSheets" in document) {
    try {
      sheet = new CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    } catch (_) {
      sheet = null;
    }
  }
  if (sheet) {
    sheet.replaceSync(text);
    return;
  }
  if (!styleElement) {
    styleElement = document.createElement("style");
    const attach = () => (document.head || document.documentElement).appendChild(styleElement);
    if (document.head || document.documentElement) attach();
    else document.addEventListener("DOMContentLoaded", attach, { once: true });
  }
  styleElement.textContent = text;
}

function setStyleVar(name, value) {
  if (value === null || value === undefined) styleVars.delete(name);
  else styleVars.set(name, String(value));
  writeStyles();
}

function px(v) {
  return (Number(v) || 0) + "px";
}

// ---- Theme colour --------------------------------------------------------------------------

let colorContext = null;

// A CSS colour as "#" and eight lower-case hex digits, or "" when the text
// is none.
function normalizeColor(text) {
  if (typeof text !== "string" || !text.trim()) return "";
  if (!colorContext) {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    colorContext = canvas.getContext("2d", { willReadFrequently: true });
    if (!colorContext) return "";
  }
  const ctx = colorContext;
  // A rejected text leaves fillStyle as it was: two sentinels tell.
  ctx.fillStyle = "#000000";
  ctx.fillStyle = text;
  const first = ctx.fillStyle;
  ctx.fillStyle = "#ffffff";
  ctx.fillStyle = text;
  if (first === "#000000" && ctx.fillStyle === "#ffffff") return "";
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
  return "#" + [r, g, b, a].map((n) => n.toString(16).padStart(2, "0")).join("");
}

const themeWatch = {
  ready: false,
  lastSent: null, // the last colour sent, null before the first
  media: new Map(), // media text -> MediaQueryList with our listener
};

function themeMetas() {
  const head = document.head;
  if (!head) return [];
  return [...head.querySelectorAll("meta")].filter(
    (m) => (m.getAttribute("name") || "").toLowerCase() === "theme-color"
  );
}

function watchMedia(metas) {
  const wanted = new Set();
  for (const m of metas) {
    const media = m.getAttribute("media");
    if (media !== null) wanted.add(media);
  }
  for (const [text, list] of themeWatch.media) {
    if (!wanted.has(text)) {
      list.removeEventListener("change", checkThemeColor);
      themeWatch.media.delete(text);
    }
  }
  for (const text of wanted) {
    if (themeWatch.media.has(text)) continue;
    const list = window.matchMedia(text);
    list.addEventListener("change", checkThemeColor);
    themeWatch.media.set(text, list);
  }
}

function currentThemeColor() {
  const metas = themeMetas();
  watchMedia(metas);
  for (const m of metas) {
    const media = m.getAttribute("media");
    if (media !== null && !themeWatch.media.get(media).matches) continue;
    const color = normalizeColor(m.getAttribute("content"));
    if (color) return color;
  }
  return "";
}

function checkThemeColor() {
  const color = currentThemeColor();
  if (color === themeWatch.lastSent) return;
  if (!color && !themeWatch.ready && themeWatch.lastSent === null) return;
  themeWatch.lastSent = color;
  notify({ t: "theme-color", v: color });
}

function concernsHead(record) {
  const head = document.head;
  const target = record.target;
  if (target === document || target === document.documentElement) return true;
  return !!head && (target === head || head.contains(target));
}

function startThemeWatch() {
  new MutationObserver((records) => {
    if (records.some(concernsHead)) checkThemeColor();
  }).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["name", "content", "media"],
  });
  checkThemeColor();
}

// ---- Content size (windows that fit their content) -----------------------------------------

const fitWatch = {
  limits: config.fit || null, // { minWidth, minHeight, maxWidth, maxHeight }
  started: false,
  allowance: 0, // the vertical scroll bar's width taken off the widths
  last: null, // { w, h, sw, sh } last sent
  frame: 0,
};

function writeFitRule() {
  const l = fitWatch.limits;
  if (!l) return;
  const less = (v) => Math.max(0, (Number(v) || 0) - fitWatch.allowance);
  let rule = "width:max-content;";
  if (l.minWidth > 0) rule += "min-width:" + less(l.minWidth) + "px;";
  if (l.maxWidth > 0) rule += "max-width:" + less(l.maxWidth) + "px;";
  if (l.minHeight > 0) rule += "min-height:" + Number(l.minHeight) + "px;";
  fitRule = rule;
  writeStyles();
}

function measureContent() {
  const root = document.documentElement;
  const body = document.body;
  if (!root || !fitWatch.limits) return;
  const box = root.getBoundingClientRect();
  const w = Math.ceil(box.width);
  const h = Math.ceil(box.height);
  const sw = Math.max(0, window.innerWidth - root.clientWidth);
  const sh = body && body.scrollWidth > body.clientWidth ? Math.max(0, window.innerHeight - root.clientHeight) : 0;
  const maxHeight = Number(fitWatch.limits.maxHeight) || 0;
  const allowance = maxHeight > 0 && h > maxHeight ? sw : 0;
  if (allowance !== fitWatch.allowance && !fitWatch.frame) {
    fitWatch.frame = requestAnimationFrame(() => {
      fitWatch.frame = 0;
      fitWatch.allowance = allowance;
      writeFitRule();
    });
  }
  const last = fitWatch.last;
  if (last && last.w === w && last.h === h && last.sw === sw && last.sh === sh) return;
  fitWatch.last = { w, h, sw, sh };
  notify({ t: "content-size", w, h, sw, sh });
}

function startFitWatch() {
  if (fitWatch.started || !fitWatch.limits) return;
  fitWatch.started = true;
  new ResizeObserver(measureContent).observe(document.documentElement);
  window.addEventListener("resize", measureContent);
  measureContent();
}

// ---- Input ----------------------------------------------------------------------------------

// Only the user's own input is reported (event.isTrusted): a page can make
// and dispatch any event, and a drop it made could carry a file the user
// picked for the page into the program.

const kNeverDrags =
  "input,textarea,select,button,a[href],area[href],summary,label,audio[controls],video[controls]";
const knowsAppRegion = typeof CSS !== "undefined" && CSS.supports && CSS.supports("-webkit-app-region", "drag");

function regionOf(el) {
  const own = getComputedStyle(el).getPropertyValue("--app-region").trim();
  if (own) return own;
  if (!knowsAppRegion) return "";
  for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
    const v = getComputedStyle(n).getPropertyValue("-webkit-app-region").trim();
    if (v === "drag" || v === "no-drag") return v;
  }
  return "";
}

function elementOf(event) {
  const path = event.composedPath ? event.composedPath() : [];
  const first = path.length ? path[0] : event.target;
  return first && first.nodeType === 1 ? first : first && first.parentElement;
}

function onPress(event) {
  if (!event.isTrusted || event.button !== 0) return;
  const el = elementOf(event);
  if (!el || el.closest(kNeverDrags) || el.isContentEditable) return;
  if (regionOf(el) !== "drag") return;
  event.preventDefault();
  notify({ t: event.detail === 2 ? "dblclick" : "drag" });
}

let dragFromPage = false;

function carriesFiles(event) {
  const types = event.dataTransfer && event.dataTransfer.types;
  return !!types && [...types].includes("Files");
}

function onDragOver(event) {
  if (!event.isTrusted) return;
  if (!dragFromPage && carriesFiles(event) && !event.defaultPrevented) event.preventDefault();
}

function onDrop(event) {
  if (!event.isTrusted) return;
  const fromPage = dragFromPage;
  dragFromPage = false;
  if (fromPage || !carriesFiles(event)) return;
  if (!event.defaultPrevented) event.preventDefault();
  const files = event.dataTransfer.files;
  notify({ t: "drop", x: Math.round(event.clientX), y: Math.round(event.clientY) }, files && files.length ? files : null);
}

function onKey(event) {
  if (!event.isTrusted || event.key !== "Escape" || event.isComposing) return;
  // After the page's own handlers, wherever they were added.
  setTimeout(() => {
    if (!event.defaultPrevented) notify({ t: "escape" });
  }, 0);
}

const kNotText = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

function isTextField(el) {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && !kNotText.has(el.type);
}

function fieldSelection(el) {
  if (el instanceof HTMLInputElement && el.type === "password") return "";
  try {
    const start = el.selectionStart;
    const end = el.selectionEnd;
    return start === null || end === null ? "" : el.value.slice(start, end);
  } catch (_) {
    return "";
  }
}

function onContextMenu(event) {
  if (!event.isTrusted) return;
  const el = elementOf(event);
  const m = { t: "context-menu", x: event.clientX, y: event.clientY, e: false };
  if (el) {
    const field = isTextField(el) ? el : null;
    m.e = field ? !field.readOnly && !field.disabled : el.isContentEditable;
    const selected = field ? fieldSelection(field) : String(document.getSelection() || "");
    if (selected) m.s = selected;
    const link = el.closest("a[href],area[href]");
    if (link) {
      m.l = link.href;
      const text = (link.textContent || "").trim();
      if (text) m.lt = text;
    }
    const image = el.closest("img");
    if (image && (image.currentSrc || image.src)) m.i = image.currentSrc || image.src;
    const media = el.closest("video,audio");
    if (media && (media.currentSrc || media.src)) m.m = media.currentSrc || media.src;
  }
  notify(m);
}

function installInput() {
  window.addEventListener("mousedown", onPress, true);
  window.addEventListener("dragstart", () => (dragFromPage = true), true);
  window.addEventListener("dragend", () => (dragFromPage = false), true);
  window.addEventListener("dragover", onDragOver);
  window.addEventListener("drop", onDrop);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("contextmenu", onContextMenu);
}

// ---- Find in page --------------------------------------------------------------------------

const kSkipText = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "TEXTAREA"]);
let findState = null; // { text, matchCase, ranges, active, selected }
const hasHighlights = typeof CSS !== "undefined" && CSS.highlights && typeof Highlight === "function";

function rendered(el, seen) {
  let known = seen.get(el);
  if (known === undefined) {
    known = el.checkVisibility ? el.checkVisibility() : el.getClientRects().length > 0;
    seen.set(el, known);
  }
  return known;
}

// The visible text of the body, with where each text node starts in it.
function visibleText() {
  const nodes = [];
  const starts = [];
  let text = "";
  const body = document.body;
  if (!body) return { text, nodes, starts };
  const seen = new Map();
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      for (let p = node.parentElement; p && p !== body; p = p.parentElement) {
        if (kSkipText.has(p.tagName)) return NodeFilter.FILTER_REJECT;
      }
      const parent = node.parentElement;
      return parent && rendered(parent, seen) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
    },
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push(n);
    starts.push(text.length);
    text += n.data;
  }
  return { text, nodes, starts };
}

// Lower-cased text with, for each of its code units, where the code point
// it came from starts and ends in the original: folding can change the
// length ("İ" becomes "i̇"), and matches are ranges of the original.
function foldWithMap(text) {
  const folded = text.toLowerCase();
  if (folded.length === text.length) return { folded, from: null, to: null };
  let out = "";
  const from = [];
  const to = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i);
    const size = cp > 0xffff ? 2 : 1;
    const lower = String.fromCodePoint(cp).toLowerCase();
    for (let j = 0; j < lower.length; j++) {
      from.push(i);
      to.push(i + size);
    }
    out += lower;
    i += size;
  }
  return { folded: out, from, to };
}

function findMatches(text, matchCase) {
  const doc = visibleText();
  if (!text) return [];
  let hay = doc.text;
  let needle = text;
  let map = null;
  if (!matchCase) {
    const f = foldWithMap(hay);
    hay = f.folded;
    map = f.from ? f : null;
    needle = text.toLowerCase();
  }
  const spans = [];
  for (let at = hay.indexOf(needle); at !== -1; at = hay.indexOf(needle, at + needle.length)) {
    const end = at + needle.length;
    spans.push(map ? [map.from[at], map.to[end - 1]] : [at, end]);
  }
  return spans.map(([start, end]) => rangeOf(doc, start, end));
}

function positionOf(doc, offset, isEnd) {
  let lo = 0;
  let hi = doc.starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    const start = doc.starts[mid];
    if (start < offset || (!isEnd && start === offset)) lo = mid;
    else hi = mid - 1;
  }
  return [doc.nodes[lo], offset - doc.starts[lo]];
}

function rangeOf(doc, start, end) {
  const range = document.createRange();
  range.setStart(...positionOf(doc, start, false));
  range.setEnd(...positionOf(doc, end, true));
  return range;
}

function clearHighlights() {
  if (hasHighlights) {
    CSS.highlights.delete("zemi-find");
    CSS.highlights.delete("zemi-find-active");
  } else if (findState && findState.selected) {
    const selection = document.getSelection();
    if (selection) selection.removeAllRanges();
  }
}

function showActive(state) {
  const active = state.ranges[state.active];
  if (hasHighlights) {
    CSS.highlights.set("zemi-find", new Highlight(...state.ranges));
    const top = new Highlight(active);
    top.priority = 1;
    CSS.highlights.set("zemi-find-active", top);
  } else {
    const selection = document.getSelection();
    if (selection) {
      selection.removeAllRanges();
      selection.addRange(active);
      state.selected = true;
    }
  }
  const node = active.startContainer;
  const el = node.nodeType === 1 ? node : node.parentElement;
  if (el) el.scrollIntoView({ block: "center", inline: "nearest" });
}

function find(text, options) {
  text = String(text);
  const matchCase = !!(options && options.matchCase);
  const backward = !!(options && options.backward);
  const next = !!(options && options.next);
  const again = next && findState && findState.text === text && findState.matchCase === matchCase;
  if (!again) {
    clearHighlights();
    findState = { text, matchCase, ranges: findMatches(text, matchCase), active: -1, selected: false };
  }
  const state = findState;
  const count = state.ranges.length;
  if (!count) {
    clearHighlights();
    return { matches: 0, active: 0 };
  }
  if (state.active < 0) state.active = backward ? count - 1 : 0;
  else state.active = (state.active + (backward ? count - 1 : 1)) % count;
  showActive(state);
  return { matches: count, active: state.active + 1 };
}

function stopFind() {
  clearHighlights();
  findState = null;
}

// ---- Answers to native evaluations ----------------------------------------------------------

// What native code reads back from a script it evaluated: {"ok":true,"v":…}
// or {"ok":false,"e":…}. The frame is written here, with this program's own
// functions; only the value, or the error's text, is the page's.
function answer(ok, value) {
  if (!ok) return '{"ok":false,"e":' + stringify(toText((value && value.message) || value)) + "}";
  const v = stringify(value);
  return typeof v === "string" ? '{"ok":true,"v":' + v + "}" : '{"ok":true}';
}

// ---- Globals -------------------------------------------------------------------------------

const windowMethod = (name) => () => call("zemi:window." + name);

const zemi = freeze({
  call,
  channel(onmessage) {
    return new Channel(onmessage);
  },
  on,
  once,
  platform: String(config.platform),
  windowId: Number(config.windowId),
  version: String(config.version),
  get preferences() {
    return preferences;
  },
  get locale() {
    return locale;
  },
  get dir() {
    return dir;
  },
  get windowActive() {
    return windowActive;
  },
  window: freeze({
    minimize: windowMethod("Minimize"),
    maximize: windowMethod("Maximize"),
    unmaximize: windowMethod("Unmaximize"),
    toggleMaximize: windowMethod("ToggleMaximize"),
    isMaximized: windowMethod("IsMaximized"),
    toggleFullScreen: windowMethod("ToggleFullScreen"),
    close: windowMethod("Close"),
    setTitle: (title) => call("zemi:window.SetTitle", title),
  }),
});

defineProperty(window, "zemi", { value: zemi, enumerable: true, writable: false, configurable: false });
defineProperty(window, "__zemi", {
  value: freeze({ receive, find, stopFind, answer }),
  enumerable: false,
  writable: false,
  configurable: false,
});

on("zemi:title-bar", (p) => {
  if (!p) return;
  styleVars.set("--zemi-titlebar-height", px(p.height));
  styleVars.set("--zemi-titlebar-inset-left", px(p.left));
  setStyleVar("--zemi-titlebar-inset-right", px(p.right));
});
on("zemi:preferences", (p) => {
  if (!p) return;
  if (p.accent === null || p.accent === undefined) styleVars.delete("--zemi-accent");
  else styleVars.set("--zemi-accent", String(p.accent));
  setStyleVar("--zemi-text-scale", Number(p.textScale) || 1);
});
on("zemi:window-active", (active) => {
  const root = document.documentElement;
  if (!root) return;
  if (active) root.removeAttribute("data-zemi-window-inactive");
  else root.setAttribute("data-zemi-window-inactive", "");
});
on("zemi:fit-content", (limits) => {
  if (!limits || typeof limits !== "object") return;
  fitWatch.limits = limits;
  writeFitRule();
  if (fitWatch.started) measureContent();
  else if (themeWatch.ready) startFitWatch();
});

// ---- Start-up ------------------------------------------------------------------------------

writeStyles();
writeFitRule();
startThemeWatch();

function documentReady() {
  themeWatch.ready = true;
  checkThemeColor();
  startFitWatch();
  notify({ t: "dom-ready" });
}
if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", documentReady, { once: true });
else documentReady();

installInput();
