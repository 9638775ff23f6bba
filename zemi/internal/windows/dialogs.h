#pragma once
// The native dialogs: the shell's item dialogs for opening files or
// folders and for saving a file, and message boxes through the task
// dialog, or the classic box where the common controls lack it. Each runs
// modally in the system's nested message loop, so the backend's windows
// and posted work keep being served while it is open, and calls back
// once before it returns.
//
// The shell interfaces are ours, declared in slot order from the
// platform's documentation.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/dialogs.h"
#include "zemi/internal/windows/syscalls.h"

#include <memory>

namespace zemi::windows {

class Backend;

// ---- the shell's item dialogs, in slot order

// One entry of a dialog's type list, as the shell lays it out.
struct filterSpec {
  const wchar_t* Name;
  const wchar_t* Spec;
};
static_assert(sizeof(filterSpec) == 16);

inline constexpr std::uint32_t kSigdnFileSysPath = 0x80058000;

struct IShellItem : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BindToHandler(IUnknown* bindContext, const GUID& handler, const GUID& iid,
                                                  void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(IShellItem** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(std::uint32_t form, wchar_t** name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(ULONG mask, ULONG* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IShellItem* other, DWORD hint, int* order) = 0;
};

struct IShellItemArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BindToHandler(IUnknown* bindContext, const GUID& handler, const GUID& iid,
                                                  void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyStore(int flags, const GUID& iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(const void* key, const GUID& iid,
                                                               void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(int how, ULONG mask, ULONG* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemAt(DWORD index, IShellItem** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumItems(IUnknown** items) = 0;
};

struct IModalWindow : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Show(HWND owner) = 0;
};

struct IFileDialog : IModalWindow {
  virtual HRESULT STDMETHODCALLTYPE SetFileTypes(UINT count, const filterSpec* types) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* events, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptions(DWORD options) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptions(DWORD* options) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem* folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFolder(IShellItem* folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFolder(IShellItem** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFileName(const wchar_t* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileName(wchar_t** name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTitle(const wchar_t* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOkButtonLabel(const wchar_t* label) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFileNameLabel(const wchar_t* label) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPlace(IShellItem* item, int place) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultExtension(const wchar_t* extension) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(HRESULT result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClientGuid(const GUID& id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearClientData() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFilter(IUnknown* filter) = 0;
};

struct IFileOpenDialog : IFileDialog {
  virtual HRESULT STDMETHODCALLTYPE GetResults(IShellItemArray** items) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelectedItems(IShellItemArray** items) = 0;
};

// The save dialog's own methods come after these; the backend calls none.
struct IFileSaveDialog : IFileDialog {};

inline constexpr GUID clsidFileOpenDialog = guid("DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7");
inline constexpr GUID clsidFileSaveDialog = guid("C0B4E2F3-BA21-4773-8DBA-335EC946EB8B");
inline constexpr GUID iidIFileOpenDialog = guid("D57C7288-D4AD-4768-BE02-9D969532D960");
inline constexpr GUID iidIFileSaveDialog = guid("84BCCD23-5FDE-4CDB-AEA4-AF64B83D78AB");
inline constexpr GUID iidIShellItem = guid("43826D1E-E718-42EE-BC55-A1E261C37BFE");

// ---- the task dialog

// TDM_CLICK_BUTTON, TDM_CLICK_VERIFICATION: what a driver sends the dialog.
inline constexpr UINT kTdmClickButton = WM_USER + 102, kTdmClickVerification = WM_USER + 113;

#pragma pack(push, 1)  // the common controls lay these out without padding
struct taskDialogButton {
  int id;
  const wchar_t* text;
};
struct taskDialogConfig {
  UINT cbSize;
  HWND hwndParent;
  HINSTANCE hInstance;
  DWORD dwFlags;
  DWORD dwCommonButtons;
  const wchar_t* pszWindowTitle;
  const wchar_t* pszMainIcon;
  const wchar_t* pszMainInstruction;
  const wchar_t* pszContent;
  UINT cButtons;
  const taskDialogButton* pButtons;
  int nDefaultButton;
  UINT cRadioButtons;
  const taskDialogButton* pRadioButtons;
  int nDefaultRadioButton;
  const wchar_t* pszVerificationText;
  const wchar_t* pszExpandedInformation;
  const wchar_t* pszExpandedControlText;
  const wchar_t* pszCollapsedControlText;
  const wchar_t* pszFooterIcon;
  const wchar_t* pszFooter;
  void* pfCallback;
  LONG_PTR lpCallbackData;
  UINT cxWidth;
};
#pragma pack(pop)
static_assert(sizeof(taskDialogButton) == 12);
static_assert(sizeof(taskDialogConfig) == 160);

// ---- the service

std::shared_ptr<platform::Dialogs> newDialogs(Backend& b);

// The registry's file-type table, read now.
pure::mimeTypes readMIMETypes();

// A message box owned by `owner` (may be null); never fails: a dialog that
// cannot show answers CancelID.
platform::MessageBoxResult messageBox(Backend& b, HWND owner, const platform::MessageBoxOptions& opts);

}  // namespace zemi::windows
