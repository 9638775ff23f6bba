/*
 * Turns tables of native functions into services whose methods are found by "service.method" and
 * called with raw JSON arguments. bindMethods has makeService sort and check the table, with
 * newMethod judging each signature, and then puts the finished record into the process's registry.
 * lookupMethod finds a method there, and call runs it, turns an escaped exception into an error
 * and ends the streams it opened. The registry is shared between threads: binding takes its lock
 * exclusively, lookups take it shared. The framework's own window service is bound the same way
 * into each new registry.
 */
#include "zemi/bind.h"

#include "base/json/strict.h"
#include "base/log/log.h"
#include "base/quote.h"
#include "zemi/mainloop.h"
#include "zemi/panic.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace zemi {

namespace {

// The checks a parameter or value result must pass: nothing inside it may
// be a Channel, and all of it must travel as JSON.
base::Status checkType(const tsgen::Type& type) {
  // hasChannel leaves its set filled with the types it has walked, so the second walk starts with
  // an empty one of its own.
  std::set<const tsgen::Type*> seen;
  if (hasChannel(type, seen)) {
    return base::Errorf("type {} holds a Channel, which can only be a parameter", type.name);
  }
  std::set<const tsgen::Type*> visited;
  return tsgen::validate(type, visited);
}

// __cxa_demangle returns memory from malloc, so the text is copied out before it is freed. On
// failure the raw name is used, and freeing the null pointer does nothing.
std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

// The error of an exception that escaped a method, logged with what this
// build can say about where it came from.
base::Error panicked(const method& m) {
  // The exception is not passed in: this must run inside the catch block of `call`, while it is
  // still the current one. The stack goes to the log only; the caller gets just the value.
  const caughtPanic caught = currentPanic();
  base::log::Printf("zemi: panic in {}.{}: {}\n{}", m.service, m.name, caught.value, caught.stack);
  return base::Errorf("panic: {}", caught.value);
}

}  // namespace

// newMethod recognises this type by its address, not by its name, so there must be exactly one
// object of it. errorType works the same way.
const tsgen::Type& contextType() {
  static const tsgen::Type t{tsgen::Kind::Interface, "zemi::pageContext"};
  return t;
}

const tsgen::Type& errorType() {
  static const tsgen::Type t{tsgen::Kind::Interface, "base::Error"};
  return t;
}

std::string typeText(const std::type_info& type) { return demangle(type.name()); }

// Walks elements, keys and fields to any depth. `seen` ends the walk on types that contain
// themselves: a node with a list of nodes meets itself again and answers false there, while the
// first visit goes on looking at its other fields. Pass an empty set, since a type already in it
// counts as free of channels.
bool hasChannel(const tsgen::Type& type, std::set<const tsgen::Type*>& seen) {
  if (!seen.insert(&type).second) return false;
  if (type.kind == tsgen::Kind::Channel) return true;
  if (type.elem && hasChannel(*type.elem, seen)) return true;
  if (type.key && hasChannel(*type.key, seen)) return true;
  for (const tsgen::Field& f : type.fields()) {
    if (f.type && hasChannel(*f.type, seen)) return true;
  }
  return false;
}

// Builds the record that `call` works from. A signature (context, string, Channel) gives ctx =
// true, two entries in params, chans = {false, true} and streams = true. The first type that
// cannot travel ends it with an error that names the method.
base::Result<method> newMethod(const std::string& service, const std::string& name, const signature& sig,
                               invoker fn) {
  const std::string full = service + "." + name;
  method m;
  m.service = service;
  m.name = name;
  m.fn = std::move(fn);
  m.variadic = sig.variadic;
  size_t first = 0;
  // The context counts only in first place. It is left out of params, because the page does not
  // send it.
  if (!sig.params.empty() && sig.params[0] == &contextType()) {
    m.ctx = true;
    first = 1;
  }
  for (size_t i = first; i < sig.params.size(); ++i) {
    const tsgen::Type* param = sig.params[i];
    const bool isStream = param->kind == tsgen::Kind::Channel;
    // A stream is judged by what it carries, as checkType refuses any Channel it meets. A Channel
    // of Channels is therefore still refused.
    base::Status checked = checkType(isStream ? *param->elem : *param);
    if (!checked.ok()) {
      // Parameters are numbered from 1 as the page sees them: with a context in front, the
      // parameter at index 1 is reported as parameter 1.
      return base::Wrapf(checked.error(), "zemi: {}: parameter {}: {}", full, i - first + 1, checked.error());
    }
    m.params.push_back(param);
    m.chans.push_back(isStream);
    m.streams = m.streams || isStream;
  }
  switch (sig.results.size()) {
    case 0:
      break;
    case 1:
      // A lone error is no value: hasErr is set and `result` stays empty, so there is no result
      // type to check below.
      if (sig.results[0] == &errorType()) {
        m.hasErr = true;
      } else {
        m.result = sig.results[0];
      }
      break;
    case 2:
      if (sig.results[1] != &errorType()) return base::Errorf("zemi: {}: the second result must be an error", full);
      m.result = sig.results[0];
      m.hasErr = true;
      break;
    default:
      return base::Errorf("zemi: {}: methods may return at most a value and an error", full);
  }
  if (m.result) {
    base::Status checked = checkType(*m.result);
    if (!checked.ok()) return base::Wrapf(checked.error(), "zemi: {}: result: {}", full, checked.error());
  }
  return m;
}

