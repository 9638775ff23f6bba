/*
 * Looks up text for a key in two caches, the calling thread's slots and a map shared by all
 * threads, before it searches for a message and formats it. The search turns the locale into an
 * ordered list of language tags and tries the key in each. One process-wide version keeps the
 * caches right: a change is published first and the version raised after it, while readers load
 * the version before they compute. A result worked out during a change is therefore filed under
 * the older number and dropped later.
 */
#include "zemi/i18n/catalog.h"

#include "base/json/json.h"
#include "base/log/log.h"
#include "base/quote.h"
#include "base/unicode/unicode.h"
#include "base/utf/utf.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/pseudo.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zemi::i18n {
namespace {

// Callers choose the locales and keys, so both caches need a bound. candidates() clears above 64
// before it inserts, so it can hold 65 lists; sharedText() starts over at 4096.
constexpr size_t kCandidateLimit = 64;
constexpr size_t kTextLimit = 4096;

std::mutex registryMu;
std::vector<std::shared_ptr<Catalog>>& registry() {
  static std::vector<std::shared_ptr<Catalog>> list;  // guarded by registryMu
  return list;
}
// One counter for all catalogs, since a library catalog's texts also depend on the registered
// ones. Both writers raise it while holding registryMu; readers load it without the lock.
std::atomic<uint64_t> version{0};
std::atomic<std::shared_ptr<const std::function<std::string()>>> localeHook;
std::atomic<uint64_t> catalogIds{0};

// Each thread's texts without arguments: a direct-mapped table of slots by
// catalog, locale and key, each with the version it was made under. A slot
// taken by another text is simply overwritten; the shared cache behind it
// still holds both.
struct frontSlot {
  uint64_t catalog = 0;  // 0: empty (catalog ids start at 1)
  uint64_t version = 0;
  uint64_t hash = 0;  // of catalog, locale and key: most misses end here
  std::string locale, key, text;
};
constexpr size_t kFrontSlots = 512;

// Eight bytes at a time, inline: locales and keys are short, and labels are
// looked up so often that a byte-wise hash shows.
inline uint64_t mixHash(uint64_t h, std::string_view s) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Multiplying carries changes only towards the high bits. The shift brings them back down to
    // the low nine bits, which pick one of the 512 slots.
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  // The last 0 to 7 bytes in at most two loads; the length tells ("ab", "c")
  // from ("a", "bc").
  const char* p = s.data() + i;
  const size_t n = s.size() - i;
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    tail = uint64_t(first) | uint64_t(last) << 32;
  } else if (n > 0) {
    // Positions 0, n / 2 and n - 1 reach every byte: 0, 0, 0 for one byte, 0, 1, 1 for two and 0,
    // 1, 2 for three.
    tail = uint64_t(static_cast<unsigned char>(p[0])) | uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
           uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  // Only the low eight bits of the length survive the shift. That is enough, as Format() compares
  // the strings themselves and equal hashes cost a miss at worst.
  h = (h ^ tail ^ uint64_t(s.size()) << 56) * kMul;
  return h ^ (h >> 29);
}

// Each thread's table hangs on a thread key whose destructor frees it when
// the thread ends. (A thread_local owner is destroyed after its storage is
// gone in the Windows build, and crashes there.)
pthread_key_t frontTableKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, [](void* table) { delete[] static_cast<frontSlot*>(table); }) != 0) std::abort();
    return k;
  }();
  return key;
}

// The slot belongs to the calling thread alone, so Format() reads and writes it without a lock.
// The table is made on the thread's first look-up and not moved afterwards, so the reference holds
// until the thread ends.
frontSlot& frontSlotFor(uint64_t hash) {
  const pthread_key_t table = frontTableKey();
  auto* slots = static_cast<frontSlot*>(pthread_getspecific(table));
  if (!slots) {
    slots = new frontSlot[kFrontSlots];
    pthread_setspecific(table, slots);
  }
  return slots[hash % kFrontSlots];
}

