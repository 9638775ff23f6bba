#pragma once
// The system procedures the backend calls, each from the DLL that documents
// it (see sys.h). Call them as sys::Name(...). A file that needs one more
// declares it here, in its DLL's group, so every call site shares one
// cached lookup.

#include "zemi/internal/windows/sys.h"

#include <dwmapi.h>
#include <imm.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shellapi.h>
#include <shtypes.h>
#include <shlwapi.h>
#include <winver.h>
#include <wtsapi32.h>

namespace zemi::windows {
struct taskDialogConfig;  // dialogs.h
}  // namespace zemi::windows

namespace zemi::windows::sys {

// kernel32, probed: not every system has these.
ZEMI_SYS(kernel32, CreateActCtxW);
ZEMI_SYS(kernel32, ActivateActCtx);

// kernel32: languages, regional settings and power, called through here so
// tests can stand in for the system.
ZEMI_SYS(kernel32, GetUserPreferredUILanguages);
ZEMI_SYS(kernel32, GetUserDefaultUILanguage);
ZEMI_SYS(kernel32, LCIDToLocaleName);
ZEMI_SYS(kernel32, GetLocaleInfoEx);
ZEMI_SYS(kernel32, SetProcessPreferredUILanguages);
ZEMI_SYS(kernel32, PowerCreateRequest);
ZEMI_SYS(kernel32, PowerSetRequest);
ZEMI_SYS(kernel32, PowerClearRequest);
ZEMI_SYS(kernel32, CloseHandle);
ZEMI_SYS(kernel32, GetSystemPowerStatus);
ZEMI_SYS(kernel32, GetTickCount);
// kernel32, through the table so tests can stand in for the system: the
// directory watch's reads and completions, and the replacing of files.
ZEMI_SYS(kernel32, ReadDirectoryChangesW);
ZEMI_SYS(kernel32, GetQueuedCompletionStatus);
ZEMI_SYS(kernel32, ReplaceFileW);
// kernel32: the drawing device's removal event and its waiting task.
ZEMI_SYS(kernel32, CreateEventW);
ZEMI_SYS(kernel32, SetEvent);
ZEMI_SYS(kernel32, WaitForSingleObject);

// user32: windows, classes and the message loop.
ZEMI_SYS(user32, RegisterClassExW);
ZEMI_SYS(user32, CreateWindowExW);
ZEMI_SYS(user32, DestroyWindow);
ZEMI_SYS(user32, DefWindowProcW);
ZEMI_SYS(user32, IsWindow);
ZEMI_SYS(user32, LoadCursorW);
ZEMI_SYS(user32, LoadIconW);
ZEMI_SYS(user32, RegisterWindowMessageW);
ZEMI_SYS(user32, PostMessageW);
ZEMI_SYS(user32, SendMessageW);
ZEMI_SYS(user32, GetMessageW);
ZEMI_SYS(user32, PeekMessageW);
ZEMI_SYS(user32, TranslateMessage);
ZEMI_SYS(user32, DispatchMessageW);
ZEMI_SYS(user32, PostQuitMessage);
ZEMI_SYS(user32, MsgWaitForMultipleObjectsEx);
ZEMI_SYS(user32, SetTimer);
ZEMI_SYS(user32, KillTimer);
ZEMI_SYS(user32, MessageBoxW);

// user32: geometry, state and appearance of windows.
ZEMI_SYS(user32, GetWindowLongPtrW);
ZEMI_SYS(user32, SetWindowLongPtrW);
ZEMI_SYS(user32, SetWindowPos);
ZEMI_SYS(user32, GetWindowRect);
ZEMI_SYS(user32, GetClientRect);
ZEMI_SYS(user32, ClientToScreen);
ZEMI_SYS(user32, ScreenToClient);
ZEMI_SYS(user32, AdjustWindowRectEx);
ZEMI_SYS(user32, AdjustWindowRectExForDpi);  // probed
ZEMI_SYS(user32, GetWindowPlacement);
ZEMI_SYS(user32, SetWindowPlacement);
ZEMI_SYS(user32, ShowWindow);
ZEMI_SYS(user32, IsWindowVisible);
ZEMI_SYS(user32, IsIconic);
ZEMI_SYS(user32, IsZoomed);
ZEMI_SYS(user32, EnableWindow);
ZEMI_SYS(user32, IsWindowEnabled);
ZEMI_SYS(user32, GetWindow);
ZEMI_SYS(user32, GetParent);
ZEMI_SYS(user32, GetAncestor);
ZEMI_SYS(user32, SetForegroundWindow);
ZEMI_SYS(user32, GetForegroundWindow);
ZEMI_SYS(user32, GetKeyState);
ZEMI_SYS(user32, BringWindowToTop);
ZEMI_SYS(user32, SetFocus);
ZEMI_SYS(user32, NotifyWinEvent);
ZEMI_SYS(user32, GetFocus);
ZEMI_SYS(user32, GetActiveWindow);
ZEMI_SYS(user32, SetWindowTextW);
ZEMI_SYS(user32, GetWindowTextW);
ZEMI_SYS(user32, GetWindowTextLengthW);
ZEMI_SYS(user32, RedrawWindow);
ZEMI_SYS(user32, InvalidateRect);
ZEMI_SYS(user32, UpdateWindow);
ZEMI_SYS(user32, SetLayeredWindowAttributes);
ZEMI_SYS(user32, FlashWindowEx);
ZEMI_SYS(user32, SetWindowDisplayAffinity);  // probed
ZEMI_SYS(user32, ReleaseCapture);
ZEMI_SYS(user32, SetCursor);
ZEMI_SYS(user32, GetDC);
ZEMI_SYS(user32, ReleaseDC);
ZEMI_SYS(user32, FillRect);
ZEMI_SYS(user32, GetSystemMenu);
ZEMI_SYS(user32, EnableMenuItem);
ZEMI_SYS(user32, EndMenu);
ZEMI_SYS(user32, DestroyIcon);
ZEMI_SYS(user32, CreateIconFromResourceEx);
ZEMI_SYS(user32, GetIconInfo);
// user32: drawn caption buttons.
ZEMI_SYS(user32, UpdateLayeredWindow);
ZEMI_SYS(user32, WindowFromPoint);

// user32: menus.
ZEMI_SYS(user32, CreateMenu);
ZEMI_SYS(user32, CreatePopupMenu);
ZEMI_SYS(user32, AppendMenuW);
ZEMI_SYS(user32, DestroyMenu);
ZEMI_SYS(user32, RemoveMenu);
ZEMI_SYS(user32, SetMenu);
ZEMI_SYS(user32, GetMenu);
ZEMI_SYS(user32, DrawMenuBar);
ZEMI_SYS(user32, SetMenuItemInfoW);
ZEMI_SYS(user32, GetMenuItemInfoW);
ZEMI_SYS(user32, GetMenuItemCount);
ZEMI_SYS(user32, GetMenuItemID);
ZEMI_SYS(user32, GetMenuStringW);
ZEMI_SYS(user32, GetMenuState);
ZEMI_SYS(user32, GetSubMenu);
ZEMI_SYS(user32, TrackPopupMenuEx);
ZEMI_SYS(user32, GetSysColor);
ZEMI_SYS(user32, MessageBeep);

// user32: system-wide hot keys and the application as a whole.
ZEMI_SYS(user32, RegisterHotKey);
ZEMI_SYS(user32, UnregisterHotKey);
ZEMI_SYS(user32, GetTopWindow);
ZEMI_SYS(user32, AllowSetForegroundWindow);

// user32: the clipboard.
ZEMI_SYS(user32, OpenClipboard);
ZEMI_SYS(user32, CloseClipboard);
ZEMI_SYS(user32, EmptyClipboard);
ZEMI_SYS(user32, SetClipboardData);
ZEMI_SYS(user32, GetClipboardData);
ZEMI_SYS(user32, EnumClipboardFormats);
ZEMI_SYS(user32, IsClipboardFormatAvailable);
ZEMI_SYS(user32, RegisterClipboardFormatW);
ZEMI_SYS(user32, GetClipboardFormatNameW);

// user32: screens, DPI and system settings.
ZEMI_SYS(user32, SetProcessDpiAwarenessContext);  // probed
ZEMI_SYS(user32, GetDpiForWindow);                // probed
ZEMI_SYS(user32, GetDpiForSystem);                // probed
ZEMI_SYS(user32, GetSystemMetricsForDpi);         // probed
ZEMI_SYS(user32, GetSystemMetrics);
ZEMI_SYS(user32, SystemParametersInfoW);
ZEMI_SYS(user32, EnumDisplayMonitors);
ZEMI_SYS(user32, GetMonitorInfoW);
ZEMI_SYS(user32, MonitorFromWindow);
// user32: painting native surfaces.
ZEMI_SYS(user32, BeginPaint);
ZEMI_SYS(user32, EndPaint);
ZEMI_SYS(user32, GetDCEx);
ZEMI_SYS(user32, EnumDisplaySettingsW);
ZEMI_SYS(user32, MonitorFromPoint);
ZEMI_SYS(user32, MonitorFromRect);
ZEMI_SYS(user32, GetCursorPos);
ZEMI_SYS(user32, GetLastInputInfo);

// user32 and kernel32: pointer, key and cursor input of native surfaces.
ZEMI_SYS(user32, GetMessageTime);
ZEMI_SYS(user32, GetDoubleClickTime);
ZEMI_SYS(user32, GetMessageExtraInfo);
ZEMI_SYS(user32, GetPointerType);       // probed
ZEMI_SYS(user32, GetPointerTouchInfo);  // probed
ZEMI_SYS(user32, GetPointerPenInfo);    // probed; Wine lacks it
ZEMI_SYS(user32, SetCapture);
ZEMI_SYS(user32, TrackMouseEvent);
ZEMI_SYS(user32, CreateCursor);
ZEMI_SYS(user32, GetAsyncKeyState);
ZEMI_SYS(kernel32, GetModuleHandleW);

// imm32: input-method editing of native surfaces.
ZEMI_SYS(imm32, ImmGetContext);
ZEMI_SYS(imm32, ImmReleaseContext);
ZEMI_SYS(imm32, ImmNotifyIME);
ZEMI_SYS(imm32, ImmSetCompositionWindow);
ZEMI_SYS(imm32, ImmSetCandidateWindow);
ZEMI_SYS(imm32, ImmGetCompositionStringW);
ZEMI_SYS(imm32, ImmAssociateContextEx);

// gdi32
ZEMI_SYS(gdi32, GetDeviceCaps);
ZEMI_SYS(gdi32, CreateSolidBrush);
ZEMI_SYS(gdi32, ExcludeClipRect);
ZEMI_SYS(gdi32, GdiFlush);
ZEMI_SYS(gdi32, SetDIBitsToDevice);
ZEMI_SYS(gdi32, DeleteObject);
ZEMI_SYS(gdi32, GetObjectW);

// shcore
ZEMI_SYS(shcore, GetDpiForMonitor);  // probed

// dwmapi
ZEMI_SYS(dwmapi, DwmSetWindowAttribute);
ZEMI_SYS(dwmapi, DwmFlush);
ZEMI_SYS(dwmapi, DwmGetWindowAttribute);
ZEMI_SYS(dwmapi, DwmExtendFrameIntoClientArea);

// user32: drawn menus, the menu windows' hook and subclass, the menu bar.
ZEMI_SYS(user32, SetWindowsHookExW);
ZEMI_SYS(user32, UnhookWindowsHookEx);
ZEMI_SYS(user32, CallNextHookEx);
ZEMI_SYS(user32, GetClassLongPtrW);
ZEMI_SYS(user32, SetClassLongPtrW);
ZEMI_SYS(user32, CallWindowProcW);
ZEMI_SYS(user32, GetWindowDC);
ZEMI_SYS(user32, DrawTextW);
ZEMI_SYS(user32, SetMenuInfo);
ZEMI_SYS(user32, GetMenuBarInfo);
ZEMI_SYS(user32, SystemParametersInfoForDpi);  // probed

// gdi32: fonts, bitmaps and painting of drawn chrome.
ZEMI_SYS(gdi32, CreateFontW);
ZEMI_SYS(gdi32, CreateFontIndirectW);
ZEMI_SYS(gdi32, GetTextFaceW);
ZEMI_SYS(gdi32, GetTextMetricsW);
ZEMI_SYS(gdi32, CreateCompatibleDC);
ZEMI_SYS(gdi32, DeleteDC);
ZEMI_SYS(gdi32, CreateDIBSection);
ZEMI_SYS(gdi32, SelectObject);
ZEMI_SYS(gdi32, GetCurrentObject);
ZEMI_SYS(gdi32, SetBkMode);
ZEMI_SYS(gdi32, SetTextColor);
ZEMI_SYS(gdi32, BitBlt);
ZEMI_SYS(gdi32, GetLayout);
ZEMI_SYS(gdi32, SaveDC);
ZEMI_SYS(gdi32, RestoreDC);

// dxgi, probed: the first display adapter, for whether it is a software one.
ZEMI_SYS_TYPED(dxgi, CreateDXGIFactory1, HRESULT(WINAPI*)(REFIID, void**));

// dcomp, probed: the composition device over a Direct3D device's DXGI
// device (its first parameter).
ZEMI_SYS_TYPED(dcomp, DCompositionCreateDevice, HRESULT(WINAPI*)(IUnknown*, REFIID, void**));
// dcomp, probed: a composition device of its own, for hosted web views.
ZEMI_SYS_TYPED(dcomp, DCompositionCreateDevice2, HRESULT(WINAPI*)(IUnknown*, REFIID, void**));

// ole32
ZEMI_SYS(ole32, CoInitializeEx);
ZEMI_SYS(ole32, CoUninitialize);
ZEMI_SYS(ole32, CoTaskMemAlloc);
ZEMI_SYS(ole32, CoTaskMemFree);
ZEMI_SYS(ole32, CoCreateInstance);
ZEMI_SYS(ole32, CreateStreamOnHGlobal);
ZEMI_SYS(ole32, CoCreateFreeThreadedMarshaler);
ZEMI_SYS(ole32, GetHGlobalFromStream);
ZEMI_SYS(ole32, OleInitialize);
ZEMI_SYS(ole32, OleSetClipboard);
ZEMI_SYS(ole32, OleFlushClipboard);
ZEMI_SYS(ole32, OleIsCurrentClipboard);
ZEMI_SYS(ole32, OleDuplicateData);

ZEMI_SYS(ole32, ReleaseStgMedium);
ZEMI_SYS(ole32, RegisterDragDrop);
ZEMI_SYS(ole32, RevokeDragDrop);
ZEMI_SYS(ole32, DoDragDrop);

// shlwapi
ZEMI_SYS(shlwapi, SHCreateMemStream);

// shell32: launching, dropped file lists, shell items and their images.
ZEMI_SYS(shell32, ShellExecuteW);
ZEMI_SYS(shell32, DragQueryFileW);
ZEMI_SYS_TYPED(shell32, SHAddToRecentDocs, void(WINAPI*)(UINT, LPCVOID));  // shlobj.h
using shCreateItemFromParsingNameFn = HRESULT(WINAPI*)(const wchar_t* path, IBindCtx* bindContext, const GUID& iid,
                                                       void** item);
ZEMI_SYS_TYPED(shell32, SHCreateItemFromParsingName, shCreateItemFromParsingNameFn);
ZEMI_SYS_TYPED(shell32, SHSimpleIDListFromPath, ITEMIDLIST*(WINAPI*)(PCWSTR));
ZEMI_SYS_TYPED(shell32, SHCreateItemFromIDList, HRESULT(WINAPI*)(const ITEMIDLIST*, REFIID, void**));
ZEMI_SYS_TYPED(shell32, SHGetKnownFolderItem, HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, REFIID, void**));
// shell32: the notification area and the taskbar's place.
ZEMI_SYS(shell32, Shell_NotifyIconW);
ZEMI_SYS(shell32, Shell_NotifyIconGetRect);  // probed
ZEMI_SYS(shell32, SHAppBarMessage);

