// The sidebar's account block and the welcome guide's steps and rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady } from "./harness.mjs";
import { applyState, press, reviewShot, texts } from "./account_service.mjs";

const SANDBOX = ["/home/u/Tidebox/audios", "/home/u/Tidebox/videos", "/home/u/Tidebox/images", "/home/u/Tidebox/documents"];

function banner(p) {
  return p.page.evaluate(() => ({
    shown: document.getElementById("onboarding-banner").classList.contains("show"),
    steps: [1, 2, 3].map((n) => [document.getElementById("ob-step-" + n).classList.contains("done"), document.getElementById("ob-num-" + n).textContent]),
    button: [document.getElementById("ob-btn-1").textContent, document.getElementById("ob-btn-1").className],
  }));
}

test("the account block, the danger row and the first step name the user", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    [{ token: "t", nickname: "mira", username: "m01" }, "mira", "M", "Signed in (mira)"],
    [{ token: "t", nickname: "", username: "zoe" }, "zoe", "Z", "Signed in (zoe)"],
    // The first letter is a whole character, upper-cased where it has a case.
    [{ token: "t", nickname: "😀 party", username: "p" }, "😀 party", "😀", "Signed in (😀 party)"],
    [{ token: "t", nickname: "élodie", username: "" }, "élodie", "É", "Signed in (élodie)"],
    [{ token: "t", nickname: "", username: "" }, "Not Signed In", "U", "Signed in (Account)"],
    [{ token: "", nickname: "mira", username: "m01" }, "Not Signed In", "U", "Sign In"],
  ];
  for (const [patch, name, avatar, step1] of cases) {
    await applyState(p, patch);
    const signedIn = !!patch.token;
    assert.deepEqual(await texts(p, ["user-display-name", "user-avatar"]), [name, avatar], JSON.stringify(patch));
    assert.equal(await p.page.evaluate(() => document.getElementById("account-danger-row").style.display), signedIn ? "flex" : "none");
    const b = await banner(p);
    assert.deepEqual(b.steps[0], [signedIn, signedIn ? "✓" : "1"]);
    assert.deepEqual(b.button, [step1, signedIn ? "btn btn-sm" : "btn btn-sm btn-primary"]);
  }
  // The avatar, the name and the guide's first button open the sign-in dialog.
  for (const id of ["#user-avatar", "#user-display-name", "#ob-btn-1"]) {
    await press(p, id);
    assert.equal(await p.page.evaluate(() => document.getElementById("auth-modal").style.display), "flex", id);
    await p.page.evaluate(() => hideAuthModal());
  }
});

test("the second step is done by a fifth shared folder or any indexed file, the third never", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    [SANDBOX, 0, false],
    [[...SANDBOX, "/home/u/Music"], 0, true],
    [SANDBOX, 1, true],
    [[], 0, false],
    [undefined, undefined, false],
  ];
  for (const [folders, count, done] of cases) {
    await applyState(p, { shared_folders: folders, resource_count: count });
    const b = await banner(p);
    assert.equal(b.shown, true);
    assert.deepEqual(b.steps.slice(1), [[done, done ? "✓" : "2"], [false, "3"]], JSON.stringify([folders, count]));
  }
  // The third step's button goes to the settings.
  await press(p, "#ob-step-3 button");
  assert.equal(await p.page.evaluate(() => currentCategory), "status");
});

test("Skip hides the guide for good; Show Welcome Guide brings it back until the next Skip", async (t) => {
  const p = await pageReady(await openPage(t, { viewport: { width: 900, height: 700 }, state: { token: "t", nickname: "Mira", shared_folders: SANDBOX } }));
  await p.until(() => document.getElementById("onboarding-banner").classList.contains("show"));
  await reviewShot(p, "onboarding-900");
  const steps = await p.page.$$eval(".ob-step", (els) => els.map((e) => e.getBoundingClientRect().left));
  assert.ok(steps.every((x) => x === steps[0]), "one column at 900 px");

  await press(p, "#ob-skip-btn");
  assert.equal((await banner(p)).shown, false);
  assert.equal(await p.page.evaluate(() => localStorage.getItem("hv_onboarding_done")), "1");
  await p.service.call("DismissOnboarding");

  // Skipped stays skipped after a restart, whatever the state says.
  p.service.state.onboarding_done = false;
  await p.page.reload();
  await pageReady(p);
  assert.equal((await banner(p)).shown, false);

  // A guide dismissed in the client's settings stays hidden too, until reopened.
  await p.page.evaluate(() => localStorage.removeItem("hv_onboarding_done"));
  await applyState(p, { onboarding_done: true });
  assert.equal((await banner(p)).shown, false);

  await press(p, '.nav-item[data-tab="status"]');
  await press(p, "#btn-reopen-onboarding");
  assert.deepEqual(
    await p.page.evaluate(() => [
      currentCategory,
      document.getElementById("resource-container").style.display,
      localStorage.getItem("hv_onboarding_done"),
    ]),
    ["all", "block", null]
  );
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "The welcome guide is shown again");
  for (let i = 0; i < 3; i++) {
    await applyState(p, { onboarding_done: true });
    assert.equal((await banner(p)).shown, true, "poll " + i);
  }
  await press(p, "#ob-skip-btn");
  p.service.state.onboarding_done = true;
  await p.page.evaluate(() => localStorage.removeItem("hv_onboarding_done"));
  await applyState(p, {});
  assert.equal((await banner(p)).shown, false, "skipped again, the reopened mark is gone");
});
