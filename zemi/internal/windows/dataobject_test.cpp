/*
 * Exercises the OLE side of data transfer in both directions. The first tests build a
 * dragDataObject from transfer data and question it through EnumFormatEtc, GetData, SetData and
 * reference counting, with enumerate and hglobalOf doing the COM housekeeping. One test then
 * drives the drop source's answers. The remaining tests turn the roles round: foreignObject and
 * zeroStream play another program, and oleOffer, oleDataBytes and readDragStream have to read from
 * them within limits. Registered format numbers are looked up by name while the tests run, because
 * Windows assigns them.
 */
#include "zemi/internal/windows/dataobject.h"

#include "zemi/internal/windows/com.h"

#include "zemi/internal/windows/droptarget.h"
#include "zemi/internal/windows/pure/clipformats.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <gmock/gmock.h>

#include <cstring>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using transfer::Bytes;
using transfer::NewData;
using transfer::NewItem;

// Ids passed to QueryInterface below. The drop target id is one the data object has to refuse, and
// the data object id is in turn refused by its enumerators.
constexpr GUID iidDataObject = guid("0000010e-0000-0000-c000-000000000046");
constexpr GUID iidDropSource = guid("00000121-0000-0000-c000-000000000046");
constexpr GUID iidDropTarget = guid("00000122-0000-0000-c000-000000000046");

class DataObject : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so initDropTarget is called repeatedly in one process.
  void SetUp() override { initDropTarget(); }
};

// The formats an object lists, by name (#number for predefined ones), and
// the media each allows.
struct listed {
  std::vector<std::string> names;
  std::vector<DWORD> tymeds;
};
// Walks the enumerator from its start and keeps names and media in step, index for index. The
// order of the result is the order in which the object offers its formats.
listed enumerate(IDataObject* object) {
  listed out;
  IEnumFORMATETC* e = nullptr;
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  FORMATETC f;
  // COM lets the fetched count be null only when a single element is asked for, so this loop has
  // to keep asking for one at a time.
  while (e && e->Next(1, &f, nullptr) == S_OK) {
    std::string name = oleRegisteredFormatName(f.cfFormat);
    // A predefined format has no registered name, so the lookup gives an empty string and the
    // number is used: CF_DIB is listed as "#8".
    out.names.push_back(name.empty() ? "#" + std::to_string(f.cfFormat) : name);
    out.tymeds.push_back(f.tymed);
  }
  if (e) e->Release();
  return out;
}

// Asks for the whole content: index -1 means all of the data, and the null device means no
// particular target device.
FORMATETC request(CLIPFORMAT number, DWORD tymed) { return FORMATETC{number, nullptr, DVASPECT_CONTENT, -1, tymed}; }

// Returns the full contents of the block, including padding and terminators, so expectations must
// spell those out. A refusal comes back as an error holding the HRESULT in hex.
base::Result<std::string> hglobalOf(IDataObject* object, CLIPFORMAT number) {
  FORMATETC f = request(number, TYMED_HGLOBAL);
  STGMEDIUM m{};
  HRESULT hr = object->GetData(&f, &m);
  if (hr != S_OK) return base::Errorf("GetData {:#x}", static_cast<std::uint32_t>(hr));
  EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  // With no release object in the medium, ReleaseStgMedium frees the global block itself. The
  // bytes are therefore taken out before that call.
  EXPECT_EQ(m.pUnkForRelease, nullptr);
  std::string s = globalBytes(m.hGlobal).value();
  sys::ReleaseStgMedium(&m);
  return s;
}

// One pixel with four different channel bytes, so a swapped or lost channel would show when the
// DIB made from it is decoded again.
const std::string kPNG = [] {
  return base::png::Encode(base::png::Image{1, 1, std::string("\x01\x02\x03\xFF", 4)}).value();
}();

transfer::Data textAndImage() {
  return NewData({NewItem({Bytes("text/plain", "hello"), Bytes("image/png", kPNG)})});
}

