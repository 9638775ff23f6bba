// The window-state file and the JSON form of a state.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/quote.h"
#include "zemi/app.h"
#include "zemi/appdata.h"
#include "zemi/windowstate.h"

namespace zemi {

// Flags and pixel values at their defaults are left out. This loses nothing, because
// decodeWindowStates fills a fresh WindowState, where a missing key stays false or 0.
base::json::Value windowStateJSON(const WindowState& s) {
  base::json::Value v = base::json::Value::object();
  v["x"] = s.X;
  v["y"] = s.Y;
  v["width"] = s.Width;
  v["height"] = s.Height;
  if (s.Maximized) v["maximized"] = true;
  if (s.FullScreen) v["fullScreen"] = true;
  if (s.PixelX != 0) v["pixelX"] = s.PixelX;
  if (s.PixelY != 0) v["pixelY"] = s.PixelY;
  if (s.PixelWidth != 0) v["pixelWidth"] = s.PixelWidth;
  if (s.PixelHeight != 0) v["pixelHeight"] = s.PixelHeight;
  return v;
}

base::Status readWindowState(const base::json::Value& value, WindowState& out) {
  return base::json::ObjectDecoder()
      .Field("x", &out.X)
      .Field("y", &out.Y)
      .Field("width", &out.Width)
      .Field("height", &out.Height)
      .Field("maximized", &out.Maximized)
      .Field("fullScreen", &out.FullScreen)
      .Field("pixelX", &out.PixelX)
      .Field("pixelY", &out.PixelY)
      .Field("pixelWidth", &out.PixelWidth)
      .Field("pixelHeight", &out.PixelHeight)
      .Decode(value);
}

std::string encodeWindowStates(const windowStateMap& states) {
  base::json::Value file = base::json::Value::object();
  for (const auto& [key, state] : states) file[key] = windowStateJSON(state);  // the map is in key order
  return base::json::EncodeIndent(file, 2);
}

// Decoding is all or nothing: one bad member fails the whole text, and the states read before it
// are dropped with it.
base::Result<windowStateMap> decodeWindowStates(const std::string& text) {
  base::Result<base::json::Value> value = base::json::Parse(text);
  if (!value.ok()) return value.error();
  if (!value->is_object()) return base::Error("zemi: window states: not an object");
  windowStateMap states;
  for (const auto& [key, member] : value->items()) {
    WindowState state;
    // A null member is kept as an all-zero state under its key, not treated as an error.
    if (!member.is_null()) {
      if (base::Status read = readWindowState(member, state); !read.ok()) {
        return base::Wrapf(read.error(), "zemi: window state {}: {}", base::Quote(key), read.error().Text());
      }
    }
    states[key] = state;
  }
  return states;
}

// The folder is asked for on each call and nothing is cached, so a changed "userData" path takes
// effect at the next load or save.
base::Result<std::string> stateFile::path() {
  base::Result<std::string> folder = App().Path("userData");
  if (!folder.ok()) return folder.error();
  return base::filepath::Join({*folder, "window-state.json"});
}

base::Result<std::optional<windowStateMap>> stateFile::LoadWindowStates() {
  base::Result<std::string> file = path();
  if (!file.ok()) return file.error();
  base::Result<std::string> text = readAppFile(*file);
  if (!text.ok()) {
    // A missing file is the normal first run and answers an empty optional. Other read errors are
    // passed on, so the caller can tell "nothing saved" from "could not read".
    if (text.error().Is(base::ErrorKind::NotExist)) return std::optional<windowStateMap>();
    return text.error();
  }
  base::Result<windowStateMap> states = decodeWindowStates(*text);
  if (!states.ok()) return states.error();
  return std::optional<windowStateMap>(std::move(*states));
}

namespace {

// Writes the whole text to a fresh file at `path` (0644 where permissions
// apply), flushed to disk before it is closed.
base::Status writeFlushed(const std::string& path, const std::string& text) {
  // A ".tmp" left by a failed rename is replaced, not appended to.
  if (base::Status removed = base::fs::Remove(path);
      !removed.ok() && !removed.error().Is(base::ErrorKind::NotExist)) {
    // A removal that fails for another reason ends the write here, before the real file has been
    // touched.
    return removed;
  }
  base::Result<base::fs::File> file = base::fs::File::CreateExclusive(path);
  if (!file.ok()) return file.error();
  base::Status status = file->Write(text);
  // The flush is tried only after a complete write. The close below runs in either case, and its
  // error is reported only when nothing failed before it, so the first failure is the one
  // returned.
  if (status.ok()) status = file->Sync();
  if (base::Status closed = file->Close(); status.ok()) status = closed;
  return status;
}

}  // namespace

// The full text goes to the sibling first, so a failure while writing leaves the previous state
// file as it was. The sibling is in the same folder, which keeps the final rename within one
// directory.
base::Status stateFile::SaveWindowStates(const windowStateMap& states) {
  base::Result<std::string> file = path();
  if (!file.ok()) return file.error();
  const std::string temporary = *file + ".tmp";
  if (base::Status written = writeFlushed(temporary, encodeWindowStates(states)); !written.ok())
    return written;
  return replaceAppFile(temporary, *file);
}

// A store given to setStateStore wins. Otherwise a new stateFile is made on each call, which costs
// nothing, since it has no members. The returned pointer shares ownership, so a store in use
// outlives its replacement.
std::shared_ptr<WindowStateStore> Application::windowStateStore() {
  {
    std::lock_guard lock(mu_);
    if (stateStore_) return stateStore_;
  }
  return std::make_shared<stateFile>();
}

// A null store brings back the default file store.
void Application::setStateStore(std::shared_ptr<WindowStateStore> store) {
  std::lock_guard lock(mu_);
  stateStore_ = std::move(store);
}

}  // namespace zemi
