/*
 * Checks the JSON text of the saved states and the file that holds it. The plain tests call the
 * encoder and decoder directly. The fixture points the "userData" path at a temporary folder, and
 * its tests then use a stateFile by hand or open windows in a running application and look at the
 * options or the file that result.
 */
#include "zemi/windowstate.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/window_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zemi {
namespace {

// The keys are given out of order and come back in byte order, capitals first: "A", "a", "b".
// State "A" has one pixel value, which shows that the pixel keys are left out one by one and not
// as a group, while its zero width and height are still written.
TEST(WindowStateFile, LeavesOutFalseFlagsAndZeroPixelsAndSortsItsKeys) {
  const windowStateMap states{
      {"b", {-5, 7, 1024, 768, true, true, -8, 11, 1536, 1152}},
      {"a", {10, 20, 300, 200}},
      {"A", {0, 0, 0, 0, false, false, 0, 0, 1, 0}},
  };
  EXPECT_EQ(encodeWindowStates(states), R"({
  "A": {
    "x": 0,
    "y": 0,
    "width": 0,
    "height": 0,
    "pixelWidth": 1
  },
  "a": {
    "x": 10,
    "y": 20,
    "width": 300,
    "height": 200
  },
  "b": {
    "x": -5,
    "y": 7,
    "width": 1024,
    "height": 768,
    "maximized": true,
    "fullScreen": true,
    "pixelX": -8,
    "pixelY": 11,
    "pixelWidth": 1536,
    "pixelHeight": 1152
  }
})");
  base::Result<windowStateMap> back = decodeWindowStates(encodeWindowStates(states));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, states);
  EXPECT_EQ(encodeWindowStates({}), "{}");
}

TEST(WindowStateFile, ReadsNamesInAnyCaseAndIgnoresUnknownMembers) {
  base::Result<windowStateMap> read =
      decodeWindowStates(R"({"Main": {"X": 1, "WIDTH": 640, "height": 480, "Maximized": true, "pixelwidth": 2,
                                      "dock": "left"}, "empty": null})");
  ASSERT_TRUE(read.ok()) << read.error().Text();
  // The missing "y" stays 0, and the null entry is still present as an all-zero state.
  EXPECT_EQ(*read, (windowStateMap{{"Main", {1, 0, 640, 480, true, false, 0, 0, 2, 0}}, {"empty", {}}}));

  // In order: no text, cut-off text, a valid document that is not an object, a state that is not
  // an object, a number given as a string, and a fraction for an integer field. Neither of the
  // last two is converted.
  for (const char* bad : {"", "{", "[]", R"({"a": 1})", R"({"a": {"x": "10"}})", R"({"a": {"x": 1.5}})"}) {
    EXPECT_FALSE(decodeWindowStates(bad).ok()) << bad;
  }
}

class WindowStateFileTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    App().setPath("userData", dir.Join("userData"));
    file = base::filepath::Join({dir.Join("userData"), "window-state.json"});
  }
  testing_support::TempDir dir;
  std::string file;
};

TEST_F(WindowStateFileTest, RoundTripThroughTheUserDataFolder) {
  stateFile store;
  base::Result<std::string> path = store.path();
  ASSERT_TRUE(path.ok()) << path.error().Text();
  EXPECT_EQ(*path, file);

  base::Result<std::optional<windowStateMap>> missing = store.LoadWindowStates();
  ASSERT_TRUE(missing.ok()) << missing.error().Text();
  // The outer result is ok while the optional inside it is empty: nothing saved yet is not a
  // failure.
  EXPECT_FALSE(*missing);

  // A temporary file left by a failed rename is overwritten, not appended to.
  ASSERT_TRUE(base::fs::WriteFile(file + ".tmp", "left over from an earlier run, and longer").ok());
  const windowStateMap states{{"main", {100, 50, 800, 600, true}}, {"tools", {-300, 20, 200, 400}}};
  ASSERT_TRUE(store.SaveWindowStates(states).ok());
  // The temporary is gone because it was renamed over the real file.
  EXPECT_FALSE(base::fs::Exists(file + ".tmp"));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif

  base::Result<std::optional<windowStateMap>> loaded = store.LoadWindowStates();
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, states);

  // A file cut off in the middle must give an error, not an empty optional, which would look like
  // a first run.
  ASSERT_TRUE(base::fs::WriteFile(file, "{\"main\": {\"x\": ").ok());
  EXPECT_FALSE(store.LoadWindowStates().ok());
}

// The "x" is valid but "width" is a string, so the whole load fails and not even x = 5 reaches the
// window. It opens at its own 700 wide and, with no position given, centred.
TEST_F(WindowStateFileTest, MalformedFileOpensWindowsWithTheirOwnOptions) {
  ASSERT_TRUE(base::fs::MkdirAll(dir.Join("userData")).ok());
  ASSERT_TRUE(base::fs::WriteFile(file, R"({"main": {"x": 5, "width": "wide"}})").ok());
  inApp([&] {
    WindowOptions o;
    o.StateKey = "main";
    o.Width = 700;
    o.Height = 500;
    NewWindow(o);
    EXPECT_EQ(madeWith().Width, 700);
    EXPECT_TRUE(madeWith().Center);
  });
}

TEST_F(WindowStateFileTest, StateSavedWhileMaximizedKeepsItsNormalBoundsInTheFile) {
  inApp([&] {
    WindowOptions o;
    o.StateKey = "main";
    o.X = 100;
    o.Y = 80;
    o.Width = 800;
    o.Height = 600;
    std::shared_ptr<Window> w = NewWindow(o);
    // Set before Maximize, so a capture that wrongly took the current bounds would put 1920 × 1040
    // in the file.
    fakeOf(w).bounds = {0, 0, 1920, 1040};
    w->Maximize();
    w->Close();  // captures at once, without waiting for the quiet period
  });
  base::Result<std::string> text = base::fs::ReadFile(file);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  base::Result<base::json::Value> value = base::json::Parse(*text);
  ASSERT_TRUE(value.ok()) << *text;
  // Encoding the parsed member again makes the comparison independent of the file's indentation.
  // There is no "fullScreen" key because that flag is false.
  EXPECT_EQ(base::json::Encode((*value)["main"]),
            R"({"x":100,"y":80,"width":800,"height":600,"maximized":true,"pixelX":100,"pixelY":80,)"
            R"("pixelWidth":800,"pixelHeight":600})");
}

}  // namespace
}  // namespace zemi