// Builds three objects that differ in the arguments after the data. A true third argument adds a
// length format per type, a session string adds the session format, and a true last argument adds
// the exclusion marker at the end.
TEST_F(DataObject, OffersSystemFormatsAfterEachTypesOwn) {
  dragDataObject* clip = newTransferData(textAndImage(), "", true, false);
  listed c = enumerate(clip);
  // Each type is followed by its own extras before the next type starts: #13 is CF_UNICODETEXT,
  // made from the plain text, and "PNG" and #8 (CF_DIB) both come from image/png.
  EXPECT_THAT(c.names, ElementsAre("text/plain", "Zemi.Transfer.Length:text/plain", "#13", "image/png",
                                   "Zemi.Transfer.Length:image/png", "PNG", "#8"));
  for (DWORD t : c.tymeds) EXPECT_EQ(t, static_cast<DWORD>(TYMED_HGLOBAL | TYMED_ISTREAM));
  // The length is an eight-byte integer with the low byte first, so the 5 bytes of "hello" give 05
  // and seven zeros.
  EXPECT_EQ(hglobalOf(clip, registerClipboardFormat("Zemi.Transfer.Length:text/plain")).value(),
            std::string("\x05\0\0\0\0\0\0\0", 8));
  // Five UTF-16 units and a terminating zero unit, two bytes each, make 12 bytes.
  EXPECT_EQ(hglobalOf(clip, cfUnicodeText).value(), std::string("h\0e\0l\0l\0o\0\0\0", 12));
  EXPECT_EQ(hglobalOf(clip, registeredFormats().png).value(), kPNG);
  std::optional<base::png::Image> dib = pure::dibToImage(hglobalOf(clip, cfDIB).value());
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Pixels, std::string("\x01\x02\x03\xFF", 4));
  // The count reaches zero on one Release, which shows that the enumeration and the GetData calls
  // above left no reference behind.
  EXPECT_EQ(clip->Release(), 0u);

  // With the third argument false, both the length formats and #8 are missing from the list, while
  // the PNG format stays.
  dragDataObject* drag = newTransferData(textAndImage(), "session-7", false, false);
  EXPECT_THAT(enumerate(drag).names,
              ElementsAre("text/plain", "#13", "image/png", "PNG", "application/x-zemi-drag-session"));
  EXPECT_EQ(hglobalOf(drag, registerClipboardFormat("application/x-zemi-drag-session")).value(), "session-7");
  drag->Release();

  // The uri-list begins with a comment line and holds two links, to show which of them the
  // single-link format picks.
  transfer::Data links = NewData({NewItem({Bytes("text/uri-list", "# comment\r\nhttps://a.example/x\r\nhttps://b.example/")}),
                                  NewItem({Bytes("text/html", "<b>b</b>")})});
  dragDataObject* concealed = newTransferData(links, "", true, true);
  EXPECT_THAT(enumerate(concealed).names,
              ElementsAre("text/uri-list", "Zemi.Transfer.Length:text/uri-list", "UniformResourceLocatorW", "text/html",
                          "Zemi.Transfer.Length:text/html", "HTML Format",
                          "ExcludeClipboardContentFromMonitorProcessing"));
  // This format carries one link: the line starting with # is skipped, the first address is used
  // and the second is left out.
  EXPECT_EQ(oleText(hglobalOf(concealed, registerClipboardFormat("UniformResourceLocatorW")).value()),
            "https://a.example/x");
  EXPECT_EQ(pure::htmlFragment(hglobalOf(concealed, registeredFormats().html).value()), "<b>b</b>");
  // The marker's content is the number 1 as four bytes, low byte first.
  EXPECT_EQ(hglobalOf(concealed, registerClipboardFormat("ExcludeClipboardContentFromMonitorProcessing")).value(),
            std::string("\x01\0\0\0", 4));
  concealed->Release();
}

// One list of paths is offered in four formats, with #15 being CF_HDROP. The second path contains
// a space, which must survive the trip through the drop structure.
TEST_F(DataObject, FileListsBecomeDropFiles) {
  base::Result<transfer::Data> files = transfer::FileData({"C:\\dir\\a.txt", "D:\\b c"});
  ASSERT_TRUE(files.ok());
  dragDataObject* object = newTransferData(*files, "", false, false);
  EXPECT_THAT(enumerate(object).names, ElementsAre("application/x-zemi-file-list", "#15", "text/uri-list",
                                                   "UniformResourceLocatorW"));
  // Calls GetData directly because droppedHDropPaths needs the handle itself, not a copy of its
  // bytes. The paths have to be read before the medium is released.
  FORMATETC f = request(cfHDrop, TYMED_HGLOBAL);
  STGMEDIUM m{};
  ASSERT_EQ(object->GetData(&f, &m), S_OK);
  EXPECT_THAT(droppedHDropPaths(static_cast<HDROP>(m.hGlobal)), ElementsAre("C:\\dir\\a.txt", "D:\\b c"));
  sys::ReleaseStgMedium(&m);
  object->Release();
}

