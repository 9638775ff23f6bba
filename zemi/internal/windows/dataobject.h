#pragma once
// The program's own OLE data object over transfer data, shared by the
// clipboard and by drags out of a surface. It offers every format of the
// data under its MIME name and in the system formats other programs read
// (UTF-16 text, CF_HTML, PNG and a bitmap, a URL, a file list) and produces
// each only when another program asks, as a stream when it accepts one.
// Also the reading side: the bytes of a format of another program's data
// object, the names of system formats, and the offer of a drag that enters
// a surface.
//
// Every object the program implements here (data object, format
// enumerator, drop source) lives in a table of live objects until its
// count reaches 0; a method called on an address that is not in its table
// answers without touching memory.
//
// Thread rule: UI thread only (OLE calls these objects there).

#include "base/result.h"
#include "zemi/internal/platform/surface.h"
#include "zemi/transfer/transfer.h"

#include "zemi/internal/windows/sys.h"
#include <objidl.h>
#include <oleidl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zemi::windows {

inline constexpr CLIPFORMAT cfDIB = 8;
inline constexpr CLIPFORMAT cfUnicodeText = 13;
inline constexpr CLIPFORMAT cfHDrop = 15;
inline constexpr CLIPFORMAT cfDIBV5 = 17;

// The formats registered when the package starts, and the ones asked for
// by name later (0 when registering fails).
struct knownFormats {
  UINT html = 0;  // "HTML Format"
  UINT png = 0;   // "PNG"
};
const knownFormats& registeredFormats();
UINT registerClipboardFormat(std::string_view name);

// Produces the bytes of one offered format, or the data's error.
using formatProvider = std::function<base::Result<std::string>()>;

struct dragDataObject final : IDataObject {
  long refs = 1;
  std::unordered_map<CLIPFORMAT, formatProvider> providers;
  std::vector<CLIPFORMAT> formats;        // in offer order
  std::map<CLIPFORMAT, STGMEDIUM> extra;  // stored by other programs through SetData
  std::optional<base::Error> err;         // the first provider error of a GetData; kept for the object's life
  bool clipboard = false;                 // adds length markers and CF_DIB
  bool concealed = false;                 // asks clipboard history and monitors to look away
  std::function<void()> onRelease;        // runs once, at the last release

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override;
};

struct formatEnum final : IEnumFORMATETC {
  long refs = 1;
  std::vector<FORMATETC> formats;
  size_t n = 0;  // the next position

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;
};

// The drop source of a drag the program starts.
struct oleDragSource final : IDropSource {
  long refs = 1;
  bool canceled = false;  // the program asked to end the drag
  bool escaped = false;   // the drag ended by cancellation

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;
};

// Once per process, from the OLE set-up (droptarget.h).
void initDataSource();

// A data object with count 1, listed as live; `session` (drags only) and
// the flags as described at the fields.
dragDataObject* newTransferData(const transfer::Data& data, const std::string& session, bool clipboard,
                                bool concealed);
// Offers exactly the formats of `data` from now on; media stored by
// SetData are still served, but no longer listed.
void setTransferProviders(dragDataObject& object, const transfer::Data& data, const std::string& session);
// Every live data object, for the clipboard's shutdown.
std::vector<dragDataObject*> liveDataObjects();

oleDragSource* newDragSource();
// How many drop sources are alive, for tests.
std::size_t liveDragSourceCount();

// Movable global memory holding the bytes (1 byte when empty); 0 when the
// system has none.
HGLOBAL dataGlobal(std::string_view bytes);
// The whole block; nothing when it cannot be locked.
std::optional<std::string> globalBytes(HGLOBAL h);

// The bytes of a format of another program's data object, as a stream or
// else global memory, at most 64 MiB. Global memory gives the whole block,
// which may be longer than the data.
base::Result<std::string> oleDataBytes(IDataObject* object, CLIPFORMAT format);
// The whole stream from its start, in 64 KiB reads, at most 64 MiB.
base::Result<std::string> readDragStream(IStream* stream);
// UTF-16LE bytes as text, up to the first 0 unit.
std::string oleText(std::string_view bytes);
// The MIME-like name of a format number; "" for predefined formats
// without one.
std::string oleFormat(UINT format);
// The registered name of a format number; "" for predefined ones.
std::string oleRegisteredFormatName(UINT format);

// The offer of a drag that enters: its formats, operations and session,
// and the format number to read for each name.
struct dragOffer {
  std::shared_ptr<platform::DataDragEvent> drag;
  std::map<std::string, CLIPFORMAT> formats;
};
dragOffer oleOffer(IDataObject* object, DWORD allowedEffects, DWORD keyState);
// The operations a drag allows (copy and move of the allowed effects) and
// the one its keys suggest: copy with Ctrl, else move with Shift.
void refreshOffer(transfer::Offer& offer, DWORD allowedEffects, DWORD keyState);

}  // namespace zemi::windows
