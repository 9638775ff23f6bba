// The desktop service's account and settings methods, answering as the
// client does, added to the fake service for the tests that need them.

import { mkdirSync } from "node:fs";
import path from "node:path";
import { FakeDesktopService } from "./fake_service.mjs";

const SIGNED_OUT = { token: "", username: "", nickname: "" };

Object.assign(FakeDesktopService.prototype, {
  // Accounts the fake relay knows: username → { password, nickname }.
  accountsOf() {
    this.accounts ||= new Map([["mira", { password: "tide-pass", nickname: "Mira" }]]);
    return this.accounts;
  },

  signIn(username, server) {
    const account = this.accountsOf().get(username);
    Object.assign(this.state, { token: "tok-" + username, username, nickname: account.nickname, server_url: server });
  },

  Login(username, password, server) {
    const [u, p, s] = [username, password, server].map((x) => String(x).trim());
    if (!u || !p) return "Please enter your username and password";
    const account = this.accountsOf().get(u);
    if (!account || account.password !== p) return "Incorrect username or password. Please try again.";
    this.signIn(u, s);
    return "ok";
  },

  Register(username, password, nickname, server) {
    const [u, p, n, s] = [username, password, nickname, server].map((x) => String(x).trim());
    if (!u || !p) return "Please enter your username and password";
    if (this.accountsOf().has(u)) return "Username already exists. Please sign in or choose another username.";
    this.accountsOf().set(u, { password: p, nickname: n });
    this.signIn(u, s);
    return "ok";
  },

  Logout() {
    Object.assign(this.state, SIGNED_OUT);
    return "ok";
  },

  DeleteAccount(password) {
    const p = String(password).trim();
    if (!p) return JSON.stringify({ error: "Please enter your password to confirm account deletion" });
    if (!this.state.token) return JSON.stringify({ error: "Please sign in first" });
    const account = this.accountsOf().get(this.state.username);
    if (!account || account.password !== p) return JSON.stringify({ error: "Account deletion failed" });
    this.accountsOf().delete(this.state.username);
    Object.assign(this.state, SIGNED_OUT);
    return "ok";
  },

  SetAutoStart(enabled) {
    if (this.autoStartFailure) return "Failed to configure auto-start: " + this.autoStartFailure;
    this.state.auto_start = enabled;
    return "ok";
  },

  SetKeepInBackground(enabled) {
    this.state.keep_in_background = enabled;
    return "ok";
  },

  DismissOnboarding() {
    this.state.onboarding_done = true;
    return "ok";
  },

  MinimizeWindow() {
    return "ok";
  },

  QuitApp() {
    return "ok";
  },

  GetSandboxInfo() {
    return this.sandboxInfo === undefined ? "{}" : this.sandboxInfo;
  },
});

// Applies a change of the client's state through one poll.
export async function applyState(p, patch) {
  Object.assign(p.service.state, patch);
  await p.page.evaluate(() => refreshState());
}

// Texts of the elements with these ids.
export function texts(p, ids) {
  return p.page.evaluate((ids) => ids.map((id) => document.getElementById(id).textContent), ids);
}

// Whether a dialog layer is shown.
export function isOpen(p, id) {
  return p.page.evaluate((id) => document.getElementById(id).style.display === "flex", id);
}

// Presses a button through its click handler, without the pointer's wait
// for a settled layout, which a loaded machine can stretch past the
// timeout; the backdrop tests use the real pointer.
export function press(p, selector) {
  return p.page.locator(selector).dispatchEvent("click");
}

// A screenshot for review; blurred layers over the whole window take long
// to paint on a loaded machine.
export async function reviewShot(p, name) {
  await p.transitionsDone();
  const dir = process.env.TIDEBOX_SHOTS;
  mkdirSync(dir, { recursive: true });
  await p.page.screenshot({ path: path.join(dir, name + ".png"), timeout: 30000 });
}
