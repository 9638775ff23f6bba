#pragma once
// The colour texts that windows, pages and theme preferences accept:
// "transparent", "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" and the functional
// rgb()/rgba() forms with numbers or percentages; for window backgrounds
// also light-dark(LIGHT, DARK). Any thread.

#include "base/result.h"
#include "zemi/internal/platform/records.h"

#include <string_view>

namespace zemi {

// Case and surrounding white space do not matter. The error is
// "zemi: invalid color %q" with the trimmed, lower-cased text.
base::Result<platform::Color> parseColor(std::string_view text);

struct Background {
  platform::Color Light;
  platform::Color Dark;
};

// light-dark(LIGHT, DARK) gives the pair (its error quotes the text as
// given); any other colour serves as both.
base::Result<Background> parseBackground(std::string_view text);

}  // namespace zemi
