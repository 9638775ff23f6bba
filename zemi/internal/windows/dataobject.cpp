/*
 * Serves the program's transfer data to other programs through OLE and reads theirs. On the way
 * out, setTransferProviders fills an object's format list and a table of closures; EnumFormatEtc
 * and QueryGetData answer from these alone, and GetData runs a closure to make the bytes. On the
 * way in, oleOffer lists the formats of a foreign object under MIME-like names, and oleDataBytes
 * later fetches one by its number. The COM objects are owned by per-type live tables, and their
 * stateful methods look up their own address there before they use a field.
 */
#include "zemi/internal/windows/dataobject.h"

#include "base/log/log.h"
#include "base/png/png.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/live.h"
#include "zemi/internal/windows/pure/clipformats.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zemi::windows {
namespace {

constexpr GUID iidIDataObject = guid("0000010e-0000-0000-c000-000000000046");
constexpr GUID iidIDropSource = guid("00000121-0000-0000-c000-000000000046");
constexpr GUID iidIEnumFORMATETC = guid("00000103-0000-0000-c000-000000000046");

constexpr HRESULT kFormatRefused = static_cast<HRESULT>(0x80040064);      // DV_E_FORMATETC
constexpr HRESULT kSameFormat = static_cast<HRESULT>(0x40130);            // DATA_S_SAMEFORMATETC
constexpr HRESULT kAdviseRefused = static_cast<HRESULT>(0x80040003);      // OLE_E_ADVISENOTSUPPORTED
constexpr HRESULT kDrop = static_cast<HRESULT>(0x40100);                  // DRAGDROP_S_DROP
constexpr HRESULT kCancel = static_cast<HRESULT>(0x40101);                // DRAGDROP_S_CANCEL
constexpr HRESULT kDefaultCursors = static_cast<HRESULT>(0x40102);        // DRAGDROP_S_USEDEFAULTCURSORS
// Upper limit for one representation read from another program. Larger data gives an error, not a
// shortened result.
constexpr std::uint64_t kMax = pure::kMaxRepresentation;
constexpr ULONG kReadStep = 65536;

// Made once and never destroyed: OLE may release objects during exit.
liveTable<dragDataObject>& dataObjects() {
  static auto* t = new liveTable<dragDataObject>("data object");
  return *t;
}
liveTable<formatEnum>& enumerators() {
  static auto* t = new liveTable<formatEnum>("format enumerator");
  return *t;
}
liveTable<oleDragSource>& dragSources() {
  static auto* t = new liveTable<oleDragSource>("drop source");
  return *t;
}

// Accepts the whole content (lindex -1) in at least one of two media. TYMED_ISTREAM |
// TYMED_HGLOBAL passes, TYMED_GDI alone does not, and null is refused, so callers may pass a
// foreign pointer unchecked.
bool readable(const FORMATETC* f) {
  return f && f->dwAspect == DVASPECT_CONTENT && f->lindex == -1 && (f->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM));
}

// Clearing the struct leaves it at TYMED_NULL, so releasing it a second time frees nothing.
void releaseMedium(STGMEDIUM& m) {
  sys::ReleaseStgMedium(&m);
  m = STGMEDIUM{};
}

// Registered at package start: other programs' data is read in these.
const knownFormats known = [] {
  knownFormats k;
  k.html = registerClipboardFormat("HTML Format");
  k.png = registerClipboardFormat("PNG");
  return k;
}();

// ---- filling ------------------------------------------------------------------------

struct offerBuilder {
  dragDataObject& object;

  // Keeps the two tables in step: the list holds the order, the map the closure for the number.
  void add(UINT number, formatProvider provider) {
    // CLIPFORMAT has 16 bits, so a larger number would wrap in the cast below: 0x1000D would
    // become 13, which is cfUnicodeText.
    if (number == 0 || number > 0xFFFF) return;  // a name the system would not register
    const auto n = static_cast<CLIPFORMAT>(number);
    object.formats.push_back(n);
    object.providers[n] = std::move(provider);
  }
};

// The target format holds a single URL, so the rest of the list is dropped. A read error and an
// empty list both count as unavailable.
base::Result<std::string> firstURL(const transfer::Data& data) {
  base::Result<std::vector<std::string>> urls = data.URLs();
  if (!urls.ok() || urls->empty()) return transfer::ErrUnavailable();
  return pure::utf16Bytes(urls->front());
}

