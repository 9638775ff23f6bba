/*
 * Builds the application's taskbar jump list and adds to or clears its recent documents, through
 * the shell's COM objects. A list is a transaction: setJumpList begins it, fillList adds the
 * recent category and then the tasks, and only the commit at its end makes it visible. Each task
 * becomes a shell link in a collection that is handed over whole. The first failing step ends the
 * work, and its error goes back to the caller after the list was aborted.
 */
#include "zemi/internal/windows/jumplist.h"

#include "base/osinfo/osinfo.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/commandline.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <objectarray.h>
#include <propsys.h>
#include <shobjidl.h>

namespace zemi::windows {
namespace {

constexpr GUID clsidApplicationDestinations = guid("86C14003-4D6B-4EF3-A7B4-0506663B2E68");
constexpr GUID iidIApplicationDestinations = guid("12337D35-94C6-48A0-BCE7-6A9C69D4D600");
constexpr GUID clsidDestinationList = guid("77F10CF0-3DB5-4966-B520-B7C54FD35ED6");
constexpr GUID iidICustomDestinationList = guid("6332DEBF-87B5-4670-90C0-5E57B408A49E");
constexpr GUID clsidEnumerableObjectCollection = guid("2D3468C1-36A7-43B6-AC24-D3F02FD9607A");
constexpr GUID iidIObjectCollection = guid("5632B1A4-E38A-400A-928A-D4CD63230295");
constexpr GUID iidIObjectArray = guid("92CA9DCD-5622-4BBA-A805-5E9F541BD8C9");
constexpr GUID clsidShellLink = guid("00021401-0000-0000-C000-000000000046");
constexpr GUID iidIShellLinkW = guid("000214F9-0000-0000-C000-000000000046");
constexpr GUID iidIPropertyStore = guid("886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99");
constexpr PROPERTYKEY keyTitle = {guid("F29F85E0-4FF9-1068-AB91-08002B27B3D9"), 2};
constexpr int recentCategory = 2;  // KDC_RECENT
constexpr UINT recentPaths = 3;    // SHARD_PATHW

// `T` must be the interface that `iid` names, because the untyped pointer is simply cast to it. On
// success `into` takes over the reference; on failure it is left as it was.
template <typename T>
base::Result<void*> create(const GUID& clsid, const GUID& iid, comPtr<T>& into) {
  base::Result<void*> made = coCreate(clsid, iid);
  if (made.ok()) into = comPtr<T>(static_cast<T*>(*made));
  return made;
}

base::Status checked(const char* operation, HRESULT hr) {
  if (failed(hr)) return hresultError(operation, hr);
  return {};
}

// The task's text in the list, shown from the link's title property.
base::Status setTitle(IShellLinkW* link, const std::string& title) {
  comPtr<IPropertyStore> store = queryAs<IPropertyStore>(link, iidIPropertyStore);
  if (!store) return base::Error("zemi: the shell link has no property store");
  std::wstring text = u16(title);  // without NULs, which would end it early
  // The value only borrows the buffer of `text`, so it is not cleared with PropVariantClear, which
  // would try to free that memory. The string has to live until SetValue returns.
  PROPVARIANT value{};
  value.vt = VT_LPWSTR;
  value.pwszVal = text.data();
  if (auto s = checked("IPropertyStore::SetValue", store->SetValue(keyTitle, value)); !s.ok()) return s;
  // SetValue alone does not store the title in the link; Commit does.
  return checked("IPropertyStore::Commit", store->Commit());
}

// A task without a path starts this program, given as `self`. Empty optional fields are not set at
// all, and the link joins the collection last, so a task that fails halfway is never added.
base::Status addTask(IObjectCollection* tasks, const platform::JumpListTask& task, const std::string& self) {
  comPtr<IShellLinkW> link;
  if (auto made = create(clsidShellLink, iidIShellLinkW, link); !made.ok()) return made.error();
  const std::string& path = task.Path.empty() ? self : task.Path;
  if (auto s = checked("IShellLinkW::SetPath", link->SetPath(u16(path).c_str())); !s.ok()) return s;
  std::wstring args = u16(pure::commandLine(task.Args));
  if (auto s = checked("IShellLinkW::SetArguments", link->SetArguments(args.c_str())); !s.ok()) return s;
  if (!task.Description.empty()) {
    auto s = checked("IShellLinkW::SetDescription", link->SetDescription(u16(task.Description).c_str()));
    if (!s.ok()) return s;
  }
  if (!task.WorkingDir.empty()) {
    auto s = checked("IShellLinkW::SetWorkingDirectory", link->SetWorkingDirectory(u16(task.WorkingDir).c_str()));
    if (!s.ok()) return s;
  }
  if (!task.IconPath.empty()) {
    HRESULT hr = link->SetIconLocation(u16(task.IconPath).c_str(), static_cast<int>(task.IconIndex));
    if (auto s = checked("IShellLinkW::SetIconLocation", hr); !s.ok()) return s;
  }
  if (auto s = setTitle(link.get(), task.Title); !s.ok()) return s;
  return checked("IObjectCollection::AddObject", tasks->AddObject(link.get()));
}

// The links of the tasks, in order; the first failure ends it.
base::Status addTasks(IObjectCollection* tasks, const std::vector<platform::JumpListTask>& list) {
  // Looked up once for all tasks. A failure here ends the work even when every task has a path of
  // its own.
  base::Result<std::string> self = base::osinfo::ExecutablePath();
  if (!self.ok()) return self.error();
  for (const platform::JumpListTask& task : list) {
    if (auto s = addTask(tasks, task, *self); !s.ok()) return s;
  }
  return {};
}

// Everything after the list was begun; the caller aborts on failure.
base::Status fillList(ICustomDestinationList* list, const platform::JumpList& jump) {
  HRESULT hr = list->AppendKnownCategory(static_cast<KNOWNDESTCATEGORY>(recentCategory));
  if (auto s = checked("ICustomDestinationList::AppendKnownCategory", hr); !s.ok()) return s;
  // Without tasks no collection is made, and the list holds the recent category alone.
  if (!jump.Tasks.empty()) {
    comPtr<IObjectCollection> tasks;
    if (auto made = create(clsidEnumerableObjectCollection, iidIObjectCollection, tasks); !made.ok()) {
      return made.error();
    }
    if (auto s = addTasks(tasks.get(), jump.Tasks); !s.ok()) return s;
    auto s = checked("ICustomDestinationList::AddUserTasks", list->AddUserTasks(tasks.get()));
    if (!s.ok()) return s;
  }
  return checked("ICustomDestinationList::CommitList", list->CommitList());
}

}  // namespace

void addRecentDocument(const std::string& path) {
  // Kept in a variable so that the text outlives the call it is passed to.
  std::wstring wide = u16(path);
  sys::SHAddToRecentDocs(recentPaths, wide.c_str());
}

base::Status clearRecentDocuments() {
  comPtr<IApplicationDestinations> destinations;
  if (auto made = create(clsidApplicationDestinations, iidIApplicationDestinations, destinations); !made.ok()) {
    return made.error();
  }
  return checked("IApplicationDestinations::RemoveAllDestinations", destinations->RemoveAllDestinations());
}

base::Status setJumpList(const platform::JumpList& jump) {
  comPtr<ICustomDestinationList> list;
  if (auto made = create(clsidDestinationList, iidICustomDestinationList, list); !made.ok()) return made.error();
  UINT slots = 0;
  void* removed = nullptr;
  HRESULT hr = list->BeginList(&slots, iidIObjectArray, &removed);
  // Let go before the result is checked, so the early return below cannot leak it.
  release(static_cast<IUnknown*>(removed));  // what the user removed is not shown again anyway
  if (auto s = checked("ICustomDestinationList::BeginList", hr); !s.ok()) return s;
  base::Status filled = fillList(list.get(), jump);
  // Gives up the list that was begun, leaving the one already shown in place. The status returned
  // is that of the step that failed, not of the abort.
  if (!filled.ok()) list->AbortList();
  return filled;
}

}  // namespace zemi::windows
