#pragma once
// The JSON form of the C++ types that bound methods take and return: a
// description of each (read by the binding checks and the client
// generator), its decoding from a call's argument and its encoding into a
// reply. Built-in forms cover flags, integers, floating point, text,
// durations (integer nanoseconds), instants of the system clock (RFC 3339
// text in UTC, "2026-01-02T03:04:05.5Z"), raw JSON values, optionals (null
// or the value), lists, fixed arrays, maps keyed by text or integers, and
// lists and arrays of bytes (Base64 text, as the client's type says). A
// record of the program's own crosses as an object of the members it
// declares:
//
//   template <>
//   struct zemi::record<Item> {
//     static constexpr std::string_view name = "Item";
//     static auto members() {
//       return std::tuple{zemi::member("name", &Item::name),
//                         zemi::member("size", &Item::size, zemi::omitEmpty)};
//     }
//   };
//
// A record may also give `doc`, and a member a doc line after its options,
// for the TypeScript client; a record's name may carry its namespace
// ("store::Item"), which tells apart records of one name in the client.
// One member may be the catch-all, zemi::otherMembers(&Item::extra), a raw
// JSON value or a map keyed by text: it takes every member of the object
// that no other member names, and gives them back when encoded (a name
// another member has is not written twice).
//
// A type without a JSON form does not compile where it is used.
//
// Decoding is strict: member names match exactly, unknown members are
// ignored, an integer takes only a whole number without fraction or
// exponent that fits its type, and null leaves a value as it is (an
// optional becomes empty). Errors never quote the input.
//
// Thread rule: pure functions and immutable descriptions; any thread.

#include "base/encoding/base64.h"
#include "base/json/json.h"
#include "base/result.h"
#include "zemi/internal/tsgen/types.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zemi {

template <typename T>
class Channel;

// Specialised by the program for each record type (see above).
template <typename T>
struct record;

// Options of a record member.
enum memberOption : unsigned {
  omitEmpty = 1,  // left out of the object when empty; may be absent
  asString = 2,   // a number written as a JSON string
};

template <typename R, typename F>
struct memberSpec {
  std::string_view name;
  F R::*field;
  unsigned options;
  std::string_view doc;
};

// One member of a record: its JSON name, the field, options and a doc line.
template <typename R, typename F>
constexpr memberSpec<R, F> member(std::string_view name, F R::*field, unsigned options = 0,
                                  std::string_view doc = {}) {
  return {name, field, options, doc};
}

namespace jsonform {
template <typename F>
struct textKeyedMap : std::false_type {};
template <typename V>
struct textKeyedMap<std::map<std::string, V>> : std::true_type {};
}  // namespace jsonform

template <typename R, typename F>
struct otherMembersSpec {
  F R::*field;
  std::string_view doc;
};

// The record's catch-all member: the object's members no other member names.
template <typename R, typename F>
constexpr otherMembersSpec<R, F> otherMembers(F R::*field, std::string_view doc = {}) {
  static_assert(std::is_same_v<F, base::json::Value> || jsonform::textKeyedMap<F>::value,
                "a catch-all member is a raw JSON value or a map keyed by text");
  return {field, doc};
}

template <typename T, typename = void>
struct jsonForm {
  static_assert(sizeof(T) == 0, "this type has no JSON form: it cannot cross the script bridge");
};

// The description of T.
template <typename T>
const tsgen::Type& describe() {
  return jsonForm<std::remove_cvref_t<T>>::type();
}

// Decodes a JSON value into `out`; on error `out` may be partly filled.
template <typename T>
base::Status decodeJSON(const base::json::Value& value, T& out) {
  return jsonForm<T>::decode(value, out);
}

template <typename T>
base::json::Value encodeJSON(const T& value) {
  return jsonForm<T>::encode(value);
}

namespace jsonform {

using Value = base::json::Value;
using tsgen::Kind;

// What a JSON value is, for error texts.
inline const char* kindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a flag";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "a number";
  }
}

inline base::Error mismatch(const Value& v, const tsgen::Type& into) {
  return base::Errorf("cannot decode {} into {}", kindOf(v), into.name);
}

template <typename T>
const tsgen::Type& basic(Kind kind, const char* name) {
  static const tsgen::Type t{kind, name};
  return t;
}

