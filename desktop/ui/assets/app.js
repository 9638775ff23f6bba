"use strict";
// Tidebox desktop page: state polling, library views, playlists, shared
// folders, dropping, menus, themes and the two interface languages. One
// plain script; every call to the client goes through window.zemi.call.

var I18N = {
  en: {
    pageTitle: "Tidebox",
    navLibrary: "Library",
    navManage: "Manage",
    toggleSidebar: "Toggle Sidebar",
    tabAll: "All Files",
    tabPlaylists: "Playlists",
    tabAudio: "Audio",
    tabVideo: "Videos",
    tabPhotos: "Photos",
    tabDocs: "Documents",
    tabFolders: "Shared Folders",
    tabSettings: "Settings & Status",
    manageAccount: "Manage Account",
    switchAccount: "Switch Account",
    notSignedIn: "Not Signed In",
    disconnected: "Disconnected",
    waitingSignIn: "Sign in required",
    connectingMsg: "Connecting to relay server...",
    reconnectingStep: "Reconnecting (attempt {n})...",
    connectedShort: "Connected",
    connectedFull: "Relay Connected",
    reconnectingShort: "Reconnecting...",
    searchPlaceholder: "Search files...",
    tunnelStatusTitle: "Relay Tunnel Status",
    reconnectBtn: "Reconnect",
    popServerLabel: "Server",
    popStatusLabel: "Status",
    popSyncedLabel: "Indexed Files",
    popLatencyLabel: "Last Ping",
    popLastSyncLabel: "Last Sync",
    sortOrder: "Sort Order",
    sortDefault: "Default Order",
    sortName: "By Name",
    sortSize: "By Size",
    addFolderTip: "Add a folder of this PC to share",
    addFolderBtn: "Add Folder",
    syncTip: "Rescan shared folders and sync with the relay server",
    syncBtn: "Sync",
    syncingBtn: "Syncing...",
    syncBtnTimed: "Sync · {time}",
    shortcutsTip: "Keyboard shortcuts (?)",
    scanningFolders: "Scanning shared folders{folder} · {files} media files found ({dirs}/{total} folders)",
    obWelcome: "Welcome to Tidebox · 3 steps to stream your files anywhere",
    obSkip: "Skip",
    obStep1Title: "Sign In to Tidebox",
    obStep1Desc: "Connect this PC to the relay server with your Tidebox account.",
    obSignIn: "Sign In",
    obSignedIn: "Signed in ({name})",
    obStep2Title: "Share Your Folders",
    obStep2Desc: "Choose the folders of music, videos and photos your phones may browse.",
    obStep3Title: "Open on Your Phone",
    obStep3Desc: "Sign in with the same account on your phone to stream and upload from anywhere.",
    obStep3Btn: "Got It",
    playlistsTitle: "Playlists",
    playlistsSub: "Every shared folder becomes a playlist",
    filterAll: "All",
    backBtn: "Back",
    playAllBtn: "Play All",
    playAllTitle: "Play all audio in this folder",
    foldersTitle: "Shared Folders",
    foldersSub: "Folders of this PC that your phones can browse through the relay",
    addFolderPlus: "+ Add Folder",
    settingsTitle: "Settings & Status",
    autoStartTitle: "Launch at Sign-In",
    autoStartDesc: "Start Tidebox when you sign in to Windows.",
    keepBgTitle: "Keep Running in Background",
    keepBgDesc: "Closing the window keeps Tidebox running, so your phones stay connected.",
    windowCtrlTitle: "Window and App",
    windowCtrlDesc: "Minimize to the background, show the welcome guide again or quit Tidebox.",
    minToBgBtn: "Minimize to Background",
    reopenObBtn: "Show Welcome Guide",
    quitBtn: "Quit Tidebox",
    accountDataTitle: "Account Data",
    accountDataDesc: "Permanently delete your Tidebox account and its data on the relay server.",
    deleteAccountBtn: "Delete Account",
    relayNodeTitle: "Relay Node",
    infoServerLabel: "Server",
    infoDeviceIdLabel: "Device ID",
    infoDeviceNameLabel: "Device Name",
    infoLastSyncLabel: "Last Sync",
    infoLastPingLabel: "Last Ping",
    sandboxTitle: "Upload Folders",
    sbAudiosLabel: "Audio",
    sbVideosLabel: "Videos",
    sbImagesLabel: "Images",
    sbDocsLabel: "Documents",
    playerSubIdle: "Pick a track to play",
    npReady: "Ready to play",
    noLyrics: "No lyrics",
    openFullscreenTip: "Open Full-Screen Player",
    shuffleTip: "Shuffle",
    prevTip: "Previous",
    playPauseTip: "Play / Pause",
    nextTip: "Next",
    loopTip: "Repeat One",
    muteTip: "Mute",
    volumeTip: "Volume",
    closeEscTip: "Close (Esc)",
    authSignInTitle: "Sign In to Tidebox",
    authRegisterTitle: "Create a Tidebox Account",
    authSubTitle: "Connect this PC to your own relay",
    authTabLogin: "Sign In",
    authTabRegister: "Register",
    authServerLabel: "Relay Server",
    authNickLabel: "Display Name",
    authNickPlaceholder: "Optional display name",
    authUserLabel: "Username",
    authUserPlaceholder: "Enter your username",
    authPassLabel: "Password",
    authPassPlaceholder: "Enter your password",
    authSubmittingLogin: "Signing in...",
    authSubmittingRegister: "Creating account...",
    signOutBtn: "Sign Out",
    cancel: "Cancel",
    deleteModalTitle: "Delete Account",
    deleteModalSubtitle: "This permanently deletes your account on the relay server and cannot be undone.",
    deletePassLabel: "Confirm Password",
    deletePassPlaceholder: "Enter your password",
    deleteConfirmBtn: "Delete Permanently",
    deleteSubmitting: "Deleting...",
    errDeletePassEmpty: "Please enter your password",
    errDeleteFail: "Account deletion failed",
    errDeleteNet: "Network error, please try again",
    toastAccountDeleted: "Account deleted",
    shortcutsTitle: "Keyboard Shortcuts",
    shortcutsSub: "Control Tidebox from the keyboard",
    scPlayPause: "Play / Pause",
    scSeek: "Seek Back / Forward",
    scVolume: "Volume Up / Down",
    scPrevNext: "Previous / Next Track",
    scMute: "Mute",
    scSearch: "Search",
    scEsc: "Close Dialog or Viewer",
    scHelp: "Show Shortcuts",
    confirmTitle: "Please Confirm",
    confirmDefaultMsg: "Are you sure you want to continue?",
    confirmOk: "OK",
    dropTitle: "Drop Folders to Share",
    dropDesc: "Release to add the folders to your shared list",
    copiedClipboard: "Copied to clipboard",
    copyFailed: "Copy failed",
    themeTipSystem: "Theme: Follow System (click for Light)",
    themeTipLight: "Theme: Light (click for Dark)",
    themeTipDark: "Theme: Dark (click for System)",
    themeSwitchedSystem: "Theme: Follow System",
    themeSwitchedLight: "Theme: Light",
    themeSwitchedDark: "Theme: Dark",
    playShort: "Play",
    playAction: "Play",
    viewAction: "Open",
    cardLocateBtn: "Locate",
    addFolderCta: "Add Shared Folder",
    clearSearchCta: "Clear Search",
    itemsCount: "{n} items",
    notSyncedYet: "Not synced yet",
    lastSyncPrefix: "Last sync: {time}",
    toastReconnecting: "Reconnecting to the relay server...",
    toastObReopened: "The welcome guide is shown again",
    toastAutoStartOn: "Tidebox now starts when you sign in",
    toastAutoStartOff: "Tidebox no longer starts when you sign in",
    toastAutoStartFail: "Could not change launch at sign-in",
    toastKeepBgOn: "Tidebox keeps running when the window closes",
    toastKeepBgOff: "Tidebox quits when the window closes",
    toastMinToBg: "Tidebox keeps running in the background",
    quitTitle: "Quit Tidebox",
    quitMessage: "Quit Tidebox? Your phones cannot reach this PC until it runs again.",
    quitConfirm: "Quit",
    toastBgProtected: "Tidebox is still running in the background. Use Quit in Settings to exit.",
    emptySearchTitle: "No Matching Files",
    emptyCatTitle: "No Files Here Yet",
    emptySearchDesc: "No files matched \"{q}\". Try another search term.",
    emptyCatDesc: "Add a shared folder and its files show up here.",
    scrollMore: "Showing {shown} / {total} items · scroll for more...",
    emptyPlaylistsTitle: "No Playlists Yet",
    emptyPlaylistsDesc: "Folders you share appear here as playlists.",
    loadingText: "Loading...",
    emptyDetailTitle: "This Folder Is Empty",
    emptyDetailDesc: "No indexed files in this folder yet.",
    toastNoFolderAudio: "No audio in this folder",
    emptyFoldersTitle: "No Shared Folders",
    emptyFoldersDesc: "Add a folder of this PC, or drop one on the window.",
    openLocationBtn: "Reveal",
    removeBtn: "Remove",
    toastFolderAdded: "Folder added, scanning...",
    removeFolderTitle: "Remove Shared Folder",
    removeFolderMsg: "Remove \"{folder}\" from shared folders? (Local files on disk are not deleted.)",
    removeFolderConfirm: "Remove",
    toastFolderRemoved: "Folder removed from the shared list",
    toastSyncDone: "Sync complete · {n} files indexed",
    toastDropFallback: "Drop path hidden by OS security. Opened folder picker instead.",
    toastDropAdded: "Added {n} shared folder(s): {names}",
    toastDropExisted: "Folder already shared, syncing again",
    ctxPlayNow: "Play Now",
    ctxViewNow: "Open Now",
    ctxShowInFolder: "Show in Folder",
    ctxCopyPath: "Copy Path",
    toastCopiedPath: "Path copied",
    ctxCopyName: "Copy Name",
    toastCopiedName: "Name copied",
    ctxSyncNow: "Sync Now",
    ctxRemoveFolder: "Remove from Shared Folders",
    lyricsLoading: "Loading lyrics...",
    lyricsNone: "Instrumental or no matching lyrics (.lrc / .srt)",
    toastAudioPlayFail: "Audio playback failed: {msg}",
    toastShuffleOn: "Shuffle on",
    toastShuffleOff: "Shuffle off",
    toastLoopOn: "Repeat one on",
    toastLoopOff: "Repeat one off",
    toastMuted: "Muted",
    toastVolumeRestored: "Volume restored ({v}%)",
    toastVolumeLevel: "Volume: {v}%",
    toastAudioLoadFail: "This audio file could not be loaded",
    toastNoPlaylistAudio: "No audio to play",
    toastVideoLoadFail: "This video could not be loaded",
    errAuthEmpty: "Please enter your username and password",
    errPassShort: "Password must be at least 4 characters",
    toastWelcomeBack: "Welcome back, {user}! Connecting relay tunnel...",
    errLoginFail: "Sign-in failed, please try again",
    errLoginNet: "Network error, please check the server address",
    toastRegSuccess: "Account created. Welcome, {user}!",
    errRegFail: "Registration failed, please try again",
    errRegNet: "Network error, please check the server address",
    logoutTitle: "Sign Out",
    logoutMessage: "Sign out on this PC? Your phones cannot reach it until you sign in again.",
    logoutConfirm: "Sign Out",
    toastLoggedOut: "Signed out",
    defaultFolderName: "Default Folder",
    typeAudio: "AUDIO",
    typeVideo: "VIDEO",
    typeImage: "IMAGE",
    typeFile: "FILE",
    typeOther: "OTHER"
  },
  zh: {
    pageTitle: "Tidebox · 随身私有云桌面端",
    navLibrary: "媒体库",
    navManage: "管理",
    toggleSidebar: "展开 / 收起侧边栏",
    tabAll: "全部文件",
    tabPlaylists: "播放列表",
    tabAudio: "音频",
    tabVideo: "视频",
    tabPhotos: "图片",
    tabDocs: "文档",
    tabFolders: "共享目录",
    tabSettings: "设置与状态",
    manageAccount: "管理账号",
    switchAccount: "切换账号",
    notSignedIn: "未登录",
    disconnected: "未连接",
    waitingSignIn: "等待登录",
    connectingMsg: "正在连接中继服务...",
    reconnectingStep: "重连中 (第 {n} 次)...",
    connectedShort: "已连接",
    connectedFull: "中继隧道已连通",
    reconnectingShort: "重连中...",
    searchPlaceholder: "搜索文件...",
    tunnelStatusTitle: "中继隧道状态",
    reconnectBtn: "重连",
    popServerLabel: "服务器",
    popStatusLabel: "状态",
    popSyncedLabel: "已索引文件",
    popLatencyLabel: "最近心跳",
    popLastSyncLabel: "最近同步",
    sortOrder: "排序方式",
    sortDefault: "默认排序",
    sortName: "按名称",
    sortSize: "按大小",
    addFolderTip: "添加一个本机目录到共享列表",
    addFolderBtn: "添加目录",
    syncTip: "重新扫描共享目录并同步到中继服务器",
    syncBtn: "同步",
    syncingBtn: "同步中...",
    syncBtnTimed: "同步 · {time}",
    shortcutsTip: "键盘快捷键 (?)",
    scanningFolders: "正在扫描共享目录{folder} · 已发现 {files} 个媒体文件 ({dirs}/{total} 目录)",
    obWelcome: "欢迎使用 Tidebox · 3 步快速开启跨端互联",
    obSkip: "跳过引导",
    obStep1Title: "登录 Tidebox 账号",
    obStep1Desc: "使用 Tidebox 账号登录，让这台电脑接入中继服务器。",
    obSignIn: "去登录",
    obSignedIn: "已登录 ({name})",
    obStep2Title: "添加共享目录",
    obStep2Desc: "选择音乐、视频和照片所在的目录，手机即可浏览。",
    obStep3Title: "在手机上访问",
    obStep3Desc: "在手机上登录同一账号，随时随地播放与上传文件。",
    obStep3Btn: "我知道了",
    playlistsTitle: "播放列表",
    playlistsSub: "每个共享目录自动生成一个播放列表",
    filterAll: "全部",
    backBtn: "返回",
    playAllBtn: "全部播放",
    playAllTitle: "播放该目录中的全部音频",
    foldersTitle: "共享目录",
    foldersSub: "手机可以通过中继访问的本机目录",
    addFolderPlus: "+ 添加目录",
    settingsTitle: "设置与状态",
    autoStartTitle: "开机自动启动",
    autoStartDesc: "登录 Windows 时自动启动 Tidebox。",
    keepBgTitle: "关闭窗口后在后台运行",
    keepBgDesc: "关闭窗口后 Tidebox 仍在后台运行，手机可以保持连接。",
    windowCtrlTitle: "窗口与程序",
    windowCtrlDesc: "最小化到后台、重新显示新手引导，或退出 Tidebox。",
    minToBgBtn: "最小化到后台",
    reopenObBtn: "重新显示新手引导",
    quitBtn: "退出 Tidebox",
    accountDataTitle: "账号数据",
    accountDataDesc: "永久删除您的 Tidebox 账号及其在中继服务器上的数据。",
    deleteAccountBtn: "注销账号",
    relayNodeTitle: "中继节点",
    infoServerLabel: "服务器地址",
    infoDeviceIdLabel: "设备 ID",
    infoDeviceNameLabel: "设备名称",
    infoLastSyncLabel: "最近同步",
    infoLastPingLabel: "最近心跳",
    sandboxTitle: "上传沙盒目录",
    sbAudiosLabel: "音频",
    sbVideosLabel: "视频",
    sbImagesLabel: "图片",
    sbDocsLabel: "文档",
    playerSubIdle: "选择一首歌曲开始播放",
    npReady: "准备就绪",
    noLyrics: "暂无歌词",
    openFullscreenTip: "打开全屏播放器",
    shuffleTip: "随机播放",
    prevTip: "上一首",
    playPauseTip: "播放 / 暂停",
    nextTip: "下一首",
    loopTip: "单曲循环",
    muteTip: "静音",
    volumeTip: "音量",
    closeEscTip: "关闭 (Esc)",
    authSignInTitle: "登录 Tidebox",
    authRegisterTitle: "注册 Tidebox 账号",
    authSubTitle: "让这台电脑接入您的私有中继",
    authTabLogin: "登录",
    authTabRegister: "注册",
    authServerLabel: "中继服务器",
    authNickLabel: "昵称",
    authNickPlaceholder: "可选，用于显示的名称",
    authUserLabel: "用户名",
    authUserPlaceholder: "请输入用户名",
    authPassLabel: "密码",
    authPassPlaceholder: "请输入密码",
    authSubmittingLogin: "正在登录...",
    authSubmittingRegister: "正在注册...",
    signOutBtn: "退出登录",
    cancel: "取消",
    deleteModalTitle: "注销账号",
    deleteModalSubtitle: "此操作将永久删除您在中继服务器上的账号，且无法恢复。",
    deletePassLabel: "确认密码",
    deletePassPlaceholder: "请输入当前账号的密码",
    deleteConfirmBtn: "永久注销",
    deleteSubmitting: "正在注销...",
    errDeletePassEmpty: "请输入密码以确认注销",
    errDeleteFail: "账号注销失败",
    errDeleteNet: "网络错误，请稍后重试",
    toastAccountDeleted: "账号已注销",
    shortcutsTitle: "键盘快捷键",
    shortcutsSub: "使用键盘快速操作 Tidebox",
    scPlayPause: "播放 / 暂停",
    scSeek: "后退 / 快进",
    scVolume: "音量增大 / 减小",
    scPrevNext: "上一首 / 下一首",
    scMute: "静音",
    scSearch: "搜索",
    scEsc: "关闭弹窗或查看器",
    scHelp: "显示快捷键",
    confirmTitle: "请确认",
    confirmDefaultMsg: "确定要继续执行此操作吗？",
    confirmOk: "确定",
    dropTitle: "拖放目录即可共享",
    dropDesc: "松开鼠标，即可将目录加入共享列表",
    copiedClipboard: "已复制到剪贴板",
    copyFailed: "复制失败",
    themeTipSystem: "当前主题: 跟随系统 (点击切换浅色)",
    themeTipLight: "当前主题: 浅色模式 (点击切换深色)",
    themeTipDark: "当前主题: 深色模式 (点击切换跟随系统)",
    themeSwitchedSystem: "已切换为：跟随系统外观",
    themeSwitchedLight: "已切换为：浅色模式",
    themeSwitchedDark: "已切换为：深色模式",
    playShort: "播放",
    playAction: "播放",
    viewAction: "查看",
    cardLocateBtn: "定位",
    addFolderCta: "添加共享目录",
    clearSearchCta: "清除搜索",
    itemsCount: "{n} 项",
    notSyncedYet: "尚未同步",
    lastSyncPrefix: "最近同步: {time}",
    toastReconnecting: "正在重新连接中继服务器...",
    toastObReopened: "已重新显示新手引导",
    toastAutoStartOn: "已开启开机自动启动",
    toastAutoStartOff: "已关闭开机自动启动",
    toastAutoStartFail: "开机自动启动设置失败",
    toastKeepBgOn: "已开启后台运行，关闭窗口后仍保持连接",
    toastKeepBgOff: "已关闭后台运行，关闭窗口将退出程序",
    toastMinToBg: "Tidebox 已最小化到后台运行",
    quitTitle: "退出 Tidebox",
    quitMessage: "确定要退出 Tidebox 吗？退出后手机将无法访问这台电脑，直到再次启动。",
    quitConfirm: "退出",
    toastBgProtected: "Tidebox 仍在后台运行，如需彻底退出，请在设置中点击退出。",
    emptySearchTitle: "没有找到匹配的文件",
    emptyCatTitle: "这里还没有文件",
    emptySearchDesc: "没有找到包含 \"{q}\" 的文件，请尝试其他搜索关键词。",
    emptyCatDesc: "添加共享目录后，其中的文件会显示在这里。",
    scrollMore: "已加载 {shown} / {total} 项，继续下滑加载更多...",
    emptyPlaylistsTitle: "还没有播放列表",
    emptyPlaylistsDesc: "共享的目录会在这里自动生成播放列表。",
    loadingText: "加载中...",
    emptyDetailTitle: "该目录为空",
    emptyDetailDesc: "该目录中还没有已索引的文件。",
    toastNoFolderAudio: "该目录中没有可播放的音频",
    emptyFoldersTitle: "还没有共享目录",
    emptyFoldersDesc: "添加一个本机目录，或直接把目录拖到窗口中。",
    openLocationBtn: "打开位置",
    removeBtn: "移除",
    toastFolderAdded: "目录已添加，正在扫描...",
    removeFolderTitle: "移除共享目录",
    removeFolderMsg: "确定要从共享列表中移除目录 \"{folder}\" 吗？（不会删除电脑上的本地文件）",
    removeFolderConfirm: "移除",
    toastFolderRemoved: "已从共享列表中移除该目录",
    toastSyncDone: "同步完成，当前共索引 {n} 个资源",
    toastDropFallback: "系统安全限制隐藏了拖拽路径，已为您弹出目录选择器",
    toastDropAdded: "已通过拖拽成功添加 {n} 个共享目录: {names}",
    toastDropExisted: "该目录已在共享列表中，正在重新同步",
    ctxPlayNow: "立即播放",
    ctxViewNow: "立即查看",
    ctxShowInFolder: "在文件夹中显示",
    ctxCopyPath: "复制路径",
    toastCopiedPath: "已复制文件路径",
    ctxCopyName: "复制名称",
    toastCopiedName: "已复制文件名称",
    ctxSyncNow: "立即同步",
    ctxRemoveFolder: "从共享列表移除",
    lyricsLoading: "正在加载歌词...",
    lyricsNone: "纯音乐或未找到伴生歌词 (.lrc / .srt)",
    toastAudioPlayFail: "音频播放失败: {msg}",
    toastShuffleOn: "已开启随机播放",
    toastShuffleOff: "已关闭随机播放",
    toastLoopOn: "已开启单曲循环",
    toastLoopOff: "已关闭单曲循环",
    toastMuted: "已静音",
    toastVolumeRestored: "已恢复音量 ({v}%)",
    toastVolumeLevel: "音量: {v}%",
    toastAudioLoadFail: "音频文件加载失败，请检查文件是否存在",
    toastNoPlaylistAudio: "当前没有可播放的音频",
    toastVideoLoadFail: "视频加载失败，请检查文件格式是否受支持",
    errAuthEmpty: "请输入用户名与密码",
    errPassShort: "密码长度不能少于 4 位",
    toastWelcomeBack: "欢迎回来，{user}！正在建立中继隧道...",
    errLoginFail: "登录失败，请重试",
    errLoginNet: "网络错误，请检查服务器地址",
    toastRegSuccess: "注册成功，欢迎您，{user}！",
    errRegFail: "注册失败，请重试",
    errRegNet: "网络错误，请检查服务器地址",
    logoutTitle: "退出登录",
    logoutMessage: "确定要退出登录吗？退出后手机将无法访问这台电脑，直到重新登录。",
    logoutConfirm: "退出登录",
    toastLoggedOut: "已退出登录",
    defaultFolderName: "默认目录",
    typeAudio: "音频",
    typeVideo: "视频",
    typeImage: "图片",
    typeFile: "文档",
    typeOther: "其他"
  }
};