// Covers the choice of medium, the size of what is returned, the refusals, and the IDataObject
// methods that give fixed answers.
TEST_F(DataObject, GetDataGivesStreamsOrExactGlobalMemory) {
  transfer::Data data = NewData({NewItem({Bytes("text/plain", "abc"), Bytes("application/x-empty", "")})});
  dragDataObject* object = newTransferData(data, "", false, false);
  const CLIPFORMAT plain = static_cast<CLIPFORMAT>(registerClipboardFormat("text/plain"));
  const CLIPFORMAT empty = static_cast<CLIPFORMAT>(registerClipboardFormat("application/x-empty"));

  // Both media are acceptable to this request, and the stream is the one that must be chosen.
  FORMATETC f = request(plain, TYMED_HGLOBAL | TYMED_ISTREAM);
  STGMEDIUM m{};
  ASSERT_EQ(object->GetData(&f, &m), S_OK);
  ASSERT_EQ(m.tymed, static_cast<DWORD>(TYMED_ISTREAM));
  ULARGE_INTEGER at{};
  // Seeking by zero from the current position moves nothing and reports where the stream stands.
  EXPECT_EQ(m.pstm->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 3u);  // left at its end
  // The stream stands at 3, past its last byte, yet all of "abc" comes back, so readDragStream has
  // to rewind before it reads.
  EXPECT_EQ(readDragStream(m.pstm).value(), "abc");
  sys::ReleaseStgMedium(&m);

  EXPECT_EQ(hglobalOf(object, plain).value(), "abc");
  EXPECT_EQ(hglobalOf(object, empty).value(), std::string(1, '\0'));  // a block of 1 byte
  EXPECT_EQ(oleDataBytes(object, plain).value(), "abc");             // read back as another program would

  // Each row spoils one field of a request that would otherwise be served: the format, the medium,
  // the aspect or the index. A new row should do the same, so that a failure points at one check.
  struct Refused {
    const char* name;
    FORMATETC format;
  } const refused[] = {
      {"unknown format", request(cfDIB, TYMED_HGLOBAL)},
      {"no usable medium", request(plain, TYMED_FILE)},
      {"other aspect", FORMATETC{plain, nullptr, DVASPECT_THUMBNAIL, -1, TYMED_HGLOBAL}},
      {"an index", FORMATETC{plain, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}},
  };
  for (const auto& r : refused) {
    FORMATETC fr = r.format;
    // A junk value, so that the zero expected below proves that GetData clears the medium even
    // when it refuses.
    m.tymed = 99;
    // 0x80040064 is DV_E_FORMATETC. GetData and QueryGetData must agree on it, since a caller may
    // use one to predict the other.
    EXPECT_EQ(object->GetData(&fr, &m), static_cast<HRESULT>(0x80040064)) << r.name;
    EXPECT_EQ(m.tymed, 0u) << r.name;  // zeroed first
    EXPECT_EQ(object->QueryGetData(&fr), static_cast<HRESULT>(0x80040064)) << r.name;
  }
  FORMATETC ok = request(plain, TYMED_HGLOBAL);
  EXPECT_EQ(object->QueryGetData(&ok), S_OK);
  EXPECT_EQ(object->GetDataHere(&ok, &m), E_NOTIMPL);
  // 0x80040003 is OLE_E_ADVISENOTSUPPORTED, the standard reply of an object that sends no change
  // notifications.
  EXPECT_EQ(object->DAdvise(&ok, 0, nullptr, nullptr), static_cast<HRESULT>(0x80040003));
  FORMATETC canonical{};
  FORMATETC withDevice = ok;
  // The device pointer merely has to be non-null here, so the address of an unrelated structure
  // will do.
  withDevice.ptd = reinterpret_cast<DVTARGETDEVICE*>(&canonical);
  // 0x40130 is DATA_S_SAMEFORMATETC, a success code other than S_OK: the format is copied to the
  // output with its device pointer cleared.
  EXPECT_EQ(object->GetCanonicalFormatEtc(&withDevice, &canonical), static_cast<HRESULT>(0x40130));
  EXPECT_EQ(canonical.ptd, nullptr);
  EXPECT_EQ(canonical.cfFormat, plain);
  object->Release();
}

