/*
 * Implements the data model of clipboard and drag transfers: building it, reading it by format and
 * copying it. Factories check formats and items once and stop the program on a bad one, so the
 * readers can rely on both. A read goes from Data through Item to Representation, whose shared
 * value runs its provider at most once and keeps the outcome. Data joins the list formats across
 * items and takes the first holder for others. Materialize reads now; Snapshot gives providers a
 * new run.
 */
#include "zemi/transfer/transfer.h"

#include "base/log/log.h"
#include "base/quote.h"

#include <cstdlib>
#include <exception>
#include <mutex>

namespace zemi::transfer {

namespace {

// For mistakes in the calling code; failures that can happen at run time are returned as errors
// instead.
[[noreturn]] void Fatal(const char* text) {
  base::log::Line(text);
  std::abort();
}

void CheckFormat(const Format& format) {
  if (!ValidFormat(format)) Fatal("transfer: invalid format");
}

// The formats whose every holding item contributes to a read.
bool IsListFormat(const Format& f) { return f == kTextPlain || f == kURIList || f == kFileList; }

// Drops a CR only directly before an LF, so a lone CR stays in its line. "a\r\nb\n" gives "a", "b"
// and "", and empty text gives one empty line; callers have to filter those out.
std::vector<std::string> SplitLines(std::string text) {
  std::string unix;
  unix.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unix.push_back(text[i]);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = unix.find('\n', start);
    lines.push_back(unix.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string TrimSpaces(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r' || s[b] == '\v' || s[b] == '\f')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r' ||
                   s[e - 1] == '\v' || s[e - 1] == '\f'))
    --e;
  return s.substr(b, e - b);
}

}  // namespace

// The state shared by the copies of one representation. The guard is a
// mutex and a flag rather than std::call_once: a provider that throws must
// still count as run, with its error kept.
struct Representation::Value {
  Provider provider;  // empty for held bytes
  std::mutex mu;
  // Once true, the provider does not run again; this flag, bytes and err are read and changed
  // under mu after construction.
  bool done = false;
  std::string bytes;
  std::optional<base::Error> err;
};

bool ValidFormat(const Format& format) {
  // The length 3 is needed: without it the view would end at the leading NUL and the search would
  // match nothing.
  return !format.empty() && format.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
}

const base::Error& ErrUnavailable() {
  static const base::Error err("transfer: representation unavailable", base::ErrorKind::NotExist);
  return err;
}

// Follows the chain of causes, so a wrapped error counts too. Kind and text are compared rather
// than addresses, because results carry their own error objects.
bool IsUnavailable(const base::Error& err) {
  for (const base::Error* e = &err; e; e = e->Cause()) {
    if (e->Kind() == ErrUnavailable().Kind() && e->Text() == ErrUnavailable().Text()) return true;
  }
  return false;
}

Representation::Representation(Format format, std::string bytes) : format_(std::move(format)) {
  CheckFormat(format_);
  value_ = std::make_shared<Value>();
  value_->done = true;
  value_->bytes = std::move(bytes);
}

Representation::Representation(Format format, Provider provider) : format_(std::move(format)) {
  // Checks the member, since the parameter has already been moved from.
  CheckFormat(format_);
  value_ = std::make_shared<Value>();
  value_->provider = std::move(provider);
  if (!value_->provider) value_->done = true;  // nothing to run: empty bytes
}

base::Result<std::string> Representation::Read() const {
  if (!value_) return ErrUnavailable();
  Value& v = *value_;
  // Held while the provider runs, which makes concurrent readers wait for the outcome. A provider
  // therefore must not read its own representation.
  std::lock_guard<std::mutex> lock(v.mu);
  if (!v.done) {
    // Set before the call, so a provider that throws still counts as run and later reads get the
    // kept error.
    v.done = true;
    try {
      base::Result<std::string> got = v.provider();
      if (got.ok()) {
        v.bytes = std::move(got).value();
      } else {
        v.err = got.error();
      }
    } catch (const std::exception& e) {
      v.err = base::Error(std::string("transfer: provider panicked: ") + e.what());
    } catch (...) {
      v.err = base::Error("transfer: provider panicked: unknown exception");
    }
  }
  if (v.err) return *v.err;
  return std::string(v.bytes);
}

Representation Representation::Fresh() const {
  if (!value_) return Representation();
  // The provider stays in place after it has run, so its presence, not done, tells lazy values
  // from held ones.
  if (value_->provider) return Representation(format_, value_->provider);
  return Representation(format_, std::string(value_->bytes));  // held bytes never change
}

Representation Bytes(Format format, std::string bytes) { return Representation(std::move(format), std::move(bytes)); }

std::vector<Format> Item::Formats() const {
  std::vector<Format> out;
  out.reserve(reps_.size());
  for (const auto& r : reps_) out.push_back(r.format());
  return out;
}

bool Item::Has(const Format& format) const {
  for (const auto& r : reps_) {
    if (r.format() == format) return true;
  }
  return false;
}

base::Result<std::string> Item::Read(const Format& format) const {
  for (const auto& r : reps_) {
    if (r.format() == format) return r.Read();
  }
  return ErrUnavailable();
}

// Compares each format with those before it, which lets Item::Read stop at the first match. An
// empty list is accepted.
Item NewItem(std::vector<Representation> reps) {
  for (size_t i = 0; i < reps.size(); ++i) {
    bool bad = !reps[i].HasValue();
    for (size_t j = 0; j < i && !bad; ++j) bad = reps[j].format() == reps[i].format();
    if (bad) Fatal("transfer: invalid or duplicate representation");
  }
  Item item;
  item.reps_ = std::move(reps);
  return item;
}

Data NewData(std::vector<Item> items) {
  Data d;
  d.items_ = std::move(items);
  return d;
}

Data TextData(std::string text) { return NewData({NewItem({Bytes(kTextPlain, std::move(text))})}); }

base::Result<Data> FileData(const std::vector<std::string>& paths) {
  std::vector<Item> items;
  items.reserve(paths.size());
  for (const auto& path : paths) {
    std::optional<std::string> url = FileURL(path);
    if (!url) return base::Errorf("transfer: file path must be absolute: {}", base::Quote(path));
    items.push_back(NewItem({Bytes(kFileList, *url), Bytes(kURIList, *url)}));
  }
  return NewData(std::move(items));
}

std::vector<Format> Data::Formats() const {
  std::vector<Format> out;
  for (const auto& item : items_) {
    for (const auto& r : item.Reps()) {
      bool seen = false;
      for (const auto& f : out) seen = seen || f == r.format();
      if (!seen) out.push_back(r.format());
    }
  }
  return out;
}

std::optional<Format> Data::Preferred(const std::vector<Format>& formats) const {
  // The caller's list is the outer loop, so its order wins over the order of the items.
  for (const auto& want : formats) {
    for (const auto& item : items_) {
      if (item.Has(want)) return want;
    }
  }
  return std::nullopt;
}

base::Result<std::string> Data::Read(const Format& format) const {
  const bool every = IsListFormat(format);
  const char* sep = format == kTextPlain ? "\n" : "\r\n";
  std::string joined;
  bool any = false;
  for (const auto& item : items_) {
    if (!item.Has(format)) continue;
    base::Result<std::string> got = item.Read(format);
    if (!got.ok()) return got.error();
    // Tests any rather than whether joined is empty, so an empty first text still counts: "" and
    // "b" give "\nb".
    if (any) joined += every ? sep : "";
    joined += *got;
    any = true;
    if (!every) break;
  }
  if (!any) return ErrUnavailable();
  return joined;
}

base::Result<std::vector<std::string>> Data::URLs() const {
  base::Result<std::string> list = Read(kURIList);
  if (!list.ok()) return list.error();
  std::vector<std::string> out;
  for (const auto& line : SplitLines(*list)) {
    // Trimmed before the "#" test, so an indented comment is skipped as well.
    std::string t = TrimSpaces(line);
    if (!t.empty() && t[0] != '#') out.push_back(std::move(t));
  }
  return out;
}

base::Result<std::vector<std::string>> Data::Files() const {
  std::vector<std::string> lines;
  base::Result<std::string> list = Read(kFileList);
  if (list.ok()) {
    lines = SplitLines(*list);
  } else if (IsUnavailable(list.error())) {
    base::Result<std::vector<std::string>> urls = URLs();
    if (!urls.ok()) return urls.error();
    lines = std::move(urls).value();
  } else {
    return list.error();
  }
  std::vector<std::string> paths;
  for (const auto& line : lines) {
    if (std::optional<std::string> p = PathFromFileURL(line)) paths.push_back(std::move(*p));
  }
  return paths;
}

base::Result<Data> Data::Materialize(const std::vector<Format>& formats) const {
  std::vector<Item> items;
  for (const auto& item : items_) {
    std::vector<Representation> reps;
    for (const auto& r : item.Reps()) {
      bool wanted = false;
      for (const auto& f : formats) wanted = wanted || f == r.format();
      if (!wanted) continue;
      // Reads through the shared value, so the source data keeps this outcome too and its provider
      // will not run again.
      base::Result<std::string> got = r.Read();
      if (!got.ok()) return got.error();
      reps.push_back(Bytes(r.format(), std::move(got).value()));
    }
    if (!reps.empty()) items.push_back(NewItem(std::move(reps)));
  }
  if (items.empty()) return ErrUnavailable();
  return NewData(std::move(items));
}

// Runs no provider. Every source representation has a value, so Fresh returns one that NewItem
// accepts.
Data Data::Snapshot() const {
  std::vector<Item> items;
  items.reserve(items_.size());
  for (const auto& item : items_) {
    std::vector<Representation> reps;
    for (const auto& r : item.Reps()) reps.push_back(r.Fresh());
    items.push_back(NewItem(std::move(reps)));
  }
  return NewData(std::move(items));
}

Operation Allowed(Operation ops) {
  // Tested before masking, so only a true 0 turns into copy: 0 gives 1, 3 stays 3, and 6 gives 2.
  if (ops == 0) return kOperationCopy;
  return ops & (kOperationCopy | kOperationMove);
}

std::optional<Format> Offer::Preferred(const std::vector<Format>& formats) const {
  for (const auto& want : formats) {
    for (const auto& f : Formats) {
      if (f == want) return want;
    }
  }
  return std::nullopt;
}

}  // namespace zemi::transfer
