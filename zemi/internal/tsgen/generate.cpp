#include "zemi/internal/tsgen/generate.h"

#include "base/quote.h"
#include "base/unicode/unicode.h"
#include "base/utf/utf.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace zemi::tsgen {
namespace {

const std::set<std::string_view> kReserved{
    "arguments", "await",  "break",     "case",      "catch",   "class",      "const",  "continue",
    "debugger",  "default", "delete",   "do",        "else",    "enum",       "eval",   "export",
    "extends",   "false",  "finally",   "for",       "function", "if",        "implements", "import",
    "in",        "instanceof", "interface", "let",   "new",     "null",       "package", "private",
    "protected", "public", "return",    "static",    "super",   "switch",     "this",   "throw",
    "true",      "try",    "typeof",    "var",       "void",    "while",      "with",   "yield"};

// Framework types the runtime module provides, by the name the framework
// gives their description.
const std::map<std::string_view, std::string_view> kRuntimeTypes{{"zemi::ThemePreferences", "ThemePreferences"}};

constexpr std::string_view kRuntimeModule = "zemi-runtime";

bool asciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool asciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool isUpper(char32_t r) { return base::unicode::SimpleLower(r) != r; }
// Beyond ASCII every character but white space counts as a letter, as the
// language's identifiers allow nearly all of them.
bool isLetter(char32_t r) { return asciiLetter(r) || (r >= 0x80 && !base::unicode::IsSpace(r)); }
// Names are upper-cased only where a word starts, and the names given are
// the program's own C++ names, which are ASCII.
char32_t upper(char32_t r) { return r >= 'a' && r <= 'z' ? r - 'a' + 'A' : r; }

std::vector<char32_t> runes(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();) out.push_back(base::utf::DecodeRune(text, pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

void writeDoc(std::string& out, std::string_view indent, std::string_view text) {
  std::string doc(base::unicode::TrimSpace(text));
  if (doc.empty()) return;
  for (size_t at = doc.find("*/"); at != std::string::npos; at = doc.find("*/", at + 3)) doc.replace(at, 2, "*\\/");
  if (doc.find('\n') == std::string::npos) {
    out += fmt::format("{}/** {} */\n", indent, doc);
    return;
  }
  out += fmt::format("{}/**\n", indent);
  size_t start = 0;
  while (true) {
    const size_t end = doc.find('\n', start);
    const std::string_view line = std::string_view(doc).substr(start, end == std::string::npos ? end : end - start);
    out += line.empty() ? fmt::format("{} *\n", indent) : fmt::format("{} * {}\n", indent, line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out += fmt::format("{} */\n", indent);
}

std::string arrayOf(const std::string& text) {
  if (text.find_first_of("|&") != std::string::npos || text.starts_with("(")) return "(" + text + ")[]";
  return text + "[]";
}

bool numberKind(Kind k) { return k == Kind::Int || k == Kind::Uint || k == Kind::Float; }

// The namespace that qualifies a type's name ("store" of "store::Item"),
// which stands for its package.
std::string_view packageOf(std::string_view name) {
  name = name.substr(0, name.find('<'));
  const size_t at = name.rfind("::");
  return at == std::string_view::npos ? std::string_view() : name.substr(0, at);
}

struct generator {
  std::map<const Type*, std::string> names;
  std::map<std::string, const Type*> owners;  // a reserved name has no owner
  std::map<std::string, std::string> decls;
  std::set<const Type*> started;
  std::set<std::string> imports;  // runtime types used

  void reserve(const std::string& name) { owners.emplace(name, nullptr); }

  std::string nameFor(const Type& t) {
    if (auto it = names.find(&t); it != names.end()) return it->second;
    std::string name = typeName(t.name);
    if (owners.contains(name)) {
      const std::string_view pkg = packageOf(t.name);
      const size_t last = pkg.rfind("::");
      const std::string prefixed =
          pkg.empty() ? name : typeName(last == std::string_view::npos ? pkg : pkg.substr(last + 2)) + name;
      name = prefixed;
      for (int n = 2; owners.contains(name); ++n) name = fmt::format("{}{}", prefixed, n);
    }
    owners[name] = &t;
    names[&t] = name;
    return name;
  }

  std::optional<std::string> special(const Type& t) {
    switch (t.kind) {
      case Kind::Time: return "string";
      case Kind::Duration: return "number";
      case Kind::Raw: return "unknown";
      default: break;
    }
    if (t.ownJSON) return "unknown";
    if (t.textForm) return "string";
    if ((t.kind == Kind::List || t.kind == Kind::Array) && t.elem && t.elem->kind == Kind::Uint &&
        t.elem->name == "uint8_t") {
      return "string";
    }
    return std::nullopt;
  }

  std::string ts(const Type& t) {
    if (t.kind == Kind::Optional) {
      std::string inner = t.elem ? ts(*t.elem) : "unknown";
      if (!inner.ends_with(" | null")) inner += " | null";
      return inner;
    }
    if (t.named) {
      if (auto it = kRuntimeTypes.find(t.name); it != kRuntimeTypes.end()) {
        imports.emplace(it->second);
        return std::string(it->second);
      }
    }
    if (std::optional<std::string> s = special(t)) return *s;
    switch (t.kind) {
      case Kind::Bool: return alias(t, "boolean");
      case Kind::String: return alias(t, "string");
      case Kind::Int:
      case Kind::Uint:
      case Kind::Float: return alias(t, "number");
      case Kind::List:
      case Kind::Array:
      case Kind::Map: return alias(t, "");
      case Kind::Record: return t.named ? declareStruct(t) : inlineObject(t);
      default: return "unknown";
    }
  }

  std::string alias(const Type& t, const std::string& base) {
    if (!t.named) return base.empty() ? structural(t) : base;
    if (auto it = names.find(&t); it != names.end()) return it->second;
    const std::string name = nameFor(t);
    started.insert(&t);
    const std::vector<std::string> values = enumValues(t);
    const std::string right = !values.empty() ? join(values, " | ") : !base.empty() ? base : structural(t);
    std::string decl;
    writeDoc(decl, "", t.doc);
    decl += fmt::format("export type {} = {};\n", name, right);
    decls[name] = std::move(decl);
    return name;
  }

  std::string structural(const Type& t) {
    if ((t.kind == Kind::List || t.kind == Kind::Array) && t.elem) return arrayOf(ts(*t.elem));
    if (t.kind == Kind::Map && t.key && t.elem) {
      const bool numbered = !special(*t.key) && numberKind(t.key->kind);
      return fmt::format("Record<{}, {}>", numbered ? "number" : "string", ts(*t.elem));
    }
    return "unknown";
  }

  // The declared values as TypeScript literals; none when one of them is
  // not a value of the type's form.
  static std::vector<std::string> enumValues(const Type& t) {
    std::vector<std::string> out;
    for (const std::string& v : t.values) {
      std::string literal;
      if (t.kind == Kind::String) {
        literal = quote(v);
      } else if (numberKind(t.kind)) {
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size()) return {};
        literal = std::to_string(n);
      } else {
        return {};
      }
      if (std::find(out.begin(), out.end(), literal) == out.end()) out.push_back(std::move(literal));
    }
    return out;
  }

  std::string declareStruct(const Type& t) {
    const std::string name = nameFor(t);
    if (decls.contains(name) || started.contains(&t)) return name;
    started.insert(&t);
    std::string decl;
    writeDoc(decl, "", t.doc);
    decl += fmt::format("export interface {} {}\n", name, object(t, ""));
    decls[name] = std::move(decl);
    return name;
  }

  // A record's JSON members. Records declare their members flat, so of
  // several members under one JSON name none can win and all are dropped,
  // as the encoder's rules drop them.
  static std::vector<const Field*> structFields(const Type& t) {
    std::map<std::string_view, int> count;
    for (const Field& f : t.fields()) ++count[f.name];
    std::vector<const Field*> out;
    for (const Field& f : t.fields()) {
      if (f.type && count[f.name] == 1) out.push_back(&f);
    }
    return out;
  }

  std::string fieldType(const Field& f) {
    std::string type = ts(*f.type);
    if (f.quoted) {
      const Type* base = f.type;
      while (base->kind == Kind::Optional && base->elem) base = base->elem;
      if (numberKind(base->kind) && !base->ownJSON) type = f.type->kind == Kind::Optional ? "string | null" : "string";
    }
    if (f.optional && type.ends_with(" | null")) type.resize(type.size() - 7);
    return type;
  }

  static std::string propertyName(const std::string& name) { return isIdentifier(name) ? name : quote(name); }

  std::string member(const Field& f) {
    if (f.fallback) return "[key: string]: unknown";
    return fmt::format("{}{}: {}", propertyName(f.name), f.optional ? "?" : "", fieldType(f));
  }

  std::string object(const Type& t, const std::string& indent) {
    const std::vector<const Field*> fields = structFields(t);
    if (fields.empty()) return "{}";
    std::string out = "{\n";
    for (const Field* f : fields) {
      writeDoc(out, indent + "  ", f->doc);
      out += fmt::format("{}  {};\n", indent, member(*f));
    }
    return out + indent + "}";
  }

  std::string inlineObject(const Type& t) {
    std::vector<std::string> parts;
    for (const Field* f : structFields(t)) parts.push_back(member(*f));
    return parts.empty() ? "{}" : "{ " + join(parts, "; ") + " }";
  }
};

base::Status checkServiceNames(const std::vector<Service>& services, bool withEvents) {
  for (const Service& s : services) {
    if (!isIdentifier(s.Name) || kReserved.contains(s.Name)) {
      return base::Errorf("service {} is not a TypeScript binding name", base::Quote(s.Name));
    }
    if (s.Name == "call" || (withEvents && (s.Name == "event" || s.Name == "events"))) {
      return base::Errorf("service {} conflicts with a generated TypeScript binding", base::Quote(s.Name));
    }
  }
  return base::Ok();
}

base::Status writeServices(generator& g, const std::vector<Service>& services, bool& channels, std::string& out) {
  for (const Service& s : services) {
    writeDoc(out, "", s.Doc);
    out += fmt::format("export const {} = {{\n", s.Name);
    std::map<std::string, std::string> tsNames;  // to the method's own name
    for (const Method& m : s.Methods) {
      const std::string tsName = camel(m.Name);
      if (auto [it, fresh] = tsNames.emplace(tsName, m.Name); !fresh) {
        return base::Errorf("service {}: methods {} and {} both generate TypeScript name {}", s.Name, it->second,
                            m.Name, base::Quote(tsName));
      }
      std::set<std::string> used{"call"};
      std::vector<std::string> params, args;
      for (size_t i = 0; i < m.Params.size(); ++i) {
        const std::string declared = i < m.ParamNames.size() ? m.ParamNames[i] : "";
        std::string name = safeName(declared.empty() || declared == "_" ? fmt::format("arg{}", i) : declared);
        while (used.contains(name)) name += "_";
        used.insert(name);
        const bool stream = i < m.Channels.size() && m.Channels[i];
        if (stream) {
          channels = true;
          params.push_back(fmt::format("{}: Channel<{}>", name, g.ts(*m.Params[i])));
          args.push_back(name);
        } else if (m.Variadic && i + 1 == m.Params.size()) {
          const Type* elem = m.Params[i]->elem ? m.Params[i]->elem : m.Params[i];
          params.push_back(fmt::format("...{}: {}", name, arrayOf(g.ts(*elem))));
          args.push_back("..." + name);
        } else {
          params.push_back(fmt::format("{}: {}", name, g.ts(*m.Params[i])));
          args.push_back(name);
        }
      }
      const std::string result = m.Result ? g.ts(*m.Result) : "void";
      std::string call = quote(s.Name + "." + m.Name);
      if (!args.empty()) call += ", " + join(args, ", ");
      writeDoc(out, "  ", m.Doc);
      out += fmt::format("  {}({}): Promise<{}> {{\n    return call({});\n  }},\n", tsName, join(params, ", "), result,
                         call);
    }
    out += "} as const;\n\n";
  }
  return base::Ok();
}

base::Status writeEvents(generator& g, const std::vector<Event>& events, std::string& out) {
  writeDoc(out, "", "Events sent by the native side: subscribe to one by calling its `on` function with a listener.");
  out += "export const events = {\n";
  std::map<std::string, std::string> keys;  // to the event's name
  for (const Event& e : events) {
    const std::string key = eventKey(e.Name);
    if (auto [it, fresh] = keys.emplace(key, e.Name); !fresh) {
      return base::Errorf("events {} and {} both generate TypeScript name {}", base::Quote(it->second),
                          base::Quote(e.Name), key);
    }
    writeDoc(out, "  ", e.Doc);
    out += fmt::format("  {}: event<{}>({}),\n", key, e.Type ? g.ts(*e.Type) : "unknown", quote(e.Name));
  }
  out += "} as const;\n";
  return base::Ok();
}

}  // namespace

std::string camel(std::string_view name) {
  std::vector<char32_t> r = runes(name);
  size_t leading = 0;
  while (leading < r.size() && isUpper(r[leading])) ++leading;
  if (leading == 0) return std::string(name);
  const size_t lower = leading == 1 || leading == r.size() ? leading : leading - 1;
  std::string out;
  for (size_t i = 0; i < r.size(); ++i) base::utf::AppendRune(out, i < lower ? base::unicode::SimpleLower(r[i]) : r[i]);
  return out;
}

std::string safeName(std::string_view text) {
  std::string out;
  if (isIdentifier(text)) {
    out = text;
  } else {
    for (char32_t r : runes(text)) {
      const bool keep = isLetter(r) || asciiDigit(r);
      base::utf::AppendRune(out, keep ? r : U'_');
    }
    if (out.empty() || asciiDigit(static_cast<unsigned char>(out[0]))) out.insert(0, "_");
  }
  if (kReserved.contains(out)) out += "_";
  return out;
}

std::string typeName(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(" *,[]<>", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    const size_t qualified = piece.find_last_of("./:");
    if (qualified != std::string_view::npos) piece = piece.substr(qualified + 1);
    if (!piece.empty()) {
      std::vector<char32_t> r = runes(piece);
      r[0] = upper(r[0]);
      for (char32_t c : r) base::utf::AppendRune(out, c);
    }
    start = end + 1;
  }
  return safeName(out);
}

std::string eventKey(std::string_view name) {
  auto separator = [](char32_t c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_'; };
  const std::vector<char32_t> r = runes(name);
  std::string key;
  bool capitalise = false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (separator(r[i])) {
      capitalise = !key.empty();
      continue;
    }
    char32_t c = r[i];
    if (i == 0) c = base::unicode::SimpleLower(c);
    else if (capitalise) c = upper(c);
    capitalise = false;
    base::utf::AppendRune(key, c);
  }
  return isIdentifier(key) ? key : quote(name);
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u00{:02x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

base::Result<std::string> Generate(const std::vector<Service>& services, const std::vector<Event>& events) {
  if (base::Status names = checkServiceNames(services, !events.empty()); !names.ok()) return names.error();
  generator g;
  g.reserve("Promise");
  g.reserve("Record");
  for (const auto& [from, name] : kRuntimeTypes) g.reserve(std::string(name));
  for (const Service& s : services) {
    for (const Method& m : s.Methods) {
      if (std::find(m.Channels.begin(), m.Channels.end(), true) != m.Channels.end()) g.reserve("Channel");
    }
  }

  bool channels = false;
  std::string servicesText, eventsText;
  if (base::Status st = writeServices(g, services, channels, servicesText); !st.ok()) return st.error();
  if (!events.empty()) {
    if (base::Status st = writeEvents(g, events, eventsText); !st.ok()) return st.error();
  }

  std::vector<std::string> imports;
  if (!services.empty()) imports.push_back("call");
  if (!events.empty()) imports.push_back("event");
  if (channels) imports.push_back("type Channel");
  for (const std::string& name : g.imports) imports.push_back("type " + name);

  std::string out = "// Code generated by `zemi generate`. DO NOT EDIT.\n\n";
  if (!imports.empty()) out += fmt::format("import {{ {} }} from {};\n", join(imports, ", "), base::Quote(kRuntimeModule));
  if (!g.decls.empty()) {
    out += "\n// ---- Types ----\n\n";
    for (const auto& [name, decl] : g.decls) out += decl + "\n";
  }
  if (!services.empty()) {
    if (g.decls.empty()) out += "\n";
    out += "// ---- Services ----\n\n" + servicesText;
  }
  if (!events.empty()) out += "// ---- Events ----\n\n" + eventsText;
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace zemi::tsgen