// version: the program's version resource.
ZEMI_SYS(version, GetFileVersionInfoSizeW);
ZEMI_SYS(version, GetFileVersionInfoW);
ZEMI_SYS(version, VerQueryValueW);

// comctl32, probed: without it message boxes are the classic kind.
using taskDialogIndirectFn = HRESULT(WINAPI*)(const taskDialogConfig* config, int* button, int* radioButton,
                                              BOOL* verification);
ZEMI_SYS_TYPED(comctl32, TaskDialogIndirect, taskDialogIndirectFn);

// advapi32: the current user's settings and the file-type table.
ZEMI_SYS(advapi32, RegOpenKeyExW);
ZEMI_SYS(advapi32, RegQueryValueExW);
ZEMI_SYS(advapi32, RegCloseKey);
ZEMI_SYS(advapi32, RegCreateKeyExW);
ZEMI_SYS(advapi32, RegSetValueExW);
ZEMI_SYS(advapi32, RegDeleteValueW);
ZEMI_SYS(advapi32, RegDeleteTreeW);
ZEMI_SYS(advapi32, RegEnumKeyExW);

// wtsapi32: session changes (lock and unlock) for the application window.
ZEMI_SYS(wtsapi32, WTSRegisterSessionNotification);

// iphlpapi, probed: the connectivity hints came with Windows 10 2004 and the
// system headers here do not declare them.
struct nlNetworkConnectivityHint {
  std::uint32_t Level;  // NL_NETWORK_CONNECTIVITY_LEVEL_HINT
  std::uint32_t Cost;   // NL_NETWORK_CONNECTIVITY_COST_HINT
  std::uint8_t ApproachingLimit, OverLimit, Roaming;
};
static_assert(sizeof(nlNetworkConnectivityHint) == 12);
// The hint travels by value, which the 64-bit convention passes as a pointer.
using connectivityCallback = void(WINAPI*)(void* context, nlNetworkConnectivityHint hint);
ZEMI_SYS_TYPED(iphlpapi, GetNetworkConnectivityHint, DWORD(WINAPI*)(nlNetworkConnectivityHint*));
ZEMI_SYS_TYPED(iphlpapi, NotifyNetworkConnectivityHintChange,
               DWORD(WINAPI*)(connectivityCallback, void*, BOOLEAN, HANDLE*));

