// The system clipboard. Writing puts the program's own data object on it
// (dataobject.h), so each representation is produced only when another
// program reads it; Flush renders them all before the program ends. Reading
// answers from the program's own data while it is still on the clipboard,
// and otherwise converts the system's formats (UTF-16 text, CF_HTML,
// bitmaps, file lists) into the MIME-like formats of the transfer model.
// The clipboard is one per desktop: opening it and the OLE calls are
// retried for up to a second while another program holds it.
//
// Thread rule: UI thread only.
#include "zemi/internal/windows/services.h"

#include "base/png/png.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/dataobject.h"
#include "zemi/internal/windows/droptarget.h"
#include "zemi/internal/windows/pure/clipformats.h"
#include "zemi/internal/windows/syscalls.h"

#include <algorithm>
#include <chrono>

namespace zemi::windows {
namespace {

using base::Status;
using transfer::Data;
using transfer::Format;

constexpr HRESULT kCantOpen = static_cast<HRESULT>(0x800401D0);  // CLIPBRD_E_CANT_OPEN
constexpr std::uint64_t kMax = pure::kMaxRepresentation;

// The program's data while it is on the clipboard.
struct winClipboardSource {
  dragDataObject* object = nullptr;
  Data data;
  std::function<void()> released;

  void release();
};

// The one source on the clipboard, or none.
std::shared_ptr<winClipboardSource> current;

void winClipboardSource::release() {
  std::shared_ptr<winClipboardSource> keep = current;  // this may be the last holder
  if (current.get() == this) current.reset();
  data = Data();
  if (std::function<void()> done = std::exchange(released, nullptr)) done();
}

// The program's source when the system still holds its object.
std::shared_ptr<winClipboardSource> currentWinClipboard() {
  if (!current) return nullptr;
  if (sys::OleIsCurrentClipboard(current->object) != S_OK) {
    current.reset();  // another program's data replaced ours; the system releases our object
    return nullptr;
  }
  return current;
}

// Runs attempt until it asks for no retry or a second has passed, letting
// sent messages through in between (the holder may be waiting on us);
// posted messages stay queued.
template <typename Attempt>
void retryClipboard(Attempt&& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (attempt() && std::chrono::steady_clock::now() < deadline) {
    sys::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
    MSG m;
    sys::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

template <typename Call>
HRESULT oleClipboard(Call&& call) {
  HRESULT hr = S_OK;
  retryClipboard([&] {
    hr = call();
    return hr == kCantOpen;
  });
  return hr;
}

// The Win32 clipboard, open for as long as this lives.
class openClipboard {
 public:
  explicit openClipboard(HWND owner) {
    retryClipboard([&] {
      open_ = sys::OpenClipboard(owner) != FALSE;
      return !open_;
    });
  }
  ~openClipboard() {
    if (open_) sys::CloseClipboard();
  }
  openClipboard(const openClipboard&) = delete;
  openClipboard& operator=(const openClipboard&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
};

// The whole block of a format, at most 64 MiB (clipboard open).
base::Result<std::string> clipboardBytes(UINT number) {
  HANDLE h = sys::GetClipboardData(number);
  if (!h) return transfer::ErrUnavailable();
  const SIZE_T size = ::GlobalSize(h);
  if (size > kMax) return base::Error("zemi: clipboard representation exceeds 64 MiB");
  std::optional<std::string> bytes = globalBytes(h);
  if (!bytes) return base::Error("zemi: cannot lock clipboard data");
  return std::move(*bytes);
}

// The same without a limit, and nothing on any failure: the plain reads.
std::string clipboardData(UINT number) {
  HANDLE h = sys::GetClipboardData(number);
  if (!h) return "";
  return globalBytes(h).value_or("");
}

base::Result<std::string> bitmapAsPNG(std::string_view dib) {
  std::optional<base::png::Image> img = pure::dibToImage(dib);
  if (!img) return base::Error("zemi: cannot convert clipboard bitmap");
  return base::png::Encode(*img);
}

// The system's formats under the program's names (clipboard open).
pure::formatListing clipboardFormats() {
  pure::formatListing out;
  const UINT png = registeredFormats().png;
  auto consider = [&](UINT number) {
    const std::string name = (number == cfDIB || number == cfDIBV5) ? std::string(transfer::kPNG) : oleFormat(number);
    out.add(name, number, oleRegisteredFormatName(number), number == png);
  };
  for (UINT n = sys::EnumClipboardFormats(0); n != 0; n = sys::EnumClipboardFormats(n)) consider(n);
  // Text and bitmaps the system converts to are not always enumerated.
  if (sys::IsClipboardFormatAvailable(cfUnicodeText)) consider(cfUnicodeText);
  if (sys::IsClipboardFormatAvailable(cfDIB)) consider(cfDIB);
  return out;
}

// One representation as `name` from format `number` (clipboard open).
base::Result<std::string> readClipboardRep(const Format& name, UINT number) {
  if (number == cfHDrop) {
    HANDLE h = sys::GetClipboardData(cfHDrop);
    if (!h) return transfer::ErrUnavailable();
    base::Result<Data> files = transfer::FileData(droppedHDropPaths(static_cast<HDROP>(h)));
    if (!files.ok()) return files.error();
    return files->Read(name);
  }
  base::Result<std::string> got = clipboardBytes(number);
  if (!got.ok()) return got.error();
  std::string bytes = std::move(got).value();
  const std::string registered = oleRegisteredFormatName(number);
  if (number == cfUnicodeText) {
    bytes = pure::oleText(bytes);
  } else if (number == registeredFormats().html) {
    std::optional<std::string> fragment = pure::htmlFragment(bytes);
    if (!fragment) return base::Error("zemi: invalid CF_HTML clipboard data");
    bytes = std::move(*fragment);
  } else if (number == cfDIB || number == cfDIBV5) {
    return bitmapAsPNG(bytes);
  } else if (registered == "UniformResourceLocatorW") {
    bytes = pure::oleText(bytes);
  }
  // The program's own format: a global block may be longer than the data.
  if (registered == name) {
    const UINT lengthFormat = registerClipboardFormat(std::string(pure::kLengthPrefix) + name);
    if (lengthFormat != 0 && sys::IsClipboardFormatAvailable(lengthFormat)) {
      base::Result<std::string> marker = clipboardBytes(lengthFormat);
      if (marker.ok()) {
        if (std::optional<std::uint64_t> length = pure::readLengthMarker(*marker); length && *length <= bytes.size()) {
          bytes.resize(static_cast<size_t>(*length));
        }
      }
    }
  }
  return bytes;
}

class clipboard final : public platform::Clipboard {
 public:
  explicit clipboard(Backend& b) : b_(b) {}

  Status WriteData(const Data& data, bool concealed, std::function<void()> released) override {
    initDropTarget();
    const std::vector<Format> formats = data.Formats();
    if (formats.empty()) {
      HRESULT hr = oleClipboard([] { return sys::OleSetClipboard(nullptr); });
      if (failed(hr)) return hresultError("OleSetClipboard", hr);
      if (released) released();
      return {};
    }
    for (const Format& f : formats) {
      if (pure::reservedFormat(f)) return base::Error("zemi: clipboard cannot contain native ownership metadata");
      if (registerClipboardFormat(f) == 0 || registerClipboardFormat(std::string(pure::kLengthPrefix) + f) == 0) {
        return base::Error("zemi: cannot register clipboard format");
      }
    }
    dragDataObject* object = newTransferData(data, "", true, concealed);
    HRESULT hr = oleClipboard([object] { return sys::OleSetClipboard(object); });
    if (failed(hr)) {
      object->Release();
      return hresultError("OleSetClipboard", hr);
    }
    auto source = std::make_shared<winClipboardSource>();
    source->object = object;
    source->data = data;
    source->released = std::move(released);
    current = source;
    object->onRelease = [source] { source->release(); };
    object->Release();  // the clipboard's reference keeps it from here on
    return {};
  }

  void WriteText(const std::string& text) override { (void)WriteData(transfer::TextData(text), false, nullptr); }

  void WriteHTML(const std::string& html) override {
    (void)WriteData(transfer::NewData({transfer::NewItem(
                        {transfer::Bytes(transfer::kHTML, html), transfer::Bytes(transfer::kTextPlain, html)})}),
                    false, nullptr);
  }

  Status WriteImage(const platform::Bytes& png) override {
    base::Result<base::png::Image> img = base::png::Decode(png);
    if (!img.ok()) return img.error();
    return WriteData(transfer::NewData({transfer::NewItem({transfer::Bytes(transfer::kPNG, png)})}), false, nullptr);
  }

  void Clear() override { (void)WriteData(Data(), false, nullptr); }

  std::vector<Format> Formats() override {
    if (std::shared_ptr<winClipboardSource> own = currentWinClipboard()) return own->data.Formats();
    openClipboard open(b_.appHwnd);
    if (!open) return {};
    return clipboardFormats().names;
  }

  std::vector<std::string> AvailableFormats() override { return Formats(); }

  base::Result<Data> ReadData(const std::vector<Format>& wanted) override {
    if (std::shared_ptr<winClipboardSource> own = currentWinClipboard()) {
      base::Result<Data> got = own->data.Materialize(wanted.empty() ? own->data.Formats() : wanted);
      if (currentWinClipboard() != own) return base::Error("zemi: clipboard contents changed while reading");
      return got;
    }
    openClipboard open(b_.appHwnd);
    if (!open) return base::Error("zemi: the clipboard is busy");
    pure::formatListing listed = clipboardFormats();
    if (wanted.empty() && listed.names.empty()) return Data();
    const std::vector<Format>& names = wanted.empty() ? listed.names : wanted;
    std::vector<transfer::Representation> reps;
    for (size_t i = 0; i < names.size(); ++i) {
      const Format& name = names[i];
      auto number = listed.numbers.find(name);
      if (number == listed.numbers.end() || std::find(names.begin(), names.begin() + i, name) != names.begin() + i) {
        continue;
      }
      base::Result<std::string> bytes = readClipboardRep(name, number->second);
      if (bytes.ok()) {
        reps.push_back(transfer::Bytes(name, std::move(bytes).value()));
      } else if (!wanted.empty()) {
        return bytes.error();
      }
    }
    if (reps.empty()) return transfer::ErrUnavailable();
    return transfer::NewData({transfer::NewItem(std::move(reps))});
  }

  std::string ReadText() override {
    openClipboard open(b_.appHwnd);
    if (!open) return "";
    return pure::oleText(clipboardData(cfUnicodeText));
  }

  std::string ReadHTML() override {
    openClipboard open(b_.appHwnd);
    if (!open) return "";
    std::string data = clipboardData(registeredFormats().html);
    while (!data.empty() && data.back() == '\0') data.pop_back();
    return pure::htmlFragment(data).value_or("");
  }

  platform::Bytes ReadImage() override {
    openClipboard open(b_.appHwnd);
    if (!open) return "";
    if (std::string png = clipboardData(registeredFormats().png); !png.empty()) return png;
    std::string dib = clipboardData(cfDIB);
    if (dib.empty()) return "";
    return bitmapAsPNG(dib).value_or("");
  }

  Status Flush() override {
    std::shared_ptr<winClipboardSource> own = currentWinClipboard();
    if (!own) return {};  // nothing of ours to keep
    dragDataObject* object = own->object;
    object->AddRef();
    struct releaser {
      dragDataObject* object;
      ~releaser() { object->Release(); }
    } hold{object};
    base::Result<Data> all = own->data.Materialize(own->data.Formats());
    if (!all.ok()) return all.error();
    if (currentWinClipboard() != own) return base::Error("zemi: clipboard contents changed while reading");
    // The system formats come from the providers: any of them can fail.
    for (const auto& [number, provider] : object->providers) {
      if (base::Result<std::string> bytes = provider(); !bytes.ok()) return bytes.error();
    }
    setTransferProviders(*object, *all, "");
    own->data = *all;
    HRESULT hr = oleClipboard([] { return sys::OleFlushClipboard(); });
    if (failed(hr)) return hresultError("OleFlushClipboard", hr);
    object->onRelease = nullptr;
    own->release();
    return {};
  }

  void Close() override {
    if (currentWinClipboard()) (void)WriteData(Data(), false, nullptr);
    for (dragDataObject* object : liveDataObjects()) {
      if (!object->clipboard) continue;
      object->providers.clear();
      if (std::function<void()> done = std::exchange(object->onRelease, nullptr)) done();
    }
  }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::Clipboard> newClipboard(Backend& b) { return std::make_shared<clipboard>(b); }

}  // namespace zemi::windows