// An HRESULT cannot carry a message, so GetData answers E_FAIL and keeps the provider's error in
// the object's err field, where the text can still be read.
TEST_F(DataObject, ProviderErrorsStayInTheObject) {
  transfer::Data data = NewData({NewItem({transfer::Representation(
      "text/plain", []() -> base::Result<std::string> { return base::Error("disk gone"); })})});
  dragDataObject* object = newTransferData(data, "", false, false);
  // The failing provider is registered for text/plain but reached through CF_UNICODETEXT, so the
  // error has to pass through the conversion as well.
  FORMATETC f = request(cfUnicodeText, TYMED_HGLOBAL);
  STGMEDIUM m{};
  EXPECT_EQ(object->GetData(&f, &m), E_FAIL);
  ASSERT_TRUE(object->err);
  EXPECT_EQ(object->err->Text(), "disk gone");
  object->Release();
}

// Follows one private format through storing, replacing, listing and refilling. Who frees the
// handle depends on SetData's last argument.
TEST_F(DataObject, SetDataCopiesOrTakesOverAndIsServedAsGlobalMemory) {
  dragDataObject* object = newTransferData(NewData({NewItem({Bytes("text/plain", "t")})}), "", false, false);
  const CLIPFORMAT shell = static_cast<CLIPFORMAT>(registerClipboardFormat("DragImageBits"));
  FORMATETC f = request(shell, TYMED_HGLOBAL);

  // Without the release flag the caller keeps its handle.
  STGMEDIUM mine{};
  mine.tymed = TYMED_HGLOBAL;
  mine.hGlobal = dataGlobal("first");
  ASSERT_EQ(object->SetData(&f, &mine, FALSE), S_OK);
  EXPECT_EQ(globalBytes(mine.hGlobal), "first");
  ::GlobalFree(mine.hGlobal);
  // The caller's block is already freed at this point, so "first" can only come from a copy the
  // object made.
  EXPECT_EQ(hglobalOf(object, shell).value(), "first");

  // With it the object owns the handle; the earlier medium is released.
  STGMEDIUM given{};
  given.tymed = TYMED_HGLOBAL;
  given.hGlobal = dataGlobal("second");
  ASSERT_EQ(object->SetData(&f, &given, TRUE), S_OK);
  EXPECT_EQ(hglobalOf(object, shell).value(), "second");

  // The format was set twice but is listed once, after the object's own formats, and with global
  // memory as its sole medium.
  listed l = enumerate(object);
  EXPECT_THAT(l.names, ElementsAre("text/plain", "#13", "DragImageBits"));
  EXPECT_THAT(l.tymeds, ElementsAre(TYMED_HGLOBAL | TYMED_ISTREAM, TYMED_HGLOBAL | TYMED_ISTREAM, TYMED_HGLOBAL));
  FORMATETC streamOnly = request(shell, TYMED_ISTREAM);
  STGMEDIUM m{};
  EXPECT_EQ(object->GetData(&streamOnly, &m), static_cast<HRESULT>(0x80040064));
  EXPECT_EQ(object->QueryGetData(&streamOnly), static_cast<HRESULT>(0x80040064));
  EXPECT_EQ(object->QueryGetData(&f), S_OK);

  STGMEDIUM stream{};
  stream.tymed = TYMED_ISTREAM;
  // Only global memory can be stored. This medium holds a null stream, so the refusal leaves
  // nothing to release.
  EXPECT_EQ(object->SetData(&f, &stream, TRUE), static_cast<HRESULT>(0x80040064));

  // Refilling drops the old listing but keeps serving what was stored.
  setTransferProviders(*object, NewData({NewItem({Bytes("text/html", "<p>")})}), "");
  EXPECT_THAT(enumerate(object).names, ElementsAre("text/html", "HTML Format"));
  EXPECT_EQ(hglobalOf(object, shell).value(), "second");
  object->Release();
}

