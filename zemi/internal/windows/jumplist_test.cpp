/*
 * Runs the jump list and recent-document functions against hand-built COM objects whose methods
 * write their names into one shared call log. The hook on CoCreateInstance hands these objects out
 * by class id, so a test sets up its fakes, calls the function, then compares the log, the error
 * text and the reference counts. Each fake starts with one reference, held by the test, and a
 * count back at 1 shows that the code released what it took. Where a test of tasks sets no fake
 * links, the system's own shell links are used and read back. The last test runs with no hook.
 */
#include "zemi/internal/windows/jumplist.h"

#include "base/osinfo/osinfo.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/fake_com_test.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <objbase.h>
#include <propsys.h>
#include <shobjidl.h>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using fakecom::at;
using fakecom::table;

// One log for all the fakes here, so a test can check the order of calls across different objects.
// It outlives a test and has to be cleared before each one.
std::vector<std::string>& jumpCalls = fakecom::calls();

// ---- the shell's objects, by the slots it documents ----------------------------

const auto jumpRemovedTable = table<5>();

struct jumpList : fakecom::object {
  fakecom::object removed{jumpRemovedTable.data()};
  // Keyed by the logged text, argument included: an entry for "AppendKnownCategory" would match
  // nothing, one for "AppendKnownCategory 2" fails that call. Methods without an entry answer
  // S_OK.
  std::map<std::string, HRESULT> fails;  // method → its answer
  HRESULT answer(const std::string& method) {
    jumpCalls.push_back(method);
    auto f = fails.find(method);
    return f == fails.end() ? S_OK : f->second;
  }
};
// The removed-items array is handed out and counted whatever the answer is. A failing BeginList
// therefore still leaves removed.refs at 2, and the failure test's check for 1 holds just when the
// caller releases the array on that path too.
HRESULT WINAPI jumpBegin(jumpList* self, UINT* slots, const GUID& iid, void** out) {
  EXPECT_TRUE(sameGUID(iid, guid("92CA9DCD-5622-4BBA-A805-5E9F541BD8C9")));  // IObjectArray
  *slots = 10;
  *out = &self->removed;
  ++self->removed.refs;
  return self->answer("BeginList");
}
HRESULT WINAPI jumpKnownCategory(jumpList* self, int category) {
  return self->answer("AppendKnownCategory " + std::to_string(category));
}
HRESULT WINAPI jumpUserTasks(jumpList* self, void*) { return self->answer("AddUserTasks"); }
HRESULT WINAPI jumpCommit(jumpList* self) { return self->answer("CommitList"); }
HRESULT WINAPI jumpAbort(jumpList* self) { return self->answer("AbortList"); }
// The numbers are vtable slots, counted from 0 with IUnknown's three methods first, so BeginList
// at 4 is the second method of ICustomDestinationList itself. A wrong slot would send the caller's
// call to another function, with other parameters.
const auto jumpListTable = table<12>(at(4, &jumpBegin), at(6, &jumpKnownCategory), at(7, &jumpUserTasks),
                                     at(8, &jumpCommit), at(11, &jumpAbort));

struct jumpDestinations : fakecom::object {
  HRESULT removed = S_OK;
};
HRESULT WINAPI jumpRemoveAll(jumpDestinations* self) {
  jumpCalls.push_back("RemoveAllDestinations");
  return self->removed;
}
const auto jumpDestinationsTable = table<6>(at(5, &jumpRemoveAll));

// Holds the links added to it, as the system's collection does.
struct jumpCollection : fakecom::object {
  std::vector<IUnknown*> links;
  ~jumpCollection() {
    for (IUnknown* l : links) l->Release();
  }
};
HRESULT WINAPI jumpAddObject(jumpCollection* self, IUnknown* link) {
  jumpCalls.push_back("AddObject");
  link->AddRef();
  self->links.push_back(link);
  return S_OK;
}
const auto jumpCollectionTable = table<9>(at(5, &jumpAddObject));