// Paths in the block are ended by NUL characters, so a path that contains one cannot be expressed,
// and the whole list is refused.
base::Result<std::string> fileBlock(const transfer::Data& data) {
  base::Result<std::vector<std::string>> files = data.Files();
  if (!files.ok()) return files.error();
  std::optional<std::string> block = pure::dropFiles(*files);
  if (!block) return base::Error("zemi: a file path holds a NUL character");
  return std::move(*block);
}

// Decodes the PNG only when the bitmap is asked for; a read or decode error reaches GetData as the
// provider's error.
base::Result<std::string> bitmapOf(const transfer::Data& data) {
  base::Result<std::string> png = data.Read(transfer::kPNG);
  if (!png.ok()) return png.error();
  base::Result<base::png::Image> img = base::png::Decode(*png);
  if (!img.ok()) return img.error();
  return pure::imageToDIB(*img);
}

// Turns a provider's bytes into another form; a read error passes through.
formatProvider converted(const transfer::Data& data, const transfer::Format& format,
                         std::function<std::string(std::string)> convert) {
  // Data and format are captured by value because the closure runs long after the caller's
  // references may be gone. Each request reads the data again; nothing is cached.
  return [data, format, convert = std::move(convert)]() -> base::Result<std::string> {
    base::Result<std::string> bytes = data.Read(format);
    if (!bytes.ok()) return bytes.error();
    return convert(std::move(bytes).value());
  };
}

}  // namespace

const knownFormats& registeredFormats() { return known; }

// The system returns the same number for the same name, so a repeated call acts as a lookup. 0
// means failure, which offerBuilder::add and the probes in oleOffer skip.
UINT registerClipboardFormat(std::string_view name) { return sys::RegisterClipboardFormatW(u16(name).c_str()); }

void initDataSource() {
  // The method tables are the classes' own; what must exist before the
  // first object is the formats registered at start.
  (void)registeredFormats();
}

// Reads the object's clipboard and concealed flags, so they must be set before the call. Stored
// media and the recorded error stay as they are.
void setTransferProviders(dragDataObject& object, const transfer::Data& data, const std::string& session) {
  object.providers.clear();
  object.formats.clear();
  offerBuilder offer{object};
  const std::string plain = transfer::kTextPlain, html = transfer::kHTML, png = transfer::kPNG,
                    uris = transfer::kURIList, files = transfer::kFileList;
  for (const transfer::Format& f : data.Formats()) {
    // The MIME name comes first, followed by the system forms. Plain text on the clipboard gives
    // three entries in this order: its own name, its length marker and cfUnicodeText. In a drag it
    // gives two, as the marker is left out.
    offer.add(registerClipboardFormat(f), [data, f] { return data.Read(f); });
    if (object.clipboard) {
      // A global block can be larger than the bytes put in it, so the marker is made from the
      // exact count. Producing it reads the whole representation.
      offer.add(registerClipboardFormat(std::string(pure::kLengthPrefix) + f),
                converted(data, f, [](std::string b) { return pure::lengthMarker(b.size()); }));
    }
    if (f == plain) {
      offer.add(cfUnicodeText, converted(data, f, [](std::string b) { return pure::utf16Bytes(b); }));
    } else if (f == html) {
      offer.add(known.html, converted(data, f, [](std::string b) { return pure::htmlData(b); }));
    } else if (f == png) {
      offer.add(known.png, [data, f] { return data.Read(f); });
      // A PNG on the clipboard thus has four entries: MIME name, length marker, known.png and
      // cfDIB. A drag offers just the first and third.
      if (object.clipboard) offer.add(cfDIB, [data] { return bitmapOf(data); });
    } else if (f == uris) {
      offer.add(registerClipboardFormat("UniformResourceLocatorW"), [data] { return firstURL(data); });
    } else if (f == files) {
      offer.add(cfHDrop, [data] { return fileBlock(data); });
    }
  }
  if (!session.empty()) {
    offer.add(registerClipboardFormat(pure::kSessionFormat),
              [session]() -> base::Result<std::string> { return session; });
  }
  if (object.concealed) {
    const UINT exclude = registerClipboardFormat("ExcludeClipboardContentFromMonitorProcessing");
    // The data may already carry a format of this name; its own provider then stays and the number
    // is not listed twice.
    if (std::find(object.formats.begin(), object.formats.end(), exclude) == object.formats.end()) {
      // The explicit length keeps the three zero bytes; without it the string would end after the
      // first byte.
      offer.add(exclude, []() -> base::Result<std::string> { return std::string("\x01\0\0\0", 4); });
    }
  }
}