template <typename T>
constexpr const char* intName() {
  if constexpr (std::is_same_v<T, char>) return "char";
  else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "int8_t";
    else if constexpr (sizeof(T) == 2) return "int16_t";
    else if constexpr (sizeof(T) == 4) return "int32_t";
    else return "int64_t";
  } else {
    if constexpr (sizeof(T) == 1) return "uint8_t";
    else if constexpr (sizeof(T) == 2) return "uint16_t";
    else if constexpr (sizeof(T) == 4) return "uint32_t";
    else return "uint64_t";
  }
}

template <typename T>
bool empty(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) return v == T{};
  else if constexpr (std::is_same_v<T, Value>) return v.is_null();
  else if constexpr (requires { v.has_value(); }) return !v.has_value();
  else if constexpr (requires { v.empty(); }) return v.empty();
  else if constexpr (requires { v.count(); }) return v.count() == 0;
  else return false;
}

}  // namespace jsonform

// ---- Built-in forms ----------------------------------------------------------------------

template <>
struct jsonForm<bool> {
  static const tsgen::Type& type() { return jsonform::basic<bool>(tsgen::Kind::Bool, "bool"); }
  static base::Status decode(const base::json::Value& v, bool& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_boolean()) return jsonform::mismatch(v, type());
    out = v.get<bool>();
    return base::Ok();
  }
  static base::json::Value encode(bool v) { return v; }
};

template <typename T>
struct jsonForm<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static const tsgen::Type& type() {
    return jsonform::basic<T>(std::is_signed_v<T> ? tsgen::Kind::Int : tsgen::Kind::Uint, jsonform::intName<T>());
  }
  static base::Status decode(const base::json::Value& v, T& out) {
    if (v.is_null()) return base::Ok();
    if (v.is_number_float()) return base::Errorf("cannot decode a number with a fraction or an exponent into {}", type().name);
    if (!v.is_number()) return jsonform::mismatch(v, type());
    bool fits;
    if (v.is_number_unsigned()) {
      const uint64_t n = v.get<uint64_t>();
      fits = n <= static_cast<uint64_t>(std::numeric_limits<T>::max());
      if (fits) out = static_cast<T>(n);
    } else {
      const int64_t n = v.get<int64_t>();
      fits = std::is_signed_v<T> ? (n >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                    n <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                 : (n >= 0 && static_cast<uint64_t>(n) <= static_cast<uint64_t>(std::numeric_limits<T>::max()));
      if (fits) out = static_cast<T>(n);
    }
    if (!fits) return base::Errorf("number out of range for {}", type().name);
    return base::Ok();
  }
  static base::json::Value encode(T v) { return v; }
};

template <typename T>
struct jsonForm<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static const tsgen::Type& type() {
    return jsonform::basic<T>(tsgen::Kind::Float, std::is_same_v<T, float> ? "float" : "double");
  }
  static base::Status decode(const base::json::Value& v, T& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_number()) return jsonform::mismatch(v, type());
    const double d = v.get<double>();
    if (std::isfinite(d) && std::abs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      return base::Errorf("number out of range for {}", type().name);
    }
    out = static_cast<T>(d);
    return base::Ok();
  }
  static base::json::Value encode(T v) { return static_cast<double>(v); }
};

template <>
struct jsonForm<std::string> {
  static const tsgen::Type& type() { return jsonform::basic<std::string>(tsgen::Kind::String, "std::string"); }
  static base::Status decode(const base::json::Value& v, std::string& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_string()) return jsonform::mismatch(v, type());
    out = v.get_ref<const std::string&>();
    return base::Ok();
  }
  static base::json::Value encode(const std::string& v) { return v; }
};

// Durations cross as integer nanoseconds.
template <>
struct jsonForm<std::chrono::nanoseconds> {
  static const tsgen::Type& type() {
    return jsonform::basic<std::chrono::nanoseconds>(tsgen::Kind::Duration, "std::chrono::nanoseconds");
  }
  static base::Status decode(const base::json::Value& v, std::chrono::nanoseconds& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_number_integer()) return base::Errorf("cannot decode {} into {}: a whole number of nanoseconds",
                                                    jsonform::kindOf(v), type().name);
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return base::Errorf("number out of range for {}", type().name);
    }
    out = std::chrono::nanoseconds(v.get<int64_t>());
    return base::Ok();
  }
  static base::json::Value encode(std::chrono::nanoseconds v) { return static_cast<int64_t>(v.count()); }
};

