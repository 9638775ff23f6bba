#pragma once
// Native services for the page. A program binds an object under a service
// name; each method listed in its table becomes callable from the page as
// the service name, "." and the method name ("DesktopService.GetState").
// A table lists (name, member function) pairs and the type's name; an
// entry may also name the parameters and give a doc, and the table a doc
// of the service, which the TypeScript client shows the page's developer:
//
//   template <>
//   struct zemi::bindable<Library> {
//     static constexpr std::string_view typeName = "Library";
//     static constexpr std::string_view doc = "The user's library.";  // optional
//     static std::vector<zemi::methodOf<Library>> methods() {
//       return {{"Search", &Library::Search, {"query"}, "Finds items by name."},
//               zemi::variadic("Tag", &Library::Tag)};
//     }
//   };
//   zemi::BindAs("", library);  // bound as "Library"
//
// A method may take the call context first (`const pageContext&`: the
// calling window and page, ended when the page goes away); then parameters
// of any type with a JSON form (zemi/jsonform.h), a Channel<T> to stream to
// the page, and, when listed with `variadic`, a last std::vector<T> that
// takes every remaining argument. It returns nothing, a value, a
// base::Status or a base::Result<T>. Binding checks every method and binds
// all or nothing; a call decodes the page's arguments, runs the method and
// turns its result, its error or an exception escaping it into the answer.
//
// Thread rule: any thread. The registry's lock is never held while a
// method runs; methods run on tasks of their own, concurrently, and guard
// their own state.

#include "base/json/json.h"
#include "base/result.h"
#include "zemi/channel.h"
#include "zemi/internal/tsgen/types.h"
#include "zemi/jsonform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zemi {

class Window;
struct pageContext;

// ---- Methods ---------------------------------------------------------------------------------

// One call in progress, as the method's argument decoders see it.
struct callFrame {
  Window& window;
  const pageContext& ctx;      // what the method receives (a child of the call's for a stream)
  const pageContext& callCtx;  // the call's own
  const std::function<void()>& cancel;  // ends ctx; empty unless the method streams
  const std::string& token;
  const std::vector<std::string_view>& args;
  std::vector<std::shared_ptr<channel>> opened;  // every stream made for this call

  // Makes and registers the stream for the page's channel id.
  std::shared_ptr<channel> openChannel(int64_t id);
};

using invoker = std::function<base::Result<base::json::Value>(callFrame&)>;

// A method's parameter and result types as declared.
struct signature {
  bool variadic = false;
  std::vector<const tsgen::Type*> params;   // a leading call context included
  std::vector<const tsgen::Type*> results;  // a trailing error included
};

// The descriptions that stand for the call context and for an error.
const tsgen::Type& contextType();
const tsgen::Type& errorType();

struct method {
  std::string service;
  std::string name;
  invoker fn;
  bool ctx = false;  // takes the call context first
  std::vector<const tsgen::Type*> params;  // after the context; a Channel as itself
  bool variadic = false;
  std::vector<bool> chans;  // per parameter: a Channel
  bool streams = false;
  const tsgen::Type* result = nullptr;  // none without a value result
  bool hasErr = false;
  // Declared with the table, for the TypeScript client.
  std::vector<std::string> paramNames;
  std::string doc;
};

// Checks one method and makes its record; `%s` in the errors is the full
// name: "zemi: %s: parameter %d: %w", "zemi: %s: the second result must be
// an error", "zemi: %s: methods may return at most a value and an error",
// "zemi: %s: result: %w".
base::Result<method> newMethod(const std::string& service, const std::string& name, const signature& sig,
                               invoker fn);

// Whether a Channel is held anywhere inside the type; `seen` holds the
// types already searched.
bool hasChannel(const tsgen::Type& type, std::set<const tsgen::Type*>& seen);

// ---- The registry ----------------------------------------------------------------------------

struct service {
  std::string name;
  std::string typ;  // the bound type's name
  std::vector<std::shared_ptr<const method>> methods;  // sorted by name
  bool internal = false;  // the framework's own: no identifier check, no client
  std::string doc;
};

// A page event declared for the client generator.
struct declaredEvent {
  std::string name;
  const tsgen::Type* payload = nullptr;
  std::string doc;
};