// uiautomationcore: the provider side of UI Automation, declared here since
// the system header is C only and lacks some. Providers travel as their
// IRawElementProviderSimple pointers.
ZEMI_SYS_TYPED(uiautomationcore, UiaReturnRawElementProvider, LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, void*));
ZEMI_SYS_TYPED(uiautomationcore, UiaHostProviderFromHwnd, HRESULT(WINAPI*)(HWND, void**));
ZEMI_SYS_TYPED(uiautomationcore, UiaRaiseAutomationEvent, HRESULT(WINAPI*)(void*, int));
ZEMI_SYS_TYPED(uiautomationcore, UiaRaiseAutomationPropertyChangedEvent,
               HRESULT(WINAPI*)(void*, int, VARIANT, VARIANT));
ZEMI_SYS_TYPED(uiautomationcore, UiaRaiseStructureChangedEvent, HRESULT(WINAPI*)(void*, int, int*, int));
ZEMI_SYS_TYPED(uiautomationcore, UiaClientsAreListening, BOOL(WINAPI*)());
ZEMI_SYS_TYPED(uiautomationcore, UiaDisconnectProvider, HRESULT(WINAPI*)(void*));  // probed
ZEMI_SYS_TYPED(uiautomationcore, UiaGetReservedMixedAttributeValue, HRESULT(WINAPI*)(IUnknown**));
ZEMI_SYS_TYPED(uiautomationcore, UiaGetReservedNotSupportedValue, HRESULT(WINAPI*)(IUnknown**));

// oleaut32: the arrays, strings and variants UI Automation takes and gives.
ZEMI_SYS(oleaut32, SafeArrayCreateVector);
ZEMI_SYS(oleaut32, SafeArrayPutElement);
ZEMI_SYS(oleaut32, SafeArrayDestroy);
ZEMI_SYS(oleaut32, SysAllocString);
ZEMI_SYS(oleaut32, SysAllocStringLen);
ZEMI_SYS(oleaut32, SysFreeString);
ZEMI_SYS(oleaut32, SysStringLen);
ZEMI_SYS(oleaut32, VariantClear);

// ntdll: the true version, which the compatibility layer does not bend.
ZEMI_SYS_TYPED(ntdll, RtlGetVersion, LONG (*)(RTL_OSVERSIONINFOW*));

}  // namespace zemi::windows::sys
