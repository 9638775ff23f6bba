// The sign-in dialog, signing out and deleting the account.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady } from "./harness.mjs";
import { applyState, isOpen, press, reviewShot, texts } from "./account_service.mjs";

const SIGNED_IN = { token: "tok-mira", username: "mira", nickname: "Mira" };


function openSignIn(p) {
  return press(p, "#sidebar-signin-btn");
}

async function fill(p, fields) {
  for (const [id, value] of Object.entries(fields)) await p.page.fill("#" + id, value);
}

function authError(p) {
  return p.page.evaluate(() => {
    const banner = document.getElementById("auth-error-banner");
    return banner.classList.contains("show") ? document.getElementById("auth-error-text").textContent : null;
  });
}

function submitButton(p, id) {
  return p.page.evaluate((id) => {
    const b = document.getElementById(id);
    return { disabled: b.disabled, spinner: !!b.querySelector(".btn-spinner"), text: b.textContent };
  }, id);
}

test("sign-in checks the fields in the page and sends nothing it refuses", async (t) => {
  const p = await pageReady(await openPage(t));
  const EMPTY = "Please enter your username and password";
  const SHORT = "Password must be at least 4 characters";
  const cases = [
    ["login", "", "", EMPTY],
    ["login", "mira", "    ", EMPTY],
    ["login", "   ", "tide-pass", EMPTY],
    ["login", "mira", "  abc  ", SHORT],
    // Two emoji are four UTF-16 units but two characters.
    ["login", "mira", "😀😀", SHORT],
    ["register", "newcomer", " 密码a ", SHORT],
  ];
  await openSignIn(p);
  for (const [mode, username, password, error] of cases) {
    await press(p, mode === "login" ? "#tab-login" : "#tab-register");
    await fill(p, { "auth-username": username, "auth-password": password });
    await press(p, "#auth-submit-btn");
    assert.equal(await authError(p), error, JSON.stringify([mode, username, password]));
  }
  await p.settle();
  assert.equal(p.service.callsOf("Login").length + p.service.callsOf("Register").length, 0);

  // Four characters inside blanks pass, trimmed; the service's refusal shows as worded.
  await press(p, "#tab-login");
  await fill(p, { "auth-server": "  https://relay.example  ", "auth-username": " mira ", "auth-password": " abcd " });
  await press(p, "#auth-submit-btn");
  await p.until(() => document.getElementById("auth-error-banner").classList.contains("show"));
  assert.deepEqual(p.service.callsOf("Login").map((c) => c.args), [["mira", "abcd", "https://relay.example"]]);
  assert.equal(await authError(p), "Incorrect username or password. Please try again.");
  await reviewShot(p, "account-signin-error");
});

test("Enter in the username or password field submits, but not while an input method composes", async (t) => {
  const p = await pageReady(await openPage(t));
  await openSignIn(p);
  await fill(p, { "auth-username": "mira", "auth-password": "tide-pass" });
  const composing = [{ isComposing: true }, { keyCode: 229 }];
  for (const init of composing) {
    for (const id of ["auth-username", "auth-password"]) {
      await p.page.evaluate(
        ([id, init]) => document.getElementById(id).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...init })),
        [id, init]
      );
    }
  }
  await p.settle();
  assert.equal(p.service.callsOf("Login").length, 0);

  await p.page.press("#auth-username", "Enter");
  await p.service.call("Login");
  await p.until(() => document.getElementById("auth-modal").style.display === "none");
});

test("signing in and creating an account: the call, the toast, the refreshed account", async (t) => {
  const p = await pageReady(await openPage(t, { state: { server_url: "https://relay.home" } }));
  await openSignIn(p);
  // The dialog offers the client's relay and nothing for a signed-out user.
  assert.equal(await p.page.inputValue("#auth-server"), "https://relay.home");
  assert.deepEqual(
    await p.page.evaluate(() => ["auth-logout-btn", "auth-delete-btn", "group-nickname"].map((id) => document.getElementById(id).style.display)),
    ["none", "none", "none"]
  );
  await fill(p, { "auth-username": "mira", "auth-password": "tide-pass" });
  await press(p, "#auth-submit-btn");
  await p.until(() => document.getElementById("user-display-name").textContent === "Mira");
  assert.deepEqual(p.service.callsOf("Login")[0].args, ["mira", "tide-pass", "https://relay.home"]);
  assert.equal(await isOpen(p, "auth-modal"), false);
  assert.equal(await p.page.locator(".toast-item.success").textContent(), "Welcome back, mira! Connecting relay tunnel...");

  // Signed in, the dialog keeps the user's name and offers sign-out and deletion.
  await press(p, "#user-avatar");
  assert.equal(await p.page.inputValue("#auth-username"), "mira");
  assert.equal(await p.page.inputValue("#auth-password"), "", "the password is not kept after signing in");
  assert.deepEqual(
    await p.page.evaluate(() => ["auth-logout-btn", "auth-delete-btn"].map((id) => document.getElementById(id).style.display)),
    ["inline-flex", "inline-flex"]
  );

  await press(p, "#tab-register");
  assert.deepEqual(await texts(p, ["auth-title", "auth-submit-btn"]), ["Create a Tidebox Account", "Register"]);
  assert.equal(await p.page.evaluate(() => document.getElementById("group-nickname").style.display), "block");
  // Shown as a block, the display name's field lines up with the others.
  const [nick, user] = await p.page.evaluate(() =>
    ["auth-nickname", "auth-username"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [r.left, r.width];
    })
  );
  assert.deepEqual(nick, user);
  await fill(p, { "auth-nickname": " Zoë ", "auth-username": "zoe", "auth-password": "seabird" });
  await p.page.press("#auth-password", "Enter");
  await p.until(() => document.getElementById("user-display-name").textContent === "Zoë");
  assert.deepEqual(p.service.callsOf("Register")[0].args, ["zoe", "seabird", "Zoë", "https://relay.home"]);
  assert.equal(await p.page.locator(".toast-item.success").last().textContent(), "Account created. Welcome, zoe!");
});

