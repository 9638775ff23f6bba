// Keys a hosted page has no use for go back to the native content around
// it. This runs in an isolated world of every new document, once per
// global object, and reports such a key through the "zemiUnhandledKey"
// binding once the page's own handlers have seen it.
(() => {
  'use strict';
  const installed = 'zemiUnhandledKeyInstalled';
  if (globalThis[installed]) return;
  Object.defineProperty(globalThis, installed, { value: true });
  const report = globalThis.zemiUnhandledKey;
  if (typeof report !== 'function') return;

  const modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn',
    'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock']);
  const notText = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range',
    'reset', 'submit']);
  const pageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp',
    'PageDown']);
  const editingKeys = new Set([...pageKeys, 'Backspace', 'Delete', 'Insert']);
  const editingChords = new Set([65, 67, 86, 88, 89, 90]);  // A, C, V, X, Y, Z

  let pressed = null;  // the element under the last pointer-down
  addEventListener('pointerdown', (e) => { pressed = e.target; }, true);

  const focusedElement = () => {
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    return el === document.body || el === document.documentElement ? null : el;
  };

  const kindOf = (el) => {
    if (!el) return 'other';
    const tag = el.localName;
    if (el.isContentEditable || tag === 'textarea' || tag === 'select' ||
        (tag === 'input' && !notText.has((el.type || '').toLowerCase()))) return 'text';
    if (el.closest('input[type=range], input[type=radio], audio[controls], video[controls], ' +
        '[role=slider], [role=radiogroup]')) return 'adjustable';
    if (el.closest('a[href], area[href], button, summary, input, [role=button], [role=link], ' +
        '[role=checkbox], [role=tab]')) return 'control';
    return 'other';
  };

  // A modal dialog, an open popover or a full-screen element takes Escape.
  const overlayOpen = () => {
    if (document.fullscreenElement) return true;
    for (const selector of ['dialog:modal', ':popover-open']) {
      try {
        if (document.querySelector(selector)) return true;
      } catch (_) { /* a selector this engine lacks */ }
    }
    return false;
  };

  const direction = (e) => {
    if (e.altKey || e.metaKey) return null;
    if (e.ctrlKey) return e.key === 'Home' ? 'up' : e.key === 'End' ? 'down' : null;
    switch (e.key) {
      case 'ArrowUp': case 'PageUp': case 'Home': return 'up';
      case 'ArrowDown': case 'PageDown': case 'End': return 'down';
      case 'ArrowLeft': return 'left';
      case 'ArrowRight': return 'right';
      case ' ': return e.shiftKey ? 'up' : 'down';
      default: return null;
    }
  };

  const canMove = (el, dir) => {
    if (dir === 'up') return el.scrollTop > 0;
    if (dir === 'down') return el.scrollTop + el.clientHeight < el.scrollHeight - 1;
    return el.scrollWidth > el.clientWidth + 1;
  };
  const scrolls = (overflow) => overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay';

  // Whether something from `el` up to the document can still scroll that way.
  const somethingScrolls = (el, dir) => {
    const root = document.scrollingElement || document.documentElement;
    const vertical = dir === 'up' || dir === 'down';
    const axis = (style) => (vertical ? style.overflowY : style.overflowX);
    for (let at = el; at && at !== root && at !== document.body;) {
      if (at.nodeType === Node.ELEMENT_NODE && scrolls(axis(getComputedStyle(at))) && canMove(at, dir)) return true;
      at = at.parentNode instanceof ShadowRoot ? at.parentNode.host : at.parentElement;
    }
    if (!root || !canMove(root, dir)) return false;
    const hidden = (node) => node && axis(getComputedStyle(node)) === 'hidden';
    return !hidden(document.documentElement) && !hidden(document.body);
  };

  const leftToPage = (e, focused) => {
    if (e.isComposing || e.keyCode === 229 || e.getModifierState('AltGraph')) return true;
    if (e.key === 'Tab' || e.key === 'Dead' || e.key === 'Process' || modifiers.has(e.key)) return true;
    if (e.key === 'Escape') return overlayOpen();
    if (/^F\d+$/.test(e.key)) return false;
    const command = (e.ctrlKey || e.metaKey) && !(e.ctrlKey && e.altKey);
    if (command && editingChords.has(e.keyCode)) return true;
    const kind = kindOf(focused);
    if (kind === 'text') return !command || editingKeys.has(e.key);
    const plain = !command && !e.altKey;
    if (kind !== 'other' && plain && (e.key === 'Enter' || e.key === ' ')) return true;
    if (kind === 'adjustable' && plain && pageKeys.has(e.key)) return true;
    const dir = direction(e);
    if (!dir) return false;
    const from = focused || pressed || document.body;
    return somethingScrolls(from, dir);
  };

  addEventListener('keydown', (e) => {
    if (!e.isTrusted || leftToPage(e, focusedElement())) return;
    const payload = JSON.stringify({
      k: e.keyCode >>> 0,
      m: (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0),
      r: e.repeat,
    });
    // After every handler of the page has had the key.
    setTimeout(() => {
      if (e.defaultPrevented) return;
      try { report(payload); } catch (_) { /* the binding went away */ }
    }, 0);
  }, true);
})();