dragDataObject* newTransferData(const transfer::Data& data, const std::string& session, bool clipboard,
                                bool concealed) {
  auto object = std::make_unique<dragDataObject>();
  // Both flags go in before the providers are built, since setTransferProviders decides by them
  // which formats to add.
  object->clipboard = clipboard;
  object->concealed = concealed;
  setTransferProviders(*object, data, session);
  // The table takes ownership. The caller holds the one reference and gives it up with Release,
  // never with delete.
  return dataObjects().add(std::move(object));
}

std::vector<dragDataObject*> liveDataObjects() { return dataObjects().all(); }

oleDragSource* newDragSource() { return dragSources().add(std::make_unique<oleDragSource>()); }

std::size_t liveDragSourceCount() { return dragSources().size(); }

HGLOBAL dataGlobal(std::string_view bytes) {
  // GHND makes the block movable and zeroed. A movable block of 0 bytes has no memory to lock, so
  // empty data gets 1 byte, which reads as a single zero.
  HGLOBAL h = ::GlobalAlloc(GHND, bytes.empty() ? 1 : bytes.size());
  if (!h) return nullptr;
  void* p = ::GlobalLock(h);
  if (!p) {
    ::GlobalFree(h);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  ::GlobalUnlock(h);
  return h;
}

std::optional<std::string> globalBytes(HGLOBAL h) {
  const void* p = ::GlobalLock(h);
  if (!p) return std::nullopt;
  // GlobalSize reports the allocated size, so zero bytes or leftovers may follow the real data.
  std::string out(static_cast<const char*>(p), ::GlobalSize(h));
  ::GlobalUnlock(h);
  return out;
}

// ---- IDataObject --------------------------------------------------------------------

HRESULT dragDataObject::QueryInterface(REFIID iid, void** out) {
  return queryLive(dataObjects(), this, iidIDataObject, iid, out);
}

ULONG dragDataObject::AddRef() { return addRefLive(dataObjects(), this); }

ULONG dragDataObject::Release() {
  // The callback receives the object itself and frees it on return. STGMEDIUM has no destructor,
  // so stored media must be released by hand here. The onRelease function comes last and is taken
  // out of its field before it runs, so it cannot run twice.
  return releaseLive(dataObjects(), this, [](std::unique_ptr<dragDataObject> self) {
    for (auto& [number, medium] : self->extra) releaseMedium(medium);
    self->extra.clear();
    self->providers.clear();
    if (std::function<void()> done = std::exchange(self->onRelease, nullptr)) done();
  });
}

// Looks first at media stored through SetData, then at the providers. The medium is cleared before
// the format is checked, so a refused or failed request leaves TYMED_NULL and the caller has
// nothing to free.
HRESULT dragDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!dataObjects().has(this)) return E_UNEXPECTED;
  if (!medium) return E_INVALIDARG;
  *medium = STGMEDIUM{};
  if (!readable(format)) return kFormatRefused;
  // A stored medium wins over a provider with the same number, and is given out as global memory
  // only.
  if (auto it = extra.find(format->cfFormat); it != extra.end()) {
    if (!(format->tymed & TYMED_HGLOBAL)) return kFormatRefused;
    // The caller will free what it gets, so it receives a duplicate and the stored handle stays
    // valid for the next read.
    HANDLE copy = sys::OleDuplicateData(it->second.hGlobal, format->cfFormat, 0);
    if (!copy) return E_FAIL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = static_cast<HGLOBAL>(copy);
    return S_OK;
  }
  auto it = providers.find(format->cfFormat);
  if (it == providers.end()) return kFormatRefused;
  formatProvider provider = it->second;  // the provider may refill the table
  base::Result<std::string> bytes = provider();
  if (!bytes.ok()) {
    if (!err) err = bytes.error();  // the first failure decides the drag, whatever reads come after
    return E_FAIL;
  }
  // A caller that accepts both media (1 | 4 = 5) gets the stream; global memory is the choice when
  // TYMED_ISTREAM is absent.
  if (format->tymed & TYMED_ISTREAM) {
    IStream* stream = memStream(*bytes);
    if (!stream) return E_FAIL;
    LARGE_INTEGER zero{};
    // The stream is handed over positioned at its end, so a reader has to seek back to the start
    // first, as readDragStream does.
    if (failed(stream->Seek(zero, STREAM_SEEK_END, nullptr))) {
      stream->Release();
      return E_FAIL;
    }
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream;
    return S_OK;
  }
  HGLOBAL h = dataGlobal(*bytes);
  if (!h) return E_FAIL;
  medium->tymed = TYMED_HGLOBAL;
  // pUnkForRelease is still null from the clearing above, which makes the receiver the one who
  // frees the block.
  medium->hGlobal = h;
  return S_OK;
}