test("answers other than ok: the service's words, or the page's texts for an empty answer and a rejection", async (t) => {
  const p = await pageReady(await openPage(t));
  p.service.hold("Login");
  p.service.hold("Register");
  const cases = [
    ["login", (c) => c.release("Unable to connect to server (relay.test). Please check the address or network."), "Unable to connect to server (relay.test). Please check the address or network."],
    ["login", (c) => c.release(""), "Sign-in failed, please try again"],
    ["login", (c) => c.release(null), "Sign-in failed, please try again"],
    ["login", (c) => c.reject("dial tcp: refused"), "Network error, please check the server address"],
    ["register", (c) => c.release("Username already exists. Please sign in or choose another username."), "Username already exists. Please sign in or choose another username."],
    ["register", (c) => c.release(""), "Registration failed, please try again"],
    ["register", (c) => c.reject("bridge gone"), "Network error, please check the server address"],
  ];
  await openSignIn(p);
  await fill(p, { "auth-username": "mira", "auth-password": "tide-pass" });
  let sent = { login: 0, register: 0 };
  for (const [mode, answer, shown] of cases) {
    await press(p, mode === "login" ? "#tab-login" : "#tab-register");
    await press(p, "#auth-submit-btn");
    sent[mode]++;
    const call = await p.service.call(mode === "login" ? "Login" : "Register", sent[mode]);
    answer(call);
    await p.until(() => !isAuthSubmitting);
    assert.equal(await authError(p), shown, shown);
    assert.deepEqual(await submitButton(p, "auth-submit-btn"), { disabled: false, spinner: false, text: mode === "login" ? "Sign In" : "Register" });
    assert.equal(await isOpen(p, "auth-modal"), true);
  }
  // A new tab or a closed dialog takes the message away.
  await press(p, "#tab-login");
  assert.equal(await authError(p), null);
});

test("while a sign-in is in flight the dialog stays, its tabs stay, and a second submit is ignored", async (t) => {
  const p = await pageReady(await openPage(t));
  p.service.hold("Login");
  await openSignIn(p);
  await fill(p, { "auth-username": "mira", "auth-password": "tide-pass" });
  await press(p, "#auth-submit-btn");
  const call = await p.service.call("Login");
  assert.deepEqual(await submitButton(p, "auth-submit-btn"), { disabled: true, spinner: true, text: "Signing in..." });
  await reviewShot(p, "account-signin-spinner");

  await press(p, "#auth-cancel-btn");
  await press(p, "#auth-close-btn");
  await p.page.mouse.click(5, 5);
  await press(p, "#tab-register");
  await p.page.keyboard.press("Escape");
  await p.page.press("#auth-password", "Enter");
  await p.page.evaluate(() => {
    submitAuth();
    hideAuthModal();
  });
  await p.settle();
  assert.equal(await isOpen(p, "auth-modal"), true);
  assert.equal(await p.page.evaluate(() => currentAuthMode), "login");
  assert.equal(await p.page.evaluate(() => document.getElementById("group-nickname").style.display), "none");
  assert.equal(p.service.callsOf("Login").length, 1);

  call.release("Incorrect username or password. Please try again.");
  await p.until(() => !isAuthSubmitting);
  await press(p, "#auth-cancel-btn");
  assert.equal(await isOpen(p, "auth-modal"), false);
  assert.equal(await authError(p), null);
});

