/*
 * Unpacks a compressed block of locale data and answers lookups from it. A locale name enters at
 * keyOf, which on a cache miss has makeKey read the extension, infer region and script, and search
 * for the nearest listed locale; dataAt takes the index found and merges that locale's values with
 * its ancestors'. weekData and preferredHour search the region tables that loadTables sets up.
 * Callers need no set-up call, and the references handed out stay valid because tables, records
 * and keys are never freed.
 */
#include "zemi/i18n/data.h"

#include "base/log/log.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/pseudo.h"
#include "zemi/i18n/text.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace zemi::i18n {
namespace {

// Blank-separated names, without empty ones.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out = splitAt(s, ' ');
  out.erase(std::remove(out.begin(), out.end(), std::string_view()), out.end());
  return out;
}

[[noreturn]] void fatal(const base::Error& error) {
  base::log::Printf("i18n: the formatting data does not inflate: {}", error.Text());
  std::abort();
}

// An entry is 24 bits, high byte first: 9 bits of slot, then 15 of pool string. Bytes 5F 80 07
// make 0x5F8007, which dataAt reads as slot 191 and string 7.
uint32_t entryAt(const tables& t, int k) {
  auto b = [&](int i) { return uint32_t(static_cast<unsigned char>(t.entries[size_t(k * 3 + i)])); };
  return (b(0) << 16) | (b(1) << 8) | b(2);
}

}  // namespace

base::Result<std::string> inflateRaw(const unsigned char* data, size_t size, size_t want) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return base::Error("zlib would not start");
  std::string out(want, '\0');
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<unsigned char*>(out.data());
  z.avail_out = uInt(want);
  int rc = inflate(&z, Z_FINISH);
  std::string message = z.msg ? z.msg : "";
  const size_t got = want - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    // With the output full, Z_BUF_ERROR means the stream holds more than the caller asked for;
    // with room left, the input ran out, and the zlib code is reported instead.
    if (rc == Z_BUF_ERROR && z.avail_out == 0) return base::Errorf("more than {} bytes", want);
    return base::Errorf("{}", message.empty() ? "zlib error " + std::to_string(rc) : message);
  }
  if (got < want) return base::Errorf("{} bytes, short of {}", got, want);
  return out;
}

const tables& loadTables() {
  static const tables* const kTables = [] {
    auto inflated = inflateRaw(cldr::kLocaleBlock, cldr::kBlockBytes, cldr::kInflatedBytes);
    if (!inflated.ok()) fatal(inflated.error());
    auto* t = new tables;
    t->inflated = std::move(*inflated);
    std::string_view all = t->inflated;
    size_t at = 0;
    // Each call cuts the next n bytes, so the calls below must keep the order in which the block
    // stores its parts.
    auto part = [&](size_t n) {
      std::string_view p = all.substr(at, n);
      at += n;
      return p;
    };
    std::string_view names = part(cldr::kNamesBytes);
    std::string_view parents = part(cldr::kParentsBytes);
    t->entries = part(cldr::kEntriesBytes);
    std::string_view lengths = part(cldr::kLengthsBytes);
    t->pool = part(cldr::kPoolBytes);

    // fields drops empty names, so the root is put in by hand; it takes index 0, where the walk in
    // dataAt ends.
    t->names.push_back("");
    for (std::string_view n : fields(names)) t->names.push_back(n);
    for (size_t i = 0; i + 1 < parents.size(); i += 2) {
      t->parents.push_back(uint16_t((static_cast<unsigned char>(parents[i]) << 8) |
                                    static_cast<unsigned char>(parents[i + 1])));
    }
    // Running sums turn one-byte lengths into bounds: lengths 10, 0 and 1 give 0, 10, 10, 11, and
    // string k lies between offsets k and k + 1.
    t->poolOffsets.push_back(0);
    for (char len : lengths) t->poolOffsets.push_back(t->poolOffsets.back() + static_cast<unsigned char>(len));
    if (t->names.size() != size_t(cldr::kLocaleCount) || t->poolOffsets.back() != t->pool.size()) {
      fatal(base::Error("its parts do not add up"));
    }
    t->weekKeys = fields(cldr::kWeekKeys);
    t->timeKeys = fields(cldr::kTimeKeys);
    return t;
  }();
  return *kTables;
}

int localeIndex(std::string_view tag) {
  const tables& t = loadTables();
  auto it = std::lower_bound(t.names.begin() + 1, t.names.end(), tag);
  return it != t.names.end() && *it == tag ? int(it - t.names.begin()) : -1;
}

// The index must lie within the locale list, so the -1 of localeIndex may not be passed on.
// Several threads may build the same record at once: the exchange at the end lets one through, and
// the others delete their copy.
const localeData& dataAt(int index) {
  static std::array<std::atomic<localeData*>, cldr::kLocaleCount> records{};
  std::atomic<localeData*>& slot = records[size_t(index)];
  if (localeData* d = slot.load(std::memory_order_acquire)) return *d;

  const tables& t = loadTables();
  auto made = std::make_unique<localeData>();
  made->index = index;
  made->tag = std::string(t.names[size_t(index)]);
  // The nearest locale's value wins: walk up to and including the root.
  std::array<bool, cldr::kSlotCount> set{};
  for (int at = index;; at = t.parents[size_t(at)]) {
    for (int k = cldr::kEntryRanges[at]; k < cldr::kEntryRanges[at + 1]; k++) {
      uint32_t e = entryAt(t, k);
      size_t s = e >> 15;
      // set is kept apart from the values so that an empty string given by a nearer locale still
      // hides its parent's. For de-CH, slot 192 is its own and de's is passed over.
      if (s < set.size() && !set[s]) {
        set[s] = true;
        made->v[s] = t.poolString(e & 0x7FFF);
      }
    }
    if (at == 0) break;
  }
  localeData* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *expected;  // another thread published first
}

