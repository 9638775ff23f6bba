#include "zemi/frontend_path.h"

#include "base/filepath/filepath.h"

#include <array>

namespace zemi {
namespace {

namespace fp = base::filepath;

// A name of dots and spaces only: "..", and forms such as ". ." or ".. "
// that Windows trims to ".." or to nothing.
bool dotsAndSpaces(std::string_view element) {
  return element.find_first_not_of(". ") == std::string_view::npos;
}

bool refusedElement(std::string_view element) {
  if (element.empty() || element == ".") return false;
  return dotsAndSpaces(element) || fp::IsWindowsDeviceName(element);
}

}  // namespace

std::optional<std::string> frontendPath(std::string_view decodedPath) {
  if (decodedPath.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::nullopt;
  for (size_t start = 0; start <= decodedPath.size();) {
    size_t end = decodedPath.find('/', start);
    if (end == std::string_view::npos) end = decodedPath.size();
    if (refusedElement(decodedPath.substr(start, end - start))) return std::nullopt;
    start = end + 1;
  }
  std::string cleaned = fp::Clean("/" + std::string(decodedPath), fp::Style::Posix).substr(1);
  if (cleaned.empty()) return ".";
  return cleaned;
}

}  // namespace zemi
