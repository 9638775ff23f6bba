/*
 * Shows message boxes and file dialogs through the Windows shell and collects the registry's table
 * of file types for the filters. The dialogs class resolves the owner window, runs a dialog to its
 * end and then calls the callback, all within the Show call. Open and save share setupFileDialog
 * and differ in how results are fetched. Message boxes use a task dialog when the system offers it
 * and MessageBoxW otherwise. Strings are converted to UTF-16 at the boundary, and the buffers must
 * outlive the structures that point into them.
 */
#include "zemi/internal/windows/dialogs.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/window.h"

#include <vector>

namespace zemi::windows {
namespace {

using platform::ErrUnsupported;

// The handle of a live native window of this backend; any other owner is
// none.
HWND ownerOf(const std::shared_ptr<platform::Window>& owner) {
  // The cast gives null both for a missing owner and for another window class. The dialog then
  // opens without an owner.
  auto w = std::dynamic_pointer_cast<window>(owner);
  if (!w || w->closed) return nullptr;
  return w->hwnd;
}

// T has to be the interface that iid names, because the result arrives as void* and is cast
// unchecked. The returned pointer owns the reference and is empty on failure.
template <typename T>
comPtr<T> createFileDialog(const GUID& clsid, const GUID& iid) {
  void* made = nullptr;
  if (failed(sys::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &made)) || !made) return {};
  return comPtr<T>(static_cast<T*>(made));
}

bool isDirectory(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(u16(path).c_str());
  // The failure value has every bit set, so without the first test a missing path would pass for a
  // directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void setupFileDialog(IFileDialog* d, std::uint32_t flags, const std::string& title,
                     const std::string& okLabel, const std::string& fileNameLabel,
                     const std::string& defaultPath, const std::vector<platform::FileFilter>& filters) {
  DWORD options = 0;
  // The dialog's default options are read first and the flags added to them. Setting the flags
  // alone would clear those defaults.
  d->GetOptions(&options);
  d->SetOptions(options | flags);
  if (!title.empty()) d->SetTitle(u16(title).c_str());
  if (!okLabel.empty()) d->SetOkButtonLabel(u16(pure::okButtonLabel(okLabel)).c_str());
  if (!fileNameLabel.empty()) d->SetFileNameLabel(u16(fileNameLabel).c_str());
  if (!defaultPath.empty()) {
    // An existing directory and a path ending in a file name are told apart here. If the folder
    // cannot be resolved, the dialog keeps its own starting folder but still gets the file name.
    pure::dialogLocation at = pure::defaultLocation(defaultPath, isDirectory(defaultPath));
    void* made = nullptr;
    if (!failed(sys::SHCreateItemFromParsingName(u16(at.folder).c_str(), nullptr, iidIShellItem, &made)) &&
        made) {
      comPtr<IShellItem> folder(static_cast<IShellItem*>(made));
      d->SetFolder(folder.get());
    }
    if (!at.fileName.empty()) d->SetFileName(u16(at.fileName).c_str());
  }
  std::vector<pure::filterText> texts = pure::filterTexts(filters, readMIMETypes);
  if (texts.empty()) return;
  std::vector<std::wstring> units;  // the specs point into these
  // Reserving is essential: short strings keep their characters inside the wstring object, so a
  // reallocation would leave earlier pointers in specs dangling. Each filter adds two strings, so
  // three filters need room for six.
  units.reserve(texts.size() * 2);
  std::vector<filterSpec> specs;
  for (const pure::filterText& t : texts) {
    const std::wstring& name = units.emplace_back(u16(t.Name));
    const std::wstring& spec = units.emplace_back(u16(t.Spec));
    specs.push_back({name.c_str(), spec.c_str()});
  }
  d->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

std::string itemPath(IShellItem* item) {
  wchar_t* path = nullptr;
  // Items without a file system path fail here and give an empty string, which openPaths leaves
  // out of its result.
  if (failed(item->GetDisplayName(kSigdnFileSysPath, &path))) {
    if (path) sys::CoTaskMemFree(path);
    return "";
  }
  return takeWstr(path);
}

// "Content Type" or "PerceivedType" of an extension's key: text of at most
// 128 units, up to its first NUL; anything else reads as none.
std::string regValue(HKEY key, const wchar_t* name) {
  wchar_t units[128];
  // The size goes in and comes out in bytes, not units. A longer value makes the query fail and
  // reads as empty.
  DWORD type = 0, size = sizeof(units);
  if (sys::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(units), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return "";
  }
  // Registry strings need not end in a zero, so the scan is also bounded by the returned size.
  // "text/plain" stored with its terminator has 22 bytes, or 11 units, and n stops at 10.
  size_t n = 0;
  while (n < size / sizeof(wchar_t) && units[n] != 0) ++n;
  return wstrN(units, n);
}

// The plain box gets the number of buttons but not their labels. The same count must go to the
// style and to the response, so that the answer maps back to the right index. It has no checkbox,
// hence the false.
platform::MessageBoxResult legacyMessageBox(HWND owner, const platform::MessageBoxOptions& opts,
                                            size_t buttons) {
  std::string text = pure::legacyText(opts.Message, opts.Detail);
  int answer = sys::MessageBoxW(owner, u16(text).c_str(), u16(opts.Title).c_str(),
                                pure::legacyStyle(buttons, opts.Type));
  return {pure::legacyResponse(answer, buttons, opts.CancelID), false};
}

class dialogs : public platform::Dialogs {
 public:
  // Keeps a reference, so the backend must outlive this object.
  explicit dialogs(Backend& backend) : b(backend) {}

  void ShowMessageBox(std::shared_ptr<platform::Window> owner,
                      std::shared_ptr<platform::MessageBoxOptions> options,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override {
    // Missing options count as default ones. The call blocks until the user answers, so done runs
    // before this method returns.
    platform::MessageBoxResult result =
        messageBox(b, ownerOf(owner), options ? *options : platform::MessageBoxOptions{});
    if (done) done(result);
  }

  void ShowOpenDialog(std::shared_ptr<platform::Window> owner,
                      std::shared_ptr<platform::OpenDialogOptions> options,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override {
    auto paths = openPaths(ownerOf(owner), options ? *options : platform::OpenDialogOptions{});
    if (done) done(std::move(paths));
  }

  void ShowSaveDialog(std::shared_ptr<platform::Window> owner,
                      std::shared_ptr<platform::SaveDialogOptions> options,
                      std::function<void(base::Result<std::string>)> done) override {
    auto path = savePath(ownerOf(owner), options ? *options : platform::SaveDialogOptions{});
    if (done) done(std::move(path));
  }

 private:
  // Only a dialog the system cannot make is an error; every other failure,
  // cancelling included, is an empty answer.
  static base::Result<std::vector<std::string>> openPaths(HWND owner, const platform::OpenDialogOptions& o) {
    comPtr<IFileOpenDialog> d = createFileDialog<IFileOpenDialog>(clsidFileOpenDialog, iidIFileOpenDialog);
    if (!d) return ErrUnsupported;
    setupFileDialog(d.get(), pure::openDialogFlags(o), o.Title, o.ButtonLabel, "", o.DefaultPath, o.Filters);
    std::vector<std::string> paths;
    // Cancelling also arrives as a failed HRESULT, so it ends here with an empty list.
    if (failed(d->Show(owner))) return paths;
    comPtr<IShellItemArray> items;
    if (failed(d->GetResults(items.put())) || !items) return paths;
    DWORD count = 0;
    if (failed(items->GetCount(&count))) count = 0;
    for (DWORD i = 0; i < count; ++i) {
      comPtr<IShellItem> item;
      // An item that cannot be fetched is skipped and the rest are kept, so the result can be
      // shorter than count.
      if (items->GetItemAt(i, item.put()) != S_OK || !item) continue;
      if (std::string path = itemPath(item.get()); !path.empty()) paths.push_back(std::move(path));
    }
    return paths;
  }

  // Like openPaths but for a single item. An empty string means that no path was chosen or that
  // the item has none.
  static base::Result<std::string> savePath(HWND owner, const platform::SaveDialogOptions& o) {
    comPtr<IFileSaveDialog> d = createFileDialog<IFileSaveDialog>(clsidFileSaveDialog, iidIFileSaveDialog);
    if (!d) return ErrUnsupported;
    setupFileDialog(d.get(), pure::saveDialogFlags(o), o.Title, o.ButtonLabel, o.NameFieldLabel,
                    o.DefaultPath, o.Filters);
    if (failed(d->Show(owner))) return std::string();
    comPtr<IShellItem> item;
    if (failed(d->GetResult(item.put())) || !item) return std::string();
    return itemPath(item.get());
  }

  Backend& b;
};

}  // namespace

std::shared_ptr<platform::Dialogs> newDialogs(Backend& b) { return std::make_shared<dialogs>(b); }

// Walks the keys directly under HKEY_CLASSES_ROOT by index until the enumeration reports an end or
// an error. What was gathered up to then is returned.
pure::mimeTypes readMIMETypes() {
  pure::mimeTypes table;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Set anew on each pass, because the call replaces the capacity with the length of the name it
    // found.
    DWORD length = 256;
    LONG rc = sys::RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // too long to be an extension we could match
    if (rc != ERROR_SUCCESS) break;
    // Extension keys are a dot and at least one more character. The other class names under this
    // root are passed over.
    if (length < 2 || name[0] != L'.') continue;
    HKEY key = nullptr;
    if (sys::RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    std::string contentType = regValue(key, L"Content Type");
    std::string perceived = regValue(key, L"PerceivedType");
    sys::RegCloseKey(key);
    if (auto entry = pure::mimeEntry(wstrN(name, length), contentType, perceived)) {
      table.exts.push_back(std::move(*entry));
    }
  }
  return table;
}

platform::MessageBoxResult messageBox(Backend& b, HWND owner, const platform::MessageBoxOptions& opts) {
  std::vector<std::string> labels = pure::messageBoxButtons(opts.Buttons);
  // The entry point is looked up at run time, so its presence is checked before it is called.
  if (!sys::TaskDialogIndirect.exists()) return legacyMessageBox(owner, opts, labels.size());

  std::vector<std::wstring> units;  // the buttons point into these
  // As with the file filters, the buttons keep pointers to these strings, so the vector must not
  // reallocate while it grows.
  units.reserve(labels.size());
  std::vector<taskDialogButton> buttons;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Ids run upwards from kFirstButtonID in label order, so label 2 gets kFirstButtonID + 2. The
    // default button below uses the same offset.
    buttons.push_back(
        {pure::kFirstButtonID + static_cast<int>(i), units.emplace_back(u16(labels[i])).c_str()});
  }
  // Named locals, because config stores bare pointers that must stay valid until the dialog
  // closes. An empty title falls back to the backend's name.
  std::wstring title = u16(opts.Title.empty() ? b.name : opts.Title);
  std::wstring message = u16(opts.Message), detail = u16(opts.Detail), checkbox = u16(opts.CheckboxLabel);

  // Zeroed first, so that fields left unset, such as the content or the checkbox text, count as
  // absent.
  taskDialogConfig config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.hInstance = ::GetModuleHandleW(nullptr);
  config.dwFlags = pure::taskDialogFlags(owner != nullptr, opts.CheckboxChecked);
  config.pszWindowTitle = title.c_str();
  if (std::uint16_t icon = pure::taskDialogIcon(opts.Type)) config.pszMainIcon = MAKEINTRESOURCEW(icon);
  config.pszMainInstruction = message.c_str();
  if (!opts.Detail.empty()) config.pszContent = detail.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = static_cast<int>(opts.DefaultID + pure::kFirstButtonID);
  if (!opts.CheckboxLabel.empty()) config.pszVerificationText = checkbox.c_str();

  int pressed = 0, radio = 0;
  BOOL checked = FALSE;
  HRESULT hr = sys::TaskDialogIndirect(&config, &pressed, &radio, &checked);
  // A failed call is passed on as such, together with CancelID, so that taskDialogResponse can
  // settle the answer without a pressed button.
  return {pure::taskDialogResponse(!failed(hr), pressed, buttons.size(), opts.CancelID), checked != FALSE};
}

}  // namespace zemi::windows
