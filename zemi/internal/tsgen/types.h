#pragma once
// The shape of every type that a page call carries, as the JSON that really
// crosses the bridge: what the binding checks before a service may be bound,
// and what the TypeScript client is written from. Each C++ type is described
// once (zemi/jsonform.h makes the descriptions) and the description lives for
// the whole process. A record lists its members on first use, so a record may
// hold itself through a list or an optional.
//
// Thread rule: descriptions are immutable once made; any thread.

#include "base/result.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::tsgen {

enum class Kind {
  Bool,
  Int,
  Uint,
  Float,
  String,
  Duration,   // integer nanoseconds
  Time,       // an instant, as RFC 3339 text
  Raw,        // any JSON value, kept as it came
  Interface,  // a value the bridge supplies or reads itself: the call context, an error
  Optional,   // null or the element
  List,
  Array,
  Map,
  Record,
  Channel,  // a stream to the page; only ever a direct parameter
  // Kinds without a JSON form. The templates refuse them when the program is
  // compiled; a description made by hand may still hold one.
  Complex,
  Queue,
  Func,
  RawPointer,
  Address,  // an integer that holds a code address
};

struct Type;

// One JSON member of a record.
struct Field {
  std::string name;  // the JSON member name
  std::string own;   // the record's own name for the member
  const Type* type = nullptr;
  bool optional = false;  // left out when empty
  bool quoted = false;    // a number written as a JSON string
  std::string doc{};
  bool fallback = false;  // takes the members no other member names; no name of its own
};

struct Type {
  Kind kind = Kind::Interface;
  // How the program writes the type ("int64_t", "Item"); for a record or
  // another type of the program's own, its name.
  std::string name;
  bool named = false;          // declared by the program (not a built-in or a template)
  const Type* elem = nullptr;  // optional, list, array, map value, channel element
  const Type* key = nullptr;   // map key
  size_t length = 0;           // array
  bool textForm = false;       // has a text form of its own, so it may key a map
  const std::vector<Field>& (*members)() = nullptr;  // record
  // What the program declared beside the type for the client: its doc, and
  // for a named text or number type the values it takes, in order (text
  // as it is, numbers as decimal integers).
  std::string doc{};
  std::vector<std::string> values{};
  bool ownJSON = false;  // written by a JSON form of its own, of no shape known here

  // The record's members; none for other kinds.
  const std::vector<Field>& fields() const;
};

// Whether the type, and everything it holds, can travel as JSON. Each type
// is checked once per visited set. The errors: "type %s cannot be encoded
// as JSON", "map key type %s cannot be encoded as JSON", and "field %s: %w"
// around a member's failure.
base::Status validate(const Type& type, std::set<const Type*>& visited);

// Whether a service or member name is a script identifier: an ASCII letter,
// "_" or "$", then those or digits.
bool isIdentifier(std::string_view name);

}  // namespace zemi::tsgen