// A shell link that records its set-up; one of them can fail SetPath.
struct jumpStore : fakecom::object {};
struct jumpLink : fakecom::object {
  // A member with its own count rather than a second interface on the link, so a property store
  // left unreleased shows on store.refs, apart from the link's count.
  jumpStore store;
  HRESULT path = S_OK;
};
HRESULT WINAPI jumpStoreSet(jumpStore*, const PROPERTYKEY& key, const PROPVARIANT& value) {
  EXPECT_TRUE(sameGUID(key.fmtid, guid("F29F85E0-4FF9-1068-AB91-08002B27B3D9")));  // the title
  EXPECT_EQ(key.pid, 2u);
  EXPECT_EQ(value.vt, VT_LPWSTR);
  jumpCalls.push_back("SetValue " + (value.vt == VT_LPWSTR ? wstr(value.pwszVal) : std::string("?")));
  return S_OK;
}
HRESULT WINAPI jumpStoreCommit(jumpStore*) {
  jumpCalls.push_back("Commit");
  return S_OK;
}
const auto jumpStoreTable = table<8>(at(6, &jumpStoreSet), at(7, &jumpStoreCommit));
// Gives out the property store and refuses every other interface, IUnknown included. The reference
// goes to the store, as that is the object the caller will release.
HRESULT WINAPI jumpLinkQuery(jumpLink* self, const GUID& iid, void** out) {
  *out = nullptr;
  if (!sameGUID(iid, guid("886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99"))) return E_NOINTERFACE;
  *out = &self->store;
  ++self->store.refs;
  return S_OK;
}
HRESULT WINAPI jumpLinkSetPath(jumpLink* self, const wchar_t* path) {
  jumpCalls.push_back("SetPath " + wstr(path));
  return self->path;
}
HRESULT WINAPI jumpLinkSetArguments(jumpLink*, const wchar_t* args) {
  jumpCalls.push_back("SetArguments " + wstr(args));
  return S_OK;
}
const auto jumpLinkTable = table<21>(at(0, &jumpLinkQuery), at(11, &jumpLinkSetArguments), at(20, &jumpLinkSetPath));

// What coCreate hands out: the fakes the test set, else the real object
// (the shell link and its property store are real under Wine).
struct jumpShell {
  jumpList* list = nullptr;
  jumpDestinations* destinations = nullptr;
  jumpCollection* collection = nullptr;
  std::vector<jumpLink*> links;  // in order; none: real links
  HRESULT unregistered = REGDB_E_CLASSNOTREG;
};
jumpShell* shell = nullptr;

HRESULT WINAPI jumpCreate(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** out) {
  EXPECT_EQ(outer, nullptr);
  EXPECT_EQ(context, 1u);
  *out = nullptr;
  auto hand = [&](fakecom::object* o, const char* wantIID) {
    EXPECT_TRUE(sameGUID(iid, guid(wantIID)));
    if (!o) return shell->unregistered;
    ++o->refs;
    *out = o;
    return S_OK;
  };
  if (sameGUID(clsid, guid("77F10CF0-3DB5-4966-B520-B7C54FD35ED6"))) {
    return hand(shell->list, "6332DEBF-87B5-4670-90C0-5E57B408A49E");
  }
  if (sameGUID(clsid, guid("86C14003-4D6B-4EF3-A7B4-0506663B2E68"))) {
    return hand(shell->destinations, "12337D35-94C6-48A0-BCE7-6A9C69D4D600");
  }
  if (sameGUID(clsid, guid("2D3468C1-36A7-43B6-AC24-D3F02FD9607A"))) {
    return hand(shell->collection, "5632B1A4-E38A-400A-928A-D4CD63230295");
  }
  EXPECT_TRUE(sameGUID(clsid, guid("00021401-0000-0000-C000-000000000046")));
  // The global function is called directly, past the hook, so this does not come back into
  // jumpCreate.
  if (shell->links.empty()) return ::CoCreateInstance(clsid, outer, context, iid, out);
  jumpLink* link = shell->links.front();
  shell->links.erase(shell->links.begin());
  return hand(link, "000214F9-0000-0000-C000-000000000046");
}

class JumpListTest : public ::testing::Test {
 protected:
  // The apartment is needed for the real shell links. Objects local to a test body are destroyed
  // before TearDown, so real links held by a jumpCollection are released while COM is still
  // initialised.
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    jumpCalls.clear();
    shell = &fakes;
  }
  void TearDown() override {
    shell = nullptr;
    ::CoUninitialize();
  }
  jumpShell fakes;
  sysHook<decltype(sys::CoCreateInstance)> creation{sys::CoCreateInstance, &jumpCreate};
};

std::string linkText(IShellLinkW* link, HRESULT (STDMETHODCALLTYPE IShellLinkW::*get)(LPWSTR, int)) {
  wchar_t buf[MAX_PATH] = {};
  (link->*get)(buf, MAX_PATH);
  return wstr(buf);
}