namespace jsonform {

using Instant = std::chrono::system_clock::time_point;

// RFC 3339 in UTC with the fraction of a second as short as it can be.
std::string instantText(Instant t);
// RFC 3339 with "T", an offset or "Z", and at most nine digits of fraction;
// an error for any other text or an instant the clock cannot hold.
base::Result<Instant> parseInstant(std::string_view text);

}  // namespace jsonform

template <>
struct jsonForm<jsonform::Instant> {
  static const tsgen::Type& type() {
    return jsonform::basic<jsonform::Instant>(tsgen::Kind::Time, "std::chrono::system_clock::time_point");
  }
  static base::Status decode(const base::json::Value& v, jsonform::Instant& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_string()) return jsonform::mismatch(v, type());
    base::Result<jsonform::Instant> t = jsonform::parseInstant(v.get_ref<const std::string&>());
    if (!t.ok()) return base::Errorf("cannot decode a string into {}: {}", type().name, t.error());
    out = *t;
    return base::Ok();
  }
  static base::json::Value encode(jsonform::Instant v) { return jsonform::instantText(v); }
};

// Any JSON value, kept as it came.
template <>
struct jsonForm<base::json::Value> {
  static const tsgen::Type& type() { return jsonform::basic<base::json::Value>(tsgen::Kind::Raw, "base::json::Value"); }
  static base::Status decode(const base::json::Value& v, base::json::Value& out) {
    out = v;
    return base::Ok();
  }
  static base::json::Value encode(const base::json::Value& v) { return v; }
};

template <typename T>
struct jsonForm<std::optional<T>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::Optional, "std::optional<" + describe<T>().name + ">", false, &describe<T>()};
    return t;
  }
  static base::Status decode(const base::json::Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return base::Ok();
    }
    if (!out) out.emplace();
    return jsonForm<T>::decode(v, *out);
  }
  static base::json::Value encode(const std::optional<T>& v) { return v ? jsonForm<T>::encode(*v) : nullptr; }
};

template <typename T>
struct jsonForm<std::vector<T>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::List, "std::vector<" + describe<T>().name + ">", false, &describe<T>()};
    return t;
  }
  static base::Status decode(const base::json::Value& v, std::vector<T>& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_array()) return jsonform::mismatch(v, type());
    out.clear();
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      base::Status st = jsonForm<T>::decode(v[i], out[i]);
      if (!st.ok()) return st;
    }
    return base::Ok();
  }
  static base::json::Value encode(const std::vector<T>& v) {
    base::json::Value out = base::json::Value::array();
    for (const T& e : v) out.push_back(jsonForm<T>::encode(e));
    return out;
  }
};

namespace jsonform {

// Bytes cross as Base64 text, read back strictly.
inline base::Result<std::string> decodeBytes(const base::json::Value& v, const tsgen::Type& into) {
  if (!v.is_string()) return mismatch(v, into);
  base::Result<std::string> bytes = base::encoding::Base64Decode(v.get_ref<const std::string&>());
  if (!bytes.ok()) return base::Errorf("cannot decode a string into {}: not Base64", into.name);
  return bytes;
}

template <typename Bytes>
base::json::Value encodeBytes(const Bytes& bytes) {
  return base::encoding::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace jsonform

template <>
struct jsonForm<std::vector<std::uint8_t>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::List, "std::vector<uint8_t>", false, &describe<std::uint8_t>()};
    return t;
  }
  static base::Status decode(const base::json::Value& v, std::vector<std::uint8_t>& out) {
    if (v.is_null()) return base::Ok();
    base::Result<std::string> bytes = jsonform::decodeBytes(v, type());
    if (!bytes.ok()) return bytes.error();
    out.assign(bytes->begin(), bytes->end());
    return base::Ok();
  }
  static base::json::Value encode(const std::vector<std::uint8_t>& v) { return jsonform::encodeBytes(v); }
};