// ---------------------------------------------------------------------------
// Page state
// ---------------------------------------------------------------------------

var currentCategory = "all";
var currentSearch = "";
var currentAuthMode = "login";
var allResources = [];
var appState = {};
var audioPlaylist = [];
var currentAudioIndex = -1;
var isShuffle = false;
var isLoop = false;
var lastVolume = 1;
var sortMode = "default";
var currentFolderCategory = "all";
var allFolderStats = [];
var currentFolderViewing = "";
var currentLyrics = [];
var currentLyricIndex = -1;
var batchedItems = [];
var batchedRenderedCount = 0;
var batchObserver = null;
var isAuthSubmitting = false;
var isDeleteSubmitting = false;
var isManualSyncing = false;
var manualSyncSafetyTimer = null;
var fastSyncTimer = null;
var hasLoadedResourcesOnce = false;
var resourcesDrawn = 0;
var lastStateScanning = false;
var lastRenderedScanVersion = -1;
var lastRenderedFoldersKey = "";
var confirmModalCallback = null;
var dragCounter = 0;
var nativeDropHandledRecently = false;
var themeMode = "system";
var currentLang = "en";

var LIST_TABS = ["all", "audio", "video", "image", "file"];
var BATCH_THRESHOLD = 150;
var BATCH_SIZE = 120;
var DEFAULT_FOLDER = "默认目录";

// The lists each view's cards and rows index into: markup carries only an
// index, so no name or path ever passes through an attribute or a handler.
var detailItems = [];
var folderRows = [];
var contextMenuItems = [];

// Answers come back in any order. Each list request remembers the newest
// number of its kind and an answer to an older one is dropped; a state older
// than the last one applied is dropped too.
var newestRequest = {};
var stateRequestsSent = 0;
var stateApplied = 0;

function nextRequest(kind) {
  newestRequest[kind] = (newestRequest[kind] || 0) + 1;
  return newestRequest[kind];
}

function isNewestRequest(kind, number) {
  return newestRequest[kind] === number;
}

function byId(id) {
  return document.getElementById(id);
}

function setText(id, text) {
  var el = byId(id);
  if (el) el.textContent = text;
}

function callIfDefined(name) {
  var fn = window[name];
  if (typeof fn !== "function") return undefined;
  return fn.apply(window, Array.prototype.slice.call(arguments, 1));
}

// ---------------------------------------------------------------------------
// Stored settings
// ---------------------------------------------------------------------------

function safeStorageGet(key, fallback) {
  try {
    var value = window.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch (e) {
    return fallback;
  }
}

function safeStorageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    // Storage disabled: the setting lasts for this page only.
  }
}

function safeStorageRemove(key) {
  try {
    window.localStorage.removeItem(key);
  } catch (e) {
    // As above.
  }
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

function hasZemi() {
  return !!(window.zemi && typeof window.zemi.call === "function");
}

// Calls a method of the desktop service; the caller checks hasZemi first.
function callService(method, args) {
  return window.zemi.call.apply(window.zemi, ["DesktopService." + method].concat(args || []));
}

function logRejected(method) {
  return function (err) {
    console.warn("DesktopService." + method + " failed:", err && err.message ? err.message : err);
  };
}

// The list in an answer of GetResources or GetFolders: "null" is an empty
// list; anything that is not a JSON array is logged and gives null, which
// leaves the view as it was.
function parseListAnswer(text, method) {
  var value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    console.warn("DesktopService." + method + ": unreadable answer");
    return null;
  }
  if (value === null) return [];
  if (!Array.isArray(value)) {
    console.warn("DesktopService." + method + ": answer is not a list");
    return null;
  }
  // A list of nothing but objects, the usual answer, is kept as it came:
  // a copy of a large library costs its first paint a millisecond.
  for (var i = 0; i < value.length; i++) {
    if (!isObject(value[i])) return value.filter(isObject);
  }
  return value;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function parseObjectAnswer(text, method) {
  try {
    var value = JSON.parse(text);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) return value;
  } catch (e) {
    // Logged below.
  }
  console.warn("DesktopService." + method + ": unreadable answer");
  return null;
}

function escapeHtml(value) {
  if (value === undefined || value === null || value === "") return "";
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

// A lone surrogate cannot be percent-encoded; it is sent as U+FFFD.
function wellFormed(text) {
  text = String(text === undefined || text === null ? "" : text);
  if (typeof text.toWellFormed === "function") return text.toWellFormed();
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g, function (m) {
    return m.length === 2 ? m.charAt(0) + "\uFFFD" : "\uFFFD";
  });
}

function encodeAttrArg(text) {
  return encodeURIComponent(wellFormed(text)).replace(/'/g, "%27");
}

function formatSize(bytes) {
  var value = Number(bytes);
  if (!bytes || !isFinite(value) || value <= 0) return "0 B";
  var units = ["B", "KB", "MB", "GB"];
  var unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return Math.round(value * 10) / 10 + " " + units[unit];
}

function formatTime(seconds) {
  if (typeof seconds !== "number" || !isFinite(seconds) || seconds <= 0) return "0:00";
  var whole = Math.floor(seconds);
  var secs = whole % 60;
  return Math.floor(whole / 60) + ":" + (secs < 10 ? "0" : "") + secs;
}

// ---------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// Each {name} of vars is replaced once, literally: a value holding "{n}"
// or "$&" is not read again.
function t(key, vars) {
  var table = I18N[currentLang] || I18N.en;
  var text = hasOwn(table, key) ? table[key] : hasOwn(I18N.en, key) ? I18N.en[key] : key;
  if (!vars) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
    return hasOwn(vars, name) ? String(vars[name]) : whole;
  });
}

