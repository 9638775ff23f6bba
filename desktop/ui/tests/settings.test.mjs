// The settings view: fields, switches, window and process controls, the
// upload folders, background protection and leaving the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady, reload } from "./harness.mjs";
import { applyState, press, reviewShot, texts } from "./account_service.mjs";

const FIELDS = ["view-server-url", "view-device-id", "view-device-name", "last-sync-time", "view-last-ping", "status-last-sync-badge"];
const BOXES = ["sb-audios", "sb-videos", "sb-images", "sb-documents"];
const PLACEHOLDERS = ["~/Hearthvault/audios", "~/Hearthvault/videos", "~/Hearthvault/images", "~/Hearthvault/documents"];
const FILLED = {
  token: "tok",
  nickname: "Mira",
  server_url: "https://relay.home:8443",
  device_id: "6f1c2a9e-5b7d-4e21-9a0b-3c4d5e6f7a8b",
  device_name: "LIVING-ROOM-PC",
  last_sync_time: "09:12:44",
  last_ping_time: "09:13:05",
  latency_ms: 23,
  auto_start: true,
  keep_in_background: true,
};


function openSettings(p) {
  return press(p, '.nav-item[data-tab="status"]');
}

function switches(p) {
  return p.page.evaluate(() => ["toggle-autostart", "toggle-keep-bg"].map((id) => document.getElementById(id).checked));
}

test("fields show the state, or a dash and the built-in relay when it has none", async (t) => {
  const p = await pageReady(await openPage(t));
  const builtIn = await p.page.evaluate(() => document.getElementById("auth-server").defaultValue);
  assert.match(builtIn, /^https?:\/\/\S+$/);
  await applyState(p, { server_url: "", device_id: "", device_name: undefined, last_sync_time: "", last_ping_time: "" });
  assert.deepEqual(await texts(p, FIELDS), [builtIn, "-", "-", "-", "-", "Not synced yet"]);
  await applyState(p, FILLED);
  assert.deepEqual(await texts(p, FIELDS), [
    "https://relay.home:8443",
    "6f1c2a9e-5b7d-4e21-9a0b-3c4d5e6f7a8b",
    "LIVING-ROOM-PC",
    "09:12:44",
    "09:13:05 (23ms)",
    "Last sync: 09:12:44",
  ]);

  // Keep in background reads on unless the client says exactly false.
  const cases = [
    [{ auto_start: true, keep_in_background: true }, [true, true]],
    [{ auto_start: false, keep_in_background: false }, [false, false]],
    [{ auto_start: undefined, keep_in_background: undefined }, [false, true]],
    [{ auto_start: "yes", keep_in_background: null }, [false, true]],
    [{ auto_start: 1, keep_in_background: 0 }, [false, true]],
  ];
  for (const [patch, expected] of cases) {
    await applyState(p, patch);
    assert.deepEqual(await switches(p), expected, JSON.stringify(patch));
  }
});

test("launch at sign-in: success toasts and refreshes; a refusal restores the switch, even after a poll", async (t) => {
  const p = await pageReady(await openPage(t, { state: { auto_start: false } }));
  await openSettings(p);
  await press(p, "#toggle-autostart + .switch-track");
  await p.until(() => document.querySelector(".toast-item.success"));
  assert.deepEqual(p.service.callsOf("SetAutoStart").map((c) => c.args), [[true]]);
  assert.equal(await p.page.locator(".toast-item.success").textContent(), "Tidebox now starts when you sign in");
  await p.until(() => appState.auto_start === true);
  assert.deepEqual(await switches(p), [true, true]);

  p.service.autoStartFailure = "Access is denied.";
  p.service.hold("SetAutoStart");
  const cases = [
    // [poll while waiting, answer, toast]
    [true, undefined, "Failed to configure auto-start: Access is denied."],
    [false, undefined, "Failed to configure auto-start: Access is denied."],
    [false, "", "Could not change launch at sign-in"],
  ];
  for (let i = 0; i < cases.length; i++) {
    const [poll, answer, toast] = cases[i];
    await press(p, "#toggle-autostart + .switch-track");
    assert.deepEqual(await switches(p), [false, true]);
    const call = await p.service.call("SetAutoStart", i + 2);
    if (poll) await applyState(p, {});
    call.release(answer);
    await p.until((n) => document.querySelectorAll(".toast-item.error").length === n, i + 1);
    assert.equal(await p.page.locator(".toast-item.error").last().textContent(), toast);
    assert.deepEqual(await switches(p), [true, true], "back where it stood before the click");
  }

  // A rejected call says nothing.
  await press(p, "#toggle-autostart + .switch-track");
  (await p.service.call("SetAutoStart", 5)).reject("bridge gone");
  await p.settle();
  assert.equal(await p.page.locator(".toast-item.error").count(), 3);
});

