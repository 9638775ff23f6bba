/*
 * Turns a file drop into a JSON object and a failed load into one line of text.
 */
#include "zemi/events.h"

#include <fmt/format.h>

namespace zemi {

base::json::Value ToJSON(const FileDropEvent& event) {
  base::json::Value v = base::json::Value::object();
  v["paths"] = event.Paths;
  v["x"] = event.X;
  v["y"] = event.Y;
  return v;
}

std::string LoadError::Text() const {
  return fmt::format("zemi: failed to load {}: {} ({})", URL, Description, Code);
}

}  // namespace zemi