namespace {

// Checks a service's name and methods and makes its record.
base::Result<std::shared_ptr<const service>> makeService(const std::string& name, const std::string& typeName,
                                                         std::vector<boundMethod> methods, bool internal,
                                                         std::string doc = {}) {
  if (name.empty()) return base::Errorf("zemi: cannot bind {}: type has no name, use BindAs", typeName);
  // Internal names skip this check. "zemi:window" has a colon and is no identifier, so an ordinary
  // service can never take such a name.
  if (!internal && !tsgen::isIdentifier(name)) {
    return base::Errorf("zemi: service name {} is not a valid identifier", base::Quote(name));
  }
  // Sorting puts equal names next to each other, so comparing each with the one before finds a
  // name listed twice. It also makes the record's order independent of the table's.
  std::stable_sort(methods.begin(), methods.end(),
                   [](const boundMethod& a, const boundMethod& b) { return a.name < b.name; });
  auto s = std::make_shared<service>();
  s->name = name;
  s->typ = typeName;
  s->internal = internal;
  s->doc = std::move(doc);
  for (size_t i = 0; i < methods.size(); ++i) {
    // A table is the program's own text: a name listed twice is a slip
    // that would leave one of the two unreachable.
    if (i > 0 && methods[i].name == methods[i - 1].name) {
      return base::Errorf("zemi: {}.{} is listed twice", name, methods[i].name);
    }
    // The function, parameter names and doc are moved out of the table, but the name is only
    // copied: the next round compares against it.
    base::Result<method> m = newMethod(name, methods[i].name, methods[i].sig, std::move(methods[i].fn));
    if (!m.ok()) return m.error();
    m->paramNames = std::move(methods[i].paramNames);
    m->doc = std::move(methods[i].doc);
    s->methods.push_back(std::make_shared<const method>(std::move(*m)));
  }
  if (s->methods.empty()) return base::Errorf("zemi: {} has no exported methods to bind", typeName);
  return std::shared_ptr<const service>(std::move(s));
}

// Checking the name and adding the service happen under one exclusive lock, so two threads cannot
// both bind the same name. A refused service leaves the registry as it was, because the check
// comes before the first insertion.
base::Status registerIn(bindingRegistry& reg, std::shared_ptr<const service> s) {
  std::unique_lock lock(reg.mu);
  for (const std::shared_ptr<const service>& bound : reg.services) {
    if (bound->name == s->name) return base::Errorf("zemi: a service named {} is already bound", s->name);
  }
  // Has to come before the move below, which empties `s`.
  for (const std::shared_ptr<const method>& m : s->methods) reg.methods[s->name + "." + m->name] = m;
  reg.services.push_back(std::move(s));
  return base::Ok();
}

}  // namespace

base::Status bindMethods(const std::string& name, const std::string& typeName, std::vector<boundMethod> methods,
                         bool internal, std::string doc) {
  base::Result<std::shared_ptr<const service>> s =
      makeService(name, typeName, std::move(methods), internal, std::move(doc));
  if (!s.ok()) return s.error();
  return registerService(std::move(*s));
}

// Binds as internal, so the name need not be an identifier; it also stands in for the type name in
// error texts.
base::Status bindFuncs(const std::string& name, std::vector<boundMethod> funcs) {
  return bindMethods(name, name, std::move(funcs), true);
}

base::Status registerService(std::shared_ptr<const service> s) { return registerIn(*proc().bindings, std::move(s)); }

void stopOnBindError(const base::Status& bound) {
  if (!bound.ok()) fatal(bound.error().Text());
}

void installClientWriter(base::Status (*writer)(const std::string& path)) {
  bindingRegistry& reg = *proc().bindings;
  std::unique_lock lock(reg.mu);
  reg.clientWriter = writer;
}

// Succeeds without doing anything when no writer has been installed.
base::Status writeClient(const std::string& path) {
  std::function<base::Status(const std::string&)> writer;
  {
    // Released before writing: the writer takes the lock again for its
    // snapshot.
    const bindingRegistry& reg = *proc().bindings;
    std::shared_lock lock(reg.mu);
    writer = reg.clientWriter;
  }
  return writer ? writer(path) : base::Ok();
}