test("keep in background: saved, held in the state, toasted", async (t) => {
  const p = await pageReady(await openPage(t, { state: { keep_in_background: true } }));
  await openSettings(p);
  await press(p, "#toggle-keep-bg + .switch-track");
  await p.until(() => document.querySelector(".toast-item.info"));
  assert.deepEqual(p.service.callsOf("SetKeepInBackground").map((c) => c.args), [[false]]);
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "Tidebox quits when the window closes");
  assert.equal(await p.page.evaluate(() => appState.keep_in_background), false);

  await press(p, "#toggle-keep-bg + .switch-track");
  await p.until(() => appState.keep_in_background === true);
  assert.equal(await p.page.locator(".toast-item.info").last().textContent(), "Tidebox keeps running when the window closes");
});

test("minimising shows its toast first and asks the window to go 250 ms later; quitting asks first", async (t) => {
  const p = await pageReady(await openPage(t));
  await openSettings(p);
  await press(p, "#btn-min-to-bg");
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "Tidebox keeps running in the background");
  await p.clock.runFor(249);
  await p.settle();
  assert.equal(p.service.callsOf("MinimizeWindow").length, 0);
  await p.clock.runFor(1);
  await p.service.call("MinimizeWindow");
  await p.clock.runFor(2000 - 250 - 1);
  assert.equal(await p.page.locator(".toast-item").count(), 1);
  await p.clock.runFor(1 + 220);
  assert.equal(await p.page.locator(".toast-item").count(), 0);

  await press(p, "#btn-quit-app");
  assert.deepEqual(await texts(p, ["confirm-modal-title", "confirm-modal-ok"]), ["Quit Tidebox", "Quit"]);
  assert.equal(await p.page.getAttribute("#confirm-modal-ok", "class"), "btn btn-danger");
  await press(p, "#confirm-modal-cancel");
  await press(p, "#btn-quit-app");
  await press(p, "#confirm-modal-ok");
  await p.service.call("QuitApp");
  await p.settle();
  assert.equal(p.service.callsOf("QuitApp").length, 1);
});

test("upload folders come from the client when the settings open; an empty or unreadable answer changes nothing", async (t) => {
  const p = await pageReady(await openPage(t));
  const cases = [
    ["{}", PLACEHOLDERS],
    ["<html>500</html>", PLACEHOLDERS],
    ['{"audios": ["x"], "videos": 5, "images": ""}', PLACEHOLDERS],
    [JSON.stringify({ root: "C:\\Tidebox", audios: "C:\\Tidebox\\audios", documents: "C:\\Tidebox\\documents", extra_count: 2 }),
      ["C:\\Tidebox\\audios", PLACEHOLDERS[1], PLACEHOLDERS[2], "C:\\Tidebox\\documents"]],
    [JSON.stringify({ audios: "/a", videos: "/v", images: "/i", documents: "/d" }), ["/a", "/v", "/i", "/d"]],
    ["null", ["/a", "/v", "/i", "/d"]],
  ];
  for (let i = 0; i < cases.length; i++) {
    const [answer, shown] = cases[i];
    p.service.sandboxInfo = answer;
    await openSettings(p);
    await p.service.call("GetSandboxInfo", i + 1);
    await p.settle();
    assert.deepEqual(await texts(p, BOXES), shown, answer);
  }
  assert.deepEqual(p.problems, []);
});

test("a close turned into minimising toasts for 3 s through the client's script", async (t) => {
  const p = await pageReady(await openPage(t));
  await p.page.evaluate("if(window.onBackgroundProtected){window.onBackgroundProtected();}");
  assert.equal(await p.page.locator(".toast-item.info").textContent(), "Tidebox is still running in the background. Use Quit in Settings to exit.");
  await p.clock.runFor(2999);
  assert.equal(await p.page.locator(".toast-item").count(), 1);
  await p.clock.runFor(1 + 220);
  assert.equal(await p.page.locator(".toast-item").count(), 0);
});