// No fake links are set, so the tasks become real shell links and their set-up leaves no trace in
// the log. The first task names no program and gets this executable, with its three arguments
// joined as "a b" c "": the space and the empty argument need quotes. The second has a NUL inside
// its title, which must not make the call fail.
TEST_F(JumpListTest, TasksBecomeShellLinksAfterTheRecentCategory) {
  jumpList list;
  list.vtbl = jumpListTable.data();
  jumpCollection collection;
  collection.vtbl = jumpCollectionTable.data();
  fakes.list = &list;
  fakes.collection = &collection;
  platform::JumpList jump;
  jump.Tasks = {{"Play all", "Play every song", "", {"a b", "c", ""}, "C:\\Music", "C:\\icons\\tidebox.ico", 2},
                {std::string("Shu\0ffle", 8), "", "C:\\Programs\\other.exe", {}, "", "", 0}};
  base::Status set = setJumpList(jump);
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_THAT(jumpCalls, ElementsAre("BeginList", "AppendKnownCategory 2", "AddObject", "AddObject", "AddUserTasks",
                                     "CommitList"));
  EXPECT_EQ(list.refs, 1);
  EXPECT_EQ(list.removed.refs, 1);  // let go of at once
  EXPECT_EQ(collection.refs, 1);
  ASSERT_EQ(collection.links.size(), 2u);

  // Wine's link keeps its title but cannot read it back (GetValue is not
  // implemented): titles are read from a recording store instead, in
  // AFailureAbortsTheListAndNamesTheStep.
  struct want {
    std::string path, args, description, dir, icon;
    int index;
  };
  const want wants[] = {
      {*base::osinfo::ExecutablePath(), R"("a b" c "")", "Play every song", "C:\\Music", "C:\\icons\\tidebox.ico", 2},
      {"C:\\Programs\\other.exe", "", "", "", "", 0},
  };
  for (size_t i = 0; i < 2; ++i) {
    auto* link = queryInterface<IShellLinkW>(collection.links[i], guid("000214F9-0000-0000-C000-000000000046"));
    ASSERT_NE(link, nullptr);
    wchar_t path[MAX_PATH] = {};
    link->GetPath(path, MAX_PATH, nullptr, 0);
    EXPECT_EQ(wstr(path), wants[i].path);
    EXPECT_EQ(linkText(link, &IShellLinkW::GetArguments), wants[i].args);
    EXPECT_EQ(linkText(link, &IShellLinkW::GetDescription), wants[i].description);
    EXPECT_EQ(linkText(link, &IShellLinkW::GetWorkingDirectory), wants[i].dir);
    wchar_t icon[MAX_PATH] = {};
    int index = -1;
    link->GetIconLocation(icon, MAX_PATH, &index);
    EXPECT_EQ(wstr(icon), wants[i].icon);
    if (!wants[i].icon.empty()) {
      EXPECT_EQ(index, wants[i].index);
    }
    link->Release();
  }
}

// Fails one step per row and checks the exact calls up to it. A BeginList failure has no
// AbortList, since no list was begun; each later failure ends with one. In the "second link" row
// the first task is already added when SetPath answers E_ACCESSDENIED, which is 0x80070005, and
// neither the third task nor AddUserTasks is reached.
TEST_F(JumpListTest, AFailureAbortsTheListAndNamesTheStep) {
  struct row {
    const char* failing;  // the method that fails, or the class that is missing
    std::string error;
    std::vector<std::string> calls;
  };
  const std::string denied = "(HRESULT 0x80070005)";
  const row rows[] = {
      {"BeginList", "zemi: ICustomDestinationList::BeginList failed " + denied, {"BeginList"}},
      {"AppendKnownCategory 2",
       "zemi: ICustomDestinationList::AppendKnownCategory failed " + denied,
       {"BeginList", "AppendKnownCategory 2", "AbortList"}},
      {"collection",
       "zemi: CoCreateInstance failed (HRESULT 0x80040154)",
       {"BeginList", "AppendKnownCategory 2", "AbortList"}},
      {"second link",
       "zemi: IShellLinkW::SetPath failed " + denied,
       {"BeginList", "AppendKnownCategory 2", "SetPath C:\\a.exe", "SetArguments ", "SetValue tx", "Commit", "AddObject",
        "SetPath C:\\b.exe", "AbortList"}},
      {"AddUserTasks",
       "zemi: ICustomDestinationList::AddUserTasks failed " + denied,
       {"BeginList", "AppendKnownCategory 2", "SetPath C:\\a.exe", "SetArguments ", "SetValue tx", "Commit", "AddObject",
        "SetPath C:\\b.exe", "SetArguments ", "SetValue tx", "Commit", "AddObject", "SetPath C:\\c.exe", "SetArguments ",
        "SetValue tx", "Commit", "AddObject", "AddUserTasks", "AbortList"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.failing);
    jumpCalls.clear();
    jumpList list;
  list.vtbl = jumpListTable.data();
    // For "collection" and "second link" this entry matches no method and has no effect; those
    // rows fail through the null collection and through links[1].
    list.fails[r.failing] = E_ACCESSDENIED;
    jumpCollection collection;
  collection.vtbl = jumpCollectionTable.data();
    jumpLink links[3];
    for (jumpLink& l : links) {
      l.vtbl = jumpLinkTable.data();
      l.store.vtbl = jumpStoreTable.data();
    }
    links[1].path = std::string(r.failing) == "second link" ? E_ACCESSDENIED : S_OK;
    fakes.list = &list;
    fakes.collection = std::string(r.failing) == "collection" ? nullptr : &collection;
    fakes.links = {&links[0], &links[1], &links[2]};
    platform::JumpList jump;
    for (const char* exe : {"C:\\a.exe", "C:\\b.exe", "C:\\c.exe"}) {
      // The NUL is left out, and what follows it kept.
      jump.Tasks.push_back({std::string("t\0x", 3), "", exe, {}, "", "", 0});
    }

    base::Status set = setJumpList(jump);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().Text(), r.error);
    EXPECT_EQ(jumpCalls, r.calls);
    // Dropped without Release: links is declared after collection and so destroyed before it, and
    // the collection's destructor would otherwise release links that are gone.
    collection.links.clear();  // the fakes' references are counted below instead
    EXPECT_EQ(list.refs, 1);
    EXPECT_EQ(list.removed.refs, 1);
    EXPECT_EQ(collection.refs, 1);
    for (jumpLink& l : links) {
      EXPECT_EQ(l.store.refs, 1);
      // 2 for a link that was added, 1 for one whose SetPath failed or that was not reached; a 3
      // would be a reference setJumpList kept.
      EXPECT_LE(l.refs, 2);  // the collection's reference at most
    }
  }
}