void readUnicodeExtension(std::string_view extension, localeKey& key) {
  std::vector<std::string_view> subtags = splitAt(extension, '-');
  static constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // Only two-letter subtags count as keys, so a longer value is stepped over, and a key at the
  // very end, with no value after it, is not read.
  for (size_t i = 1; i + 1 < subtags.size(); i++) {
    if (subtags[i].size() != 2) continue;
    std::string_view name = subtags[i], value = subtags[i + 1];
    if (name == "fw") {
      for (int d = 0; d < 7; d++) {
        if (value == kDays[d]) key.firstDay = d;
      }
    } else if (name == "hc") {
      if (value == "h11") key.hourCycle = 'K';
      if (value == "h12") key.hourCycle = 'h';
      if (value == "h23") key.hourCycle = 'H';
      if (value == "h24") key.hourCycle = 'k';
    } else if (name == "nu") {
      key.latn = value == "latn";
    }
  }
}

localeKey makeKey(std::string_view locale) {
  localeKey key;
  auto parsed = parse(locale);
  if (parsed) {
    std::string ext = parsed->UnicodeExtension();
    // The extension is read before a pseudo-locale is replaced by "en", so "en-XA-u-nu-latn" keeps
    // its wish for Latin digits.
    if (!ext.empty()) readUnicodeExtension(ext, key);
    if (IsPseudo(parsed->String())) parsed = parseTag("en");
  }
  std::string plain = parsed ? plainTag(parsed->String()) : "en";
  if (plain == "und") plain = "en";
  Tag tag = parseTag(plain).value_or(Tag{"en", "", "", {}, ""});

  key.lang = baseOf(tag).code;
  Subtag region = regionOf(tag);
  if (region.confidence != Confidence::None) key.region = region.code;
  key.tagRegion = tag.region;

  // A tag whose inferred script is not its language's own ("zh-TW" is
  // written in Hant, "zh" in Hans) first looks for the script's tree.
  std::vector<std::string> search;
  Subtag script = scriptOf(tag);
  if (script.confidence != Confidence::Exact && script.confidence != Confidence::None) {
    Tag base{key.lang, "", "", {}, ""};
    if (scriptOf(base).code != script.code) {
      // For "zh-TW" this puts a tag of zh, Hant and TW ahead of the plain one, and its chain
      // reaches "zh-Hant" before "zh" is tried.
      if (auto composed = composeTag(key.lang, script.code, tag.region)) search.push_back(composed->String());
    }
  }
  search.push_back(plain);
  for (const std::string& entry : search) {
    for (const std::string& t : chain(entry)) {
      if (int i = localeIndex(t); i >= 0) {
        key.data = i;
        return key;
      }
    }
  }
  key.data = localeIndex("en");
  key.lang = "en";
  return key;
}

const localeKey& keyOf(std::string_view locale) {
  static std::shared_mutex mu;
  static std::unordered_map<std::string, localeKey> cache;  // guarded by mu; never shrinks
  {
    std::shared_lock lock(mu);
    if (auto it = cache.find(std::string(locale)); it != cache.end()) return it->second;
  }
  // Built with no lock held, so two threads may make the same key; try_emplace keeps the first.
  // References to the map's elements survive rehashing, which is why they can be returned.
  localeKey made = makeKey(locale);
  std::unique_lock lock(mu);
  return cache.try_emplace(std::string(locale), std::move(made)).first->second;
}

weekInfo weekData(std::string_view region) {
  const tables& t = loadTables();
  auto find = [&](std::string_view r) {
    auto it = std::lower_bound(t.weekKeys.begin(), t.weekKeys.end(), r);
    return it != t.weekKeys.end() && *it == r ? it - t.weekKeys.begin() : -1;
  };
  auto i = find(region);
  if (i < 0) i = find("001");
  // The low four bits hold the first weekday and the high four the minimum days: GB's Monday and 4
  // days are 0x41.
  unsigned char b = cldr::kWeekValues[i];
  return {b & 0x0F, b >> 4};
}

char preferredHour(std::string_view language, std::string_view region) {
  const tables& t = loadTables();
  const std::string joined = std::string(language) + "-" + std::string(region);
  // The most specific key wins: "en-001" gives 'h' although "001" alone gives 'H'.
  for (std::string_view k : {std::string_view(joined), region, std::string_view("001")}) {
    auto it = std::lower_bound(t.timeKeys.begin(), t.timeKeys.end(), k);
    if (it != t.timeKeys.end() && *it == k) return cldr::kTimeValues[it - t.timeKeys.begin()];
  }
  return 'H';
}

char defaultHour(const localeKey& key) {
  if (key.hourCycle != 0) return key.hourCycle;
  return preferredHour(key.lang, key.region.empty() ? "001" : key.region);
}

}  // namespace zemi::i18n