HRESULT dragDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

// Answers from the tables without running a provider, so S_OK does not promise that the later read
// succeeds. A stored medium counts only when global memory is accepted.
HRESULT dragDataObject::QueryGetData(FORMATETC* format) {
  if (!dataObjects().has(this)) return E_UNEXPECTED;
  if (!readable(format)) return kFormatRefused;
  if (providers.count(format->cfFormat)) return S_OK;
  auto it = extra.find(format->cfFormat);
  if ((format->tymed & TYMED_HGLOBAL) && it != extra.end() && it->second.hGlobal) return S_OK;
  return kFormatRefused;
}

HRESULT dragDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  if (!dataObjects().has(this)) return E_UNEXPECTED;
  if (!in || !out) return E_INVALIDARG;
  *out = *in;
  // The data does not depend on a target device, so the canonical form is the input without one.
  out->ptd = nullptr;
  return kSameFormat;
}

// Stores another program's medium under its format number. With `release` set, ownership passes to
// this object on success; otherwise a duplicate is kept and the caller still owns its handle. A
// refusal takes nothing over.
HRESULT dragDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (!dataObjects().has(this)) return E_UNEXPECTED;
  if (!readable(format) || !medium || medium->tymed != TYMED_HGLOBAL) return kFormatRefused;
  STGMEDIUM kept{};
  kept.tymed = TYMED_HGLOBAL;
  if (release) {
    kept.hGlobal = medium->hGlobal;
    // When this is set, ReleaseStgMedium leaves the freeing to that object, so it must travel with
    // the handle.
    kept.pUnkForRelease = medium->pUnkForRelease;
  } else {
    HANDLE copy = sys::OleDuplicateData(medium->hGlobal, format->cfFormat, 0);
    if (!copy) return E_FAIL;
    kept.hGlobal = static_cast<HGLOBAL>(copy);
  }
  auto [it, added] = extra.try_emplace(format->cfFormat, kept);
  if (!added) {
    // try_emplace leaves an existing entry untouched, so the old medium is freed here before the
    // new one takes its place; otherwise its handle would leak.
    releaseMedium(it->second);
    it->second = kept;
  }
  // Setting a format again, or one that a provider already offers, must not list it twice.
  if (std::find(formats.begin(), formats.end(), format->cfFormat) == formats.end()) formats.push_back(format->cfFormat);
  return S_OK;
}

// Copies the list into a new enumerator with count 1, so later changes to the object do not
// disturb a running enumeration.
HRESULT dragDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!dataObjects().has(this)) return E_UNEXPECTED;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  auto e = std::make_unique<formatEnum>();
  for (CLIPFORMAT number : formats) {
    // A format with a provider is announced for both media (1 | 4 = 5), one that is only stored
    // for global memory (1).
    DWORD tymed = TYMED_HGLOBAL | (providers.count(number) ? TYMED_ISTREAM : 0);
    e->formats.push_back(FORMATETC{number, nullptr, DVASPECT_CONTENT, -1, tymed});
  }
  *out = enumerators().add(std::move(e));
  return S_OK;
}

HRESULT dragDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return kAdviseRefused; }
HRESULT dragDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT dragDataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }

// ---- IEnumFORMATETC -----------------------------------------------------------------

HRESULT formatEnum::QueryInterface(REFIID iid, void** out) {
  return queryLive(enumerators(), this, iidIEnumFORMATETC, iid, out);
}

ULONG formatEnum::AddRef() { return addRefLive(enumerators(), this); }

ULONG formatEnum::Release() { return releaseLive(enumerators(), this); }

HRESULT formatEnum::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  if (!enumerators().has(this)) return E_UNEXPECTED;
  if (!out && count > 0) return E_POINTER;
  // The position never passes the end, so the subtraction cannot wrap. With 5 formats, position 3
  // and a count of 4, this takes 2, moves to 5 and returns S_FALSE.
  const size_t take = std::min<size_t>(count, formats.size() - n);
  for (size_t i = 0; i < take; ++i) out[i] = formats[n + i];
  n += take;
  if (fetched) *fetched = static_cast<ULONG>(take);
  return take < count ? S_FALSE : S_OK;
}