// The list has four entries: text/plain, CF_UNICODETEXT, image/png and PNG. The positions below
// are counted against it.
TEST_F(DataObject, EnumeratorsStepSkipResetAndClone) {
  dragDataObject* object = newTransferData(textAndImage(), "", false, false);
  IEnumFORMATETC* e = nullptr;
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  // Starts as a non-null junk pointer, to show that the refused direction also clears the output.
  IEnumFORMATETC* none = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &none), E_NOTIMPL);
  EXPECT_EQ(none, nullptr);

  FORMATETC got[8];
  ULONG n = 0;
  EXPECT_EQ(e->Next(1, got, &n), S_OK);
  EXPECT_EQ(n, 1u);
  IEnumFORMATETC* clone = nullptr;
  // Taken at position 1, after the first entry, while the original moves on.
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  // One step and a skip of two put the position at 3, so of the eight entries asked for just PNG
  // is delivered. S_FALSE means fewer than requested, and n tells how many slots of got are valid.
  EXPECT_EQ(e->Next(8, got, &n), S_FALSE);  // one was left
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(got[0].cfFormat, registeredFormats().png);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, registerClipboardFormat("text/plain"));
  // The clone keeps the position it was made at, on a list of its own.
  EXPECT_EQ(e->Release(), 0u);
  // The original is gone by now, and the clone still delivers the three entries from position 1
  // onwards.
  EXPECT_EQ(clone->Next(8, got, &n), S_FALSE);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(got[0].cfFormat, cfUnicodeText);
  void* unknown = nullptr;
  // A successful query adds a reference, which is why the first Release below returns 1. The
  // failed query adds none.
  EXPECT_EQ(clone->QueryInterface(iidIUnknown, &unknown), S_OK);
  EXPECT_EQ(clone->QueryInterface(iidDataObject, &unknown), E_NOINTERFACE);
  EXPECT_EQ(clone->Release(), 1u);
  EXPECT_EQ(clone->Release(), 0u);
  object->Release();
}

// Traces the count: 1 at creation, 2 after the successful query, 3 after AddRef, then down to 0.
// The failed query in between must leave it alone and null its output.
TEST_F(DataObject, LastReleaseRunsOnReleaseOnceAndLaterCallsTouchNothing) {
  dragDataObject* object = newTransferData(textAndImage(), "", true, false);
  int released = 0;
  object->onRelease = [&] { ++released; };
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iidDataObject, &out), S_OK);
  EXPECT_EQ(out, object);
  EXPECT_EQ(object->QueryInterface(iidDropTarget, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  // Compares addresses without reading through the pointer, so it can still be called once the
  // object is gone.
  auto isLive = [&] {
    std::vector<dragDataObject*> live = liveDataObjects();
    return std::find(live.begin(), live.end(), object) != live.end();
  };
  EXPECT_TRUE(isLive());
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(isLive());
  // Released too often: the address is no longer ours, so nothing is read.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(object->AddRef(), 0u);
  FORMATETC f = request(cfUnicodeText, TYMED_HGLOBAL);
  STGMEDIUM m{};
  EXPECT_EQ(object->GetData(&f, &m), E_UNEXPECTED);
  // The surplus calls did not run the callback a second time.
  EXPECT_EQ(released, 1);
}

// The numbers are OLE's success codes for a drag: 0x40100 is drop, 0x40101 is cancel and 0x40102
// asks for the default cursors. S_OK means carry on dragging.
TEST_F(DataObject, DropSourceAnswersTheDragLoop) {
  oleDragSource* source = newDragSource();
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), static_cast<HRESULT>(0x40100));
  EXPECT_FALSE(source->escaped);
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), static_cast<HRESULT>(0x40102));
  // Escape wins although the button is still held, and escaped records it. The plain drop above
  // leaves that flag false.
  EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), static_cast<HRESULT>(0x40101));
  EXPECT_TRUE(source->escaped);
  source->Release();

  oleDragSource* canceled = newDragSource();
  // Setting this flag ends the drag at the next query without the Escape key, and is reported
  // through escaped in the same way.
  canceled->canceled = true;
  EXPECT_EQ(canceled->QueryContinueDrag(FALSE, MK_LBUTTON), static_cast<HRESULT>(0x40101));
  EXPECT_TRUE(canceled->escaped);
  void* out = nullptr;
  EXPECT_EQ(canceled->QueryInterface(iidDropSource, &out), S_OK);
  EXPECT_EQ(canceled->Release(), 1u);
  EXPECT_EQ(canceled->Release(), 0u);
}