test("in an ordinary browser, leaving the page asks first while the client keeps its connection", async (t) => {
  const leaving = async (p, state) => {
    await p.page.evaluate((state) => (appState = state), state);
    return p.page.evaluate(() => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
  };
  const plain = await openPage(t, { bridge: false });
  assert.equal(await leaving(plain, { keep_in_background: true, is_online: true }), true);
  assert.equal(await leaving(plain, { keep_in_background: true, is_online: false }), false);
  assert.equal(await leaving(plain, { keep_in_background: false, is_online: true }), false);
  assert.equal(await leaving(plain, {}), false);

  // The browser's own question, for real.
  await leaving(plain, { keep_in_background: true, is_online: true });
  // A page the user never touched may leave unasked.
  const box = await plain.page.locator("#search-input").boundingBox();
  await plain.page.mouse.click(box.x + 5, box.y + 5);
  const asked = new Promise((resolve) =>
    plain.page.once("dialog", (d) => {
      resolve(d.type());
      d.accept().catch(() => {});
    })
  );
  await plain.page.close({ runBeforeUnload: true });
  assert.equal(await asked, "beforeunload");

  const bridged = await pageReady(await openPage(t));
  assert.equal(await leaving(bridged, { keep_in_background: true, is_online: true }), false);
});

test("settings in both themes", async (t) => {
  const p = await pageReady(await openPage(t, { storage: { hv_theme: "light", hv_onboarding_done: "1" }, state: FILLED }));
  for (const theme of ["light", "dark"]) {
    if (theme !== "light") {
      await p.page.evaluate((theme) => localStorage.setItem("hv_theme", theme), theme);
      await reload(p);
    }
    p.service.sandboxInfo = JSON.stringify({ audios: "C:\\Users\\mira\\Tidebox\\audios", videos: "C:\\Users\\mira\\Tidebox\\videos", images: "C:\\Users\\mira\\Tidebox\\images", documents: "C:\\Users\\mira\\Tidebox\\documents" });
    await p.until(() => document.getElementById("account-danger-row").style.display === "flex");
    await openSettings(p);
    await p.until(() => document.getElementById("sb-documents").textContent.startsWith("C:"));
    await reviewShot(p, "settings-" + theme);

    // What the shot is for: the theme's colours, the filled fields and switches,
    // and each long folder path wrapped inside its own box.
    const shown = await p.page.evaluate((boxes) => {
      const rgb = (css) => css.match(/[\d.]+/g).map(Number);
      const luminance = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      const backdrop = (el) => {
        for (let e = el; e; e = e.parentElement) {
          const c = rgb(getComputedStyle(e).backgroundColor);
          if (c.length < 4 || c[3] > 0) return c;
        }
        return [255, 255, 255];
      };
      const name = document.getElementById("view-device-name");
      return {
        theme: document.documentElement.getAttribute("data-theme"),
        text: luminance(rgb(getComputedStyle(name).color)),
        ground: luminance(backdrop(name)),
        boxes: boxes.map((id) => {
          const span = document.getElementById(id).getBoundingClientRect();
          const box = document.getElementById(id).parentElement.getBoundingClientRect();
          return { left: span.left >= box.left, right: span.right <= box.right + 0.5, inView: box.right <= innerWidth, top: Math.round(box.top) };
        }),
      };
    }, BOXES);
    assert.equal(shown.theme, theme);
    if (theme === "light") assert.ok(shown.ground > 0.5 && shown.text < shown.ground, JSON.stringify(shown));
    else assert.ok(shown.ground < 0.5 && shown.text > shown.ground, JSON.stringify(shown));
    for (const [i, b] of shown.boxes.entries()) assert.ok(b.left && b.right && b.inView, BOXES[i] + " " + JSON.stringify(b));
    assert.equal(shown.boxes[0].top, shown.boxes[1].top, "two boxes to a row");
    assert.notEqual(shown.boxes[0].top, shown.boxes[2].top);
    assert.deepEqual(await texts(p, ["view-server-url", "view-device-id", "view-device-name"]), [FILLED.server_url, FILLED.device_id, FILLED.device_name]);
    assert.deepEqual(await switches(p), [true, true]);
  }
});