// No fake collection is set, so creating one would fail with the class-not-registered answer and
// the call would not be ok.
TEST_F(JumpListTest, WithoutTasksOnlyTheRecentCategory) {
  jumpList list;
  list.vtbl = jumpListTable.data();
  fakes.list = &list;
  ASSERT_TRUE(setJumpList({}).ok());
  EXPECT_THAT(jumpCalls, ElementsAre("BeginList", "AppendKnownCategory 2", "CommitList"));
}

TEST_F(JumpListTest, ClearingRemovesAllDestinationsAndReportsTheShellsAnswer) {
  jumpDestinations destinations;
  destinations.vtbl = jumpDestinationsTable.data();
  fakes.destinations = &destinations;
  EXPECT_TRUE(clearRecentDocuments().ok());
  destinations.removed = E_ACCESSDENIED;
  base::Status cleared = clearRecentDocuments();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().Text(),
            "zemi: IApplicationDestinations::RemoveAllDestinations failed (HRESULT 0x80070005)");
  EXPECT_THAT(jumpCalls, ElementsAre("RemoveAllDestinations", "RemoveAllDestinations"));
  EXPECT_EQ(destinations.refs, 1);
}

std::vector<std::pair<UINT, std::string>> recentAdded;
// The meaning of the pointer depends on the flag; 3 is SHARD_PATHW, a NUL-terminated wide path,
// which is what the cast relies on.
void WINAPI jumpAddRecent(UINT flags, LPCVOID path) {
  recentAdded.emplace_back(flags, wstr(static_cast<const wchar_t*>(path)));
}

TEST(RecentDocuments, GoToTheShellAsPaths) {
  sysHook<decltype(sys::SHAddToRecentDocs)> hook{sys::SHAddToRecentDocs, &jumpAddRecent};
  addRecentDocument("C:\\Music\\Motörhead.flac");
  EXPECT_THAT(recentAdded, ElementsAre(std::pair<UINT, std::string>{3, "C:\\Music\\Motörhead.flac"}));
}

// What this system's shell does without any fake.
TEST(RealJumpList, WinesShellLacksTheDestinationLists) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Both answers are collected before any ASSERT, which would return early and skip
  // CoUninitialize. 0x80004001 is E_NOTIMPL, and the texts name a method rather than
  // CoCreateInstance: the objects exist but refuse.
  base::Status cleared = clearRecentDocuments();
  base::Status set = setJumpList({});
  ::CoUninitialize();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().Text(), "zemi: IApplicationDestinations::RemoveAllDestinations failed (HRESULT 0x80004001)");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().Text(), "zemi: ICustomDestinationList::BeginList failed (HRESULT 0x80004001)");
}

}  // namespace
}  // namespace zemi::windows
