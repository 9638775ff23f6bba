// The two language tables, the lookup, the switch and the status texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, pageReady } from "./harness.mjs";

// Rows whose wording other parts of the system rely on, as they must read.
const GIVEN = {
  pageTitle: ["Tidebox", "Tidebox · 随身私有云桌面端"],
  disconnected: ["Disconnected", "未连接"],
  waitingSignIn: ["Sign in required", "等待登录"],
  connectingMsg: ["Connecting to relay server...", "正在连接中继服务..."],
  reconnectingStep: ["Reconnecting (attempt {n})...", "重连中 (第 {n} 次)..."],
  connectedShort: ["Connected", "已连接"],
  connectedFull: ["Relay Connected", "中继隧道已连通"],
  reconnectingShort: ["Reconnecting...", "重连中..."],
  notSignedIn: ["Not Signed In", "未登录"],
  syncBtn: ["Sync", "同步"],
  syncingBtn: ["Syncing...", "同步中..."],
  syncBtnTimed: ["Sync · {time}", "同步 · {time}"],
  scanningFolders: [
    "Scanning shared folders{folder} · {files} media files found ({dirs}/{total} folders)",
    "正在扫描共享目录{folder} · 已发现 {files} 个媒体文件 ({dirs}/{total} 目录)",
  ],
  obWelcome: ["Welcome to Tidebox · 3 steps to stream your files anywhere", "欢迎使用 Tidebox · 3 步快速开启跨端互联"],
  obSignIn: ["Sign In", "去登录"],
  obSignedIn: ["Signed in ({name})", "已登录 ({name})"],
  itemsCount: ["{n} items", "{n} 项"],
  notSyncedYet: ["Not synced yet", "尚未同步"],
  lastSyncPrefix: ["Last sync: {time}", "最近同步: {time}"],
  themeTipSystem: ["Theme: Follow System (click for Light)", "当前主题: 跟随系统 (点击切换浅色)"],
  themeTipLight: ["Theme: Light (click for Dark)", "当前主题: 浅色模式 (点击切换深色)"],
  themeTipDark: ["Theme: Dark (click for System)", "当前主题: 深色模式 (点击切换跟随系统)"],
  themeSwitchedSystem: ["Theme: Follow System", "已切换为：跟随系统外观"],
  themeSwitchedLight: ["Theme: Light", "已切换为：浅色模式"],
  themeSwitchedDark: ["Theme: Dark", "已切换为：深色模式"],
  emptySearchDesc: ['No files matched "{q}". Try another search term.', '没有找到包含 "{q}" 的文件，请尝试其他搜索关键词。'],
  scrollMore: ["Showing {shown} / {total} items · scroll for more...", "已加载 {shown} / {total} 项，继续下滑加载更多..."],
  removeFolderMsg: [
    'Remove "{folder}" from shared folders? (Local files on disk are not deleted.)',
    '确定要从共享列表中移除目录 "{folder}" 吗？（不会删除电脑上的本地文件）',
  ],
  toastSyncDone: ["Sync complete · {n} files indexed", "同步完成，当前共索引 {n} 个资源"],
  toastDropAdded: ["Added {n} shared folder(s): {names}", "已通过拖拽成功添加 {n} 个共享目录: {names}"],
  toastDropFallback: ["Drop path hidden by OS security. Opened folder picker instead.", "系统安全限制隐藏了拖拽路径，已为您弹出目录选择器"],
  lyricsNone: ["Instrumental or no matching lyrics (.lrc / .srt)", "纯音乐或未找到伴生歌词 (.lrc / .srt)"],
  toastAudioPlayFail: ["Audio playback failed: {msg}", "音频播放失败: {msg}"],
  toastVolumeRestored: ["Volume restored ({v}%)", "已恢复音量 ({v}%)"],
  toastVolumeLevel: ["Volume: {v}%", "音量: {v}%"],
  errAuthEmpty: ["Please enter your username and password", "请输入用户名与密码"],
  errPassShort: ["Password must be at least 4 characters", "密码长度不能少于 4 位"],
  toastWelcomeBack: ["Welcome back, {user}! Connecting relay tunnel...", "欢迎回来，{user}！正在建立中继隧道..."],
  defaultFolderName: ["Default Folder", "默认目录"],
};

test("both tables hold the same 232 keys in order, the same placeholders, no empty text, and the given rows", async (t) => {
  const p = await openPage(t, { bridge: false });
  const tables = await p.page.evaluate(() => I18N);
  const en = Object.keys(tables.en);
  assert.equal(en.length, 232);
  assert.deepEqual(Object.keys(tables.zh), en);
  assert.equal(en[0], "pageTitle");
  assert.equal(en[226], "defaultFolderName");
  const placeholders = (s) => (s.match(/\{\w+\}/g) || []).sort();
  for (const key of en) {
    assert.ok(tables.en[key].trim() && tables.zh[key].trim(), key + " is empty");
    assert.deepEqual(placeholders(tables.zh[key]), placeholders(tables.en[key]), key);
  }
  assert.equal(Object.keys(GIVEN).length, 39);
  for (const [key, [enText, zhText]] of Object.entries(GIVEN)) {
    assert.equal(tables.en[key], enText, key);
    assert.equal(tables.zh[key], zhText, key);
  }
  // Every mark of the document names a key of the table.
  const marks = await p.page.evaluate(() =>
    [...document.querySelectorAll("[data-i18n],[data-i18n-placeholder],[data-i18n-title]")].flatMap((el) =>
      ["data-i18n", "data-i18n-placeholder", "data-i18n-title"].map((a) => el.getAttribute(a)).filter((v) => v !== null)
    )
  );
  assert.ok(marks.length > 60);
  assert.deepEqual(marks.filter((k) => !en.includes(k)), []);
});

