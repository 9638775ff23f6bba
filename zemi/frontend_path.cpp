#include "zemi/frontend_path.h"

#include "base/ascii/ascii.h"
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
  return dotsAndSpaces(element) || isWindowsDeviceName(element);
}

}  // namespace

bool isWindowsDeviceName(std::string_view element) {
  // Windows reads the name before the first dot, trailing spaces dropped.
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kPlain) {
    if (base::ascii::EqualFold(stem, name)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!base::ascii::EqualFold(prefix, "COM") && !base::ascii::EqualFold(prefix, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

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
