/*
 * Carries out the shell requests of the platform interface and lists the installed applications.
 * Paths, addresses and extensions are checked by a pure:: function before they reach a system
 * call, and the work is then done by the helpers above the shell class. Both icon helpers end in
 * factoryIcon, which turns the shell's bitmap into PNG through imageOfDIB. Recycling pairs
 * trashItem with trashSink, whose veto during PerformOperations is read back afterwards. The Shell
 * methods that use COM need an apartment already set up on their thread, while applications()
 * enters one itself.
 */
#include "zemi/internal/windows/shell.h"

#include "base/quote.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/shell.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <shobjidl.h>

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace zemi::windows {

namespace {

constexpr GUID iidIShellItem = guid("43826d1e-e718-42ee-bc55-a1e261c37bfe");
constexpr GUID iidIShellItemImageFactory = guid("bcc18b79-ba16-442f-80c4-8a59c30c463b");
constexpr GUID iidIEnumShellItems = guid("70629033-e363-4a28-a567-0db78006e6d7");
constexpr GUID iidIFileOperation = guid("947aab5f-0a5c-4c13-b4d6-4bf7836fc9f8");
constexpr GUID iidIFileOperationProgressSink = guid("04b0f1a7-9490-44bc-96e1-4296a31252e2");
constexpr GUID clsidFileOperation = guid("3ad05575-8857-4850-9277-11b85bdb8e09");
constexpr GUID folderAppsFolder = guid("1e87508d-89c2-42f0-8a7e-645a0f50ca58");
constexpr GUID bhidEnumItems = guid("94f60519-2850-4924-aa5a-d15e84868039");

// FOF_SILENT, FOF_NOCONFIRMATION, FOF_ALLOWUNDO, FOF_NOCONFIRMMKDIR,
// FOF_NOERRORUI, FOFX_RECYCLEONDELETE and FOFX_ADDUNDORECORD: to the bin,
// quietly, undoable.
constexpr DWORD trashFlags = 0x20080654;
constexpr DWORD recycleIfPossible = 0x80;  // TSF_DELETE_RECYCLE_IF_POSSIBLE

// An empty verb or parameter string is passed as a null pointer; a null verb asks ShellExecuteW
// for the file type's default action.
base::Status shellExecute(const char* verb, const std::string& file, const std::string& parameters) {
  const std::wstring v = u16(verb), f = u16(file), p = u16(parameters);
  HINSTANCE r = sys::ShellExecuteW(nullptr, v.size() ? v.c_str() : nullptr, f.c_str(),
                                   p.size() ? p.c_str() : nullptr, nullptr, SW_SHOWNORMAL);
  // The returned HINSTANCE is really a number: above 32 means success, anything else is an error
  // code. A missing file gives 2 and so the text "(error 2)".
  const auto code = reinterpret_cast<std::intptr_t>(r);
  if (code > 32) return {};
  return base::Errorf("zemi: cannot open {} (error {})", file, code);
}

// Raised and lowered by the sink's constructor and destructor, and read through liveTrashSinks, so
// a reference that was never released shows up as a count above zero.
std::atomic<long> liveSinks{0};

// Our progress sink for one move to the bin: it lets a deletion through
// only when the system says the item goes to the bin, and otherwise stops
// the operation before anything is deleted. It lives until both the call
// and the operation have let go of it.
class trashSink final : public IFileOperationProgressSink {
 public:
  trashSink() { ++liveSinks; }
  ~trashSink() { --liveSinks; }

  bool refused() const { return refused_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (sameGUID(iid, iidIUnknown) || sameGUID(iid, iidIFileOperationProgressSink)) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      // COM hands out an interface pointer together with a reference, which the receiver has to
      // release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied because refs_ no longer exists after delete this.
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    // The system sets this bit when the item can go to the bin. Other bits do not matter: 0x81
    // passes, while 0x41 is refused.
    if (flags & recycleIfPossible) return S_OK;
    // Recorded so that trashItem can tell this veto from any other abort or failure; E_ABORT then
    // stops the operation.
    refused_ = true;  // it would be deleted for good
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  // A new sink starts with its creator's reference, which sinkRef releases.
  std::atomic<long> refs_{1};  // the caller's
  bool refused_ = false;
};

// Owns the creator's reference for the length of a scope. The sink itself may live on while the
// file operation still holds it.
struct sinkRef {
  trashSink* p = new trashSink;
  ~sinkRef() { p->Release(); }
};

// Builds a shell item for the path, queues its deletion with a trashSink attached, runs the
// operation and then works out which of several outcomes to report. Nothing is touched on disk
// before PerformOperations.
base::Status trashItem(const std::string& path) {
  const auto cannot = [&](const base::Error& cause) {
    return base::Error::Wrap(fmt::format("zemi: cannot move {} to the recycle bin: {}", path, cause.Text()), cause);
  };
  comPtr<IShellItem> item;
  HRESULT hr = sys::SHCreateItemFromParsingName(u16(path).c_str(), nullptr, iidIShellItem,
                                                reinterpret_cast<void**>(item.put()));
  // A call that claims success but leaves no object is treated as a failure too, here and at the
  // other places that create COM objects.
  if (failed(hr) || !item) return cannot(hresultError("SHCreateItemFromParsingName", hr));
  // Declared before op, so it is destroyed after it. The sink is therefore still alive when
  // refused() is read, and the early returns below release both references.
  sinkRef sink;
  comPtr<IFileOperation> op;
  hr = sys::CoCreateInstance(clsidFileOperation, nullptr, CLSCTX_INPROC_SERVER, iidIFileOperation,
                             reinterpret_cast<void**>(op.put()));
  if (failed(hr) || !op) return hresultError("CoCreateInstance(FileOperation)", hr);
  if (hr = op->SetOperationFlags(trashFlags); failed(hr)) return hresultError("IFileOperation.SetOperationFlags", hr);
  if (hr = op->DeleteItem(item.get(), sink.p); failed(hr)) return hresultError("IFileOperation.DeleteItem", hr);
  // The result is kept instead of being returned at once, because a veto by the sink may also
  // surface as a failure here and deserves its own message.
  const HRESULT performed = op->PerformOperations();
  BOOL aborted = FALSE;
  // When the query itself fails, the outcome rests on the sink and on the result of
  // PerformOperations.
  if (failed(op->GetAnyOperationsAborted(&aborted))) aborted = FALSE;
  // Checked before the result and the aborted flag, since a refusal can set either of them and
  // would otherwise be reported in vaguer words.
  if (sink.p->refused()) {
    return base::Errorf("zemi: cannot move {} to the recycle bin: it would be deleted permanently", path);
  }
  if (failed(performed)) return cannot(hresultError("IFileOperation.PerformOperations", performed));
  // PerformOperations can return success although an operation was aborted, so success alone does
  // not prove that the item moved.
  if (aborted) return base::Errorf("zemi: cannot move {} to the recycle bin", path);
  return {};
}

// Asks the factory for a square icon and encodes it as PNG. The image takes its dimensions from
// the bitmap that comes back, which need not be of the requested size.
base::Result<std::string> factoryIcon(IShellItemImageFactory* factory, std::int64_t size, const std::string& name) {
  const LONG side = static_cast<LONG>(size);
  HBITMAP bitmap = nullptr;
  // SIIGBF_ICONONLY asks for the icon even where the shell could offer a thumbnail of the content.
  HRESULT hr = factory->GetImage(SIZE{side, side}, SIIGBF_ICONONLY, &bitmap);
  if (failed(hr) || !bitmap) return hresultError(fmt::format("the icon of {}", base::Quote(name)), hr);
  base::Result<base::png::Image> image = imageOfDIB(bitmap);
  // GetImage leaves the bitmap to the caller. Its pixels have been copied by now, so it is deleted
  // before the result is checked and both outcomes free it.
  sys::DeleteObject(bitmap);
  if (!image.ok()) return image.error();
  return base::png::Encode(*image);
}

base::Result<std::string> fileIcon(const std::string& path, std::int64_t size) {
  comPtr<IShellItemImageFactory> factory;
  HRESULT hr = sys::SHCreateItemFromParsingName(u16(path).c_str(), nullptr, iidIShellItemImageFactory,
                                                reinterpret_cast<void**>(factory.put()));
  if (failed(hr) || !factory) return hresultError(fmt::format("finding {}", base::Quote(path)), hr);
  return factoryIcon(factory.get(), size, path);
}

// Gets the icon of a file type through a path that need not exist: SHSimpleIDListFromPath builds
// an ID list without looking at the disk, where parsing the name as fileIcon does would fail.
base::Result<std::string> typeIcon(const std::string& extension, std::int64_t size) {
  std::error_code ec;
  // The error_code overload does not throw for a missing directory; it leaves temp empty.
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  base::Result<std::string> path = pure::typeIconPath(wstr(temp.c_str()), extension);
  if (!path.ok()) return path.error();
  ITEMIDLIST* list = sys::SHSimpleIDListFromPath(u16(*path).c_str());
  if (!list) return base::Errorf("zemi: no ID list for {}", base::Quote(*path));
  comPtr<IShellItemImageFactory> factory;
  HRESULT hr = sys::SHCreateItemFromIDList(list, iidIShellItemImageFactory, reinterpret_cast<void**>(factory.put()));
  // Held in a variable rather than returned, so that the ID list below is freed on success and on
  // failure alike.
  base::Result<std::string> icon = failed(hr) || !factory
                                       ? base::Result<std::string>(hresultError(fmt::format("finding {}", base::Quote(*path)), hr))
                                       : factoryIcon(factory.get(), size, *path);
  factory.reset();
  sys::CoTaskMemFree(list);
  return icon;
}

class shell final : public platform::Shell {
 public:
  void Beep() override { sys::MessageBeep(MB_OK); }
  base::Result<platform::Bytes> FileIcon(const std::string& path, std::int64_t size) override {
    // The system calls take NUL-terminated text, so a path with a NUL inside would be cut there
    // and name another file.
    if (base::Status plain = pure::plainPath(path, "read the icon of"); !plain.ok()) return plain.error();
    return fileIcon(path, size);
  }
  base::Status OpenApplication(const std::string& pathOrID) override {
    if (base::Status plain = pure::plainPath(pathOrID, "open"); !plain.ok()) return plain;
    return shellExecute("", pathOrID, "");
  }
  base::Status OpenExternal(const std::string& url) override {
    if (base::Status allowed = pure::externalAddress(url); !allowed.ok()) return allowed;
    return shellExecute("open", url, "");
  }
  base::Status OpenPath(const std::string& path) override {
    if (base::Status plain = pure::plainPath(path, "open"); !plain.ok()) return plain;
    return shellExecute("open", path, "");
  }
  base::Status PreviewItem(const std::string&) override { return platform::ErrUnsupported; }
  void ShowItemInFolder(const std::string& path) override {
    // No arguments means that the path was not accepted, and nothing is started. A failed launch
    // is dropped, as this method returns nothing.
    if (std::optional<std::string> args = pure::selectArguments(path)) (void)shellExecute("open", "explorer.exe", *args);
  }
  base::Status TrashItem(const std::string& path) override {
    if (base::Status plain = pure::plainPath(path, "move to the recycle bin"); !plain.ok()) return plain;
    return trashItem(path);
  }
  base::Result<platform::Bytes> TypeIcon(const std::string& extension, std::int64_t size) override {
    return typeIcon(extension, size);
  }
};

// A shell item's display name of the given form; "" when it has none.
std::string displayName(IShellItem* item, SIGDN form) {
  // GetDisplayName allocates the text it returns; comText is given the call so that it can supply
  // the out pointer.
  return comText([&](LPWSTR* out) { return item->GetDisplayName(form, out); });
}

}  // namespace

std::shared_ptr<platform::Shell> newShell() {
  static const auto one = std::make_shared<shell>();  // it holds nothing
  return one;
}

size_t liveTrashSinks() { return static_cast<size_t>(liveSinks.load()); }

// Copies the pixels out of the bitmap's own memory row by row, without drawing, and so needs a DIB
// section whose memory is reachable. The bitmap stays the caller's.
base::Result<base::png::Image> imageOfDIB(HBITMAP bitmap) {
  DIBSECTION dib{};
  static_assert(sizeof(DIBSECTION) == 104);
  const int got = sys::GetObjectW(bitmap, sizeof dib, &dib);
  // For a bitmap that is no DIB section GetObjectW fills only the leading BITMAP and returns its
  // smaller size; for a bad handle it returns 0, which is reported as 0 bits.
  const int bits = got ? dib.dsBm.bmBitsPixel : 0;
  if (got != static_cast<int>(sizeof dib) || !dib.dsBm.bmBits || bits != 32) {
    return base::Errorf("zemi: the icon is not a 32-bit DIB section ({} bits)", bits);
  }
  const auto width = static_cast<std::uint32_t>(dib.dsBm.bmWidth);
  const auto height = static_cast<std::uint32_t>(dib.dsBm.bmHeight);
  // The distance between rows in memory, which may include padding, so it is not derived from the
  // width.
  const size_t stride = static_cast<size_t>(dib.dsBm.bmWidthBytes);
  // A positive biHeight means that the bottom row comes first in memory. With a height of 2,
  // output row 0 is then read from memory row 1.
  const bool topDown = dib.dsBmih.biHeight <= 0;
  base::png::Image image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(static_cast<size_t>(width) * height * 4);
  const auto* base = static_cast<const unsigned char*>(dib.dsBm.bmBits);
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = base + stride * (topDown ? y : height - 1 - y);
    char* out = image.Pixels.data() + static_cast<size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Memory holds blue, green, red, alpha and the image wants red first, so the bytes 1, 2, 3,
      // 4 become 3, 2, 1, 4.
      const unsigned char* bgra = row + static_cast<size_t>(x) * 4;
      out[4 * x + 0] = static_cast<char>(bgra[2]);
      out[4 * x + 1] = static_cast<char>(bgra[1]);
      out[4 * x + 2] = static_cast<char>(bgra[0]);
      out[4 * x + 3] = static_cast<char>(bgra[3]);
    }
  }
  return image;
}