HRESULT formatEnum::Skip(ULONG count) {
  if (!enumerators().has(this)) return E_UNEXPECTED;
  // Clamped like Next, so skipping too far stops at the end and returns S_FALSE.
  const size_t step = std::min<size_t>(count, formats.size() - n);
  n += step;
  return step < count ? S_FALSE : S_OK;
}

HRESULT formatEnum::Reset() {
  if (!enumerators().has(this)) return E_UNEXPECTED;
  n = 0;
  return S_OK;
}

// The copy starts at the current position and then moves on its own; it has its own count and
// table entry.
HRESULT formatEnum::Clone(IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!enumerators().has(this)) return E_UNEXPECTED;
  auto copy = std::make_unique<formatEnum>();
  copy->formats = formats;
  copy->n = n;
  *out = enumerators().add(std::move(copy));
  return S_OK;
}

// ---- IDropSource --------------------------------------------------------------------

HRESULT oleDragSource::QueryInterface(REFIID iid, void** out) {
  return queryLive(dragSources(), this, iidIDropSource, iid, out);
}

ULONG oleDragSource::AddRef() { return addRefLive(dragSources(), this); }

ULONG oleDragSource::Release() { return releaseLive(dragSources(), this); }

HRESULT oleDragSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  if (!dragSources().has(this)) return E_UNEXPECTED;
  // Cancellation is tested before the button, so pressing Escape while letting go does not drop. A
  // cancel asked for by the program takes effect at OLE's next call, and `escaped` records either
  // case.
  if (escapePressed || canceled) {
    escaped = true;
    return kCancel;
  }
  // Only the left button holds the drag; letting it go drops, whatever other buttons are down.
  if (!(keyState & MK_LBUTTON)) return kDrop;
  return S_OK;
}

HRESULT oleDragSource::GiveFeedback(DWORD) {
  if (!dragSources().has(this)) return E_UNEXPECTED;
  return kDefaultCursors;
}

// ---- reading another program's data -------------------------------------------------

base::Result<std::string> readDragStream(IStream* stream) {
  LARGE_INTEGER zero{};
  // The source may hand over its stream positioned at the end, where a read would find nothing.
  if (failed(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return base::Error("zemi: cannot seek drag stream");
  std::string out;
  std::string buf(kReadStep, '\0');
  for (;;) {
    ULONG n = 0;
    HRESULT hr = stream->Read(buf.data(), kReadStep, &n);
    // A stream that reports more bytes than the buffer holds would make the append below read past
    // it.
    if (failed(hr) || n > kReadStep) return base::Error("zemi: cannot read drag stream");
    // Checked before appending, so the result never grows beyond the limit.
    if (out.size() + n > kMax) return base::Error("zemi: drag representation exceeds 64 MiB");
    out.append(buf.data(), n);
    // A short read with S_OK is not the end. A stream of 100000 bytes may give 65536, then 34464,
    // then 0; only 0 bytes or S_FALSE stops the loop.
    if (n == 0 || hr == S_FALSE) return out;
  }
}

// Asks for a stream first and for global memory only if that request fails. Once a stream request
// succeeds, its outcome is final: a read error is returned without trying the other medium.
base::Result<std::string> oleDataBytes(IDataObject* object, CLIPFORMAT format) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  STGMEDIUM m{};
  if (!failed(object->GetData(&f, &m))) {
    base::Result<std::string> got = transfer::ErrUnavailable();
    if (m.tymed == TYMED_ISTREAM && m.pstm) got = readDragStream(m.pstm);
    // Releases whatever medium came back, even one of a type that was not asked for.
    releaseMedium(m);
    return got;
  }
  f.tymed = TYMED_HGLOBAL;
  m = STGMEDIUM{};
  if (failed(object->GetData(&f, &m))) return transfer::ErrUnavailable();
  base::Result<std::string> got = transfer::ErrUnavailable();
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // The size is tested before the copy, so an oversized block is never duplicated.
    if (::GlobalSize(m.hGlobal) > kMax) {
      got = base::Error("zemi: drag representation exceeds 64 MiB");
    } else if (std::optional<std::string> bytes = globalBytes(m.hGlobal)) {
      got = std::move(*bytes);
    } else {
      got = base::Error("zemi: cannot lock drag data");
    }
  }
  releaseMedium(m);
  return got;
}

std::string oleText(std::string_view bytes) { return pure::oleText(bytes); }