// One per process (kept by the process holder). It only grows.
struct bindingRegistry {
  mutable std::shared_mutex mu;  // guards the fields below
  std::vector<std::shared_ptr<const service>> services;  // in the order of binding
  std::unordered_map<std::string, std::shared_ptr<const method>> methods;  // by full name
  // Writes the TypeScript client of the bound services.
  std::function<base::Status(const std::string& path)> clientWriter;
  std::vector<declaredEvent> events;

  mutable std::mutex pluginsMu;  // guards usedPlugins
  std::set<std::string> usedPlugins;
};

// A registry with the framework's window service bound.
std::shared_ptr<bindingRegistry> newBindingRegistry();

// One method of a table, ready to be checked and bound.
struct boundMethod {
  std::string name;
  signature sig;
  invoker fn;
  std::vector<std::string> paramNames = {};
  std::string doc = {};
};

// Checks and binds a service whose object is known to exist: the name is
// the given one, else `typeName`; the methods are sorted by name first.
base::Status bindMethods(const std::string& name, const std::string& typeName, std::vector<boundMethod> methods,
                         bool internal, std::string doc = {});
// Binds free functions as an internal service.
base::Status bindFuncs(const std::string& name, std::vector<boundMethod> funcs);
// Adds a checked service; fails when the name is taken.
base::Status registerService(std::shared_ptr<const service> s);

// ---- The TypeScript client ------------------------------------------------------------------

// The client module of the bound services (the framework's own left out)
// and the declared events, from one snapshot of the registry.
base::Result<std::string> GenerateTypeScript();
// Writes the client to the path, creating its folders; a file that already
// holds it is left untouched, and nothing is written when nothing is bound.
base::Status WriteTypeScript(const std::string& path);
// Whether any service of the program's own is bound or any event declared.
bool bindsAnything();
// Writes the client through the writer BindAs installs; without one (the
// program binds nothing) writes nothing.
base::Status writeClient(const std::string& path);
// Installs the client writer (under the registry's write lock).
void installClientWriter(base::Status (*writer)(const std::string& path));

// The method of a full name, or none.
const method* lookupMethod(const std::string& fullName);
// The error for a name the registry lacks.
base::Error notBound(const std::string& fullName);

// Runs one call: `token` is the page load's token (for streams), `args`
// the raw JSON texts of the call's arguments. The value is JSON null for a
// method without a value result.
base::Result<base::json::Value> call(const method& m, Window& window, const pageContext& ctx,
                                     const std::string& token, const std::vector<std::string_view>& args);

// Reads one argument's JSON text by the bridge's rules.
base::Result<base::json::Value> parseArg(std::string_view raw);

// Decodes argument `index` (from 1) into a T: "invalid argument %d: %w".
template <typename T>
base::Result<T> decodeArg(std::string_view raw, size_t index);

// ---- Tables ----------------------------------------------------------------------------------

// Specialised by the program for each type it binds (see above).
template <typename T>
struct bindable;