// Locales and keys are short: up to 16 bytes compare as two overlapping
// words each side, inline, with no call to memcmp on the label path.
[[gnu::always_inline]] inline bool sameBytes(const std::string& held, std::string_view s) {
  const size_t n = s.size();
  if (held.size() != n) return false;
  const char* a = held.data();
  const char* b = s.data();
  auto word = [](const char* p, size_t size) {
    uint64_t w = 0;
    std::memcpy(&w, p, size);
    return w;
  };
  // With n = 10 the two words cover bytes 0 to 7 and 2 to 9, which is the whole string.
  if (n >= 8 && n <= 16) return word(a, 8) == word(b, 8) && word(a + n - 8, 8) == word(b + n - 8, 8);
  if (n >= 4 && n < 8) return word(a, 4) == word(b, 4) && word(a + n - 4, 4) == word(b + n - 4, 4);
  if (n < 4) {
    for (size_t i = 0; i < n; i++) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

constexpr std::string_view kJson = ".json";

// A repeated tag keeps its first place, because lookup() takes the list's order as the order of
// preference.
void appendUnique(std::vector<std::string>& list, const std::vector<std::string>& tags) {
  for (const std::string& t : tags) {
    if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
  }
}

}  // namespace

// Runs inside call_once in message(), so msgs is filled without a lock. A failure returns normally
// and counts as done: msgs stays empty, the file is not read again and its keys fall through to
// the next language.
void langMsgs::load() {
  auto clean = cleanName(file);
  auto content = clean ? fs->Read(*clean) : base::Result<std::string>(clean.error());
  if (!content) {
    base::log::Printf("i18n: {}: {}; its messages are not used", file, content.error());
    return;
  }
  auto doc = base::json::Parse(*content);
  if (doc && !doc->is_object()) doc = base::Error("the file holds no JSON object");
  if (!doc) {
    base::log::Printf("i18n: {}: {}; its messages are not used", file, doc.error());
    return;
  }
  for (const auto& [key, value] : doc->items()) {
    if (!key.empty() && key[0] == '@') continue;  // metadata
    if (!value.is_string()) continue;
    auto parsed = parseMessage(value.get_ref<const std::string&>());
    if (!parsed) {
      base::log::Printf("i18n: {}: {} skipped: {}", file, base::Quote(key), parsed.error());
      continue;
    }
    msgs.insert_or_assign(key, std::make_shared<const i18n::Message>(std::move(*parsed)));
  }
}

base::Result<std::map<std::string, std::shared_ptr<langMsgs>, std::less<>>> catalogFiles(
    const std::shared_ptr<const FileSystem>& fs) {
  auto names = fs->Names();
  if (!names) return names.error();
  std::sort(names->begin(), names->end());
  std::map<std::string, std::shared_ptr<langMsgs>, std::less<>> files;
  for (const std::string& name : *names) {
    if (name.size() < kJson.size() || name.compare(name.size() - kJson.size(), kJson.size(), kJson) != 0) continue;
    const std::string stem = name.substr(0, name.size() - kJson.size());
    // Names must be in normal form already: "en_US" becomes "en-US", differs from the stem and is
    // refused. Look-ups can then compare tags byte for byte.
    if (const std::string tag = Normalize(stem); tag.empty() || tag != stem) {
      return base::Errorf("i18n: {} is not named after a BCP 47 tag, as en.json or zh-Hant.json", name);
    }
    if (IsPseudo(stem)) {
      return base::Errorf("i18n: {}: the pseudo locales come from the source language and have no files", name);
    }
    auto record = std::make_shared<langMsgs>();
    record->fs = fs;
    record->file = name;
    files.emplace(stem, std::move(record));
  }
  return files;
}

base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileSystem> fs, std::string_view source) {
  const std::string tag = Normalize(source);
  if (tag.empty() || IsPseudo(tag)) return base::Errorf("i18n: the source language {} is not a language", base::Quote(source));
  auto files = catalogFiles(fs);
  if (!files) return files.error();
  if (files->find(tag) == files->end()) {
    return base::Errorf("i18n: the catalog has no {}.json, the messages of its source language", tag);
  }
  // The source is langs[0] from here on. Add() and Register() rely on that when they skip it with
  // begin() + 1.
  auto set = std::make_shared<langSet>();
  set->langs.push_back(tag);
  for (const auto& [lang, record] : *files) {
    if (lang != tag) set->langs.push_back(lang);
  }
  set->data = std::move(*files);
  auto catalog = std::make_shared<Catalog>();
  catalog->source_ = tag;
  catalog->set_.store(std::move(set));
  return catalog;
}

base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileSystem> fs,
                                                         std::string_view source, std::string_view ns) {
  bool blank = false;
  for (size_t pos = 0; pos < ns.size() && !blank;) blank = base::unicode::IsSpace(base::utf::DecodeRune(ns, pos));
  // A dot separates namespace and key in "zemi.menuCut", and load() skips keys starting with '@',
  // so overrides under such a namespace would not be found.
  if (ns.empty() || blank || ns.find_first_of(".@") != std::string_view::npos) {
    return base::Errorf("i18n: {} is not a namespace", base::Quote(ns));
  }
  auto catalog = newCatalog(std::move(fs), source);
  if (catalog) (*catalog)->namespace_ = std::string(ns);
  return catalog;
}

