#pragma once
// The records that carry an event's data to its listeners. The firing code
// makes one record per firing and hands it to every listener by reference,
// so a veto (PreventDefault) made by one listener is seen by the later ones
// and by the firing code, and never carries over to the next firing.

#include "base/error.h"
#include "base/json/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zemi {

class Window;
class Menu;

// The vetoable part of an event; embedded first in every vetoable record.
class Preventable {
 public:
  void PreventDefault() { prevented_ = true; }
  bool DefaultPrevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

// A veto refuses the close.
struct CloseEvent : Preventable {
  zemi::Window* Window = nullptr;  // the window being closed
};

// A veto abandons the quit (ignored when the session ends).
struct QuitEvent : Preventable {
  bool SessionEnding = false;  // the operating-system session ends
};

// A veto keeps the title off the window.
struct TitleEvent : Preventable {
  std::string Title;
};

// A veto stops the navigation.
struct NavigateEvent : Preventable {
  std::string URL;
  bool UserInitiated = false;
};

// A veto gives the download no save path; a listener may set Path.
struct DownloadEvent : Preventable {
  std::string URL;
  std::string SuggestedName;
  std::string Path;
};

// A veto shows no context menu at all; a listener may replace Menu.
struct ContextMenuEvent : Preventable {
  std::string LinkURL, LinkText, ImageURL, MediaURL, SelectionText;
  bool Editable = false;
  std::string FrameURL;
  std::shared_ptr<zemi::Menu> Menu;
};

struct FileDropEvent {
  std::vector<std::string> Paths;
  int64_t X = 0, Y = 0;  // the drop point
};
// {"paths":[...],"x":X,"y":Y}
base::json::Value ToJSON(const FileDropEvent& event);

struct LoadError {
  std::string URL;
  int64_t Code = 0;
  std::string Description;

  // "zemi: failed to load URL: DESCRIPTION (CODE)"
  std::string Text() const;
  base::Error ToError() const { return base::Error(Text()); }
};

struct Download {
  std::string URL;
  std::string Path;                // where the file was saved
  std::optional<base::Error> Err;  // none on success
};

}  // namespace zemi
