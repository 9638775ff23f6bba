#pragma once
// Drag and drop: the one OLE set-up of the process, run by whichever needs
// it first (backend start-up, the clipboard's first write, the first
// surface or drag); the drop target of a surface, which turns OLE's enter,
// over, leave and drop calls into the content's drag events, reads the
// formats the content wants at the drop and passes drags over hosted web
// views on to their pages; the drags a surface starts; and the paths of a
// dropped or copied file list (CF_HDROP).
//
// Thread rule: UI thread only (OLE calls the targets there).

#include "zemi/internal/platform/surface.h"
#include "zemi/internal/windows/sys.h"
#include <oleidl.h>
#include <shellapi.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct IDropTargetHelper;  // shobjidl.h

namespace zemi::windows {

struct surface;
struct dragDataObject;
struct ICoreWebView2CompositionController3;  // webview2.h

// OleInitialize and the data object's set-up, once per process.
void initDropTarget();

// The non-empty paths of a file list, in order.
std::vector<std::string> droppedHDropPaths(HDROP drop);
// The paths of another program's data object; none without a file list.
std::vector<std::string> droppedPaths(IDataObject* object);

// A hosted web view as a drag over it sees it: its page's drag slots (which
// also tell one web view from another), whether it has closed, and the page
// point of a screen point.
struct dropPage {
  ICoreWebView2CompositionController3* drag = nullptr;  // held by the web view
  std::function<bool()> closed;
  std::function<POINT(POINT screen)> pagePoint;
};

// The drop target of one surface, registered for its child window.
struct dropTarget final : IDropTarget {
  long refs = 1;                        // the surface's, until revokeFileDrops
  surface* s = nullptr;                 // none once revoked
  IDataObject* data = nullptr;          // the data being dragged, held; none between drags
  IDropTargetHelper* helper = nullptr;  // draws the source's drag image, when the shell has one
  std::shared_ptr<platform::DataDragEvent> drag;  // the offer and the content's answers
  std::map<std::string, CLIPFORMAT> formats;      // the number to read for each offered name
  DWORD allowed = 0;                              // the allowed effects at the last over
  bool legacyLink = false;  // the position took a plain file drag offered only as link
  std::optional<dropPage> page;  // the web view the drag is over

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* object, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* object, DWORD keyState, POINTL point, DWORD* effect) override;

  void enter(IDataObject* object, DWORD allowedEffects, DWORD keyState);
  void leave();
  void helperEnter(IDataObject* object, POINTL point, DWORD effect);
  void over(DWORD keyState, POINTL point, DWORD* effect);
  void drop(IDataObject* object, POINTL point, DWORD* effect);
  std::optional<dropPage> pageAt(POINTL point);
  bool overPage(DWORD keyState, POINTL point, DWORD* effect);
  bool leavePage();

 private:
  bool send(const platform::SurfaceEvent& event);
  void sendLeft();
  std::optional<transfer::Data> droppedData(IDataObject* object, std::vector<std::string>& files);
};

// How many drop targets are alive, for tests.
std::size_t liveDropTargetCount();

// Registers the surface's child for drops (from newSurface); revoked at
// the child's WM_DESTROY.
void acceptFileDrops(surface& s);
void revokeFileDrops(surface& s);

// A drag of transfer data out of the surface: runs OLE's modal loop and
// calls the request's Done with the outcome.
void startDataDrag(surface& s, const platform::DragRequest& request);
// Ends the surface's drag in progress as cancelled.
void cancelDataDrag(surface& s);
// Puts the request's preview into the data object as the drag image.
void dragImage(surface& s, dragDataObject* data, const platform::DragRequest& request);

}  // namespace zemi::windows
