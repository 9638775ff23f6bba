#pragma once
// The page bridge's native half of its configuration: the program every
// page of a window runs before its own scripts, with the values it starts
// from, and the statements that hand a page new title-bar metrics. The
// program keeps the window secret in its own scope; these texts are the
// only place it reaches the page.
//
// Thread rule: pure functions of their arguments, any thread.

#include "base/json/json.h"
#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::bridge {

// The framework's version, as pages read it from window.zemi.version.
inline constexpr std::string_view kVersion = "0.8.3";

// The size limits of a window that fits its content, in page units.
struct FitContent {
  double minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  bool operator==(const FitContent&) const = default;
};

// The title-bar area a page draws, in page units.
struct TitleBar {
  double height = 0, left = 0, right = 0;
  bool operator==(const TitleBar&) const = default;
};

// The locale the application shows and its direction ("ltr" or "rtl").
struct Locale {
  std::string locale, dir;
  bool operator==(const Locale&) const = default;
};

// What the program starts from.
struct Config {
  std::string platform;
  int64_t windowId = 0;
  std::string version, secret, locale, dir;
  std::optional<FitContent> fit;
};

base::json::Value toJSON(const FitContent& fit);
base::json::Value toJSON(const TitleBar& bar);
base::json::Value toJSON(const Locale& locale);
base::json::Value toJSON(const Config& config);

// A zoom factor as the page divides by: 0 or less (or not a number) is 1.
double zoomOf(double factor);
// The limits divided by the zoom factor.
FitContent inPageUnits(const FitContent& dips, double zoom);
// The platform's title bar divided by the zoom factor.
TitleBar inPageUnits(const platform::TitleBar& bar, double zoom);

// The embedded program.
std::string_view Program();
// "(function(__ZEMI_CONFIG__){\n" the program "})(" the configuration ");",
// the configuration with <, >, &, U+2028 and U+2029 escaped.
std::string Script(const std::string& platform, int64_t windowId, const std::string& version,
                   const std::string& secret, const std::string& locale, const std::string& dir,
                   const std::optional<FitContent>& fit);
// The statement that gives every document of the window its title-bar
// metrics at start.
std::string TitleBarScript(const platform::TitleBar& bar, double zoom);

}  // namespace zemi::bridge