function applyLanguage(lang) {
  currentLang = lang === "zh" ? "zh" : "en";
  safeStorageSet("tb_desktop_lang", currentLang);
  document.documentElement.setAttribute("lang", currentLang === "zh" ? "zh-CN" : "en");
  document.title = t("pageTitle");

  document.querySelectorAll("[data-i18n]").forEach(function (el) {
    el.textContent = t(el.getAttribute("data-i18n"));
  });
  document.querySelectorAll("[data-i18n-placeholder]").forEach(function (el) {
    el.setAttribute("placeholder", t(el.getAttribute("data-i18n-placeholder")));
  });
  document.querySelectorAll("[data-i18n-title]").forEach(function (el) {
    el.setAttribute("title", t(el.getAttribute("data-i18n-title")));
  });

  byId("lang-btn-en").classList.toggle("active", currentLang === "en");
  byId("lang-btn-zh").classList.toggle("active", currentLang === "zh");

  // What holds texts of the language, written again in its current state.
  applyTheme(themeMode);
  updateUI();
  if (resourcesDrawn && isListTab(currentCategory)) renderResources(allResources);
  if (allFolderStats.length) renderPlaylists();
  if (isShown("playlist-detail-container")) renderFolderDetail();
  renderFolders();
  callIfDefined("switchAuthTab", currentAuthMode);
}

function setLanguage(lang) {
  applyLanguage(lang);
}

// The tunnel reports fixed status texts, normally Chinese; known ones are
// shown in the page's language, others as they came.
function translateStatusMsg(msg) {
  var text = msg === undefined || msg === null ? "" : String(msg);
  if (text === "" || text === "未连接" || text === "Disconnected") return t("disconnected");
  if (text === "等待登录" || text === "Sign in required") return t("waitingSignIn");
  if (text === "中继隧道已连通" || text === "Relay Connected") return t("connectedFull");
  if (text === "正在连接中继服务..." || text === "Connecting to relay server...") return t("connectingMsg");
  var attempt = /重连中 \(第 ([0-9]+) 次\)/.exec(text) || /Reconnecting \(attempt ([0-9]+)\)/.exec(text);
  if (attempt) return t("reconnectingStep", { n: attempt[1] });
  if (text.indexOf("重连中") >= 0 || text.indexOf("Reconnecting") >= 0) return t("reconnectingShort");
  return text;
}

function formatFolderName(name) {
  if (name === undefined || name === null || name === "") return "";
  if (name === DEFAULT_FOLDER || name === "Default Folder") return t("defaultFolderName");
  return String(name);
}

// ---------------------------------------------------------------------------
// Theme and sidebar
// ---------------------------------------------------------------------------

var THEME_ICONS = {
  system: '<rect x="2" y="4" width="20" height="13" rx="2"/><path d="M8 21h8M12 17v4"/>',
  light: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
  dark: '<path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z"/>',
};

function systemPrefersDark() {
  return !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
}

function applyTheme(mode) {
  themeMode = mode;
  safeStorageSet("hv_theme", mode);
  var dark = mode === "dark" || (mode === "system" && systemPrefersDark());
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");

  var shown = mode === "system" || mode === "light" ? mode : "dark";
  var tipKey = { system: "themeTipSystem", light: "themeTipLight", dark: "themeTipDark" }[shown];
  var button = byId("theme-toggle-btn");
  button.setAttribute("data-i18n-title", tipKey);
  button.setAttribute("title", t(tipKey));
  byId("theme-icon-svg").innerHTML = THEME_ICONS[shown];
}

function cycleThemeMode() {
  var next = { system: "light", light: "dark", dark: "system" }[themeMode] || "system";
  applyTheme(next);
  var toastKey = { system: "themeSwitchedSystem", light: "themeSwitchedLight", dark: "themeSwitchedDark" }[next];
  showToast(t(toastKey), "info", 1800);
}

function initSidebarState() {
  byId("app-sidebar").classList.toggle("collapsed", safeStorageGet("hv_sidebar_collapsed", "0") === "1");
}

function toggleSidebar() {
  var collapsed = byId("app-sidebar").classList.toggle("collapsed");
  safeStorageSet("hv_sidebar_collapsed", collapsed ? "1" : "0");
}

// ---------------------------------------------------------------------------
// Top bar
// ---------------------------------------------------------------------------

// The compact forms of a top bar short of room (styles.css), in the order
// the bar takes them.
var TOP_BAR_FORMS = ["fit-close", "fit-no-hint", "fit-add-icon", "fit-sync-icon", "fit-pill-dot", "fit-no-placeholder"];
var topBarFitKey = "";
var textMeasure = null;

// Gives the bar the fewest compact forms with which every control keeps its
// whole text, the search box its whole hint text among them. Its width, the
// language and the texts of the pill and the Sync button decide, so it runs
// again when one of them changes.
function fitTopBar() {
  var bar = document.querySelector(".top-bar");
  var key = [bar.clientWidth, currentLang, byId("top-status-label").textContent, byId("sync-btn-text").textContent].join("\n");
  if (key === topBarFitKey) return;
  topBarFitKey = key;
  for (var forms = 0; forms <= TOP_BAR_FORMS.length; forms++) {
    TOP_BAR_FORMS.forEach(function (form, i) {
      bar.classList.toggle(form, i < forms);
    });
    if (topBarFits(bar)) return;
  }
}

// With the search box at least as wide as its hint text needs, the last
// control still ends inside the bar's padding.
function topBarFits(bar) {
  var box = bar.querySelector(".search-box");
  box.style.minWidth = bar.classList.contains("fit-no-placeholder") ? "" : Math.ceil(searchHintWidth()) + "px";
  var end = bar.getBoundingClientRect().right - parseFloat(getComputedStyle(bar).paddingRight);
  return bar.lastElementChild.getBoundingClientRect().right <= end + 0.5;
}

// The width of a search field that shows its whole placeholder.
function searchHintWidth() {
  var input = byId("search-input");
  var style = getComputedStyle(input);
  textMeasure = textMeasure || document.createElement("canvas").getContext("2d");
  textMeasure.font = style.font;
  var sides = ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"].reduce(function (sum, side) {
    return sum + parseFloat(style[side]);
  }, 0);
  return textMeasure.measureText(input.placeholder).width + sides;
}

function watchTopBar() {
  if (typeof ResizeObserver !== "function") return;
  new ResizeObserver(fitTopBar).observe(document.querySelector(".top-bar"));
}

// ---------------------------------------------------------------------------
// Toasts, confirmation, clipboard
// ---------------------------------------------------------------------------

var TOAST_ICONS = {
  info: '<circle cx="12" cy="12" r="10"/><path d="M12 16v-4M12 8h.01"/>',
  success: '<circle cx="12" cy="12" r="10"/><path d="m8 12 3 3 5-6"/>',
  error: '<circle cx="12" cy="12" r="10"/><path d="m15 9-6 6M9 9l6 6"/>',
  warning: '<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9v4M12 17h.01"/>',
};

var ICON_STROKE = 'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"';

function svgIcon(body, size, box) {
  var s = size || 16;
  return (
    '<svg width="' + s + '" height="' + s + '" viewBox="0 0 ' + (box || 24) + " " + (box || 24) + '" ' + ICON_STROKE +
    ' aria-hidden="true">' + body + "</svg>"
  );
}

function showToast(message, type, duration) {
  var kind = hasOwn(TOAST_ICONS, type) ? type : "info";
  var ms = typeof duration === "number" ? duration : 3200;
  var toast = document.createElement("div");
  toast.className = "toast-item " + kind;
  toast.innerHTML = svgIcon(TOAST_ICONS[kind]) + '<span class="toast-msg">' + escapeHtml(message) + "</span>";
  toast.addEventListener("click", function () {
    toast.remove();
  });
  byId("toast-container").appendChild(toast);
  setTimeout(function () {
    toast.classList.add("leaving");
    setTimeout(function () {
      toast.remove();
    }, 220);
  }, ms);
  return toast;
}

function showConfirm(title, message, confirmText, danger, onConfirm) {
  setText("confirm-modal-title", title || t("confirmTitle"));
  setText("confirm-modal-msg", message || t("confirmDefaultMsg"));
  var ok = byId("confirm-modal-ok");
  ok.textContent = confirmText || t("confirmOk");
  ok.className = "btn " + (danger ? "btn-danger" : "btn-primary");
  confirmModalCallback = typeof onConfirm === "function" ? onConfirm : null;
  byId("confirm-modal").style.display = "flex";
}

function closeConfirmModal() {
  byId("confirm-modal").style.display = "none";
  confirmModalCallback = null;
}

function onConfirmModalOk() {
  var callback = confirmModalCallback;
  closeConfirmModal();
  if (callback) callback();
}

function copyTextToClipboard(text, successMsg) {
  var value = text === undefined || text === null ? "" : String(text);
  var done = successMsg || t("copiedClipboard");
  if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
    return navigator.clipboard.writeText(value).then(
      function () {
        showToast(done, "success");
      },
      function () {
        copyWithTextArea(value, done);
      }
    );
  }
  copyWithTextArea(value, done);
  return Promise.resolve();
}

