#pragma once
// Locale names as the framework meets them (environment variables, file
// names, the system, POSIX locale strings) turned into canonical tags; the
// best supported locale for a list of desired ones; writing direction; and
// the CLDR fallback chain along which catalogs, plural rules and the number
// data look a locale up.
//
// Any thread. Normalize remembers its first 256 distinct inputs; the list of
// declared languages is guarded by one package mutex.

#include "zemi/i18n/tag.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::i18n {

// A locale name to its canonical tag; "" when it names no locale ("C",
// "POSIX", "und", "", text that is no tag).
std::string Normalize(std::string_view name);

// The supported entry, with exactly the text it was given, that best matches
// the desired names with high or exact confidence; "" when none does.
// Entries that name no locale are skipped on both sides.
std::string Match(const std::vector<std::string>& desired, const std::vector<std::string>& supported);

// 1 for a locale written right to left, 0 otherwise.
unsigned char Direction(std::string_view name);

// The CLDR parent of a locale; "" is the root.
std::string Parent(std::string_view name);

// The languages declared by registered catalogs, in order of declaration.
std::vector<std::string> Languages();

// Internal to the package.

// Trims, drops a code set (".UTF-8"), reads a POSIX modifier ("@latin") and
// "_" separators, then parses the tag.
std::optional<Tag> parse(std::string_view name);
// A canonical tag cut before its first single-character subtag.
std::string plainTag(std::string_view canonical);
// The plain tag of a locale followed by its ancestors, at most 8 entries.
std::vector<std::string> chain(std::string_view name);
void declare(std::string_view source, const std::vector<std::string>& languages);

}  // namespace zemi::i18n