template <typename T, size_t N>
struct jsonForm<std::array<T, N>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::Array, "std::array<" + describe<T>().name + ", " + std::to_string(N) + ">",
                               false, &describe<T>(), nullptr, N};
    return t;
  }
  // Elements past the end are ignored; missing ones keep their values.
  static base::Status decode(const base::json::Value& v, std::array<T, N>& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_array()) return jsonform::mismatch(v, type());
    for (size_t i = 0; i < N && i < v.size(); ++i) {
      base::Status st = jsonForm<T>::decode(v[i], out[i]);
      if (!st.ok()) return st;
    }
    return base::Ok();
  }
  static base::json::Value encode(const std::array<T, N>& v) {
    base::json::Value out = base::json::Value::array();
    for (const T& e : v) out.push_back(jsonForm<T>::encode(e));
    return out;
  }
};

// A byte array takes exactly its length.
template <size_t N>
struct jsonForm<std::array<std::uint8_t, N>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::Array, "std::array<uint8_t, " + std::to_string(N) + ">", false,
                               &describe<std::uint8_t>(), nullptr, N};
    return t;
  }
  static base::Status decode(const base::json::Value& v, std::array<std::uint8_t, N>& out) {
    if (v.is_null()) return base::Ok();
    base::Result<std::string> bytes = jsonform::decodeBytes(v, type());
    if (!bytes.ok()) return bytes.error();
    if (bytes->size() != N) return base::Errorf("cannot decode {} bytes into {}", bytes->size(), type().name);
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return base::Ok();
  }
  static base::json::Value encode(const std::array<std::uint8_t, N>& v) { return jsonform::encodeBytes(v); }
};

// Maps are keyed by text or by integers, which JSON writes as text.
template <typename K, typename T>
struct jsonForm<std::map<K, T>, std::enable_if_t<std::is_same_v<K, std::string> ||
                                                 (std::is_integral_v<K> && !std::is_same_v<K, bool>)>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::Map, "std::map<" + describe<K>().name + ", " + describe<T>().name + ">",
                               false, &describe<T>(), &describe<K>()};
    return t;
  }
  static base::Status decode(const base::json::Value& v, std::map<K, T>& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_object()) return jsonform::mismatch(v, type());
    for (auto it = v.begin(); it != v.end(); ++it) {
      K key{};
      if constexpr (std::is_same_v<K, std::string>) {
        key = it.key();
      } else {
        // Only the decimal spelling the encoder writes: "01" or "-0" would
        // be a second name of a key, and the two would merge unseen.
        const std::string& text = it.key();
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
        if (ec != std::errc() || end != text.data() + text.size() || text != std::to_string(key)) {
          return base::Errorf("cannot decode an object key into {}", describe<K>().name);
        }
      }
      base::Status st = jsonForm<T>::decode(it.value(), out[key]);
      if (!st.ok()) return st;
    }
    return base::Ok();
  }
  static base::json::Value encode(const std::map<K, T>& v) {
    base::json::Value out = base::json::Value::object();
    for (const auto& [key, e] : v) {
      if constexpr (std::is_same_v<K, std::string>) {
        out[key] = jsonForm<T>::encode(e);
      } else {
        out[std::to_string(key)] = jsonForm<T>::encode(e);
      }
    }
    return out;
  }
};

// A Channel is only ever a direct parameter, which the binding makes
// itself; it has a description so that the checks can find one held where
// it does not belong, and nothing to decode or encode.
template <typename T>
struct jsonForm<Channel<T>> {
  static const tsgen::Type& type() {
    static const tsgen::Type t{tsgen::Kind::Channel, "zemi::Channel<" + describe<T>().name + ">", false,
                               &describe<T>()};
    return t;
  }
  static base::Status decode(const base::json::Value&, Channel<T>&) {
    return base::Errorf("{} can only be a parameter", type().name);
  }
  static base::json::Value encode(const Channel<T>&) { return nullptr; }
};

// ---- Records -----------------------------------------------------------------------------

template <typename T>
concept declaredRecord = requires {
  record<T>::name;
  record<T>::members();
};

template <declaredRecord T>
struct jsonForm<T, void> {
  static const tsgen::Type& type() {
    static const tsgen::Type t = [] {
      tsgen::Type made{tsgen::Kind::Record, std::string(record<T>::name), true, nullptr, nullptr, 0, false, &fields};
      if constexpr (requires { record<T>::doc; }) made.doc = record<T>::doc;
      return made;
    }();
    return t;
  }