std::string oleRegisteredFormatName(UINT format) {
  wchar_t buf[256];
  const int n = sys::GetClipboardFormatNameW(format, buf, 256);
  // Predefined formats have no registered name, and the call returns 0 for them.
  if (n <= 0) return "";
  return wstrN(buf, static_cast<size_t>(std::min(n, 256)));
}

// The two predefined formats are matched by number first, because a name lookup finds nothing for
// them.
std::string oleFormat(UINT format) {
  if (format == cfUnicodeText) return transfer::kTextPlain;
  if (format == cfHDrop) return transfer::kFileList;
  std::string registered = oleRegisteredFormatName(format);
  if (registered.empty()) return "";
  return pure::registeredFormatType(registered);
}

void refreshOffer(transfer::Offer& offer, DWORD allowedEffects, DWORD keyState) {
  // The cast relies on transfer::Operation using the same bits as DROPEFFECT_COPY (1) and
  // DROPEFFECT_MOVE (2). Allowed effects of 7, which include link (4), become 3.
  offer.Operations = static_cast<transfer::Operation>(allowedEffects & (DROPEFFECT_COPY | DROPEFFECT_MOVE));
  offer.Suggested = (keyState & MK_CONTROL) ? transfer::kOperationCopy
                    : (keyState & MK_SHIFT) ? transfer::kOperationMove
                                            : transfer::kOperationNone;
}

// Collects names in two passes, the object's own enumeration and then a fixed set of probes, both
// through `take`. Only the session's bytes are read here; other formats are left for a later
// oleDataBytes call with the number from the map.
dragOffer oleOffer(IDataObject* object, DWORD allowedEffects, DWORD keyState) {
  dragOffer out;
  out.drag = std::make_shared<platform::DataDragEvent>();
  platform::DataDragEvent& drag = *out.drag;
  refreshOffer(drag.Offer, allowedEffects, keyState);
  // The probes repeat formats that the enumeration may have listed, so a name is added once and
  // keeps its first position.
  auto appendOnce = [&](const std::string& name) {
    if (std::find(drag.Offer.Formats.begin(), drag.Offer.Formats.end(), name) == drag.Offer.Formats.end()) {
      drag.Offer.Formats.push_back(name);
    }
  };
  auto take = [&](CLIPFORMAT number) {
    const std::string name = oleFormat(number);
    // Length markers describe another format and are not content, so they stay out of the offer.
    if (!pure::listableName(name) || name.rfind(pure::kLengthPrefix, 0) == 0) return;
    if (name == pure::kSessionFormat) {
      base::Result<std::string> session = oleDataBytes(object, number);
      if (session.ok()) {
        // Global memory may be padded, and trailing zeros would make the session differ from the
        // string that was offered.
        std::string s = std::move(session).value();
        while (!s.empty() && s.back() == '\0') s.pop_back();
        drag.Session = std::move(s);
      }
      return;
    }
    appendOnce(name);
    // If several numbers lead to one name, the last one taken is the one that will be read.
    out.formats[name] = number;
    if (name == transfer::kFileList) {
      drag.HasFiles = true;
      // Files are also offered as a URI list; both names point to the same number, so the fetched
      // bytes are still those of the file format.
      out.formats[transfer::kURIList] = number;
      appendOnce(transfer::kURIList);
    }
  };

  IEnumFORMATETC* e = nullptr;
  if (object->EnumFormatEtc(DATADIR_GET, &e) == S_OK && e) {
    // At most 1024 entries: an endless enumerator cannot hang the drop.
    for (int i = 0; i < 1024; ++i) {
      FORMATETC f{};
      ULONG got = 0;
      if (e->Next(1, &f, &got) != S_OK) break;
      // The enumerator allocates the target device for its caller, who must free it, even for
      // entries that are then passed over.
      if (f.ptd) sys::CoTaskMemFree(f.ptd);
      if (readable(&f)) take(f.cfFormat);
    }
    e->Release();
  }
  // Objects that do not list these still give them.
  const UINT probes[] = {cfUnicodeText,
                         cfHDrop,
                         known.html,
                         known.png,
                         registerClipboardFormat("UniformResourceLocatorW"),
                         registerClipboardFormat(pure::kSessionFormat)};
  for (UINT number : probes) {
    // A failed registration gives 0, and the cast below needs a number that fits 16 bits.
    if (number == 0 || number > 0xFFFF) continue;
    FORMATETC f{static_cast<CLIPFORMAT>(number), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (object->QueryGetData(&f) == S_OK) take(f.cfFormat);
  }
  return out;
}

}  // namespace zemi::windows
