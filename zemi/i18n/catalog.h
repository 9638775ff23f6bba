#pragma once
// Message catalogs: the translated messages of one component, one JSON file
// per locale ("en.json", "zh-Hant.json") mapping keys to messages. Asked for
// a key in a locale, a catalog walks the locale's fallback chain, its best
// match among the catalog's languages and then the source language, and
// formats the first message it finds; a key found nowhere formats as itself.
// Files load lazily, one language at a time, and a file or member that
// cannot be used is logged once and treated as absent, so formatting never
// fails. Texts without arguments are cached, as are candidate lists.
//
// Any thread. Readers take the language set through an atomic pointer; Add
// builds a new set under addMu and publishes it with one store. Caches are
// dropped whenever any catalog gains languages (the global version). Texts
// without arguments are cached per catalog under textMu and, in front of
// that, per thread without any lock, since labels are asked for again and
// again from the same threads.

#include "base/result.h"
#include "zemi/i18n/files.h"
#include "zemi/i18n/message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zemi::i18n {

// Hashes texts and views of them alike, so look-ups copy no key.
struct stringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The messages of one language file, read and parsed on first use.
struct langMsgs {
  std::shared_ptr<const FileSystem> fs;
  std::string file;
  std::once_flag once;
  // Filled once.
  std::unordered_map<std::string, std::shared_ptr<const i18n::Message>, stringHash, std::equal_to<>> msgs;

  void load();
};

// A catalog's languages, replaced whole and never changed in place.
struct langSet {
  std::vector<std::string> langs;  // the source first, then byte order
  std::map<std::string, std::shared_ptr<langMsgs>, std::less<>> data;
};

class Catalog;

struct lookupSource {
  const Catalog* catalog;
  std::string prefix;  // "zemi." for a registered catalog seen from a library one
};

class Catalog {
 public:
  struct Found {
    std::shared_ptr<const i18n::Message> message;
    std::string language;  // the tag whose file held it
  };

  // The text of a key in a locale; the key itself when no language has it.
  std::string Format(std::string_view locale, std::string_view key, const Arguments& args) const;
  // The same without arguments, from the text cache.
  std::string Format(std::string_view locale, std::string_view key) const;
  std::optional<Found> Message(std::string_view locale, std::string_view key) const;
  // Adds the languages of another file system; a language the catalog has
  // already fails the whole call and changes nothing.
  base::Status Add(std::shared_ptr<const FileSystem> fs);

  const std::string& Source() const { return source_; }
  const std::string& Namespace() const { return namespace_; }
  std::vector<std::string> Languages() const;  // the source first

  // Internal to the package.
  std::string format(std::string_view locale, std::string_view key, const Arguments& args) const;
  std::optional<Found> lookup(std::string_view locale, std::string_view key) const;
  std::vector<lookupSource> sources() const;
  std::shared_ptr<const std::vector<std::string>> candidates(std::string_view locale) const;
  std::shared_ptr<const i18n::Message> message(std::string_view tag, std::string_view key) const;
  std::shared_ptr<const langSet> langs() const { return set_.load(); }
  // The text cache shared by all threads, for texts without arguments.
  std::string sharedText(std::string_view locale, std::string_view key, uint64_t version) const;

 private:
  friend base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileSystem>, std::string_view);
  friend base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileSystem>,
                                                                  std::string_view, std::string_view);

  struct candEntry {
    uint64_t version = 0;
    std::shared_ptr<const std::vector<std::string>> tags;
  };
  struct textKey {
    std::string locale, key;
  };
  struct textView {
    std::string_view locale, key;
  };
  struct textHash {
    using is_transparent = void;
    size_t operator()(const textView& k) const;
    size_t operator()(const textKey& k) const { return (*this)(textView{k.locale, k.key}); }
  };
  struct textEq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::string_view(a.locale) == b.locale && std::string_view(a.key) == b.key;
    }
  };
  // Tells catalogs apart in each thread's text cache (addresses are reused).
  const uint64_t id_ = nextId();
  static uint64_t nextId();

  std::string source_;
  std::string namespace_;
  std::atomic<std::shared_ptr<const langSet>> set_;
  std::mutex addMu_;
  mutable std::mutex candMu_;
  mutable std::unordered_map<std::string, candEntry, stringHash, std::equal_to<>> cands_;  // guarded by candMu_
  mutable std::shared_mutex textMu_;
  // Guarded by textMu_: started under textsVersion_, restarted when full.
  mutable std::unique_ptr<std::unordered_map<textKey, std::string, textHash, textEq>> texts_;
  mutable uint64_t textsVersion_ = 0;
};

// A catalog of files named after their locales, with the source language's
// file among them.
base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileSystem> fs, std::string_view source);
// A catalog of a library: an application's registered catalogs can override
// its keys under the namespace ("zemi.menuCut").
base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileSystem> fs,
                                                         std::string_view source, std::string_view ns);

// Registers an application catalog: library catalogs look its keys up first
// and its languages become the package's declared languages.
void Register(std::shared_ptr<Catalog> catalog);

// Installs the function that tells the current locale.
void SetLocaleFunc(std::function<std::string()> current);

// Internal to the package.
std::vector<std::shared_ptr<Catalog>> registered();
// Bumped by every Add and Register; caches compare against it.
uint64_t catalogVersion();
std::shared_ptr<const std::function<std::string()>> localeFunc();
// The language files of a file system by tag, not yet loaded.
base::Result<std::map<std::string, std::shared_ptr<langMsgs>, std::less<>>> catalogFiles(
    const std::shared_ptr<const FileSystem>& fs);

}  // namespace zemi::i18n
