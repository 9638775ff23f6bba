/*
 * Turns OLE's drag calls on a surface into events for its content, passes drags over a hosted web
 * view to that view's page, and runs the drags a surface starts. acceptFileDrops registers a
 * target and stores it in the surface; DragEnter and DragOver then try overPage first and fall
 * back to over, whose answer drop relies on. The data object, the offer and the current page are
 * kept from enter to leave. revokeFileDrops cuts the surface off, so a later call reaches no
 * content. startDataDrag blocks in OLE's loop and reports through the request's Done before it
 * clears the surface's drag state.
 */
#include "zemi/internal/windows/droptarget.h"

#include "zemi/internal/windows/bitmap.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/dataobject.h"
#include "zemi/internal/windows/live.h"
#include "zemi/internal/windows/pure/clipformats.h"
#include "zemi/internal/windows/pure/dragimage.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <shobjidl.h>

#include <algorithm>

namespace zemi::windows {
namespace {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

constexpr GUID iidIDropTarget = guid("00000122-0000-0000-c000-000000000046");
constexpr GUID iidIDropTargetHelper = guid("4657278b-411b-11d2-839a-00c04fd918d0");
constexpr GUID iidIDragSourceHelper = guid("de5bf786-477a-11d2-839d-00c04fd918d0");
constexpr GUID clsidDragDropHelper = guid("4657278a-411b-11d2-839a-00c04fd918d0");

// Both are success codes, so failed() cannot tell a drop from a cancel; startDataDrag compares for
// equality.
constexpr HRESULT kDrop = static_cast<HRESULT>(0x40100);    // DRAGDROP_S_DROP
constexpr HRESULT kCancel = static_cast<HRESULT>(0x40101);  // DRAGDROP_S_CANCEL
// Masking with this strips the link and scroll bits from an effect: 0x80000001 & 3 leaves 1, a
// copy.
constexpr DWORD kCopyMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;

// Made once and never destroyed: OLE may release targets during exit.
liveTable<dropTarget>& targets() {
  static auto* t = new liveTable<dropTarget>("drop target");
  return *t;
}

// The shell's drag-image helper of the given interface, or none.
template <typename T>
T* dragDropHelper(const GUID& iid) {
  // T must be the interface that iid names, because the result is cast without a check. The caller
  // owns the returned reference.
  void* out = nullptr;
  if (failed(sys::CoCreateInstance(clsidDragDropHelper, nullptr, CLSCTX_INPROC_SERVER, iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

POINT pointOf(POINTL p) { return {p.x, p.y}; }

// Views are told apart by their drag pointer, as the closures cannot be compared. Two empty values
// are equal too, so a drag that stays on the content is no change of view.
bool sameView(const std::optional<dropPage>& a, const std::optional<dropPage>& b) {
  return a.has_value() == b.has_value() && (!a || a->drag == b->drag);
}

SurfaceEvent dragEvent(SurfaceEventKind kind, std::pair<double, double> at) {
  SurfaceEvent e;
  e.Kind = kind;
  std::tie(e.X, e.Y) = at;
  return e;
}

}  // namespace

// ---- set-up and file lists ----------------------------------------------------------

void initDropTarget() {
  static bool done = false;
  if (done) return;
  done = true;
  sys::OleInitialize(nullptr);  // an apartment made earlier on this thread is fine too
  initDataSource();
}

std::vector<std::string> droppedHDropPaths(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = sys::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = sys::DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    // The length leaves out the terminator, which the call writes as well: a path of 8 characters
    // needs a buffer of 9.
    std::wstring buf(length + 1, L'\0');
    const UINT got = sys::DragQueryFileW(drop, i, buf.data(), length + 1);
    if (got == 0) continue;
    paths.push_back(wstrN(buf.data(), std::min(got, length)));
  }
  return paths;
}

std::vector<std::string> droppedPaths(IDataObject* object) {
  FORMATETC f{cfHDrop, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (failed(object->GetData(&f, &m))) return {};
  std::vector<std::string> paths;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) paths = droppedHDropPaths(static_cast<HDROP>(m.hGlobal));
  // Comes after the paths are copied out, since this frees the memory they are read from. It also
  // runs when the medium is not of the kind asked for.
  sys::ReleaseStgMedium(&m);
  return paths;
}

std::size_t liveDropTargetCount() { return targets().size(); }

// ---- registration ------------------------------------------------------------------

void acceptFileDrops(surface& s) {
  // RegisterDragDrop fails on a thread where OLE has not been initialised, so this comes first.
  initDropTarget();
  auto made = std::make_unique<dropTarget>();
  made->s = &s;
  made->helper = dragDropHelper<IDropTargetHelper>(iidIDropTargetHelper);
  dropTarget* t = targets().add(std::move(made));
  if (failed(sys::RegisterDragDrop(s.hwnd, t))) {
    t->Release();  // the surface takes no drops
    return;
  }
  s.drops = t;
}

void revokeFileDrops(surface& s) {
  // Emptying the slot first makes a second call do nothing. The surface's own reference keeps the
  // target alive through the revocation, until the Release below.
  dropTarget* t = std::exchange(s.drops, nullptr);
  if (!t) return;
  sys::RevokeDragDrop(s.hwnd);
  t->s = nullptr;  // a drag still holding the target reaches no surface
  t->Release();
}

// ---- IDropTarget ------------------------------------------------------------------

HRESULT dropTarget::QueryInterface(REFIID iid, void** out) {
  return queryLive(targets(), this, iidIDropTarget, iid, out);
}

ULONG dropTarget::AddRef() { return addRefLive(targets(), this); }

ULONG dropTarget::Release() {
  return releaseLive(targets(), this, [](std::unique_ptr<dropTarget> self) {
    // A target can go in the middle of a drag; this gives back the data object it still holds.
    self->leave();
    if (self->helper) std::exchange(self->helper, nullptr)->Release();
  });
}

HRESULT dropTarget::DragEnter(IDataObject* object, DWORD keyState, POINTL point, DWORD* effect) {
  // Looks up the address before any member is read, so a call on a target no longer in the table
  // ends here.
  if (!targets().has(this)) return E_UNEXPECTED;
  if (!object || !effect) return E_INVALIDARG;
  // On the way in, *effect holds what the source allows. It must be read here, before the page or
  // the content writes its answer over it.
  enter(object, *effect, keyState);
  if (!overPage(keyState, point, effect)) over(keyState, point, effect);
  // Comes last because the helper is given the effect that was finally answered.
  helperEnter(object, point, *effect);
  return S_OK;
}

HRESULT dropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (!targets().has(this)) return E_UNEXPECTED;
  if (!effect) return E_INVALIDARG;
  if (!overPage(keyState, point, effect)) over(keyState, point, effect);
  if (helper) {
    POINT p = pointOf(point);
    helper->DragOver(&p, *effect);
  }
  return S_OK;
}

HRESULT dropTarget::DragLeave() {
  if (!targets().has(this)) return E_UNEXPECTED;
  if (helper) helper->DragLeave();
  // One side hears that the drag left: the page if it had the drag, otherwise the content. This
  // must come before leave(), which forgets the page without a call.
  if (!leavePage()) sendLeft();
  leave();
  return S_OK;
}

HRESULT dropTarget::Drop(IDataObject* object, DWORD keyState, POINTL point, DWORD* effect) {
  if (!targets().has(this)) return E_UNEXPECTED;
  if (!object || !effect) return E_INVALIDARG;
  if (object != data) enter(object, *effect, keyState);  // no enter came first
  if (std::optional<dropPage> at = pageAt(point)) {
    // A page the drag had not yet entered gets its DragEnter before the Drop.
    if (!sameView(at, page)) overPage(keyState, point, effect);
    at->drag->Drop(object, keyState, at->pagePoint(pointOf(point)), effect);
    // Cleared without a DragLeave, because the Drop already ended the drag for the page.
    page.reset();
  } else {
    leavePage();
    // Asks the content again at the drop point, so that drop() works with the answer, allowed
    // effects and link flag of this very position.
    over(keyState, point, effect);
    drop(object, point, effect);
  }
  if (helper) {
    POINT p = pointOf(point);
    helper->Drop(object, &p, *effect);
  }
  leave();
  return S_OK;
}

// ---- one drag -----------------------------------------------------------------------

void dropTarget::enter(IDataObject* object, DWORD allowedEffects, DWORD keyState) {
  // Clears what an earlier drag left behind if its end was never reported.
  leave();
  object->AddRef();
  data = object;
  dragOffer offer = oleOffer(object, allowedEffects, keyState);
  drag = std::move(offer.drag);
  formats = std::move(offer.formats);
}

// Tells neither the page nor the content; callers do that first. Calling it with no drag in
// progress does nothing, and the data pointer is emptied before its Release so it is given back
// once.
void dropTarget::leave() {
  drag.reset();
  formats.clear();
  page.reset();
  if (IDataObject* held = std::exchange(data, nullptr)) held->Release();
}

void dropTarget::helperEnter(IDataObject* object, POINTL point, DWORD effect) {
  if (!helper || !s) return;
  POINT p = pointOf(point);
  helper->DragEnter(s->hwnd, object, &p, effect);
}

bool dropTarget::send(const SurfaceEvent& event) { return s && s->send(event); }

void dropTarget::sendLeft() {
  if (!s) return;
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::DataDragLeave;
  e.Drag = std::make_shared<platform::DataDragEvent>();
  send(e);
}

void dropTarget::over(DWORD keyState, POINTL point, DWORD* effect) {
  legacyLink = false;
  // Saved before the next line replaces it with the default answer, a refusal. drop() masks its
  // result with this value.
  allowed = *effect;
  *effect = DROPEFFECT_NONE;
  if (!drag || !s) return;
  // Held keys and allowed effects can change while the drag moves, so the offer is brought up to
  // date before the content sees it.
  refreshOffer(drag->Offer, allowed, keyState);
  SurfaceEvent e = dragEvent(SurfaceEventKind::DataDragOver, s->screenDIP(point));
  e.Drag = drag;
  // Content that answers move (2) to a source allowing only copy (1) ends with 2 & 1 & 3 = 0, a
  // refusal.
  if (send(e)) {
    // A copy-only source is never told to move.
    *effect = drag->Operation & allowed & kCopyMove;
    return;
  }
  // Sources that offer files only as links still reach content that wants paths.
  if (drag->HasFiles && (allowed & DROPEFFECT_LINK) && !(allowed & kCopyMove)) {
    // Asked only after the content turned the data event down. The flag makes drop() send
    // FilesDrop instead of DataDrop.
    if (send(dragEvent(SurfaceEventKind::FilesDragOver, s->screenDIP(point)))) {
      legacyLink = true;
      *effect = DROPEFFECT_LINK;
    }
  }
}

// over() must have run for the same point: its link flag, allowed effects and *effect decide what
// happens here.
void dropTarget::drop(IDataObject* object, POINTL point, DWORD* effect) {
  if (!s) return;
  if (legacyLink) {
    *effect = DROPEFFECT_NONE;
    std::vector<std::string> paths = droppedPaths(object);
    if (paths.empty()) return;
    SurfaceEvent e = dragEvent(SurfaceEventKind::FilesDrop, s->screenDIP(point));
    e.Files = std::move(paths);
    if (send(e)) *effect = DROPEFFECT_LINK;
    return;
  }
  if (!drag || *effect == DROPEFFECT_NONE) return;
  *effect = DROPEFFECT_NONE;
  std::vector<std::string> files;
  // Data that is already filled in is used as it is, without reading the object, and the event's
  // file list then stays empty.
  if (drag->Data.Formats().empty()) {
    std::optional<transfer::Data> read = droppedData(object, files);
    if (!read) return;  // a wanted format cannot be read: no drop
    drag->Data = std::move(*read);
  }
  SurfaceEvent e = dragEvent(SurfaceEventKind::DataDrop, s->screenDIP(point));
  e.Drag = drag;
  e.Files = std::move(files);
  // The operation is read after the event, so a change the content makes to the shared drag while
  // handling the drop counts.
  if (send(e)) *effect = drag->Operation & allowed & kCopyMove;
}

// The formats the content asked for, in its order; nothing when one of them
// is not offered or cannot be read.
std::optional<transfer::Data> dropTarget::droppedData(IDataObject* object, std::vector<std::string>& files) {
  const UINT urlFormat = registerClipboardFormat("UniformResourceLocatorW");
  std::vector<transfer::Representation> reps;
  std::vector<std::string> taken;
  bool pathsRead = false;
  for (const transfer::Format& name : drag->Formats) {
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;  // each format once
    taken.push_back(name);
    auto number = formats.find(name);
    if (number == formats.end()) return std::nullopt;
    if (number->second == cfHDrop) {
      // Several wanted names can map to the file list; it is read once for all of them. The paths
      // also go back to the caller for the event.
      if (!pathsRead) files = droppedPaths(object), pathsRead = true;
      if (files.empty()) return std::nullopt;
      base::Result<transfer::Data> asFiles = transfer::FileData(files);
      if (!asFiles.ok()) continue;  // a path that is no file URL
      base::Result<std::string> urls = asFiles->Read(name);
      // A name the file data cannot supply is left out, while the other formats still arrive.
      if (urls.ok()) reps.push_back(transfer::Bytes(name, std::move(urls).value()));
      continue;
    }
    base::Result<std::string> bytes = oleDataBytes(object, number->second);
    if (!bytes.ok()) return std::nullopt;
    std::string value = std::move(bytes).value();
    // Text formats are converted and HTML is cut to its fragment; other formats keep their bytes
    // unchanged. HTML without a readable fragment ends the whole drop.
    if (number->second == cfUnicodeText || number->second == urlFormat) {
      value = oleText(value);
    } else if (number->second == registeredFormats().html) {
      std::optional<std::string> fragment = pure::htmlFragment(value);
      if (!fragment) return std::nullopt;
      value = std::move(*fragment);
    }
    reps.push_back(transfer::Bytes(name, std::move(value)));
  }
  return transfer::NewData({transfer::NewItem(std::move(reps))});
}

// ---- hosted web views -----------------------------------------------------------------

namespace {

// The drop side of the hosted web view under a point, when it takes drops.
std::optional<dropPage> hostedDropPage(surface& s, double x, double y) {
  window* view = s.webViewAt(x, y);
  if (!view || !view->comp3) return std::nullopt;
  // The closures stay in the target's page between OLE calls and can outlive the view, so they
  // hold it weakly. A view that is gone counts as closed.
  std::weak_ptr<window> weak = view->weak_from_this();
  dropPage page;
  page.drag = view->comp3;
  page.closed = [weak] {
    const std::shared_ptr<window> v = weak.lock();
    return !v || v->closed;
  };
  page.pagePoint = [weak](POINT screen) {
    const std::shared_ptr<window> v = weak.lock();
    return v ? v->pagePoint(screen) : screen;
  };
  return page;
}

}  // namespace

std::optional<dropPage> dropTarget::pageAt(POINTL point) {
  if (!data || !s) return std::nullopt;
  const auto [x, y] = s->screenDIP(point);
  // A lookup set on the surface replaces the search for hosted web views altogether.
  std::optional<dropPage> at = s->dropPageAt ? s->dropPageAt(x, y) : hostedDropPage(*s, x, y);
  if (!at || !at->drag) return std::nullopt;
  return at;
}

bool dropTarget::overPage(DWORD keyState, POINTL point, DWORD* effect) {
  std::optional<dropPage> at = pageAt(point);
  if (!sameView(at, page)) {
    // From content to page, the content gets a leave event; from one page to another, only the
    // first page does. A drag that starts on a page also sends the content a leave, since no page
    // was set before.
    if (!leavePage()) sendLeft();  // the content had the drag
    if (!at) return false;
    page = at;
    at->drag->DragEnter(data, keyState, at->pagePoint(pointOf(point)), effect);
    return true;
  }
  if (!page) return false;
  page->drag->DragOver(keyState, page->pagePoint(pointOf(point)), effect);
  return true;
}

bool dropTarget::leavePage() {
  // Emptied before the call, so the page is left once. The result is true for a closed view as
  // well: the page had the drag, so the content needs no leave event.
  std::optional<dropPage> old = std::exchange(page, std::nullopt);
  if (!old) return false;
  if (!(old->closed && old->closed())) old->drag->DragLeave();
  return true;
}

// ---- drags out of a surface -------------------------------------------------------------

void startDataDrag(surface& s, const platform::DragRequest& request) {
  initDropTarget();
  // The window may close during the loop; its surface stays for the end.
  std::shared_ptr<window> keep = s.w.weak_from_this().lock();
  dragDataObject* data = newTransferData(request.Data, request.Session, false, false);
  oleDragSource* source = newDragSource();
  // Must be set before the loop starts, because cancelDataDrag finds the running drag here.
  s.dragging = source;
  s.input.dragSource = true;
  if (!request.Preview.empty()) dragImage(s, data, request);
  sys::ReleaseCapture();  // the drag loop takes the mouse
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT hr = sys::DoDragDrop(data, source, request.Operations & 0xFF, &effect);

  transfer::Result result;
  if (hr == kDrop) {
    result.Operation = static_cast<transfer::Operation>(effect & kCopyMove);
  } else if (hr == kCancel || hr == S_OK) {
    // A loop that ends with plain S_OK, neither drop nor cancel, is reported as cancelled too.
    result.Canceled = true;
    result.Escaped = source->escaped;
  } else {
    result.Err = hresultError("DoDragDrop", hr);
  }
  if (data->err) {  // the data could not be given: the error alone
    result = transfer::Result{};
    result.Err = data->err;
  }
  POINT cursor{};
  if (sys::GetCursorPos(&cursor)) {
    const platform::Point at = screenSpace().pointToDIP(cursor.x, cursor.y);
    result.Point = {at.X, at.Y};
  }
  // Runs while the surface still counts as dragging; the state is cleared only afterwards.
  if (request.Done) request.Done(result);
  s.dragging = nullptr;
  s.input.dragSource = false;
  source->Release();
  data->Release();
}

void cancelDataDrag(surface& s) {
  if (!s.dragging) return;
  // Only marks the source. The drag ends when the loop next asks it, and Done is then called by
  // startDataDrag.
  s.dragging->canceled = true;
  // Wakes the drag loop, which asks QueryContinueDrag at once.
  sys::PostMessageW(s.hwnd, WM_MOUSEMOVE, 0, 0);
}

void dragImage(surface& s, dragDataObject* data, const platform::DragRequest& request) {
  const std::optional<pure::dragImageSize> size = pure::dragImageSizeOf(
      request.Width, request.Height, request.HotX, request.HotY, request.Preview.size(), dpiOf(s.w.hwnd));
  if (!size) return;  // a preview shorter than its sides: no image
  IDragSourceHelper* helper = dragDropHelper<IDragSourceHelper>(iidIDragSourceHelper);
  if (!helper) return;
  void* bits = nullptr;
  HBITMAP bitmap = topDownDIB(nullptr, size->width, size->height, &bits);
  if (!bitmap) {
    helper->Release();
    return;
  }
  // The pixels must be in place before the shell is handed the bitmap. The bits belong to the
  // bitmap and go with it.
  pure::fillDragImage(*size, request.Preview, request.Width, request.Height, static_cast<std::uint8_t*>(bits));
  SHDRAGIMAGE image{};
  image.sizeDragImage = {size->width, size->height};
  image.ptOffset = {size->hotX, size->hotY};
  image.hbmpDragImage = bitmap;
  image.crColorKey = 0xFFFFFFFF;  // no colour key
  // On success the shell owns the bitmap and keeps it in the data object.
  if (failed(helper->InitializeFromBitmap(&image, data))) sys::DeleteObject(bitmap);
  helper->Release();
}

}  // namespace zemi::windows