// Another program's data object, as little as a test needs of one.
struct foreignObject : IDataObject {
  std::vector<FORMATETC> listed;          // what EnumFormatEtc gives, forever when endless
  bool endless = false;
  std::vector<CLIPFORMAT> answered;       // what QueryGetData and GetData accept
  // Contents for global memory requests, by format number. GetData refuses a number that is absent
  // here.
  std::map<CLIPFORMAT, std::string> bytes;
  IStream* stream = nullptr;              // given for TYMED_ISTREAM when set
  // Counted on the object, because the enumerator deletes itself when released and the test reads
  // the count afterwards.
  int nexts = 0;

  // References are not counted: the first Release deletes it, so a caller may hold just the one it
  // was given. It keeps a plain pointer to its owner, which must outlive it.
  struct enumerator final : IEnumFORMATETC {
    foreignObject* o;
    size_t at = 0;
    explicit enumerator(foreignObject* owner) : o(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override {
      delete this;
      return 0;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG, FORMATETC* out, ULONG* got) override {
      ++o->nexts;
      // Each endless entry carries a device block from the COM task allocator. By the rules of
      // IEnumFORMATETC the caller has to free it, so the reader under test takes on that duty for
      // every entry.
      if (o->endless) {
        *out = FORMATETC{cfUnicodeText, static_cast<DVTARGETDEVICE*>(sys::CoTaskMemAlloc(16)), DVASPECT_CONTENT, -1,
                         TYMED_HGLOBAL};
      } else if (at < o->listed.size()) {
        *out = o->listed[at++];
      } else {
        return S_FALSE;
      }
      if (got) *got = 1;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC**) override { return E_NOTIMPL; }
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Counting does nothing because the tests keep these objects on the stack, where a deleting
  // Release would be fatal.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    *m = STGMEDIUM{};
    // A set stream answers any format that allows TYMED_ISTREAM, without looking at the number.
    // Otherwise bytes decides.
    if (stream && (f->tymed & TYMED_ISTREAM)) {
      // The medium carries a reference of its own, which ReleaseStgMedium drops on the receiver's
      // side.
      stream->AddRef();
      m->tymed = TYMED_ISTREAM;
      m->pstm = stream;
      return S_OK;
    }
    auto it = bytes.find(f->cfFormat);
    if (it == bytes.end() || !(f->tymed & TYMED_HGLOBAL)) return static_cast<HRESULT>(0x80040064);
    m->tymed = TYMED_HGLOBAL;
    // A new block for each call, since the receiver frees it with the medium.
    m->hGlobal = dataGlobal(it->second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    // "No" is S_FALSE, which counts as success to a sign test, so callers must compare with S_OK.
    return std::find(answered.begin(), answered.end(), f->cfFormat) != answered.end() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    *out = new enumerator(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// A file drag is offered under two types read from one CF_HDROP, number 15. The other listed
// entries must not appear in the offer.
TEST_F(DataObject, OfferOfAFileDrag) {
  foreignObject files;
  files.listed = {request(cfHDrop, TYMED_HGLOBAL),
                  request(static_cast<CLIPFORMAT>(registerClipboardFormat("Zemi.Transfer.Length:text/plain")), TYMED_HGLOBAL),
                  request(2, TYMED_GDI),                                            // a bitmap handle: no medium of ours
                  FORMATETC{cfUnicodeText, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}};  // not the content
  dragOffer offer = oleOffer(&files, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, MK_CONTROL | MK_SHIFT);
  EXPECT_THAT(offer.drag->Offer.Formats, ElementsAre("application/x-zemi-file-list", "text/uri-list"));
  EXPECT_EQ(offer.formats, (std::map<std::string, CLIPFORMAT>{{"application/x-zemi-file-list", 15}, {"text/uri-list", 15}}));
  EXPECT_TRUE(offer.drag->HasFiles);
  // Link is dropped from the allowed effects: copy (1), move (2) and link give 3, and link alone
  // gives 0 below.
  EXPECT_EQ(offer.drag->Offer.Operations, 3);
  EXPECT_EQ(offer.drag->Offer.Suggested, transfer::kOperationCopy);

  // The suggestion follows the keys even if the source allows no matching operation: Shift alone
  // suggests move, while Control with Shift suggested copy above.
  EXPECT_EQ(oleOffer(&files, DROPEFFECT_LINK, MK_SHIFT).drag->Offer.Suggested, transfer::kOperationMove);
  EXPECT_EQ(oleOffer(&files, DROPEFFECT_LINK, 0).drag->Offer.Operations, 0);
}

// Some sources leave formats out of their enumeration, so oleOffer also has to ask for the ones it
// knows through QueryGetData.
TEST_F(DataObject, OfferFindsUnlistedFormatsAndTheSession) {
  const CLIPFORMAT session = static_cast<CLIPFORMAT>(registerClipboardFormat("application/x-zemi-drag-session"));
  foreignObject quiet;  // lists nothing, answers when asked
  quiet.answered = {cfUnicodeText, static_cast<CLIPFORMAT>(registeredFormats().html), session};
  // Global blocks can be longer than their data. The two trailing zeros must be cut, so that the
  // session reads "drag-1".
  quiet.bytes[session] = std::string("drag-1\0\0", 8);
  dragOffer offer = oleOffer(&quiet, DROPEFFECT_MOVE, 0);
  EXPECT_THAT(offer.drag->Offer.Formats, ElementsAre("text/plain", "text/html"));
  EXPECT_EQ(offer.drag->Session, "drag-1");
  EXPECT_FALSE(offer.drag->HasFiles);
  EXPECT_EQ(offer.formats.at("text/html"), registeredFormats().html);

  foreignObject endless;
  endless.endless = true;
  oleOffer(&endless, DROPEFFECT_COPY, 0);
  // Reading the list stops after 1024 entries, so an enumerator that never ends cannot hang the
  // drop.
  EXPECT_EQ(endless.nexts, 1024);
}

// A stream that yields zeros, 64 KiB a read, up to `total` bytes.
struct zeroStream : IStream {
  std::uint64_t total = 0, given = 0;
  int reads = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The step is whatever the caller asks for, cut at the end of the stream. At the end it still
  // returns S_OK with a count of 0, so a reader must stop on the count.
  HRESULT STDMETHODCALLTYPE Read(void* buf, ULONG size, ULONG* n) override {
    ++reads;
    const ULONG step = static_cast<ULONG>(std::min<std::uint64_t>(size, total - given));
    std::memset(buf, 0, step);
    given += step;
    *n = step;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Claims success without moving, which lets a reader rewind first. Reading then goes on from
  // given.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// The limit is 67,108,864 bytes. In 64 KiB reads, 1024 reach it exactly and the 1025th passes it,
// while reading all 70,000,000 bytes would take 1069.
TEST_F(DataObject, ForeignDataBeyond64MiBIsRefused) {
  zeroStream big;
  big.total = 70'000'000;
  foreignObject streaming;
  streaming.stream = &big;
  base::Result<std::string> got = oleDataBytes(&streaming, cfUnicodeText);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: drag representation exceeds 64 MiB");
  EXPECT_EQ(big.reads, 1025);  // refused at the read that passes 64 MiB, not at the end

  zeroStream exact;
  // A stream of exactly the limit is accepted in full, so the limit itself is still allowed.
  exact.total = pure::kMaxRepresentation;
  EXPECT_EQ(readDragStream(&exact).value().size(), pure::kMaxRepresentation);

  foreignObject global;
  // One byte too many in global memory gives the same error as the stream.
  global.bytes[cfUnicodeText] = std::string(pure::kMaxRepresentation + 1, 'x');
  EXPECT_EQ(oleDataBytes(&global, cfUnicodeText).error().Text(), "zemi: drag representation exceeds 64 MiB");
  // A format the source does not have is reported as unavailable, which callers can tell apart
  // from the size error.
  EXPECT_TRUE(transfer::IsUnavailable(oleDataBytes(&global, cfHDrop).error()));
}

}  // namespace
}  // namespace zemi::windows