base::Status Catalog::Add(std::shared_ptr<const FileSystem> fs) {
  auto files = catalogFiles(fs);
  if (!files) return files.error();
  std::vector<std::string> added;
  {
    // Held from reading the current set to storing the next one. Otherwise two calls could copy
    // the same set, and the later store would lose the other's languages.
    std::lock_guard lock(addMu_);
    std::shared_ptr<const langSet> current = set_.load();
    auto next = std::make_shared<langSet>();
    // Copies pointers to the records, so languages already loaded are not read again.
    next->data = current->data;
    for (auto& [tag, record] : *files) {
      if (current->data.count(tag)) return base::Errorf("i18n: the catalog has {} already", tag);
      next->data.emplace(tag, record);
      added.push_back(tag);
    }
    // The source is taken off, the rest sorted and the source put back: en, fr with cs, de added
    // gives en, cs, de, fr.
    next->langs.assign(current->langs.begin() + 1, current->langs.end());
    next->langs.insert(next->langs.end(), added.begin(), added.end());
    std::sort(next->langs.begin(), next->langs.end());
    next->langs.insert(next->langs.begin(), source_);
    set_.store(std::move(next));
  }
  bool isRegistered;
  {
    std::lock_guard lock(registryMu);
    auto& list = registry();
    isRegistered = std::any_of(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
    // Raised for an unregistered catalog too, since its own cached lists and texts are out of
    // date.
    version.fetch_add(1);
  }
  if (isRegistered) declare(source_, added);  // `added` is in byte order: files is a sorted map
  return base::Ok();
}

std::vector<std::string> Catalog::Languages() const { return set_.load()->langs; }

// Registered catalogs come first, in order of registration, so an application's text wins over the
// library's own. The plain pointers stay valid because the registry owns those catalogs and only
// ever grows.
std::vector<lookupSource> Catalog::sources() const {
  std::vector<lookupSource> out;
  if (!namespace_.empty()) {
    for (const auto& c : registered()) out.push_back({c.get(), namespace_ + "."});
  }
  out.push_back({this, ""});
  return out;
}

// The list is built without candMu_ held, so two threads may build the same one and the later
// insert stays. A returned list outlives a clearing of the map.
std::shared_ptr<const std::vector<std::string>> Catalog::candidates(std::string_view locale) const {
  const uint64_t v = version.load();
  {
    std::lock_guard lock(candMu_);
    if (auto it = cands_.find(locale); it != cands_.end() && it->second.version == v) return it->second.tags;
  }
  auto tags = std::make_shared<std::vector<std::string>>();
  const std::string tag = plainTag(Normalize(locale));
  const std::vector<lookupSource> from = sources();
  if (!tag.empty() && !IsPseudo(tag)) {
    appendUnique(*tags, chain(tag));
    for (const lookupSource& s : from) {
      const std::vector<std::string> langs = s.catalog->set_.load()->langs;
      if (std::find(langs.begin(), langs.end(), tag) != langs.end()) continue;
      std::string match = Match({tag}, langs);
      if (!match.empty()) appendUnique(*tags, chain(match));
    }
  }
  // More than one source means a library catalog with registered ones before it. The first
  // registered catalog's source language then precedes the library's own.
  if (from.size() > 1) appendUnique(*tags, chain(from.front().catalog->source_));
  appendUnique(*tags, chain(source_));

  std::lock_guard lock(candMu_);
  if (cands_.size() > kCandidateLimit) cands_.clear();
  cands_.insert_or_assign(std::string(locale), candEntry{v, tags});
  return tags;
}

std::shared_ptr<const i18n::Message> Catalog::message(std::string_view tag, std::string_view key) const {
  // Keeps the set and its records alive if Add() replaces it meanwhile.
  std::shared_ptr<const langSet> set = set_.load();
  auto it = set->data.find(tag);
  if (it == set->data.end()) return nullptr;
  langMsgs& lang = *it->second;
  // Other threads wanting this language wait here while it loads. Afterwards msgs no longer
  // changes and is read without a lock.
  std::call_once(lang.once, [&lang] { lang.load(); });
  auto found = lang.msgs.find(key);
  return found == lang.msgs.end() ? nullptr : found->second;
}

// Languages are the outer loop and catalogs the inner one, so a better language in the library's
// own files beats an override in a later language. Under "zemi", each tag is tried with
// "zemi.menuCut" in the registered catalogs, then with "menuCut" here.
std::optional<Catalog::Found> Catalog::lookup(std::string_view locale, std::string_view key) const {
  const auto tags = candidates(locale);
  if (namespace_.empty()) {  // one source, itself
    for (const std::string& tag : *tags) {
      if (auto m = message(tag, key)) return Found{std::move(m), tag};
    }
    return std::nullopt;
  }
  const std::vector<lookupSource> from = sources();
  for (const std::string& tag : *tags) {
    for (const lookupSource& s : from) {
      auto m = s.prefix.empty() ? s.catalog->message(tag, key) : s.catalog->message(tag, s.prefix + std::string(key));
      if (m) return Found{std::move(m), tag};
    }
  }
  return std::nullopt;
}

std::optional<Catalog::Found> Catalog::Message(std::string_view locale, std::string_view key) const {
  return lookup(locale, key);
}

std::string Catalog::format(std::string_view locale, std::string_view key, const Arguments& args) const {
  auto found = lookup(locale, key);
  if (!found) return std::string(key);
  return found->message->format(locale.empty() ? std::string_view(found->language) : locale, found->language, args);
}

size_t Catalog::textHash::operator()(const textView& k) const {
  size_t h = std::hash<std::string_view>()(k.locale);
  return h ^ (std::hash<std::string_view>()(k.key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

uint64_t Catalog::nextId() { return catalogIds.fetch_add(1) + 1; }

// Texts with arguments are made anew on each call, as the caches are keyed by locale and key only.
std::string Catalog::Format(std::string_view locale, std::string_view key, const Arguments& args) const {
  return args.empty() ? Format(locale, key) : format(locale, key, args);
}

std::string Catalog::Format(std::string_view locale, std::string_view key) const {
  const uint64_t v = version.load();
  const uint64_t hash = mixHash(mixHash(id_, locale), key);
  frontSlot& slot = frontSlotFor(hash);
  if (slot.hash == hash && slot.catalog == id_ && slot.version == v && sameBytes(slot.key, key) &&
      sameBytes(slot.locale, locale)) {
    return slot.text;
  }
  // Passes on the v loaded above, so both caches file the text under the version seen before it
  // was computed.
  std::string text = sharedText(locale, key, v);
  slot.catalog = id_;
  slot.version = v;
  slot.hash = hash;
  slot.locale = locale;
  slot.key = key;
  slot.text = text;
  return text;
}

std::string Catalog::sharedText(std::string_view locale, std::string_view key, uint64_t v) const {
  {
    std::shared_lock lock(textMu_);
    if (texts_ && textsVersion_ == v) {
      if (auto it = texts_->find(textView{locale, key}); it != texts_->end()) return it->second;
    }
  }
  // No lock is held here, as formatting may first have to read and parse a file. Two threads can
  // make the same text; the later insert stays.
  std::string text = format(locale, key, {});
  std::unique_lock lock(textMu_);
  // A thread with an older v may replace a newer map. That costs texts computed again, but none is
  // served under another version, since readers compare textsVersion_ first.
  if (!texts_ || textsVersion_ != v || texts_->size() >= kTextLimit) {
    texts_ = std::make_unique<std::unordered_map<textKey, std::string, textHash, textEq>>();
    textsVersion_ = v;
  }
  texts_->insert_or_assign(textKey{std::string(locale), std::string(key)}, text);
  return text;
}

void Register(std::shared_ptr<Catalog> catalog) {
  std::vector<std::string> langs = catalog->Languages();
  {
    std::lock_guard lock(registryMu);
    registry().push_back(catalog);
    // Raised after the push, so whoever loads the new version also finds the catalog in
    // registered().
    version.fetch_add(1);
  }
  declare(catalog->Source(), std::vector<std::string>(langs.begin() + 1, langs.end()));
}

std::vector<std::shared_ptr<Catalog>> registered() {
  std::lock_guard lock(registryMu);
  return registry();
}

uint64_t catalogVersion() { return version.load(); }

void SetLocaleFunc(std::function<std::string()> current) {
  localeHook.store(std::make_shared<const std::function<std::string()>>(std::move(current)));
}

// Null until SetLocaleFunc() has been called.
std::shared_ptr<const std::function<std::string()>> localeFunc() { return localeHook.load(); }

}  // namespace zemi::i18n