namespace binding {

template <typename F>
struct fnTraits;
template <typename R, typename... A>
struct fnTraits<R(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};
template <typename R, typename... A>
struct fnTraits<R(A...) const> : fnTraits<R(A...)> {};
template <typename R, typename... A>
struct fnTraits<R(A...) noexcept> : fnTraits<R(A...)> {};
template <typename R, typename... A>
struct fnTraits<R(A...) const noexcept> : fnTraits<R(A...)> {};

template <typename R>
struct resultOf {
  static std::vector<const tsgen::Type*> results() { return {&describe<R>()}; }
  template <typename C>
  static base::Result<base::json::Value> run(const C& c) {
    return encodeJSON<std::remove_cvref_t<R>>(c());
  }
};
template <>
struct resultOf<void> {
  static std::vector<const tsgen::Type*> results() { return {}; }
  template <typename C>
  static base::Result<base::json::Value> run(const C& c) {
    c();
    return base::json::Value(nullptr);
  }
};
template <>
struct resultOf<base::Status> {
  static std::vector<const tsgen::Type*> results() { return {&errorType()}; }
  template <typename C>
  static base::Result<base::json::Value> run(const C& c) {
    base::Status st = c();
    if (!st.ok()) return st.error();
    return base::json::Value(nullptr);
  }
};
template <typename T>
struct resultOf<base::Result<T>> {
  static std::vector<const tsgen::Type*> results() { return {&describe<T>(), &errorType()}; }
  template <typename C>
  static base::Result<base::json::Value> run(const C& c) {
    base::Result<T> r = c();
    if (!r.ok()) return r.error();
    return encodeJSON<T>(*r);
  }
};

template <typename T>
struct isVector : std::false_type {};
template <typename T>
struct isVector<std::vector<T>> : std::true_type {};

template <typename... P>
struct lastIsVector : std::false_type {};
template <typename P0>
struct lastIsVector<P0> : isVector<std::remove_cvref_t<P0>> {};
template <typename P0, typename P1, typename... P>
struct lastIsVector<P0, P1, P...> : lastIsVector<P1, P...> {};

template <typename... A>
struct takesContext : std::false_type {};
template <typename A0, typename... A>
struct takesContext<A0, A...> : std::is_same<std::remove_cvref_t<A0>, pageContext> {};

template <typename... A>
struct afterContext;
template <>
struct afterContext<> {
  using type = std::tuple<>;
};
template <typename A0, typename... A>
struct afterContext<A0, A...> {
  using type = std::conditional_t<takesContext<A0>::value, std::tuple<A...>, std::tuple<A0, A...>>;
};

// The checks' view of a signature and the call of it, for the parameters
// that follow the context.
template <bool Variadic, bool Ctx, typename R, typename Params>
struct invoke;
template <bool Variadic, bool Ctx, typename R, typename... P>
struct invoke<Variadic, Ctx, R, std::tuple<P...>> {
  static_assert(!Variadic || lastIsVector<P...>::value,
                "a variadic method takes its trailing arguments as a last std::vector parameter");
  static_assert((!std::is_rvalue_reference_v<P> && ...), "parameters are taken by value or by reference");

  using Values = std::tuple<std::remove_cvref_t<P>...>;

  static signature sig() {
    signature s;
    s.variadic = Variadic;
    if constexpr (Ctx) s.params.push_back(&contextType());
    (s.params.push_back(&describe<P>()), ...);
    s.results = resultOf<R>::results();
    return s;
  }

  template <typename Fn>
  static base::Result<base::json::Value> run(const Fn& fn, callFrame& f) {
    Values values;
    base::Status filled = fill(values, f, std::index_sequence_for<P...>{});
    if (!filled.ok()) return filled.error();
    return std::apply(
        [&](auto&... a) {
          if constexpr (Ctx) {
            return resultOf<R>::run([&]() -> R { return fn(f.ctx, a...); });
          } else {
            return resultOf<R>::run([&]() -> R { return fn(a...); });
          }
        },
        values);
  }

  template <size_t... I>
  static base::Status fill(Values& values, callFrame& f, std::index_sequence<I...>) {
    base::Status st;
    (void)((st = fillOne<I>(std::get<I>(values), f)).ok() && ...);
    return st;
  }

  template <size_t I, typename T>
  static base::Status fillOne(T& out, callFrame& f) {
    if constexpr (isChannel<T>::value) {
      int64_t id = 0;
      if (I < f.args.size()) {
        base::Result<int64_t> decoded = decodeArg<int64_t>(f.args[I], I + 1);
        if (!decoded.ok()) return decoded.error();
        id = *decoded;
      }
      if (id < 1) return base::Errorf("invalid argument {}: not a Channel", I + 1);
      out.init(f.openChannel(id));
    } else if constexpr (Variadic && I + 1 == sizeof...(P)) {
      for (size_t j = I; j < f.args.size(); ++j) {
        base::Result<typename T::value_type> decoded = decodeArg<typename T::value_type>(f.args[j], j + 1);
        if (!decoded.ok()) return decoded.error();
        out.push_back(std::move(*decoded));
      }
    } else if (I < f.args.size()) {
      base::Result<T> decoded = decodeArg<T>(f.args[I], I + 1);
      if (!decoded.ok()) return decoded.error();
      out = std::move(*decoded);
    }
    return base::Ok();
  }
};

template <bool Variadic, typename F>
struct invokeOf;
template <bool Variadic, typename R, typename... A>
struct invokeOf<Variadic, std::tuple<R, std::tuple<A...>>>
    : invoke<Variadic, takesContext<A...>::value, R, typename afterContext<A...>::type> {};

template <bool Variadic, typename F>
using invokeFor = invokeOf<Variadic, std::tuple<typename fnTraits<F>::result, typename fnTraits<F>::args>>;

}  // namespace binding

