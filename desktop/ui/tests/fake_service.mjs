// A stand-in for the desktop service the page calls: it answers as the
// client does, over a library held in memory, and logs every call. A test
// can hold the answers of a method and release or reject them in any order.

import path from "node:path";

export class FakeDesktopService {
  constructor({ mediaBase = "", resources = [], sharedFolders = [], existingPaths = [] } = {}) {
    this.resources = resources;
    this.existingPaths = new Set(existingPaths);
    this.pickAnswers = [];
    this.state = {
      server_url: "https://relay.test",
      token: "",
      username: "",
      nickname: "",
      shared_folders: sharedFolders,
      is_online: false,
      status_msg: "未连接",
      tunnel_state: "offline",
      last_ping_time: "",
      latency_ms: 0,
      resource_count: resources.length,
      scan_version: 1,
      last_sync_time: "",
      scanning: false,
      scanned_files: 0,
      scanned_dirs: 0,
      total_dirs: sharedFolders.length,
      current_scan_folder: "",
      media_base_url: mediaBase,
    };
    this.calls = [];
    this.held = new Set();
    this.overrides = new Map();
    this.waiters = [];
  }

  // Calls of `method` wait from now on until the test releases them.
  hold(method) {
    this.held.add(method);
  }

  // Answers of `method` come from fn(...args) instead.
  answer(method, fn) {
    this.overrides.set(method, fn);
  }

  callsOf(method) {
    return this.calls.filter((c) => c.method === method);
  }

  // Resolves with the n-th call (1-based) of `method`, once it is made.
  call(method, n = 1) {
    const found = this.callsOf(method)[n - 1];
    if (found) return Promise.resolve(found);
    return new Promise((resolve) => this.waiters.push({ method, n, resolve }));
  }

  // Entry point of the bridge stand-in: one call with its decoded arguments.
  dispatch(method, args) {
    const name = method.replace(/^DesktopService\./, "");
    let reply;
    try {
      const fn = this.overrides.get(name) || this[name];
      if (typeof fn !== "function" || /^[a-z]/.test(name)) throw new Error("no such method: " + method);
      const value = fn.apply(this, args);
      reply = { ok: true, v: value === undefined ? null : value };
    } catch (err) {
      reply = { ok: false, e: err.message };
    }
    const call = { method: name, args, reply };
    call.answered = new Promise((resolve) => {
      call.release = (override) => resolve(override === undefined ? call.reply : { ok: true, v: override });
      call.reject = (message) => resolve({ ok: false, e: message });
    });
    this.calls.push(call);
    this.waiters = this.waiters.filter((w) => {
      if (w.method !== name || this.callsOf(name).length < w.n) return true;
      w.resolve(this.callsOf(name)[w.n - 1]);
      return false;
    });
    if (!this.held.has(name)) call.release();
    return call.answered;
  }

  // --- the service's methods, answering as the client does ---

  GetState() {
    return JSON.stringify(this.state);
  }

  GetResources(category, query, folder) {
    const q = String(query).trim().toLowerCase();
    const found = this.resources.filter(
      (r) =>
        (!category || category === "all" || r.type === category) &&
        (!folder || r.folder === folder) &&
        (!q || r.name.toLowerCase().includes(q) || r.path.toLowerCase().includes(q))
    );
    return found.length ? JSON.stringify(found) : "null";
  }

  GetFolders(category) {
    const groups = new Map();
    for (const r of this.resources) {
      if (category && category !== "all" && r.type !== category) continue;
      const folder = r.folder || "默认目录";
      const key = folder + "\u0000" + r.type;
      const g = groups.get(key) || { folder, type: r.type, count: 0, total_size: 0 };
      g.count++;
      g.total_size += r.size;
      groups.set(key, g);
    }
    return JSON.stringify([...groups.values()].sort((a, b) => b.count - a.count));
  }

  PickFolder() {
    return this.pickAnswers.length ? this.pickAnswers.shift() : "";
  }

  AddSharedFolder(folder) {
    const p = String(folder).trim();
    if (!p) return "Folder path is empty";
    if (!this.existingPaths.has(p)) return "Selected path does not exist or cannot be accessed";
    if (this.state.shared_folders.includes(p)) return "Folder is already in your shared list";
    this.state.shared_folders = [...this.state.shared_folders, p];
    return "ok";
  }

  RemoveSharedFolder(folder) {
    this.state.shared_folders = this.state.shared_folders.filter((f) => f !== folder);
    return "ok";
  }

  AddDroppedPaths(paths) {
    const result = { added: 0, existed: 0, names: null };
    for (const raw of paths) {
      const p = String(raw).trim();
      if (!p || !this.existingPaths.has(p)) continue;
      if (this.state.shared_folders.includes(p)) {
        result.existed++;
        continue;
      }
      this.state.shared_folders = [...this.state.shared_folders, p];
      result.added++;
      result.names = [...(result.names || []), path.basename(p)];
    }
    return JSON.stringify(result);
  }

  ScanAndSync() {
    return undefined;
  }

  ReconnectTunnel() {
    return "ok";
  }

  RevealInFinder(p) {
    return p ? "ok" : "Path is empty";
  }
}