base::Result<std::vector<platform::Application>> applications() {
  // Runs wholly on this thread, in an apartment of its own making.
  const HRESULT init = sys::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Declared before the COM pointers below, so it runs after they have released their objects;
  // releasing them once the apartment is gone would be too late. A failed CoInitializeEx must not
  // be balanced, but S_FALSE, for a thread already initialized, must be.
  struct uninit {
    bool owed;
    ~uninit() {
      if (owed) sys::CoUninitialize();
    }
  } guard{!failed(init)};

  comPtr<IShellItem> folder;
  HRESULT hr = sys::SHGetKnownFolderItem(folderAppsFolder, 0, nullptr, iidIShellItem,
                                         reinterpret_cast<void**>(folder.put()));
  if (failed(hr) || !folder) return hresultError("SHGetKnownFolderItem(AppsFolder)", hr);
  comPtr<IEnumShellItems> items;
  hr = folder->BindToHandler(nullptr, bhidEnumItems, iidIEnumShellItems, reinterpret_cast<void**>(items.put()));
  if (failed(hr) || !items) return hresultError("enumerating the Applications folder", hr);
  std::vector<platform::Application> apps;
  for (;;) {
    // Made anew in each round, so the previous item is released before the next is fetched.
    comPtr<IShellItem> item;
    ULONG fetched = 0;
    // The end of the list answers S_FALSE. An error ends the loop in the same way, and the
    // applications gathered so far are still returned.
    if (items->Next(1, item.put(), &fetched) != S_OK || fetched == 0 || !item) break;
    std::string name = displayName(item.get(), SIGDN_NORMALDISPLAY);
    std::string id = displayName(item.get(), SIGDN_PARENTRELATIVEPARSING);
    // An item without a name cannot be shown and one without an ID cannot be addressed, so both
    // are skipped.
    if (name.empty() || id.empty()) continue;
    apps.push_back({std::move(name), id, "shell:AppsFolder\\" + id});
  }
  return apps;
}

}  // namespace zemi::windows