test("lookup: fallbacks, every occurrence replaced once and literally", async (t) => {
  const p = await openPage(t, { bridge: false });
  const got = await p.page.evaluate(() => {
    I18N.en.__twice = "{n} and {n}";
    const out = [
      t("itemsCount", { n: 0 }),
      t("__twice", { n: 7 }),
      t("no.such.key"),
      t("itemsCount"),
      t("itemsCount", { n: "{n}" }),
      t("itemsCount", { n: "$& $1 $$" }),
      t("syncBtnTimed", { other: 1 }),
    ];
    currentLang = "zh";
    out.push(t("__twice", { n: 1 }), t("itemsCount", { n: 3 }));
    currentLang = "en";
    return out;
  });
  assert.deepEqual(got, ["0 items", "7 and 7", "no.such.key", "{n} items", "{n} items", "$& $1 $$ items", "Sync · {time}", "1 and 1", "3 项"]);
});

test("status texts from the client in either language", async (t) => {
  const p = await openPage(t, { bridge: false });
  const cases = [
    ["", "Disconnected", "未连接"],
    [null, "Disconnected", "未连接"],
    ["未连接", "Disconnected", "未连接"],
    ["等待登录", "Sign in required", "等待登录"],
    ["中继隧道已连通", "Relay Connected", "中继隧道已连通"],
    ["Connecting to relay server...", "Connecting to relay server...", "正在连接中继服务..."],
    ["重连中 (第 12 次)...", "Reconnecting (attempt 12)...", "重连中 (第 12 次)..."],
    ["Reconnecting (attempt 3)...", "Reconnecting (attempt 3)...", "重连中 (第 3 次)..."],
    ["Reconnecting", "Reconnecting...", "重连中..."],
    ["重连中 (第 x 次)", "Reconnecting...", "重连中..."],
    ["Server said no", "Server said no", "Server said no"],
  ];
  for (const [status, en, zh] of cases) {
    const got = await p.page.evaluate((s) => {
      currentLang = "en";
      const a = translateStatusMsg(s);
      currentLang = "zh";
      const b = translateStatusMsg(s);
      currentLang = "en";
      return [a, b];
    }, status);
    assert.deepEqual(got, [en, zh], JSON.stringify(status));
  }
});

test("a stored language other than zh reads as English and is stored as en", async (t) => {
  const p = await openPage(t, { bridge: false, storage: { tb_desktop_lang: "fr" } });
  assert.deepEqual(await p.page.evaluate(() => [currentLang, localStorage.getItem("tb_desktop_lang"), document.documentElement.lang]), [
    "en",
    "en",
    "en",
  ]);
});

test("switching language rewrites marked texts and shows the current state again at once", async (t) => {
  const p = await pageReady(
    await openPage(t, {
      state: { status_msg: "重连中 (第 2 次)...", last_sync_time: "10:20:30", token: "tok", tunnel_state: "reconnecting" },
    })
  );
  await p.until(() => document.getElementById("sync-btn-text").textContent === "Sync · 10:20:30");
  const badges = () => p.page.$$eval(".res-card .res-type-badge", (els) => els.map((e) => e.textContent));
  assert.deepEqual(await badges(), ["AUDIO", "VIDEO", "IMAGE", "FILE"]);
  await p.page.evaluate(() => {
    document.getElementById("player-sub").textContent = "Now playing: a song";
  });
  await p.page.click("#lang-btn-zh");
  const zh = await p.page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    pill: document.getElementById("top-status-label").textContent,
    side: document.getElementById("tunnel-status-text").textContent,
    sync: document.getElementById("sync-btn-text").textContent,
    search: document.getElementById("search-input").placeholder,
    tab: document.querySelector('.nav-item[data-tab="audio"] .nav-text').textContent,
    player: document.getElementById("player-sub").textContent,
    card: document.querySelector(".res-card [data-act=locate]").textContent,
    active: [...document.querySelectorAll(".lang-pill.active")].map((e) => e.id),
  }));
  assert.deepEqual(zh, {
    title: "Tidebox · 随身私有云桌面端",
    lang: "zh-CN",
    pill: "重连中...",
    side: "重连中 (第 2 次)...",
    sync: "同步 · 10:20:30",
    search: "搜索文件...",
    tab: "音频",
    player: "选择一首歌曲开始播放",
    card: "定位",
    active: ["lang-btn-zh"],
  });
  assert.equal(await p.page.evaluate(() => localStorage.getItem("tb_desktop_lang")), "zh");
  // The cards are drawn again in the new language, their type badges too.
  assert.deepEqual(await badges(), ["音频", "视频", "图片", "文档"]);
});
