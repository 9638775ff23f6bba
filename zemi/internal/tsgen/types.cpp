/*
 * Walks a type description from the top down through elements and record members, and stops at the
 * first part that has no JSON form. The visited set carries the walk over descriptions that share
 * or hold one another, and each record level adds its member's name to the failure on the way up.
 * The identifier check stands apart and looks at plain ASCII text.
 */
#include "zemi/internal/tsgen/types.h"

#include <algorithm>

namespace zemi::tsgen {

const std::vector<Field>& Type::fields() const {
  static const std::vector<Field> none;
  return members ? members() : none;
}

namespace {

bool validKey(const Type& key) {
  switch (key.kind) {
    case Kind::String:
    case Kind::Int:
    case Kind::Uint:
    case Kind::Float:
      return true;
    default:
      return key.textForm;
  }
}

}  // namespace

bool isIdentifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

base::Status validate(const Type& type, std::set<const Type*>& visited) {
  // Entered before the parts are walked, so a record met again inside itself answers Ok and the
  // recursion ends. The set keeps no failures: after an error, a second call with the same set
  // answers Ok for that type, so start with a new one.
  if (!visited.insert(&type).second) return base::Ok();
  switch (type.kind) {
    case Kind::Complex:
    case Kind::Queue:
    case Kind::Func:
    case Kind::RawPointer:
      return base::Errorf("type {} cannot be encoded as JSON", type.name);
    case Kind::Optional:
    case Kind::List:
    case Kind::Array:
      return type.elem ? validate(*type.elem, visited) : base::Ok();
    case Kind::Map:
      if (!type.key || !validKey(*type.key)) {
        return base::Errorf("map key type {} cannot be encoded as JSON", type.key ? type.key->name : "");
      }
      return type.elem ? validate(*type.elem, visited) : base::Ok();
    case Kind::Record:
      for (const Field& f : type.fields()) {
        if (!f.type) continue;
        base::Status member = validate(*f.type, visited);
        if (!member.ok()) return base::Wrapf(member.error(), "field {}: {}", f.own, member.error());
      }
      return base::Ok();
    // An Address lands here too: it passes as a value, while validKey refuses it as a map key
    // unless textForm is set.
    default:
      return base::Ok();
  }
}

}  // namespace zemi::tsgen
