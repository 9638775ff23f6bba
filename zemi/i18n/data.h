#pragma once
// The built-in CLDR data: per-locale number symbols and patterns in a
// compressed block (cldr_data.cpp), inflated once on first use, and the region
// tables of first weekdays and preferred hour symbols. A locale name resolves
// to a locale key (its entry in the data, its region and language, and what
// its Unicode extension asks for); a locale's values are collected along its
// parents once and kept.
//
// Any thread: loading runs once, records are published by compare-and-swap,
// keys are cached for the life of the process, and all of them are immutable
// once published (the number systems have their own once-guard).

#include "base/result.h"
#include "zemi/i18n/cldr_data.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::i18n {

struct numberSystems;  // number.h

// Slots of the per-locale values.
enum Slot : int {
  kDigitsSlot = 191,       // the default system: digits, 8 symbols, 2 patterns
  kLatinDigitsSlot = 202,  // the same for Latin digits, where the default differs
  kMinGroupingSlot = 213,
};

struct localeData {
  int index = 0;
  std::string tag;
  std::array<std::string_view, cldr::kSlotCount> v;  // views into the inflated pool
  // Built on first use under their own guard; the record is otherwise
  // immutable once published.
  mutable std::once_flag numOnce;
  mutable const numberSystems* num = nullptr;  // the default and the Latin system
  // Room for date patterns; nothing fills them.
  mutable std::once_flag datesOnce;
  mutable std::once_flag dtpgOnce;
  mutable const void* dtpg = nullptr;
};

struct localeKey {
  int data = -1;        // index into the locale list
  char hourCycle = 0;   // 0, or 'h', 'H', 'K', 'k' from "-u-hc-"
  int firstDay = -1;    // 0 Sunday to 6 Saturday from "-u-fw-", else -1
  bool latn = false;    // "-u-nu-latn"
  std::string region;     // given or inferred, empty when none
  std::string tagRegion;  // only when the tag names it
  std::string lang;       // the base language
};

// The inflated block, cut into its parts.
struct tables {
  std::string inflated;
  std::vector<std::string_view> names;  // the root "" first, then the locales in byte order
  std::vector<uint16_t> parents;
  std::string_view entries;             // three bytes each
  std::vector<uint32_t> poolOffsets;
  std::string_view pool;
  std::vector<std::string_view> weekKeys, timeKeys;

  std::string_view poolString(uint32_t k) const {
    return pool.substr(poolOffsets[k], poolOffsets[k + 1] - poolOffsets[k]);
  }
};

// Raw DEFLATE of `size` bytes that must inflate to exactly `want` bytes.
base::Result<std::string> inflateRaw(const unsigned char* data, size_t size, size_t want);
// Inflates and splits the block once; a block that does not inflate stops
// the program.
const tables& loadTables();
// The index of a canonical plain tag in the locale list, -1 when absent.
int localeIndex(std::string_view tag);
const localeData& dataAt(int index);

localeKey makeKey(std::string_view locale);
const localeKey& keyOf(std::string_view locale);
// Reads "u-..." into the key: fw, hc and nu.
void readUnicodeExtension(std::string_view extension, localeKey& key);

struct weekInfo {
  int firstDay;  // 0 Sunday
  int minDays;
};
weekInfo weekData(std::string_view region);
char preferredHour(std::string_view language, std::string_view region);
char defaultHour(const localeKey& key);

}  // namespace zemi::i18n
