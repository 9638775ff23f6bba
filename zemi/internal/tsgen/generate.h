#pragma once
// The TypeScript client of the bound services: one object per service whose
// functions call the bridge with the method's name and typed arguments, an
// object of the declared events, and declarations of every type they carry,
// shaped as the JSON that crosses the bridge. A C++ program has no map from
// code to its source, so what a page developer reads beside the types (docs,
// parameter names, enumeration values) is what the program declared beside
// its tables and records; without parameter names they are arg0, arg1, ...
//
// Thread rule: pure; any thread.

#include "base/result.h"
#include "zemi/internal/tsgen/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace zemi::tsgen {

struct Method {
  std::string Name{};                 // the method's own name
  std::vector<const Type*> Params{};  // after the call context; a channel as its element
  std::vector<bool> Channels{};       // per parameter: a stream to the page
  bool Variadic = false;            // the last parameter, a list, takes every remaining argument
  const Type* Result = nullptr;     // none for no value
  bool HasCtx = false;
  std::vector<std::string> ParamNames{};  // as declared; missing or "_" ones are unnamed
  std::string Doc{};
};

struct Service {
  std::string Name{};  // bound under
  std::string Type{};  // the bound type's name
  std::string Doc{};
  std::vector<Method> Methods{};
};

struct Event {
  std::string Name{};
  const tsgen::Type* Type = nullptr;  // the payload
  std::string Doc{};
};

// The module's text, without a trailing newline. Errors: "service %q is not
// a TypeScript binding name", "service %q conflicts with a generated
// TypeScript binding", "service %s: methods %s and %s both generate
// TypeScript name %q", "events %q and %q both generate TypeScript name %s".
base::Result<std::string> Generate(const std::vector<Service>& services, const std::vector<Event>& events);

// The names the module is written with.
std::string camel(std::string_view name);
std::string safeName(std::string_view text);
std::string typeName(std::string_view name);
std::string eventKey(std::string_view name);
// A double-quoted TypeScript string literal.
std::string quote(std::string_view text);

}  // namespace zemi::tsgen