// One entry of a service's table: a method's name and member function.
template <typename T>
struct methodOf {
  std::string name;
  signature sig;
  std::function<invoker(const std::shared_ptr<T>&)> bindTo;

  std::vector<std::string> paramNames;  // after the call context
  std::string doc;

  template <typename F>
  methodOf(std::string n, F T::*fn, std::vector<std::string> params = {}, std::string d = {})
      : methodOf(std::move(n), fn, std::false_type{}, std::move(params), std::move(d)) {}

  template <typename F, bool Variadic>
  methodOf(std::string n, F T::*fn, std::bool_constant<Variadic>, std::vector<std::string> params = {},
           std::string d = {})
      : name(std::move(n)),
        sig(binding::invokeFor<Variadic, F>::sig()),
        paramNames(std::move(params)),
        doc(std::move(d)) {
    bindTo = [fn](const std::shared_ptr<T>& object) -> invoker {
      return [object, fn](callFrame& f) {
        return binding::invokeFor<Variadic, F>::run(
            [&](auto&&... a) -> decltype(auto) { return ((*object).*fn)(std::forward<decltype(a)>(a)...); }, f);
      };
    };
  }
};

// An entry whose last parameter, a std::vector, takes every remaining
// argument.
template <typename T, typename F>
methodOf<T> variadic(std::string name, F T::*fn, std::vector<std::string> params = {}, std::string doc = {}) {
  return methodOf<T>(std::move(name), fn, std::true_type{}, std::move(params), std::move(doc));
}

// A free function as a method (see bindFuncs).
template <typename F>
boundMethod func(std::string name, F* fn) {
  return boundMethod{std::move(name), binding::invokeFor<false, F>::sig(),
                     [fn](callFrame& f) {
                       return binding::invokeFor<false, F>::run(
                           [&](auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); }, f);
                     }};
}

// Stops the program with the binding's error, if any.
void stopOnBindError(const base::Status& bound);
// The name of a C++ type as the program writes it.
std::string typeText(const std::type_info& type);

// The body of BindAs. An empty name takes the type's name.
template <typename T>
base::Status bind(const std::string& name, const std::shared_ptr<T>& value, bool internal) {
  if (!value) return base::Error("zemi: cannot bind nil");
  std::vector<boundMethod> methods;
  for (methodOf<T>& m : bindable<T>::methods()) {
    methods.push_back(boundMethod{std::move(m.name), std::move(m.sig), m.bindTo(value), std::move(m.paramNames),
                                  std::move(m.doc)});
  }
  std::string typeName(bindable<T>::typeName);
  std::string doc;
  if constexpr (requires { bindable<T>::doc; }) doc = bindable<T>::doc;
  return bindMethods(name.empty() ? typeName : name, typeName.empty() ? typeText(typeid(T)) : typeName,
                     std::move(methods), internal, std::move(doc));
}

// Binds the object for the page under the name (empty: the type's name).
// A failure stops the program with its text, so that no program starts
// with a half-bound service.
template <typename T>
void BindAs(const std::string& name, const std::shared_ptr<T>& value) {
  // Only a program that binds links the generator.
  installClientWriter(&WriteTypeScript);
  stopOnBindError(zemi::bind(name, value, false));
}

template <typename T>
base::Result<T> decodeArg(std::string_view raw, size_t index) {
  base::Result<base::json::Value> value = parseArg(raw);
  T out{};
  base::Status decoded = value.ok() ? decodeJSON(*value, out) : base::Status(value.error());
  if (!decoded.ok()) return base::Wrapf(decoded.error(), "invalid argument {}: {}", index, decoded.error());
  return out;
}

}  // namespace zemi
