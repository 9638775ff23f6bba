#pragma once
// Clipboard contents and the data of a drag and drop are one model: a Data
// is an ordered list of Items (one per copied object: a file, a text), and
// each Item offers its content in one or more formats, each a
// Representation whose bytes are either held or produced on first read by a
// provider. The clipboard, the data drag out of a window, the drop target
// and the backend's system data object all build and read this model.
//
// Everything here is immutable once built, except each value's one change
// from "not read" to "read" (bytes or error kept). Copies of a
// Representation share its value, so a provider runs once for all of them;
// only Snapshot gives fresh values. Any thread may read; the provider runs
// on the thread of the first reader while concurrent readers wait for it.
//
// Bytes are std::string, as everywhere in this tree.

#include "base/error.h"
#include "base/png/png.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::transfer {

// A MIME-like format name: not empty, no NUL, CR or LF; compared byte for
// byte.
using Format = std::string;

inline constexpr const char* kTextPlain = "text/plain";
inline constexpr const char* kURIList = "text/uri-list";
inline constexpr const char* kFileList = "application/x-zemi-file-list";  // file URLs, one per line
inline constexpr const char* kHTML = "text/html";
inline constexpr const char* kPNG = "image/png";

bool ValidFormat(const Format& format);

// Produces the bytes of a lazy representation, or an error.
using Provider = std::function<base::Result<std::string>()>;

// The one error of a missing format, also returned when nothing is left
// after Materialize. Test for it with IsUnavailable.
const base::Error& ErrUnavailable();
bool IsUnavailable(const base::Error& err);

class Representation {
 public:
  // No value: NewItem refuses it.
  Representation() = default;
  // Holds a private copy of the bytes (what Bytes makes).
  Representation(Format format, std::string bytes);
  // Runs the provider on the first read and keeps its outcome. An invalid
  // format stops the program, as for Bytes.
  Representation(Format format, Provider provider);

  const Format& format() const { return format_; }
  bool HasValue() const { return value_ != nullptr; }

  // The kept bytes (a fresh copy) or the kept error; runs the provider on
  // the first call of all the copies.
  base::Result<std::string> Read() const;

  // A representation of the same format with a value of its own: the same
  // provider with a fresh guard, or a private copy of held bytes.
  Representation Fresh() const;

  struct Value;

 private:
  Format format_;
  std::shared_ptr<Value> value_;
};

// A representation holding a private copy of the bytes; an invalid format
// stops the program with "transfer: invalid format".
Representation Bytes(Format format, std::string bytes);

class Item {
 public:
  Item() = default;

  std::vector<Format> Formats() const;
  // The bytes of the representation of that format, or ErrUnavailable.
  base::Result<std::string> Read(const Format& format) const;
  bool Has(const Format& format) const;
  const std::vector<Representation>& Reps() const { return reps_; }

 private:
  friend Item NewItem(std::vector<Representation> reps);
  std::vector<Representation> reps_;
};

// An item of the representations in order; a representation without a
// value, or a repeated format, stops the program with
// "transfer: invalid or duplicate representation".
Item NewItem(std::vector<Representation> reps);

class Data {
 public:
  Data() = default;  // empty

  std::vector<Item> Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  // Every format of every item, each once, in order of first appearance.
  std::vector<Format> Formats() const;
  // The first of `formats` (the caller's order of preference) on offer.
  std::optional<Format> Preferred(const std::vector<Format>& formats) const;
  // The bytes of one format: text/plain joins every item's text with "\n";
  // the two URL lists join every item's with "\r\n"; any other format is the
  // first item's that has it. ErrUnavailable when no item has it; a read
  // error stops the walk.
  base::Result<std::string> Read(const Format& format) const;
  // The lines of text/uri-list, without empty lines and "#" comments.
  base::Result<std::vector<std::string>> URLs() const;
  // The local Windows paths of the file list, else of the URL list; lines
  // that are no local file URL are skipped.
  base::Result<std::vector<std::string>> Files() const;
  // A copy whose representations of `formats` hold bytes read now (the
  // providers run); items left without any are dropped; ErrUnavailable when
  // none is left; the first read error otherwise.
  base::Result<Data> Materialize(const std::vector<Format>& formats) const;
  // A copy with values of its own: providers run again on its first read.
  Data Snapshot() const;

 private:
  friend Data NewData(std::vector<Item> items);
  std::vector<Item> items_;
};

Data NewData(std::vector<Item> items);
// One item with one text/plain representation.
Data TextData(std::string text);
// One item per path with the file list and the URL list, each holding the
// path's file URL; a path that is not an absolute Windows path gives
// "transfer: file path must be absolute: %q" and no data.
base::Result<Data> FileData(const std::vector<std::string>& paths);

// An 8-bit set of drag operations; 0 is none.
using Operation = std::uint8_t;
inline constexpr Operation kOperationNone = 0;
inline constexpr Operation kOperationCopy = 1;
inline constexpr Operation kOperationMove = 2;

// What a drag permits: 0 becomes copy; otherwise only the copy and move bits.
Operation Allowed(Operation ops);

// What a drag source offers a drop target.
struct Offer {
  std::vector<Format> Formats;
  Operation Operations = 0;
  Operation Suggested = 0;  // what the modifier keys suggest, or 0

  // The first of `formats` that the offer contains.
  std::optional<Format> Preferred(const std::vector<Format>& formats) const;
};

struct Point {
  std::int64_t X = 0;
  std::int64_t Y = 0;
};

// The outcome of a drag.
struct Result {
  transfer::Operation Operation = 0;  // performed
  bool Canceled = false;
  bool Escaped = false;     // ended with the Escape key
  transfer::Point Point;    // where it ended
  std::optional<base::Error> Err;
};

// A drag that the program starts.
struct DragOptions {
  transfer::Operation Operations = 0;
  std::optional<base::png::Image> Preview;  // shown under the pointer, 1..4096 pixels a side
  transfer::Point Hotspot;                  // the preview's point under the pointer
  std::function<void(const transfer::Result&)> Done;  // called once
};

// The file URL of an absolute Windows path ("file:///C:/a%20b.txt"), or
// nothing when the path is not absolute or holds a NUL.
std::optional<std::string> FileURL(const std::string& path);
// The percent-decoded path ("/C:/a b.txt") of a local file URL: scheme
// "file" in any case, host empty or "localhost", no user information, no
// control character and no NUL; query and fragment dropped. Nothing for any
// other text. The one reading of file URLs, for dropped and copied files and
// for the program's arguments.
std::optional<std::string> FileURLPath(std::string_view url);
// The absolute Windows path of a local file URL, or nothing.
std::optional<std::string> PathFromFileURL(std::string_view url);

}  // namespace zemi::transfer