test("signing out asks first, then signs out, closes the dialog and shows the signed-out account", async (t) => {
  const p = await pageReady(await openPage(t, { state: SIGNED_IN }));
  await p.until(() => document.getElementById("user-display-name").textContent === "Mira");
  await openSignIn(p);
  await press(p, "#auth-logout-btn");
  assert.deepEqual(await texts(p, ["confirm-modal-title", "confirm-modal-msg", "confirm-modal-ok"]), [
    "Sign Out",
    "Sign out on this PC? Your phones cannot reach it until you sign in again.",
    "Sign Out",
  ]);
  assert.equal(await p.page.getAttribute("#confirm-modal-ok", "class"), "btn btn-danger");
  // The question shows over the sign-in dialog and can be declined.
  await press(p, "#confirm-modal-cancel");
  await p.settle();
  assert.equal(p.service.callsOf("Logout").length, 0);
  assert.equal(await isOpen(p, "auth-modal"), true);

  await press(p, "#auth-logout-btn");
  await press(p, "#confirm-modal-ok");
  await p.until(() => document.getElementById("user-display-name").textContent === "Not Signed In");
  assert.equal(p.service.callsOf("Logout").length, 1);
  assert.equal(await isOpen(p, "auth-modal"), false);
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "Signed out");
  assert.deepEqual(await texts(p, ["user-avatar"]), ["U"]);
});

test("deleting the account: refusals in the dialog, then success closing both dialogs", async (t) => {
  const p = await pageReady(await openPage(t, { state: SIGNED_IN }));
  // Held calls get their answers from the table below; the last one is the
  // service's own.
  p.service.hold("DeleteAccount");
  p.service.answer("DeleteAccount", () => "unused");
  await openSignIn(p);
  await press(p, "#auth-delete-btn");
  assert.equal(await isOpen(p, "delete-account-modal"), true);
  // The field takes the focus a moment after the dialog shows.
  await p.clock.runFor(39);
  assert.notEqual(await p.page.evaluate(() => document.activeElement.id), "delete-password");
  await p.clock.runFor(1);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "delete-password");

  const errorText = () =>
    p.page.evaluate(() =>
      document.getElementById("delete-error-banner").classList.contains("show") ? document.getElementById("delete-error-text").textContent : null
    );
  await p.page.fill("#delete-password", "   ");
  await p.page.press("#delete-password", "Enter");
  assert.equal(await errorText(), "Please enter your password");
  await p.settle();
  assert.equal(p.service.callsOf("DeleteAccount").length, 0);

  const cases = [
    [(c) => c.release('{"error":"Account deletion failed"}'), "Account deletion failed"],
    [(c) => c.release('{"error":"Network request failed: dial tcp: i/o timeout"}'), "Network request failed: dial tcp: i/o timeout"],
    [(c) => c.release("relay answered 502"), "relay answered 502"],
    [(c) => c.release('{"error":""}'), "Account deletion failed"],
    [(c) => c.release(""), "Account deletion failed"],
    [(c) => c.reject("bridge gone"), "Network error, please try again"],
  ];
  await p.page.fill("#delete-password", " tide-pass ");
  for (let i = 0; i < cases.length; i++) {
    const [answer, shown] = cases[i];
    await press(p, "#delete-submit-btn");
    const call = await p.service.call("DeleteAccount", i + 1);
    assert.deepEqual(call.args, ["tide-pass"]);
    if (i === 0) {
      assert.deepEqual(await submitButton(p, "delete-submit-btn"), { disabled: true, spinner: true, text: "Deleting..." });
      await reviewShot(p, "account-delete");
      // In flight: nothing closes the dialog and a second submit is ignored.
      await press(p, "#delete-cancel-btn");
      await p.page.mouse.click(5, 5);
      await p.page.keyboard.press("Escape");
      await p.page.evaluate(() => {
        submitDeleteAccount();
        closeDeleteModal();
      });
      await p.settle();
      assert.equal(await isOpen(p, "delete-account-modal"), true);
      assert.equal(p.service.callsOf("DeleteAccount").length, 1);
    }
    answer(call);
    await p.until(() => !isDeleteSubmitting);
    assert.equal(await errorText(), shown);
    assert.deepEqual(await submitButton(p, "delete-submit-btn"), { disabled: false, spinner: false, text: "Delete Permanently" });
  }

  // Reopened, the dialog starts clean.
  await press(p, "#delete-cancel-btn");
  await p.page.evaluate(() => openDeleteModal());
  assert.equal(await p.page.inputValue("#delete-password"), "");
  assert.equal(await errorText(), null);

  p.service.held.delete("DeleteAccount");
  p.service.overrides.delete("DeleteAccount");
  await p.page.fill("#delete-password", "tide-pass");
  await press(p, "#delete-submit-btn");
  await p.until(() => document.getElementById("user-display-name").textContent === "Not Signed In");
  assert.deepEqual([await isOpen(p, "delete-account-modal"), await isOpen(p, "auth-modal")], [false, false]);
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "Account deleted");
  assert.equal(await p.page.evaluate(() => document.getElementById("account-danger-row").style.display), "none");
});