// The pointer is borrowed from the registry's record and is used after the lock is released. A
// name that is already bound is refused, not replaced, so later bindings do not invalidate it.
const method* lookupMethod(const std::string& fullName) {
  const bindingRegistry& reg = *proc().bindings;
  std::shared_lock lock(reg.mu);
  const auto it = reg.methods.find(fullName);
  return it == reg.methods.end() ? nullptr : it->second.get();
}

// Chooses the more helpful of two messages. For "plugin:store.Get" the plugin is "store"; without
// a dot, everything after the prefix is taken. When that plugin is in use, or there is no prefix,
// the plain "not bound" remains.
base::Error notBound(const std::string& fullName) {
  constexpr std::string_view prefix = "plugin:";
  if (fullName.starts_with(prefix)) {
    const std::string_view rest = std::string_view(fullName).substr(prefix.size());
    const std::string plugin(rest.substr(0, rest.find('.')));
    const bindingRegistry& reg = *proc().bindings;
    std::lock_guard lock(reg.pluginsMu);
    if (!reg.usedPlugins.contains(plugin)) {
      return base::Errorf("the {} plugin is not used: call zemi.Use with it before App.Run", plugin);
    }
  }
  return base::Errorf("method {} is not bound", fullName);
}

base::Result<base::json::Value> parseArg(std::string_view raw) { return base::json::DecodeStrict(raw); }

// Each stream is noted in `opened`, which is how `call` knows what to close when the method ends.
std::shared_ptr<channel> callFrame::openChannel(int64_t id) {
  std::shared_ptr<channel> record = window.newChannel(callCtx, ctx.ctx, cancel, id, token);
  opened.push_back(record);
  return record;
}

base::Result<base::json::Value> call(const method& m, Window& window, const pageContext& ctx,
                                     const std::string& token, const std::vector<std::string_view>& args) {
  // A streaming method gets a context of its own, which ends with the call
  // and when the page closes one of its streams.
  pageContext given = ctx;
  std::function<void()> cancel;
  // Without streams the method runs on the page's own context, and `cancel` stays empty.
  if (m.streams) std::tie(given.ctx, cancel) = base::task::WithCancel(ctx.ctx);
  callFrame frame{window, given, ctx, cancel, token, args, {}};
  base::Result<base::json::Value> outcome = base::json::Value(nullptr);
  try {
    outcome = m.fn(frame);
  } catch (...) {
    outcome = panicked(m);
  }
  // Reached whether the method returned or threw, so no stream outlives its call. The streams are
  // closed before the context is cancelled.
  for (const std::shared_ptr<channel>& stream : frame.opened) stream->close(channel::nativeEnd);
  if (cancel) cancel();
  return outcome;
}

// ---- The framework's window service -------------------------------------------------------

namespace {

// The context holds its window weakly. The result is null once the window is gone, and the methods
// below then do nothing or answer false; otherwise it keeps the window alive for the length of the
// call.
std::shared_ptr<Window> callerOf(const pageContext& ctx) { return ctx.window.lock(); }

void minimize(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->Minimize();
}
void maximize(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->Maximize();
}
void unmaximize(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->Unmaximize();
}
void toggleMaximize(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->ToggleMaximize();
}
bool isMaximized(const pageContext& ctx) {
  auto w = callerOf(ctx);
  return w && w->IsMaximized();
}
void toggleFullScreen(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->ToggleFullScreen();
}
void closeWindow(const pageContext& ctx) {
  if (auto w = callerOf(ctx)) w->Close();
}
void setTitle(const pageContext& ctx, const std::string& title) {
  if (auto w = callerOf(ctx)) w->SetTitle(title);
}

}  // namespace

std::shared_ptr<bindingRegistry> newBindingRegistry() {
  auto reg = std::make_shared<bindingRegistry>();
  // Each function takes the context first, which newMethod strips, so a page passes only the title
  // to SetTitle and nothing to the others.
  base::Result<std::shared_ptr<const service>> window = makeService(
      "zemi:window", "zemi:window",
      {func("Minimize", &minimize), func("Maximize", &maximize), func("Unmaximize", &unmaximize),
       func("ToggleMaximize", &toggleMaximize), func("IsMaximized", &isMaximized),
       func("ToggleFullScreen", &toggleFullScreen), func("Close", &closeWindow), func("SetTitle", &setTitle)},
      true);
  // The framework's own table cannot fail; if it did, no program could start.
  stopOnBindError(window.ok() ? registerIn(*reg, std::move(*window)) : base::Status(window.error()));
  return reg;
}

}  // namespace zemi
