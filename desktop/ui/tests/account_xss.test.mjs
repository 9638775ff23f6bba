// Nicknames, device names, paths and the service's messages reach the
// account block, the guide, the settings and the dialogs literally.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady } from "./harness.mjs";
import { applyState, press, texts } from "./account_service.mjs";

const NASTY = [
  `it's "quoted" <b>&amp;</b>`,
  "&#39;);window.__xss=1;//",
  "</script><script>window.__xss=1</script>",
  `<img src=x onerror="window.__xss=1">`,
  "javascript:window.__xss=1",
  "C:\\Users\\me\\ $& {name}",
  "\u202Egnp.exe 歌曲 🎵",
];

test("nasty nicknames, device names, paths and messages show literally", async (t) => {
  const p = await pageReady(await openPage(t));
  p.service.hold("Login");
  p.service.hold("DeleteAccount");
  p.service.hold("SetAutoStart");
  for (const [i, s] of NASTY.entries()) {
    p.service.sandboxInfo = JSON.stringify({ audios: s + "a", videos: s + "v", images: s + "i", documents: s + "d" });
    await applyState(p, { token: "t", nickname: s, device_name: s, device_id: s, server_url: s, last_sync_time: s, auto_start: false });
    await press(p, '.nav-item[data-tab="status"]');
    await p.service.call("GetSandboxInfo", i + 1);
    await p.settle();
    assert.deepEqual(await texts(p, ["user-display-name", "ob-btn-1", "view-device-name", "view-device-id", "view-server-url", "status-last-sync-badge"]), [
      s,
      `Signed in (${s})`,
      s,
      s,
      s,
      `Last sync: ${s}`,
    ]);
    assert.deepEqual(await texts(p, ["sb-audios", "sb-videos", "sb-images", "sb-documents"]), [s + "a", s + "v", s + "i", s + "d"]);

    // The service's words in the sign-in and deletion banners and a toast.
    await p.page.evaluate(() => showAuthModal());
    assert.equal(await p.page.inputValue("#auth-server"), s);
    await p.page.fill("#auth-username", "mira");
    await p.page.fill("#auth-password", "tide-pass");
    await p.page.evaluate(() => submitAuth());
    (await p.service.call("Login", i + 1)).release(s);
    await p.until(() => !isAuthSubmitting);
    assert.equal(await p.page.textContent("#auth-error-text"), s);

    await p.page.evaluate(() => openDeleteModal());
    await p.page.fill("#delete-password", "tide-pass");
    await p.page.evaluate(() => submitDeleteAccount());
    (await p.service.call("DeleteAccount", 2 * i + 1)).release(s);
    await p.until(() => !isDeleteSubmitting);
    assert.equal(await p.page.textContent("#delete-error-text"), s);
    await p.page.evaluate(() => submitDeleteAccount());
    (await p.service.call("DeleteAccount", 2 * i + 2)).release(JSON.stringify({ error: s }));
    await p.until(() => !isDeleteSubmitting);
    assert.equal(await p.page.textContent("#delete-error-text"), s);
    await p.page.evaluate(() => {
      closeDeleteModal();
      hideAuthModal();
    });

    await p.page.evaluate(() => onToggleAutoStart(true));
    (await p.service.call("SetAutoStart", i + 1)).release(s);
    await p.until((n) => document.querySelectorAll(".toast-item.error").length === n, i + 1);
    assert.equal(await p.page.locator(".toast-item.error").last().textContent(), s);
  }
  assert.equal(await p.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(p.problems.filter((m) => !m.includes("404") && !m.includes("Failed to load")), []);
});