function copyWithTextArea(value, done) {
  var area = document.createElement("textarea");
  area.value = value;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "-1000px";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  try {
    if (!document.execCommand("copy")) throw new Error("copy refused");
    showToast(done, "success");
  } catch (e) {
    showToast(t("copyFailed"), "error");
  }
  area.remove();
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

function refreshState() {
  if (!hasZemi()) return Promise.resolve();
  var number = ++stateRequestsSent;
  return callService("GetState").then(function (text) {
    if (number < stateApplied) return;
    var state = parseObjectAnswer(text, "GetState");
    if (!state) return;
    stateApplied = number;
    appState = state;
    updateUI();
  }, logRejected("GetState"));
}

function isSignedIn() {
  return !!(appState && appState.token);
}

function pingText(state) {
  if (!state.last_ping_time) return "-";
  if (state.latency_ms) return state.last_ping_time + " (" + state.latency_ms + "ms)";
  return String(state.last_ping_time);
}

function updateUI() {
  var state = appState || {};
  callIfDefined("updateAccountBlock", state);
  updateConnectionUI(state);
  callIfDefined("updateSettingsFields", state);
  updateSyncProgressUI();
  callIfDefined("updateOnboardingUI", state);
  if (state.counts && typeof state.counts === "object") applyCountsMap(state.counts);

  // A scan the page did not start (the first one, one after an upload) is
  // followed as closely as one it did: the state that first reports it
  // starts the fast poll, so the strip shows its counts as they grow.
  var scanning = state.scanning === true;
  if (scanning && !lastStateScanning && !fastSyncTimer) startFastSyncPolling();
  lastStateScanning = scanning;

  var version = typeof state.scan_version === "number" ? state.scan_version : 0;
  if (!hasLoadedResourcesOnce || version !== lastRenderedScanVersion) {
    lastRenderedScanVersion = version;
    hasLoadedResourcesOnce = true;
    brokenPictureUrls = Object.create(null);
    loadResources();
    if (currentCategory === "playlists") loadPlaylists();
  }

  var foldersKey = JSON.stringify(Array.isArray(state.shared_folders) ? state.shared_folders : []);
  if (foldersKey !== lastRenderedFoldersKey) {
    lastRenderedFoldersKey = foldersKey;
    renderFolders();
  }
}

function updateConnectionUI(state) {
  var online = state.is_online === true;
  var reconnecting = !online && state.tunnel_state === "reconnecting" && isSignedIn();
  var dotClass = online ? "dot online" : reconnecting ? "dot reconnecting" : "dot";
  ["online-dot", "top-online-dot", "pop-online-dot"].forEach(function (id) {
    byId(id).className = dotClass;
  });
  var status = translateStatusMsg(state.status_msg);
  setText("top-status-label", online ? t("connectedShort") : reconnecting ? t("reconnectingShort") : status);
  setText("tunnel-status-text", online ? t("connectedShort") : status);

  setText("pop-server-url", state.server_url ? String(state.server_url) : "-");
  setText("pop-tunnel-msg", status);
  setText("pop-resource-count", t("itemsCount", { n: state.resource_count || 0 }));
  setText("pop-ping-latency", pingText(state));
  setText("pop-last-sync", state.last_sync_time ? String(state.last_sync_time) : t("notSyncedYet"));
  fitTopBar();
}

function applyCountsMap(counts) {
  ["all", "audio", "video", "image", "file", "playlists"].forEach(function (key) {
    var n = Number(counts[key]);
    setText("badge-" + key, String(isFinite(n) ? n : 0));
  });
}

function numberOr(value, fallback) {
  return typeof value === "number" && isFinite(value) ? value : fallback;
}

function updateSyncProgressUI() {
  var state = appState || {};
  var active = state.scanning === true || isManualSyncing;
  byId("sync-progress-strip").classList.toggle("active", active);
  byId("sync-btn").disabled = active;
  byId("sync-btn-icon").classList.toggle("spin", active);
  var idleLabel = state.last_sync_time ? t("syncBtnTimed", { time: state.last_sync_time }) : t("syncBtn");
  setText("sync-btn-text", active ? t("syncingBtn") : idleLabel);
  fitTopBar();
  if (!active) return;
  var dirs = numberOr(state.scanned_dirs, 0);
  var total = Math.max(1, numberOr(state.total_dirs, 0));
  var percent = Math.min(95, Math.max(15, Math.round((100 * dirs) / total)));
  byId("sync-bar-fill").style.width = percent + "%";
  setText(
    "sync-strip-text",
    t("scanningFolders", {
      folder: state.current_scan_folder ? " [" + state.current_scan_folder + "]" : "",
      files: numberOr(state.scanned_files, 0),
      dirs: dirs,
      total: total,
    })
  );
}

function startFastSyncPolling() {
  if (fastSyncTimer) clearInterval(fastSyncTimer);
  var ticks = 0;
  var timer = setInterval(function () {
    ticks++;
    refreshState();
    var idle = !(appState && appState.scanning) && !isManualSyncing;
    if ((idle && ticks > 2) || ticks > 40) {
      clearInterval(timer);
      if (fastSyncTimer === timer) fastSyncTimer = null;
    }
  }, 350);
  fastSyncTimer = timer;
}

function triggerSync() {
  if (isManualSyncing) return;
  isManualSyncing = true;
  if (manualSyncSafetyTimer) clearTimeout(manualSyncSafetyTimer);
  manualSyncSafetyTimer = setTimeout(function () {
    manualSyncSafetyTimer = null;
    isManualSyncing = false;
    updateSyncProgressUI();
  }, 50000);
  updateSyncProgressUI();
  startFastSyncPolling();
  if (!hasZemi()) return;

  function finish() {
    if (manualSyncSafetyTimer) clearTimeout(manualSyncSafetyTimer);
    manualSyncSafetyTimer = null;
    isManualSyncing = false;
  }
  callService("ScanAndSync").then(
    function () {
      finish();
      lastRenderedScanVersion = -1;
      refreshState();
      setTimeout(function () {
        var n = (appState && appState.resource_count) || allResources.length;
        showToast(t("toastSyncDone", { n: n }), "success");
      }, 200);
    },
    function () {
      finish();
      updateSyncProgressUI();
      refreshState();
    }
  );
}

function toggleConnPopover() {
  byId("conn-popover").classList.toggle("show");
}

function reconnectTunnelNow() {
  showToast(t("toastReconnecting"), "info", 2000);
  if (!hasZemi()) return;
  callService("ReconnectTunnel").then(function () {
    setTimeout(refreshState, 400);
  }, logRejected("ReconnectTunnel"));
}

// ---------------------------------------------------------------------------
// Account, onboarding and settings
// ---------------------------------------------------------------------------

// The endpoint the program was built with, shown until the client names one.
var DEFAULT_SERVER_URL = byId("auth-server").defaultValue;
var MIN_PASSWORD_LENGTH = 4;
var SANDBOX_KEYS = ["audios", "videos", "images", "documents"];

// Set by "Show Welcome Guide"; lasts until the page reloads or Skip.
var onboardingReopened = false;

function textOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

// Lengths and first letters count characters as the user sees them typed:
// an emoji is one, not two UTF-16 units.
function codePointLength(text) {
  return Array.from(text).length;
}

function firstLetter(text) {
  return (Array.from(text)[0] || "").toUpperCase();
}

function fieldValue(id) {
  return byId(id).value.trim();
}

function showModal(id, shown) {
  byId(id).style.display = shown ? "flex" : "none";
}

// A submit button that waits shows a spinner and leaves the language marks
// alone, so a language switch meanwhile does not wipe the spinner.
function setButtonBusy(id, text) {
  var button = byId(id);
  button.disabled = true;
  button.removeAttribute("data-i18n");
  button.textContent = "";
  var spinner = document.createElement("span");
  spinner.className = "btn-spinner";
  var label = document.createElement("span");
  label.textContent = text;
  button.appendChild(spinner);
  button.appendChild(label);
}

function setButtonIdle(id, key) {
  var button = byId(id);
  button.disabled = false;
  button.setAttribute("data-i18n", key);
  button.textContent = t(key);
}

// Enter in a dialog's field submits it; Enter that confirms an input
// method's composition only ends the composition.
function submitOnEnter(event, submit) {
  if (event.key !== "Enter" || event.isComposing || event.keyCode === 229) return;
  event.preventDefault();
  submit();
}

function updateAccountBlock(state) {
  state = state || {};
  var signedIn = !!state.token;
  var name = textOf(state.nickname) || textOf(state.username);
  var named = signedIn && name !== "";
  setText("user-display-name", named ? name : t("notSignedIn"));
  setText("user-avatar", named ? firstLetter(name) : "U");
  byId("account-danger-row").style.display = signedIn ? "flex" : "none";
}

function updateSettingsFields(state) {
  state = state || {};
  var lastSync = textOf(state.last_sync_time);
  setText("view-server-url", textOf(state.server_url) || DEFAULT_SERVER_URL);
  setText("view-device-id", textOf(state.device_id) || "-");
  setText("view-device-name", textOf(state.device_name) || "-");
  setText("last-sync-time", lastSync || "-");
  setText("view-last-ping", pingText(state));
  setText("status-last-sync-badge", lastSync ? t("lastSyncPrefix", { time: lastSync }) : t("notSyncedYet"));
  byId("toggle-autostart").checked = state.auto_start === true;
  byId("toggle-keep-bg").checked = state.keep_in_background !== false;
}

// --- Onboarding

function markOnboardingStep(n, done) {
  byId("ob-step-" + n).classList.toggle("done", done);
  setText("ob-num-" + n, done ? "✓" : String(n));
}

function updateOnboardingUI(state) {
  state = state || appState || {};
  var banner = byId("onboarding-banner");
  var skipped = safeStorageGet("hv_onboarding_done", "0") === "1";
  if (skipped || (state.onboarding_done === true && !onboardingReopened)) {
    banner.classList.remove("show");
    return;
  }
  banner.classList.add("show");

  var signedIn = !!state.token;
  markOnboardingStep(1, signedIn);
  var button = byId("ob-btn-1");
  button.textContent = signedIn
    ? t("obSignedIn", { name: textOf(state.nickname) || textOf(state.username) || "Account" })
    : t("obSignIn");
  button.className = signedIn ? "btn btn-sm" : "btn btn-sm btn-primary";

  // The client always shares its four upload folders; a fifth is the user's.
  var folders = Array.isArray(state.shared_folders) ? state.shared_folders.length : 0;
  markOnboardingStep(2, Number(state.resource_count) > 0 || folders > 4);
}

function dismissOnboarding() {
  safeStorageSet("hv_onboarding_done", "1");
  byId("onboarding-banner").classList.remove("show");
  onboardingReopened = false;
  if (hasZemi()) callService("DismissOnboarding").catch(logRejected("DismissOnboarding"));
}

function reopenOnboarding() {
  safeStorageRemove("hv_onboarding_done");
  onboardingReopened = true;
  byId("onboarding-banner").classList.add("show");
  switchTab("all");
  updateOnboardingUI();
  showToast(t("toastObReopened"), "info");
}

// --- Sign-in dialog

function showAuthModal() {
  var state = appState || {};
  clearAuthError();
  if (state.server_url) byId("auth-server").value = textOf(state.server_url);
  var username = byId("auth-username");
  if (!username.value && state.username) username.value = textOf(state.username);
  var accountButtons = isSignedIn() ? "inline-flex" : "none";
  byId("auth-logout-btn").style.display = accountButtons;
  byId("auth-delete-btn").style.display = accountButtons;
  showModal("auth-modal", true);
}

// The name the sidebar and the onboarding buttons call.
function openAuthModal() {
  showAuthModal();
}

function hideAuthModal() {
  if (isAuthSubmitting) return;
  showModal("auth-modal", false);
  clearAuthError();
}

function switchAuthTab(mode) {
  if (isAuthSubmitting) return;
  currentAuthMode = mode === "register" ? "register" : "login";
  clearAuthError();
  var register = currentAuthMode === "register";
  byId("tab-login").classList.toggle("active", !register);
  byId("tab-register").classList.toggle("active", register);
  var title = byId("auth-title");
  title.setAttribute("data-i18n", register ? "authRegisterTitle" : "authSignInTitle");
  title.textContent = t(title.getAttribute("data-i18n"));
  byId("group-nickname").style.display = register ? "block" : "none";
  setButtonIdle("auth-submit-btn", register ? "authTabRegister" : "authTabLogin");
}

// A dialog's error banner: `dialog` is "auth" or "delete".
function showDialogError(dialog, text) {
  setText(dialog + "-error-text", text);
  byId(dialog + "-error-banner").classList.add("show");
}

function clearDialogError(dialog) {
  byId(dialog + "-error-banner").classList.remove("show");
}

function showAuthError(text) {
  showDialogError("auth", text);
}

function clearAuthError() {
  clearDialogError("auth");
}

function submitAuth() {
  if (isAuthSubmitting) return;
  clearAuthError();
  var server = fieldValue("auth-server");
  var username = fieldValue("auth-username");
  var password = fieldValue("auth-password");
  var nickname = fieldValue("auth-nickname");
  if (!username || !password) {
    showAuthError(t("errAuthEmpty"));
    return;
  }
  if (codePointLength(password) < MIN_PASSWORD_LENGTH) {
    showAuthError(t("errPassShort"));
    return;
  }
  if (!hasZemi()) return;

  var register = currentAuthMode === "register";
  var idleKey = register ? "authTabRegister" : "authTabLogin";
  isAuthSubmitting = true;
  setButtonBusy("auth-submit-btn", t(register ? "authSubmittingRegister" : "authSubmittingLogin"));
  var request = register
    ? callService("Register", [username, password, nickname, server])
    : callService("Login", [username, password, server]);

  function finish() {
    isAuthSubmitting = false;
    setButtonIdle("auth-submit-btn", idleKey);
  }
  request.then(
    function (answer) {
      finish();
      if (answer !== "ok") {
        showAuthError(textOf(answer) || t(register ? "errRegFail" : "errLoginFail"));
        return;
      }
      byId("auth-password").value = "";
      hideAuthModal();
      showToast(t(register ? "toastRegSuccess" : "toastWelcomeBack", { user: username }), "success");
      refreshState();
    },
    function () {
      finish();
      showAuthError(t(register ? "errRegNet" : "errLoginNet"));
    }
  );
}

function confirmLogout() {
  showConfirm(t("logoutTitle"), t("logoutMessage"), t("logoutConfirm"), true, function () {
    if (!hasZemi()) return;
    callService("Logout").then(function () {
      hideAuthModal();
      showToast(t("toastLoggedOut"), "info");
      refreshState();
    }, logRejected("Logout"));
  });
}

// --- Account deletion

function openDeleteModal() {
  clearDeleteError();
  var field = byId("delete-password");
  field.value = "";
  showModal("delete-account-modal", true);
  setTimeout(function () {
    field.focus();
  }, 40);
}

function closeDeleteModal() {
  if (isDeleteSubmitting) return;
  showModal("delete-account-modal", false);
  clearDeleteError();
}

function showDeleteError(text) {
  showDialogError("delete", text);
}

function clearDeleteError() {
  clearDialogError("delete");
}

// A refusal comes as JSON with an `error` text, or as plain text.
function deletionRefusal(answer) {
  var text = textOf(answer);
  try {
    var value = JSON.parse(text);
    if (value && typeof value === "object" && hasOwn(value, "error")) text = textOf(value.error);
  } catch (e) {
    // Plain text: shown as it came.
  }
  return text || t("errDeleteFail");
}

function submitDeleteAccount() {
  if (isDeleteSubmitting) return;
  clearDeleteError();
  var password = fieldValue("delete-password");
  if (!password) {
    showDeleteError(t("errDeletePassEmpty"));
    return;
  }
  if (!hasZemi()) return;

  isDeleteSubmitting = true;
  setButtonBusy("delete-submit-btn", t("deleteSubmitting"));
  function finish() {
    isDeleteSubmitting = false;
    setButtonIdle("delete-submit-btn", "deleteConfirmBtn");
  }
  callService("DeleteAccount", [password]).then(
    function (answer) {
      finish();
      if (answer !== "ok") {
        showDeleteError(deletionRefusal(answer));
        return;
      }
      byId("delete-password").value = "";
      closeDeleteModal();
      hideAuthModal();
      showToast(t("toastAccountDeleted"), "info");
      refreshState();
    },
    function () {
      finish();
      showDeleteError(t("errDeleteNet"));
    }
  );
}

// --- Settings

function onToggleAutoStart(enabled) {
  enabled = !!enabled;
  if (!hasZemi()) return;
  callService("SetAutoStart", [enabled]).then(function (answer) {
    if (answer === "ok") {
      showToast(t(enabled ? "toastAutoStartOn" : "toastAutoStartOff"), "success");
      refreshState();
      return;
    }
    showToast(textOf(answer) || t("toastAutoStartFail"), "error");
    // Back to where it stood before the click, whatever a poll wrote since.
    byId("toggle-autostart").checked = !enabled;
  }, logRejected("SetAutoStart"));
}

function onToggleKeepInBg(enabled) {
  enabled = !!enabled;
  if (!hasZemi()) return;
  callService("SetKeepInBackground", [enabled]).then(function () {
    appState.keep_in_background = enabled;
    showToast(t(enabled ? "toastKeepBgOn" : "toastKeepBgOff"), "info");
  }, logRejected("SetKeepInBackground"));
}

// The toast shows for a moment before the window goes.
function minimizeToBg() {
  showToast(t("toastMinToBg"), "info", 2000);
  setTimeout(function () {
    if (hasZemi()) callService("MinimizeWindow").catch(logRejected("MinimizeWindow"));
  }, 250);
}

function confirmQuitApp() {
  showConfirm(t("quitTitle"), t("quitMessage"), t("quitConfirm"), true, function () {
    if (hasZemi()) callService("QuitApp").catch(logRejected("QuitApp"));
  });
}

function loadSandboxInfo() {
  if (!hasZemi()) return Promise.resolve();
  return callService("GetSandboxInfo").then(function (text) {
    var info = parseObjectAnswer(text, "GetSandboxInfo");
    if (!info) return;
    SANDBOX_KEYS.forEach(function (key) {
      if (typeof info[key] === "string" && info[key] !== "") setText("sb-" + key, info[key]);
    });
  }, logRejected("GetSandboxInfo"));
}

// The client turned a close of the window into minimising it.
window.onBackgroundProtected = function () {
  showToast(t("toastBgProtected"), "info", 3000);
};

// In an ordinary browser nothing keeps the client's connection when the
// page goes, so leaving it asks first.
window.addEventListener("beforeunload", function (event) {
  var state = appState || {};
  if (hasZemi() || state.keep_in_background !== true || state.is_online !== true) return;
  event.preventDefault();
  event.returnValue = "";
});

// ---------------------------------------------------------------------------
// Tabs and lists
// ---------------------------------------------------------------------------

var VIEW_IDS = [
  "resource-container",
  "scroll-sentinel",
  "playlists-container",
  "playlist-detail-container",
  "folders-container",
  "status-container",
];

function isListTab(tab) {
  return LIST_TABS.indexOf(tab) >= 0;
}

function isShown(id) {
  var el = byId(id);
  return !!el && el.style.display !== "none" && el.style.display !== "";
}

function showView(id, display) {
  VIEW_IDS.forEach(function (view) {
    byId(view).style.display = "none";
  });
  byId(id).style.display = display || "block";
}

function switchTab(tab, el) {
  currentCategory = tab;
  document.querySelectorAll(".nav-item").forEach(function (item) {
    item.classList.remove("active");
    item.removeAttribute("aria-current");
  });
  var active = el || document.querySelector('.nav-item[data-tab="' + tab + '"]');
  if (active) {
    active.classList.add("active");
    active.setAttribute("aria-current", "page");
  }
  nextRequest("detail"); // a detail still loading belongs to the view left

  if (tab === "playlists") {
    showView("playlists-container");
    loadPlaylists();
  } else if (tab === "folders") {
    showView("folders-container");
    renderFolders();
  } else if (tab === "status") {
    showView("status-container");
    callIfDefined("loadSandboxInfo");
  } else {
    showView("resource-container");
    loadResources();
  }
}

function loadResources() {
  if (!hasZemi()) return;
  var number = nextRequest("resources");
  var category = currentCategory;
  var search = currentSearch;
  callService("GetResources", [category, search, ""]).then(function (text) {
    // An answer for the view as it is now is drawn unless a newer one has
    // been, even while a later request is on its way: the list asked for
    // again because the library changed replaces it when it comes, and the
    // grid need not stay empty until then.
    if (number < resourcesDrawn || category !== currentCategory || search !== currentSearch) return;
    var list = parseListAnswer(text, "GetResources");
    if (!list) return;
    resourcesDrawn = number;
    allResources = list;
    if (isListTab(currentCategory)) renderResources(allResources);
    updateCounts();
  }, logRejected("GetResources"));
}

// Badges come with the state; before the first state they are counted
// from the whole list.
function updateCounts() {
  if (appState && appState.counts && typeof appState.counts === "object") {
    applyCountsMap(appState.counts);
    return;
  }
  if (!hasZemi()) return;
  var number = nextRequest("counts");
  callService("GetResources", ["all", "", ""]).then(function (text) {
    if (!isNewestRequest("counts", number) || (appState && appState.counts)) return;
    var list = parseListAnswer(text, "GetResources");
    if (!list) return;
    var counts = { all: list.length, audio: 0, video: 0, image: 0, file: 0 };
    list.forEach(function (item) {
      if (hasOwn(counts, item.type) && item.type !== "all") counts[item.type]++;
    });
    ["all", "audio", "video", "image", "file"].forEach(function (key) {
      setText("badge-" + key, String(counts[key]));
    });
  }, logRejected("GetResources"));
  var folders = nextRequest("countFolders");
  callService("GetFolders", ["all"]).then(function (text) {
    if (!isNewestRequest("countFolders", folders) || (appState && appState.counts)) return;
    var list = parseListAnswer(text, "GetFolders");
    if (list) setText("badge-playlists", String(list.length));
  }, logRejected("GetFolders"));
}

function onSearchChange(value) {
  currentSearch = value === undefined ? byId("search-input").value : String(value);
  loadResources();
}

function clearSearchInput() {
  byId("search-input").value = "";
  currentSearch = "";
  loadResources();
}

function onSortChange() {
  sortMode = byId("sort-select").value;
  if (isListTab(currentCategory)) renderResources(allResources);
}

function sortResources(list) {
  var sorted = list.slice();
  if (sortMode === "name") {
    var locale = currentLang === "zh" ? "zh" : "en";
    sorted.sort(function (a, b) {
      return String(a.name || "").localeCompare(String(b.name || ""), locale);
    });
  } else if (sortMode === "size") {
    sorted.sort(function (a, b) {
      return (Number(b.size) || 0) - (Number(a.size) || 0);
    });
  }
  return sorted;
}

// ---------------------------------------------------------------------------
// Media addresses
// ---------------------------------------------------------------------------

function getMediaBase() {
  if (appState && appState.media_base_url) return String(appState.media_base_url);
  var origin = window.location.origin;
  if (/^https?:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/i.test(origin)) {
    // Until the state names it, the base address is the one the page was
    // loaded from: its server answers only under the path it gave.
    var path = window.location.pathname;
    return origin + path.slice(0, path.lastIndexOf("/"));
  }
  return "http://127.0.0.1:28099";
}

function getMediaUrl(path) {
  return getMediaBase() + "/media?path=" + encodeURIComponent(wellFormed(path));
}

function getCoverUrl(path) {
  return getMediaBase() + "/media/cover?path=" + encodeURIComponent(wellFormed(path));
}

// ---------------------------------------------------------------------------
// Cards
// ---------------------------------------------------------------------------

var ICONS = {
  music: '<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/>',
  video: '<rect x="2" y="5" width="14" height="14" rx="2"/><path d="m22 8-6 4 6 4z"/>',
  image: '<rect x="3" y="3" width="18" height="18" rx="2"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="m21 15-5-5L5 21"/>',
  file: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6M8 13h8M8 17h5"/>',
  folder: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  play: '<path d="M7 4v16l13-8z" fill="currentColor"/>',
  empty: '<rect x="10" y="18" width="68" height="52" rx="8" stroke-dasharray="4 4"/><path d="M10 30h68"/><circle cx="44" cy="50" r="10"/><path d="m51 57 8 8"/>',
};

var audioGradients = [
  "linear-gradient(135deg, #1e3a8a 0%, #3b82f6 100%)",
  "linear-gradient(135deg, #4c1d95 0%, #8b5cf6 100%)",
  "linear-gradient(135deg, #065f46 0%, #10b981 100%)",
  "linear-gradient(135deg, #831843 0%, #ec4899 100%)",
  "linear-gradient(135deg, #7c2d12 0%, #f97316 100%)",
  "linear-gradient(135deg, #0f172a 0%, #334155 100%)",
];

var coverPalettes = [
  { bg: "rgba(37, 99, 235, 0.14)", icon: "#2563eb" },
  { bg: "rgba(220, 38, 38, 0.14)", icon: "#dc2626" },
  { bg: "rgba(22, 163, 74, 0.14)", icon: "#16a34a" },
  { bg: "rgba(124, 58, 237, 0.14)", icon: "#7c3aed" },
  { bg: "rgba(217, 119, 6, 0.14)", icon: "#d97706" },
  { bg: "rgba(2, 132, 199, 0.14)", icon: "#0284c7" },
];

function hashIndex(seed) {
  var h = 0;
  var text = String(seed);
  for (var i = 0; i < text.length; i++) h = (h << 5) - h + text.charCodeAt(i);
  return Math.abs(h) % 6;
}

// The icons of the library's cards are pictures of the same shapes in the
// thumbnails' fixed colours, drawn as a box's background (styles.css sizes
// the boxes), not inline SVG: a card is then a few plain boxes to style,
// lay out and paint, and a fast scroll draws a screen of new cards a frame.
var CARD_ICONS = [
  { selector: ".res-thumb.video::before", icon: "video", color: "#e2e8f0" },
  { selector: ".res-thumb.video .play-label::before", icon: "play", color: "#e2e8f0" },
  { selector: ".vinyl::before", icon: "music", color: "#e2e8f0" },
  { selector: ".res-thumb.file::before", icon: "file", color: "var(--color-file)" },
];

// A colour of the table, or the value of the theme property it names (the
// same in both themes, so read once).
function iconColor(color) {
  var property = /^var\((--[\w-]+)\)$/.exec(color);
  return property ? getComputedStyle(document.documentElement).getPropertyValue(property[1]).trim() : color;
}

function iconPicture(body, color) {
  var svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" color="' + iconColor(color) + '" ' + ICON_STROKE + ">" + body + "</svg>";
  return 'url("data:image/svg+xml,' + encodeURIComponent(svg) + '")';
}

function installCardIcons() {
  var style = document.createElement("style");
  style.textContent = CARD_ICONS.map(function (c) {
    return c.selector + " { background-image: " + iconPicture(ICONS[c.icon], c.color) + "; }";
  }).join("\n");
  document.head.appendChild(style);
}

function typeIcon(type) {
  return { audio: ICONS.music, video: ICONS.video, image: ICONS.image }[type] || ICONS.file;
}

// Addresses of pictures that failed to load since the library last
// changed: cards drawn again for a search, a sort or a tab leave them out
// instead of asking the server again for what it cannot give.
var brokenPictureUrls = Object.create(null);

// The corner badge names the card's type in the page's language; a type
// the table does not know is shown as it came, in capitals.
var TYPE_BADGE_KEYS = { audio: "typeAudio", video: "typeVideo", image: "typeImage", file: "typeFile", other: "typeOther" };

function typeBadgeText(type) {
  return hasOwn(TYPE_BADGE_KEYS, type) ? t(TYPE_BADGE_KEYS[type]) : type.toUpperCase();
}

function buildThumbnailHTML(item) {
  var type = item.type ? String(item.type) : "other";
  var badge = '<span class="res-type-badge">' + escapeHtml(typeBadgeText(type)) + "</span>";
  if (type === "image") {
    var imageUrl = getMediaUrl(item.path);
    if (brokenPictureUrls[imageUrl]) return '<div class="res-thumb image">' + badge + "</div>";
    return (
      '<div class="res-thumb image"><img class="res-thumb-img" alt="" loading="lazy" decoding="async" ' +
      'draggable="false" data-src="' + escapeHtml(imageUrl) + '">' + badge + "</div>"
    );
  }
  if (type === "video") {
    return '<div class="res-thumb video"><span class="play-label">' + escapeHtml(t("playShort")) + "</span>" + badge + "</div>";
  }
  if (type === "audio") {
    var seed = String(item.name || "") + String(item.folder || "") || "music";
    var coverUrl = getCoverUrl(item.path);
    var cover = brokenPictureUrls[coverUrl]
      ? ""
      : '<img class="vinyl-cover" alt="" loading="lazy" decoding="async" draggable="false" data-src="' + escapeHtml(coverUrl) + '">';
    return (
      '<div class="res-thumb audio" style="background: ' + audioGradients[hashIndex(seed)] + '">' +
      '<div class="vinyl">' + cover + "</div>" + badge + "</div>"
    );
  }
  return '<div class="res-thumb file">' + badge + "</div>";
}

function isPlayable(item) {
  return item.type === "audio" || item.type === "video";
}

// The card of item number `index` of its view's list.
function buildResourceCardHTML(item, index) {
  var name = escapeHtml(item.name);
  return (
    '<div class="res-card" data-idx="' + index + '">' + buildThumbnailHTML(item) +
    '<div class="res-name" title="' + name + '">' + name + "</div>" +
    '<div class="res-meta">' + escapeHtml(formatSize(item.size) + " · " + formatFolderName(item.folder)) + "</div>" +
    '<div class="res-actions"><button class="btn btn-sm btn-primary" data-act="open">' +
    escapeHtml(t(isPlayable(item) ? "playAction" : "viewAction")) + "</button>" +
    '<button class="btn btn-sm" data-act="locate">' + escapeHtml(t("cardLocateBtn")) + "</button></div></div>"
  );
}

// `action` is "add-folder" or "clear-search".
function buildEmptyStateHTML(title, desc, ctaText, action) {
  return (
    '<div class="empty-state">' + svgIcon(ICONS.empty, 88, 88) +
    '<div class="empty-title">' + escapeHtml(title) + '</div><div class="empty-desc">' + escapeHtml(desc) + "</div>" +
    (ctaText ? '<button class="btn btn-primary" data-act="' + action + '">' + escapeHtml(ctaText) + "</button>" : "") +
    "</div>"
  );
}

function renderResources(list) {
  var grid = byId("resource-container");
  var sentinel = byId("scroll-sentinel");
  if (batchObserver) {
    batchObserver.disconnect();
    batchObserver = null;
  }
  var items = Array.isArray(list) ? list : [];
  if (!items.length) {
    sentinel.style.display = "none";
    batchedItems = [];
    batchedRenderedCount = 0;
    unwatchCardPictures(grid);
    grid.innerHTML = currentSearch
      ? buildEmptyStateHTML(t("emptySearchTitle"), t("emptySearchDesc", { q: currentSearch }), t("clearSearchCta"), "clear-search")
      : buildEmptyStateHTML(t("emptyCatTitle"), t("emptyCatDesc"), t("addFolderCta"), "add-folder");
    return;
  }
  batchedItems = sortResources(items);
  batchedRenderedCount = 0;
  unwatchCardPictures(grid);
  drawTopBlockFirst(grid);
  measureTopBlockRows();
  grid.innerHTML = "";
  if (batchedItems.length <= BATCH_THRESHOLD) {
    sentinel.style.display = "none";
    appendResourceCards(grid, 0, batchedItems.length);
    batchedRenderedCount = batchedItems.length;
    return;
  }
  appendNextResourceBatch();
  sentinel.style.display = "flex";
  var observer = new IntersectionObserver(
    function (entries) {
      if (!entries.some(function (e) { return e.isIntersecting; })) return;
      appendNextResourceBatch();
      // Observing again reports the sentinel at once if it is still in
      // reach, so a window taller than a batch keeps filling.
      if (batchObserver === observer && batchedRenderedCount < batchedItems.length) {
        observer.unobserve(sentinel);
        observer.observe(sentinel);
      }
    },
    { root: byId("scroll-pane"), rootMargin: "260px" }
  );
  batchObserver = observer;
  observer.observe(sentinel);
}

function appendCards(container, list, from, to) {
  var html = "";
  for (var i = from; i < to; i++) html += buildResourceCardHTML(list[i], i);
  container.insertAdjacentHTML("beforeend", html);
  watchCardPictures(container);
}

// A card's picture is asked for once its group of cards (a block of the
// library, a folder's whole grid) is near view and the pane has not
// scrolled for a moment. A fast scroll through a long library then fetches
// only what stays in sight; every card flown past would cost a request.
// The pictures keep lazy loading, so a long group still loads near view.
// A group is skipped by the browser while far from view and says when that
// changes, so nothing has to watch the thousands of blocks scrolled past.
var PICTURE_REST_MS = 120;
var shownPictureGroups = new WeakSet();
var waitingPictureGroups = new Set();
var paneScrolledAt = -Infinity;
var pictureRestTimer = 0;

function watchPictureGroups() {
  byId("scroll-pane").addEventListener("contentvisibilityautostatechange", onPictureGroupState);
  byId("scroll-pane").addEventListener("scroll", function () { paneScrolledAt = Date.now(); }, { passive: true });
}

function onPictureGroupState(event) {
  var group = event.target;
  if (group.className === "card-group") {
    onCardGroupState(group, event.skipped);
    return;
  }
  if (event.skipped) {
    shownPictureGroups.delete(group);
    waitingPictureGroups.delete(group);
    return;
  }
  shownPictureGroups.add(group);
  pictureGroupSeen(group);
}

// A group of blocks far from view leaves its blocks' pictures waiting no
// longer; back near view, the blocks last seen near take theirs in again,
// as they may not say so themselves.
function onCardGroupState(group, skipped) {
  if (skipped) {
    unwatchCardPictures(group);
    return;
  }
  for (var block = group.firstElementChild; block; block = block.nextElementSibling) watchCardPictures(block);
}

// After cards were added to `group`: a group already near view says
// nothing new, so its new pictures are taken in here.
function watchCardPictures(group) {
  if (shownPictureGroups.has(group)) pictureGroupSeen(group);
}

function pictureGroupSeen(group) {
  if (!group.querySelector("img[data-src]")) return;
  if (paneRestLeft() <= 0) {
    loadCardPictures(group);
    return;
  }
  waitingPictureGroups.add(group);
  armPictureRestTimer();
}

// Before `container` is emptied: none of its groups waits any longer.
function unwatchCardPictures(container) {
  waitingPictureGroups.forEach(function (group) {
    if (container.contains(group)) waitingPictureGroups.delete(group);
  });
}

function paneRestLeft() {
  return paneScrolledAt + PICTURE_REST_MS - Date.now();
}

function armPictureRestTimer() {
  if (pictureRestTimer) return;
  pictureRestTimer = setTimeout(function () {
    pictureRestTimer = 0;
    if (paneRestLeft() > 0) {
      if (waitingPictureGroups.size) armPictureRestTimer();
      return;
    }
    waitingPictureGroups.forEach(loadCardPictures);
  }, Math.max(paneRestLeft(), 0));
}

function loadCardPictures(group) {
  waitingPictureGroups.delete(group);
  group.querySelectorAll("img[data-src]").forEach(function (img) {
    img.src = img.getAttribute("data-src");
    img.removeAttribute("data-src");
  });
}

// The library's cards sit in blocks of a few whole rows, each a grid of
// its own with the list's columns, and the blocks in groups of a few. A
// block or a group out of view is neither styled, laid out nor painted, a
// change inside one block lays out no other, and each frame walks the
// groups instead of eight times as many blocks. Every block but the last
// ends on a full row, so they read as one grid. The browser checks every
// block against the view each frame, even those in a group skipped, so a
// block holds six rows: half as many blocks cost half that check.
var CARD_BLOCK_ROWS = 6;
var CARD_GROUP_BLOCKS = 8;
var cardBlockColumns = 0;
// Rows of the list's first block, and the height of a row of cards and its
// gap once one has been laid out.
var topBlockRows = CARD_BLOCK_ROWS;
var cardRowStep = 0;

// Columns of the grid `el` as laid out, or 0 while it is not shown.
function gridColumnCount(el) {
  var tracks = getComputedStyle(el).gridTemplateColumns;
  if (!/^[\d.]+px( [\d.]+px)*$/.test(tracks)) return 0;
  return tracks.split(" ").length;
}

function newCardBox(parent, className) {
  var box = document.createElement("div");
  box.className = className;
  parent.appendChild(box);
  return box;
}

// Cards `block` holds when full, at `columns` columns (0: not laid out).
function blockCapacity(block, columns) {
  if (!columns) return BATCH_SIZE;
  var top = !block.previousElementSibling && !block.parentNode.previousElementSibling;
  return columns * (top ? topBlockRows : CARD_BLOCK_ROWS);
}

// The list's first block holds as many rows as the pane shows: the first
// frame of a list draws that block, and so no more cards than fill the
// pane. Taken before the list is drawn or regrouped, while the pane's
// height is laid out.
function measureTopBlockRows() {
  var shown = byId("scroll-pane").clientHeight;
  topBlockRows = cardRowStep && shown ? Math.ceil(shown / cardRowStep) : CARD_BLOCK_ROWS;
}

// The block of `parent` (the grid or a fragment) that cards go into next,
// before it is full.
function lastCardBlock(parent) {
  var group = parent.lastElementChild;
  if (!group || group.className !== "card-group") group = newCardBox(parent, "card-group");
  return group.lastElementChild || newCardBox(group, "card-block");
}

// A new block after `block`, in its group while that has room.
function nextCardBlock(block) {
  var group = block.parentNode;
  if (group.childElementCount >= CARD_GROUP_BLOCKS) group = newCardBox(group.parentNode, "card-group");
  return newCardBox(group, "card-block");
}

// Cards `from` to `to` of the held list fill the last block, then new ones.
function appendResourceCards(grid, from, to) {
  var last = lastCardBlock(grid);
  var columns = gridColumnCount(last);
  cardBlockColumns = columns;
  var touched = [last];
  while (from < to) {
    if (last.childElementCount >= blockCapacity(last, columns)) touched.push((last = nextCardBlock(last)));
    var end = Math.min(to, from + blockCapacity(last, columns) - last.childElementCount);
    appendCards(last, batchedItems, from, end);
    from = end;
  }
  if (columns) sizeCardBlocks(touched, columns);
}

// A block or group out of view is as tall as its rows will be once drawn,
// from the height of a card laid out, so the list's length and the
// sentinel's place do not change as they come into view.
function sizeCardBlocks(blocks, columns) {
  var card = blocks[0].querySelector(".res-card");
  if (!card) return;
  var rowHeight = card.getBoundingClientRect().height;
  var gap = parseFloat(getComputedStyle(blocks[0]).rowGap) || 0;
  cardRowStep = rowHeight + gap;
  var height = function (block) {
    var rows = Math.ceil(block.childElementCount / columns);
    return rows * rowHeight + (rows - 1) * gap;
  };
  var groups = new Set();
  blocks.forEach(function (block) {
    block.style.containIntrinsicSize = "auto " + height(block) + "px";
    groups.add(block.parentNode);
  });
  groups.forEach(function (group) {
    var total = -gap;
    for (var block = group.firstElementChild; block; block = block.nextElementSibling) total += height(block) + gap;
    group.style.containIntrinsicSize = "auto " + total + "px";
  });
}

// A list drawn afresh at the top of the pane shows its first block in the
// first frame. The browser finds the blocks near view as it draws a frame,
// but those inside a group it skips only a frame after their group, and the
// blocks near view below the first would add to that frame's work. So while
// the grid is marked, its groups are not skipped and the blocks after the
// first wait. The mark goes once the browser has drawn the first block, and
// the blocks below follow in the next frames.
function drawTopBlockFirst(grid) {
  // Read before the grid is emptied: an empty grid leaves nothing to scroll.
  if (byId("scroll-pane").scrollTop > 0) return;
  grid.classList.add("first-frame");
}

function watchFirstFrame() {
  var grid = byId("resource-container");
  grid.addEventListener("contentvisibilityautostatechange", function (event) {
    if (!event.skipped) grid.classList.remove("first-frame");
  });
}

// After a change of the column count the cards move into new blocks of
// whole rows: new ones, as a block out of view keeps the height it last had.
function realignCardBlocks(grid, columns) {
  var cards = grid.querySelectorAll(".card-block > .res-card");
  if (!cards.length) return;
  measureTopBlockRows();
  var fresh = document.createDocumentFragment();
  var block = lastCardBlock(fresh);
  var blocks = [block];
  for (var i = 0; i < cards.length; i++) {
    if (block.childElementCount >= blockCapacity(block, columns)) blocks.push((block = nextCardBlock(block)));
    block.appendChild(cards[i]);
  }
  unwatchCardPictures(grid);
  grid.textContent = "";
  grid.appendChild(fresh);
  sizeCardBlocks(blocks, columns);
}

function watchCardBlockColumns() {
  if (typeof ResizeObserver !== "function") return;
  var grid = byId("resource-container");
  new ResizeObserver(function () {
    var group = grid.lastElementChild;
    var block = group && group.className === "card-group" ? group.lastElementChild : null;
    var columns = block ? gridColumnCount(block) : 0;
    if (!columns || columns === cardBlockColumns) return;
    cardBlockColumns = columns;
    realignCardBlocks(grid, columns);
  }).observe(grid);
}

function appendNextResourceBatch() {
  var grid = byId("resource-container");
  var sentinel = byId("scroll-sentinel");
  if (!grid || batchedRenderedCount >= batchedItems.length) {
    if (sentinel) sentinel.style.display = "none";
    return;
  }
  var end = Math.min(batchedRenderedCount + BATCH_SIZE, batchedItems.length);
  appendResourceCards(grid, batchedRenderedCount, end);
  batchedRenderedCount = end;
  if (batchedRenderedCount < batchedItems.length) {
    sentinel.textContent = t("scrollMore", { shown: batchedRenderedCount, total: batchedItems.length });
  } else {
    sentinel.style.display = "none";
    if (batchObserver) {
      batchObserver.disconnect();
      batchObserver = null;
    }
  }
}

// ---------------------------------------------------------------------------
// Playlists
// ---------------------------------------------------------------------------

function loadPlaylists() {
  if (!hasZemi()) return;
  var number = nextRequest("playlists");
  callService("GetFolders", [currentFolderCategory]).then(function (text) {
    if (!isNewestRequest("playlists", number)) return;
    var list = parseListAnswer(text, "GetFolders");
    if (!list) return;
    allFolderStats = list;
    renderPlaylists();
    setText("badge-playlists", String(list.length));
  }, logRejected("GetFolders"));
}

function filterPlaylists(category) {
  currentFolderCategory = category === "audio" || category === "video" ? category : "all";
  ["all", "audio", "video"].forEach(function (c) {
    byId("btn-playlist-" + c).classList.toggle("btn-primary", c === currentFolderCategory);
  });
  loadPlaylists();
}

function renderPlaylists() {
  var grid = byId("playlist-grid");
  if (!allFolderStats.length) {
    grid.innerHTML = buildEmptyStateHTML(t("emptyPlaylistsTitle"), t("emptyPlaylistsDesc"), t("addFolderCta"), "add-folder");
    return;
  }
  var html = "";
  allFolderStats.forEach(function (stat, index) {
    var palette = coverPalettes[hashIndex(String(stat.folder || ""))];
    html +=
      '<div class="playlist-card" data-idx="' + index + '">' +
      '<div class="playlist-cover" style="background: ' + palette.bg + "; color: " + palette.icon + '">' +
      svgIcon(typeIcon(stat.type), 46) +
      '<button class="playlist-play" data-act="play-all" title="' + escapeHtml(t("playAllTitle")) + '">' +
      svgIcon(ICONS.play, 16) + "</button></div>" +
      '<div class="playlist-name" title="' + escapeHtml(formatFolderName(stat.folder)) + '">' +
      escapeHtml(formatFolderName(stat.folder)) + "</div>" +
      '<div class="playlist-meta">' + escapeHtml(t("itemsCount", { n: stat.count || 0 }) + " • " + formatSize(stat.total_size)) +
      "</div></div>";
  });
  grid.innerHTML = html;
}

// The items of a folder group: the default group holds the items that have
// no folder (no folder carries its name).
function folderQuery(folder) {
  return folder === DEFAULT_FOLDER ? "" : folder;
}

function keepFolderItems(list, folder) {
  if (folder !== DEFAULT_FOLDER) return list;
  return list.filter(function (item) {
    return !item.folder || item.folder === DEFAULT_FOLDER;
  });
}

function openFolderDetail(folder) {
  currentFolderViewing = String(folder || "");
  byId("playlists-container").style.display = "none";
  byId("playlist-detail-container").style.display = "block";
  setText("detail-folder-name", formatFolderName(currentFolderViewing));
  setText("detail-folder-stats", t("loadingText"));
  detailItems = [];
  byId("playlist-detail-grid").innerHTML = "";
  if (!hasZemi()) return;
  var number = nextRequest("detail");
  var folderAsked = currentFolderViewing;
  callService("GetResources", ["all", "", folderQuery(folderAsked)]).then(function (text) {
    if (!isNewestRequest("detail", number)) return;
    var list = parseListAnswer(text, "GetResources");
    if (!list) return;
    detailItems = keepFolderItems(list, folderAsked);
    renderFolderDetail();
  }, logRejected("GetResources"));
}

function renderFolderDetail() {
  setText("detail-folder-name", formatFolderName(currentFolderViewing));
  var total = 0;
  detailItems.forEach(function (item) {
    total += Number(item.size) || 0;
  });
  setText("detail-folder-stats", t("itemsCount", { n: detailItems.length }) + " • " + formatSize(total));
  var grid = byId("playlist-detail-grid");
  if (!detailItems.length) {
    unwatchCardPictures(grid);
    grid.innerHTML = buildEmptyStateHTML(t("emptyDetailTitle"), t("emptyDetailDesc"), t("addFolderCta"), "add-folder");
    return;
  }
  unwatchCardPictures(grid);
  grid.innerHTML = "";
  appendCards(grid, detailItems, 0, detailItems.length);
}

function backToPlaylists() {
  nextRequest("detail");
  byId("playlist-detail-container").style.display = "none";
  byId("playlists-container").style.display = "block";
  loadPlaylists();
}

function playAllInCurrentFolder() {
  playAllInFolderDirect(currentFolderViewing);
}

function playAllInFolderDirect(folder) {
  if (!hasZemi()) return;
  var name = String(folder || "");
  callService("GetResources", ["audio", "", folderQuery(name)]).then(function (text) {
    var list = parseListAnswer(text, "GetResources");
    if (!list) return;
    list = keepFolderItems(list, name);
    if (!list.length) {
      showToast(t("toastNoFolderAudio"), "warning");
      return;
    }
    audioPlaylist = list;
    currentAudioIndex = 0;
    callIfDefined("playAudioItem", list[0]);
    callIfDefined("openNowPlaying");
  }, logRejected("GetResources"));
}

function playOrOpen(item) {
  if (!item) return;
  if (item.type === "audio") callIfDefined("playAudioItem", item);
  else if (item.type === "video") callIfDefined("openVideoModal", item);
  else if (item.type === "image") callIfDefined("openImageModal", item);
  else revealFile(item.path);
}

// ---------------------------------------------------------------------------
// Shared folders
// ---------------------------------------------------------------------------

function renderFolders() {
  var list = byId("folder-list");
  var folders = appState && Array.isArray(appState.shared_folders) ? appState.shared_folders : [];
  folderRows = folders.map(function (f) {
    return String(f);
  });
  if (!folderRows.length) {
    list.innerHTML = buildEmptyStateHTML(t("emptyFoldersTitle"), t("emptyFoldersDesc"), t("addFolderCta"), "add-folder");
    return;
  }
  var html = "";
  folderRows.forEach(function (folder, index) {
    var path = escapeHtml(folder);
    html +=
      '<div class="folder-item" data-idx="' + index + '">' + svgIcon(ICONS.folder, 20) +
      '<span class="folder-path" title="' + path + '">' + path + "</span>" +
      '<button class="btn btn-sm" data-act="reveal">' + escapeHtml(t("openLocationBtn")) + "</button>" +
      '<button class="btn btn-sm btn-ghost-danger" data-act="remove">' + escapeHtml(t("removeBtn")) + "</button></div>";
  });
  list.innerHTML = html;
}

// `fromDrop` marks the picker that stands in for a drop whose paths the
// web view hid; the client may still report that drop while the picker is
// open, and the picked folder is then not added a second time.
function addFolderNative(fromDrop) {
  if (!hasZemi()) return Promise.resolve();
  var dropsBefore = nativeDropResults;
  return callService("PickFolder").then(function (path) {
    if (typeof path !== "string" || path === "") return;
    if (fromDrop === true && nativeDropResults !== dropsBefore) return;
    return callService("AddSharedFolder", [path]).then(function (answer) {
      if (answer === "ok") {
        showToast(t("toastFolderAdded"), "success");
        startFastSyncPolling();
      } else if (answer !== undefined && answer !== null && answer !== "") {
        showToast(String(answer), "warning");
      }
      refreshState();
    });
  }).catch(logRejected("PickFolder"));
}

function confirmRemoveFolder(folder) {
  var path = String(folder);
  showConfirm(t("removeFolderTitle"), t("removeFolderMsg", { folder: path }), t("removeFolderConfirm"), true, function () {
    if (!hasZemi()) return;
    callService("RemoveSharedFolder", [path]).then(
      function () {
        showToast(t("toastFolderRemoved"), "info");
        refreshState();
      },
      function (err) {
        logRejected("RemoveSharedFolder")(err);
        refreshState();
      }
    );
  });
}

function revealFile(path) {
  if (!hasZemi()) return;
  callService("RevealInFinder", [String(path === undefined || path === null ? "" : path)]).catch(logRejected("RevealInFinder"));
}

// ---------------------------------------------------------------------------
// Dropping folders on the window
// ---------------------------------------------------------------------------

var DROP_WAIT_MS = 160;
var NATIVE_DROP_WINDOW_MS = 800;
var nativeDropTimer = null;
var nativeDropResults = 0;

// Only drags of files concern the drop logic; in-page drags of text or
// images pass by.
function isFileDrag(event) {
  var types = event.dataTransfer && event.dataTransfer.types;
  return !!types && Array.prototype.indexOf.call(types, "Files") >= 0;
}

function setDropOverlay(shown) {
  byId("drop-overlay").classList.toggle("active", shown);
}

function onDragEnter(event) {
  if (!isFileDrag(event)) return;
  event.preventDefault();
  dragCounter++;
  setDropOverlay(true);
}

function onDragOver(event) {
  if (!isFileDrag(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
}

function onDragLeave(event) {
  if (!isFileDrag(event)) return;
  dragCounter--;
  if (dragCounter <= 0) {
    dragCounter = 0;
    setDropOverlay(false);
  }
}

function onDrop(event) {
  if (!isFileDrag(event)) return;
  event.preventDefault();
  dragCounter = 0;
  setDropOverlay(false);
  var paths = [];
  Array.prototype.forEach.call(event.dataTransfer.files || [], function (file) {
    if (file && typeof file.path === "string" && file.path) paths.push(file.path);
  });
  setTimeout(function () {
    if (nativeDropHandledRecently) return;
    if (paths.length && hasZemi()) {
      callService("AddDroppedPaths", [paths]).then(function (text) {
        var result;
        try {
          result = JSON.parse(text);
        } catch (e) {
          console.warn("DesktopService.AddDroppedPaths: unreadable answer");
          return;
        }
        handleDropResultToast(result);
      }, logRejected("AddDroppedPaths"));
      return;
    }
    showToast(t("toastDropFallback"), "info", 3500);
    addFolderNative(true);
  }, DROP_WAIT_MS);
}

window.onNativeFileDropResult = function (result) {
  nativeDropHandledRecently = true;
  nativeDropResults++;
  if (nativeDropTimer) clearTimeout(nativeDropTimer);
  nativeDropTimer = setTimeout(function () {
    nativeDropHandledRecently = false;
    nativeDropTimer = null;
  }, NATIVE_DROP_WINDOW_MS);
  dragCounter = 0;
  setDropOverlay(false);
  handleDropResultToast(result);
};

function handleDropResultToast(result) {
  if (!result || typeof result !== "object") return;
  var added = Number(result.added) || 0;
  var existed = Number(result.existed) || 0;
  if (added > 0) {
    var names = Array.isArray(result.names) ? result.names.map(String).join(", ") : "";
    showToast(t("toastDropAdded", { n: added, names: names }), "success", 3800);
    startFastSyncPolling();
    refreshState();
  } else if (existed > 0) {
    showToast(t("toastDropExisted"), "info");
    triggerSync();
  }
}

// ---------------------------------------------------------------------------
// Context menus
// ---------------------------------------------------------------------------

// items: { label, run, danger } or { divider: true }.
function showContextMenuAt(x, y, items) {
  var menu = byId("context-menu");
  contextMenuItems = items;
  menu.textContent = "";
  items.forEach(function (item, index) {
    var el;
    if (item.divider) {
      el = document.createElement("div");
      el.className = "ctx-divider";
    } else {
      el = document.createElement("button");
      el.className = "ctx-item" + (item.danger ? " danger" : "");
      el.setAttribute("data-idx", String(index));
      el.textContent = item.label;
    }
    menu.appendChild(el);
  });
  menu.style.left = "0px";
  menu.style.top = "0px";
  menu.classList.add("show");
  var width = menu.offsetWidth || 190;
  var height = menu.offsetHeight || 160;
  menu.style.left = Math.max(8, Math.min(x, window.innerWidth - width - 10)) + "px";
  menu.style.top = Math.max(8, Math.min(y, window.innerHeight - height - 10)) + "px";
}

function closeContextMenu() {
  byId("context-menu").classList.remove("show");
  contextMenuItems = [];
}

function openResourceContextMenu(event, item) {
  event.preventDefault();
  showContextMenuAt(event.clientX, event.clientY, [
    { label: t(isPlayable(item) ? "ctxPlayNow" : "ctxViewNow"), run: function () { playOrOpen(item); } },
    { label: t("ctxShowInFolder"), run: function () { revealFile(item.path); } },
    { divider: true },
    { label: t("ctxCopyPath"), run: function () { copyTextToClipboard(item.path, t("toastCopiedPath")); } },
    { label: t("ctxCopyName"), run: function () { copyTextToClipboard(item.name, t("toastCopiedName")); } },
  ]);
}

function openFolderContextMenu(event, folder) {
  event.preventDefault();
  showContextMenuAt(event.clientX, event.clientY, [
    { label: t("ctxSyncNow"), run: triggerSync },
    { label: t("ctxShowInFolder"), run: function () { revealFile(folder); } },
    { divider: true },
    { label: t("ctxRemoveFolder"), danger: true, run: function () { confirmRemoveFolder(folder); } },
  ]);
}

// ---------------------------------------------------------------------------
// Delegated listeners: one per container, reading the index of the row
// ---------------------------------------------------------------------------

function indexedTarget(event, selector) {
  var row = event.target.closest(selector);
  if (!row) return -1;
  var index = Number(row.getAttribute("data-idx"));
  return isFinite(index) ? index : -1;
}

function runEmptyStateAction(event) {
  var button = event.target.closest(".empty-state [data-act]");
  if (!button) return false;
  if (button.getAttribute("data-act") === "clear-search") clearSearchInput();
  else addFolderNative();
  return true;
}

function bindCardContainer(id, listOf) {
  var container = byId(id);
  container.addEventListener("click", function (event) {
    if (runEmptyStateAction(event)) return;
    var item = listOf()[indexedTarget(event, ".res-card")];
    if (!item) return;
    var action = event.target.closest("[data-act]");
    if (action && action.getAttribute("data-act") === "locate") revealFile(item.path);
    else playOrOpen(item);
  });
  container.addEventListener("contextmenu", function (event) {
    var item = listOf()[indexedTarget(event, ".res-card")];
    if (item) openResourceContextMenu(event, item);
  });
}

function bindContainers() {
  bindCardContainer("resource-container", function () { return batchedItems; });
  bindCardContainer("playlist-detail-grid", function () { return detailItems; });

  byId("playlist-grid").addEventListener("click", function (event) {
    if (runEmptyStateAction(event)) return;
    var stat = allFolderStats[indexedTarget(event, ".playlist-card")];
    if (!stat) return;
    if (event.target.closest('[data-act="play-all"]')) playAllInFolderDirect(stat.folder);
    else openFolderDetail(stat.folder);
  });

  var folders = byId("folder-list");
  folders.addEventListener("click", function (event) {
    if (runEmptyStateAction(event)) return;
    var folder = folderRows[indexedTarget(event, ".folder-item")];
    var action = event.target.closest("[data-act]");
    if (folder === undefined || !action) return;
    if (action.getAttribute("data-act") === "reveal") revealFile(folder);
    else confirmRemoveFolder(folder);
  });
  folders.addEventListener("contextmenu", function (event) {
    var folder = folderRows[indexedTarget(event, ".folder-item")];
    if (folder !== undefined) openFolderContextMenu(event, folder);
  });

  byId("context-menu").addEventListener("click", function (event) {
    var item = contextMenuItems[indexedTarget(event, ".ctx-item")];
    if (!item || !item.run) return;
    closeContextMenu();
    item.run();
  });

  // Broken pictures: a thumbnail hides, a cover leaves the note icon.
  document.addEventListener(
    "error",
    function (event) {
      var el = event.target;
      if (!el || el.tagName !== "IMG") return;
      var isThumb = el.classList.contains("res-thumb-img");
      if (!isThumb && !el.classList.contains("vinyl-cover")) return;
      brokenPictureUrls[el.getAttribute("src")] = true;
      if (isThumb) el.style.display = "none";
      else el.remove();
    },
    true
  );
}

function bindWindowEvents() {
  document.addEventListener("click", function () {
    closeContextMenu();
    byId("conn-popover").classList.remove("show");
  });
  window.addEventListener("dragenter", onDragEnter);
  window.addEventListener("dragover", onDragOver);
  window.addEventListener("dragleave", onDragLeave);
  window.addEventListener("drop", onDrop);
  if (window.matchMedia) {
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", function () {
      if (themeMode === "system") applyTheme("system");
    });
  }
}

// ---------------------------------------------------------------------------
// Player, lyrics and viewers
// ---------------------------------------------------------------------------

var PLAY_SHAPE = "M7 4v16l13-8z";
var PAUSE_SHAPE = "M6 4h4v16H6zM14 4h4v16h-4z";
var SEEK_STEP_SECONDS = 5;
var VOLUME_STEP = 0.1;

// Dialogs and viewers in front of the page. While one is shown, the
// player's keys leave playback alone: a Space meant for a dialog's button
// must not start or stop the music behind it.
var DIALOG_IDS = ["confirm-modal", "auth-modal", "delete-account-modal", "shortcuts-modal", "video-modal", "image-modal"];

function audioElement() {
  return byId("audio-player");
}

function hasAudioSource() {
  return !!audioElement().getAttribute("src");
}

// A duration the position can be measured against: known and finite.
function knownDuration(media) {
  var d = media.duration;
  return typeof d === "number" && isFinite(d) && d > 0 ? d : 0;
}

function failureMessage(err) {
  return err && err.message ? String(err.message) : "";
}

function isAudioItem(item) {
  return !!item && item.type === "audio";
}

function queueIndexOf(path) {
  for (var i = 0; i < audioPlaylist.length; i++) {
    if (audioPlaylist[i] && audioPlaylist[i].path === path) return i;
  }
  return -1;
}

// --- playing ---------------------------------------------------------------

function playAudioItem(item) {
  if (!item || !item.path) return;
  var path = String(item.path);
  if (!audioPlaylist.length || queueIndexOf(path) < 0) audioPlaylist = allResources.filter(isAudioItem);
  var index = queueIndexOf(path);
  if (index < 0) {
    audioPlaylist = [item].concat(audioPlaylist);
    index = 0;
  }
  currentAudioIndex = index;
  showTrackTexts(item);
  showCover(path);
  loadLyrics(path);
  startAudio(path);
}

// The subtitles leave the language table here: they now belong to the
// track, and a language switch must not put the idle text back.
function showTrackTexts(item) {
  var sub = String(item.folder || "") + " • " + formatSize(item.size);
  ["player-title", "np-song-title"].forEach(function (id) {
    setText(id, item.name === undefined || item.name === null ? "" : String(item.name));
  });
  ["player-sub", "np-song-sub"].forEach(function (id) {
    byId(id).removeAttribute("data-i18n");
    setText(id, sub);
  });
}

function showCover(path) {
  var cover = byId("np-cover-img");
  cover.style.display = "none";
  cover.onload = function () {
    cover.style.display = "block";
  };
  cover.onerror = function () {
    cover.style.display = "none";
  };
  cover.src = getCoverUrl(path);
}

// Each start asks the element to play; an answer for a track that another
// has replaced since is no failure of the new one.
function startAudio(path) {
  var audio = audioElement();
  var number = nextRequest("play");
  audio.pause();
  audio.src = getMediaUrl(path);
  audio.load();
  requestPlay(audio, number);
}

function requestPlay(audio, number) {
  var request = audio.play();
  if (!request || typeof request.then !== "function") return;
  var start = request.then(
    function () {
      if (isNewestRequest("play", number)) updatePlayState(true);
    },
    function (err) {
      if (!isNewestRequest("play", number)) return;
      console.warn("audio play failed:", failureMessage(err));
      updatePlayState(false);
      // A file that failed to load has already said so through its error
      // event; one failure gives one toast.
      if (!audio.error) showToast(t("toastAudioPlayFail", { msg: failureMessage(err) }), "error");
    }
  );
  startingTrack = start;
  start.then(function () {
    if (startingTrack === start) startingTrack = null;
  });
}

// The start of the newest track while it is under way. Its lyrics are
// parsed and drawn once it has started or failed, or after a moment when
// it is slow to: in a large library the garbage of parsing thousands of
// lines would otherwise be collected while the track is starting.
var startingTrack = null;
var LYRICS_START_WAIT_MS = 300;

function afterTrackStart() {
  if (!startingTrack) return Promise.resolve();
  return Promise.race([
    startingTrack,
    new Promise(function (resolve) {
      setTimeout(resolve, LYRICS_START_WAIT_MS);
    }),
  ]);
}

function resumeAudio() {
  requestPlay(audioElement(), newestRequest.play || 0);
}

function updatePlayState(playing) {
  var shape = playing ? PAUSE_SHAPE : PLAY_SHAPE;
  byId("play-icon-shape").setAttribute("d", shape);
  byId("np-play-icon-shape").setAttribute("d", shape);
  byId("vinyl-disc").classList.toggle("playing", !!playing);
  byId("now-playing-overlay").classList.toggle("playing", !!playing);
}

function onAudioEnded() {
  var audio = audioElement();
  if (isLoop) {
    audio.currentTime = 0;
    resumeAudio();
  } else {
    playNextAudio();
  }
}

function onAudioError() {
  var audio = audioElement();
  if (!hasAudioSource()) return; // the source was taken away on purpose
  console.warn("audio load failed:", audio.error ? audio.error.code + " " + (audio.error.message || "") : "");
  updatePlayState(false);
  showToast(t("toastAudioLoadFail"), "error");
}

function onAudioTimeUpdate() {
  var audio = audioElement();
  var duration = knownDuration(audio);
  if (!duration) return;
  var position = audio.currentTime;
  var width = (100 * position) / duration + "%";
  byId("progress-fill").style.width = width;
  byId("np-progress-fill").style.width = width;
  setText("current-time", formatTime(position));
  setText("np-current-time", formatTime(position));
  setText("total-time", formatTime(duration));
  setText("np-total-time", formatTime(duration));
  syncLyrics(position);
}

// --- the queue and modes -----------------------------------------------------

function moveInQueue(step) {
  var length = audioPlaylist.length;
  if (!length) return;
  var index = isShuffle ? Math.floor(Math.random() * length) : (currentAudioIndex + step + length) % length;
  playAudioItem(audioPlaylist[index]);
}

function playNextAudio() {
  moveInQueue(1);
}

function playPrevAudio() {
  moveInQueue(-1);
}

function togglePlay() {
  var audio = audioElement();
  if (!hasAudioSource()) {
    var first = allResources.filter(isAudioItem)[0];
    if (first) playAudioItem(first);
    else showToast(t("toastNoPlaylistAudio"), "info", 1800);
    return;
  }
  if (audio.paused) resumeAudio();
  else audio.pause();
}

function setModeButtons(ids, on) {
  ids.forEach(function (id) {
    byId(id).classList.toggle("active", on);
  });
}

function toggleShuffle() {
  isShuffle = !isShuffle;
  setModeButtons(["btn-shuffle", "np-btn-shuffle"], isShuffle);
  showToast(t(isShuffle ? "toastShuffleOn" : "toastShuffleOff"), "info", 1600);
}

function toggleLoop() {
  isLoop = !isLoop;
  setModeButtons(["btn-loop", "np-btn-loop"], isLoop);
  showToast(t(isLoop ? "toastLoopOn" : "toastLoopOff"), "info", 1600);
}

// --- volume and seeking -------------------------------------------------------

function changeVolume(value) {
  var volume = Number(value);
  if (isNaN(volume)) return;
  volume = Math.min(1, Math.max(0, volume));
  audioElement().volume = volume;
  byId("volume-slider").value = String(volume);
}

function toggleMute() {
  var audio = audioElement();
  if (audio.volume > 0) {
    lastVolume = audio.volume;
    changeVolume(0);
    showToast(t("toastMuted"), "info", 1400);
    return;
  }
  var restored = lastVolume || 1;
  changeVolume(restored);
  showToast(t("toastVolumeRestored", { v: Math.round(restored * 100) }), "info", 1400);
}

function stepVolume(delta) {
  var level = Math.round((audioElement().volume + delta) * 100) / 100;
  changeVolume(Math.min(1, Math.max(0, level)));
  showToast(t("toastVolumeLevel", { v: Math.round(audioElement().volume * 100) }), "info", 1000);
}

function seekAudio(event) {
  var audio = audioElement();
  var duration = knownDuration(audio);
  var bar = event.currentTarget;
  if (!duration || !bar) return;
  var box = bar.getBoundingClientRect();
  if (!box.width) return;
  audio.currentTime = (duration * (event.clientX - box.left)) / box.width;
}

function seekBy(seconds) {
  var audio = audioElement();
  if (seconds > 0) audio.currentTime = Math.min(knownDuration(audio), audio.currentTime + seconds);
  else audio.currentTime = Math.max(0, audio.currentTime + seconds);
}

// --- full-screen player --------------------------------------------------------

function openNowPlaying() {
  var overlay = byId("now-playing-overlay");
  overlay.classList.add("show");
  var audio = audioElement();
  if (!audio.paused && hasAudioSource()) overlay.classList.add("playing");
}

function closeNowPlaying() {
  byId("now-playing-overlay").classList.remove("show");
}

// --- lyrics ----------------------------------------------------------------------

// [m:ss], [mm:ss], with an optional fraction of one to three digits.
var LRC_STAMP = /\[(\d{1,2}):(\d{2})(?:\.(\d{1,3}))?\]/g;

function parseLrc(text) {
  var entries = [];
  if (!text) return entries;
  var lines = String(text).split("\n");
  for (var n = 0; n < lines.length; n++) {
    var line = lines[n].trim();
    if (!line) continue;
    var times = [];
    var stamp;
    LRC_STAMP.lastIndex = 0;
    while ((stamp = LRC_STAMP.exec(line))) {
      times.push(Number(stamp[1]) * 60 + Number(stamp[2]) + (stamp[3] ? Number("0." + stamp[3]) : 0));
    }
    if (!times.length) continue;
    var words = line.replace(LRC_STAMP, "").trim();
    if (!words) continue;
    for (var i = 0; i < times.length; i++) entries.push({ time: times[i], text: words });
  }
  // Sorting is stable: lines of one time keep the order they came in.
  return entries.sort(function (a, b) {
    return a.time - b.time;
  });
}

function showLyricsPlaceholder(text) {
  var scroller = byId("np-lyrics-scroller");
  scroller.textContent = "";
  var empty = document.createElement("div");
  empty.id = "np-lyrics-empty";
  empty.className = "np-lyrics-empty";
  empty.textContent = text;
  scroller.appendChild(empty);
}

function loadLyrics(path) {
  currentLyrics = [];
  currentLyricIndex = -1;
  showLyricsPlaceholder(t("lyricsLoading"));
  var number = nextRequest("lyrics");
  var current = function () {
    return isNewestRequest("lyrics", number);
  };
  fetch(getMediaBase() + "/media/lyric?path=" + encodeURIComponent(wellFormed(path)))
    .then(function (response) {
      if (!response.ok) throw new Error("lyrics answered " + response.status);
      return response.json();
    })
    .then(function (answer) {
      return afterTrackStart().then(function () {
        return answer;
      });
    })
    .then(
      function (answer) {
        if (!current()) return;
        if (answer === null || typeof answer !== "object" || Array.isArray(answer)) throw new Error("lyrics answer is not an object");
        var lyric = typeof answer.lyric === "string" ? answer.lyric : "";
        if (!lyric.trim()) {
          showLyricsPlaceholder(t("lyricsNone"));
          return;
        }
        renderLyrics(parseLrc(lyric));
      }
    )
    .catch(function (err) {
      if (!current()) return;
      console.warn("lyrics unavailable:", failureMessage(err));
      showLyricsPlaceholder(t("noLyrics"));
    });
}

function renderLyrics(list) {
  currentLyrics = Array.isArray(list) ? list : [];
  currentLyricIndex = -1;
  if (!currentLyrics.length) {
    showLyricsPlaceholder(t("noLyrics"));
    return;
  }
  var html = "";
  for (var from = 0; from < currentLyrics.length; from += LYRIC_CHUNK_LINES) {
    var to = Math.min(from + LYRIC_CHUNK_LINES, currentLyrics.length);
    // A chunk not yet written holds its place with its estimated height.
    var height = lyricChunkHeight(to - from) + "px";
    html +=
      '<div class="lyric-chunk" data-from="' + from + '" style="contain-intrinsic-size: auto ' + height + (from ? "; min-height: " + height : "") + '">' +
      (from ? "" : lyricLinesHTML(from, to)) + "</div>";
  }
  byId("np-lyrics-scroller").innerHTML = html;
  syncLyrics(audioElement().currentTime);
}

// Long lyrics sit in chunks of lines. A chunk's lines are written when it
// first comes near the column's view or one of them turns active, and are
// neither styled nor laid out while far from it: a track's lyrics then cost
// little more than their parsing when it starts, however long they are.
// Until drawn, a chunk is as tall as its lines on one row each.
var LYRIC_CHUNK_LINES = 50;
var LYRIC_LINE_PX = 22.5;
var LYRIC_GAP_PX = 16;

function lyricChunkHeight(lines) {
  return lines * LYRIC_LINE_PX + (lines - 1) * LYRIC_GAP_PX;
}

function lyricLinesHTML(from, to) {
  var html = "";
  for (var i = from; i < to; i++) {
    html += '<div class="lyric-line" id="lyric-' + i + '" data-idx="' + i + '">' + escapeHtml(currentLyrics[i].text) + "</div>";
  }
  return html;
}

function fillLyricChunk(chunk) {
  if (!chunk || chunk.firstChild || !chunk.hasAttribute("data-from")) return;
  var from = Number(chunk.getAttribute("data-from"));
  chunk.innerHTML = lyricLinesHTML(from, Math.min(from + LYRIC_CHUNK_LINES, currentLyrics.length));
  chunk.style.minHeight = "";
}

// The element of entry `index`, written first if its chunk has not been.
function lyricLine(index) {
  if (index < 0 || index >= currentLyrics.length) return null;
  var line = byId("lyric-" + index);
  if (line) return line;
  fillLyricChunk(byId("np-lyrics-scroller").children[Math.floor(index / LYRIC_CHUNK_LINES)]);
  return byId("lyric-" + index);
}

function watchLyricChunks() {
  byId("np-lyrics-scroller").addEventListener("contentvisibilityautostatechange", function (event) {
    if (!event.skipped && event.target.classList.contains("lyric-chunk")) fillLyricChunk(event.target);
  });
}

function seekLyric(time) {
  var audio = audioElement();
  if (knownDuration(audio)) audio.currentTime = Number(time);
}

function syncLyrics(position) {
  if (!currentLyrics.length) return;
  var active = -1;
  for (var i = 0; i < currentLyrics.length; i++) {
    if (currentLyrics[i].time > position) break;
    active = i;
  }
  if (active === currentLyricIndex) return;
  var old = byId("lyric-" + currentLyricIndex);
  if (old) old.classList.remove("active");
  currentLyricIndex = active;
  var line = lyricLine(active);
  if (!line) return;
  line.classList.add("active");
  var scroller = byId("np-lyrics-scroller");
  var box = line.getBoundingClientRect();
  var top = box.top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  scroller.scrollTo({ top: top - (scroller.clientHeight - box.height) / 2, behavior: "smooth" });
}

// --- viewers -----------------------------------------------------------------------

function onVideoError() {
  if (!byId("video-player").getAttribute("src")) return;
  showToast(t("toastVideoLoadFail"), "error");
}

function openVideoModal(item) {
  if (!item) return;
  var audio = audioElement();
  if (!audio.paused) audio.pause();
  setText("video-modal-title", item.name === undefined || item.name === null ? "" : String(item.name));
  var video = byId("video-player");
  video.onerror = onVideoError;
  video.src = getMediaUrl(item.path);
  video.load();
  byId("video-modal").style.display = "flex";
  var request = video.play();
  if (request && typeof request.then === "function") {
    request.catch(function (err) {
      console.warn("video play failed:", failureMessage(err));
    });
  }
}

function closeVideoModal() {
  var video = byId("video-player");
  video.onerror = null;
  video.pause();
  video.removeAttribute("src");
  video.load(); // with no source this ends the download
  byId("video-modal").style.display = "none";
}

function openImageModal(item) {
  if (!item) return;
  setText("image-modal-title", item.name === undefined || item.name === null ? "" : String(item.name));
  byId("image-modal-preview").src = getMediaUrl(item.path);
  byId("image-modal").style.display = "flex";
}

function closeImageModal() {
  byId("image-modal").style.display = "none";
  byId("image-modal-preview").removeAttribute("src");
}

// --- shortcuts ------------------------------------------------------------------------

function isModalVisible(id) {
  var el = byId(id);
  return !!el && !!el.style.display && el.style.display !== "none";
}

function openShortcutsModal() {
  byId("shortcuts-modal").style.display = "flex";
}

function closeShortcutsModal() {
  byId("shortcuts-modal").style.display = "none";
}

function openDialogId() {
  for (var i = 0; i < DIALOG_IDS.length; i++) {
    if (isModalVisible(DIALOG_IDS[i])) return DIALOG_IDS[i];
  }
  return "";
}

// Escape closes one layer per press, the one in front first. The sign-in
// and deletion dialogs refuse while their request runs; the press is then
// spent on them and nothing behind closes.
function closeFrontLayer() {
  if (byId("context-menu").classList.contains("show")) return closeContextMenu();
  if (isModalVisible("confirm-modal")) return closeConfirmModal();
  if (isModalVisible("shortcuts-modal")) return closeShortcutsModal();
  if (isModalVisible("delete-account-modal")) return callIfDefined("closeDeleteModal");
  if (isModalVisible("auth-modal")) return callIfDefined("hideAuthModal");
  if (isModalVisible("video-modal")) return closeVideoModal();
  if (isModalVisible("image-modal")) return closeImageModal();
  if (byId("now-playing-overlay").classList.contains("show")) return closeNowPlaying();
  var search = byId("search-input");
  if (document.activeElement === search) search.blur();
}

function isFormField(target) {
  var tag = target && target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

function onPageKeyDown(event) {
  if (event.isComposing) return; // the key belongs to the input method
  var key = event.key;
  if ((event.ctrlKey || event.metaKey) && (key === "f" || key === "F")) {
    event.preventDefault();
    var search = byId("search-input");
    search.focus();
    search.select();
    return;
  }
  if (key === "Escape") {
    closeFrontLayer();
    return;
  }
  if (isFormField(event.target)) return;
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  // Space opens a focused tab of the sidebar, as on any tab control; the
  // player's other keys still work there.
  if (key === " " && event.target.classList && event.target.classList.contains("nav-item")) return;

  var dialog = openDialogId();
  if (key === "?" || (key === "/" && event.shiftKey)) {
    if (dialog && dialog !== "shortcuts-modal") return;
    event.preventDefault();
    if (dialog) closeShortcutsModal();
    else openShortcutsModal();
    return;
  }
  if (dialog) return;
  runPlayerKey(event);
}

function runPlayerKey(event) {
  var audio = audioElement();
  switch (event.key) {
    case " ":
      event.preventDefault();
      togglePlay();
      break;
    case "ArrowRight":
      if (!knownDuration(audio)) return;
      event.preventDefault();
      seekBy(SEEK_STEP_SECONDS);
      break;
    case "ArrowLeft":
      if (!hasAudioSource()) return;
      event.preventDefault();
      seekBy(-SEEK_STEP_SECONDS);
      break;
    case "ArrowUp":
      event.preventDefault();
      stepVolume(VOLUME_STEP);
      break;
    case "ArrowDown":
      event.preventDefault();
      stepVolume(-VOLUME_STEP);
      break;
    case "n":
    case "N":
      playNextAudio();
      break;
    case "p":
    case "P":
      playPrevAudio();
      break;
    case "m":
    case "M":
      toggleMute();
      break;
  }
}

function bindPlayer() {
  var audio = audioElement();
  audio.addEventListener("play", function () {
    updatePlayState(true);
  });
  audio.addEventListener("pause", function () {
    updatePlayState(false);
  });
  audio.addEventListener("ended", onAudioEnded);
  audio.addEventListener("error", onAudioError);
  audio.addEventListener("timeupdate", onAudioTimeUpdate);
  byId("progress-bar").addEventListener("click", seekAudio);
  byId("np-progress-bar").addEventListener("click", seekAudio);
  byId("volume-slider").addEventListener("input", function () {
    changeVolume(this.value);
  });
  byId("np-lyrics-scroller").addEventListener("click", function (event) {
    var entry = currentLyrics[indexedTarget(event, ".lyric-line")];
    if (entry) seekLyric(entry.time);
  });
  window.addEventListener("keydown", onPageKeyDown);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

(function startPage() {
  themeMode = safeStorageGet("hv_theme", "system");
  currentLang = safeStorageGet("tb_desktop_lang", "en") === "zh" ? "zh" : "en";
  installCardIcons();
  bindContainers();
  watchPictureGroups();
  watchLyricChunks();
  watchCardBlockColumns();
  watchFirstFrame();
  watchTopBar();
  bindWindowEvents();
  bindPlayer();

  applyTheme(themeMode);
  initSidebarState();
  applyLanguage(currentLang);

  if (String(navigator.platform || "").toLowerCase().indexOf("mac") < 0) setText("search-kbd-hint", "Ctrl+F");

  setInterval(refreshState, 3000);
  if (hasZemi()) refreshState();
  else setTimeout(refreshState, 300);

  window.addEventListener("load", function () {
    applyTheme(themeMode);
    initSidebarState();
    applyLanguage(currentLang);
    setTimeout(refreshState, 150);
  });
})();