  static base::Status decode(const base::json::Value& v, T& out) {
    if (v.is_null()) return base::Ok();
    if (!v.is_object()) return jsonform::mismatch(v, type());
    base::Status result;
    std::apply([&](const auto&... m) { (void)((result = decodeMember(v, m, out)).ok() && ...); }, record<T>::members());
    return result;
  }

  static base::json::Value encode(const T& v) {
    base::json::Value out = base::json::Value::object();
    std::apply([&](const auto&... m) { (encodeMember(m, v, out), ...); }, record<T>::members());
    return out;
  }

 private:
  static const std::vector<tsgen::Field>& fields() {
    static const std::vector<tsgen::Field> list =
        std::apply([](const auto&... m) { return std::vector<tsgen::Field>{fieldOf(m)...}; }, record<T>::members());
    return list;
  }

  template <typename R, typename F>
  static tsgen::Field fieldOf(const memberSpec<R, F>& m) {
    return {std::string(m.name), std::string(m.name), &describe<F>(), (m.options & omitEmpty) != 0,
            (m.options & asString) != 0, std::string(m.doc)};
  }
  template <typename R, typename F>
  static tsgen::Field fieldOf(const otherMembersSpec<R, F>& m) {
    return {"", "", &describe<F>(), false, false, std::string(m.doc), true};
  }

  // Whether another member of the record takes the JSON name.
  static bool takenByName(const std::string& key) {
    for (const tsgen::Field& f : fields()) {
      if (!f.fallback && f.name == key) return true;
    }
    return false;
  }

  template <typename R, typename F>
  static base::Status decodeMember(const base::json::Value& object, const otherMembersSpec<R, F>& m, T& out) {
    base::json::Value others = base::json::Value::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!takenByName(it.key())) others[it.key()] = it.value();
    }
    base::Status st = jsonForm<F>::decode(others, out.*(m.field));
    return st.ok() ? st : base::Wrapf(st.error(), "{}: {}", record<T>::name, st.error());
  }

  template <typename R, typename F>
  static void encodeMember(const otherMembersSpec<R, F>& m, const T& v, base::json::Value& out) {
    const base::json::Value others = jsonForm<F>::encode(v.*(m.field));
    if (!others.is_object()) return;
    for (auto it = others.begin(); it != others.end(); ++it) {
      if (!takenByName(it.key()) && !out.contains(it.key())) out[it.key()] = it.value();
    }
  }

  template <typename R, typename F>
  static base::Status decodeMember(const base::json::Value& object, const memberSpec<R, F>& m, T& out) {
    const auto it = object.find(m.name);
    if (it == object.end()) return base::Ok();
    base::Status st;
    if constexpr (std::is_arithmetic_v<F> && !std::is_same_v<F, bool>) {
      if ((m.options & asString) && !it->is_null()) {
        if (!it->is_string()) return named(m, jsonform::mismatch(*it, describe<std::string>()));
        base::Result<base::json::Value> inner = base::json::Parse(it->template get_ref<const std::string&>());
        if (!inner.ok()) return named(m, base::Errorf("cannot decode a string holding no number into {}", describe<F>().name));
        st = jsonForm<F>::decode(*inner, out.*(m.field));
        return st.ok() ? st : named(m, st.error());
      }
    }
    st = jsonForm<F>::decode(*it, out.*(m.field));
    return st.ok() ? st : named(m, st.error());
  }

  template <typename R, typename F>
  static void encodeMember(const memberSpec<R, F>& m, const T& v, base::json::Value& out) {
    const F& field = v.*(m.field);
    if ((m.options & omitEmpty) && jsonform::empty(field)) return;
    base::json::Value value = jsonForm<F>::encode(field);
    if constexpr (std::is_arithmetic_v<F> && !std::is_same_v<F, bool>) {
      if (m.options & asString) value = base::json::Encode(value);
    }
    out[std::string(m.name)] = std::move(value);
  }

  template <typename M>
  static base::Status named(const M& m, const base::Error& e) {
    return base::Wrapf(e, "{}.{}: {}", record<T>::name, m.name, e);
  }
};

}  // namespace zemi
