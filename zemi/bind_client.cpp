// The TypeScript client of the bound services. Kept apart from the binding
// so that only a program that binds (BindAs installs the writer) links the
// generator.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "zemi/bind.h"
#include "zemi/internal/tsgen/generate.h"
#include "zemi/process.h"

#include <algorithm>

namespace zemi {
namespace {

tsgen::Method clientMethod(const method& m) {
  tsgen::Method out;
  out.Name = m.name;
  out.Channels = m.chans;
  out.Variadic = m.variadic;
  out.Result = m.result;
  out.HasCtx = m.ctx;
  out.ParamNames = m.paramNames;
  out.Doc = m.doc;
  for (size_t i = 0; i < m.params.size(); ++i) {
    // A stream is written as a Channel of what it carries.
    const bool stream = i < m.chans.size() && m.chans[i];
    out.Params.push_back(stream ? m.params[i]->elem : m.params[i]);
  }
  return out;
}

}  // namespace

bool bindsAnything() {
  const bindingRegistry& reg = *proc().bindings;
  std::shared_lock lock(reg.mu);
  return !reg.events.empty() || std::any_of(reg.services.begin(), reg.services.end(),
                                            [](const std::shared_ptr<const service>& s) { return !s->internal; });
}

base::Result<std::string> GenerateTypeScript() {
  std::vector<tsgen::Service> services;
  std::vector<tsgen::Event> events;
  {
    const bindingRegistry& reg = *proc().bindings;
    std::shared_lock lock(reg.mu);
    for (const std::shared_ptr<const service>& s : reg.services) {
      if (s->internal) continue;
      tsgen::Service out{s->name, s->typ, s->doc};
      for (const std::shared_ptr<const method>& m : s->methods) out.Methods.push_back(clientMethod(*m));
      services.push_back(std::move(out));
    }
    for (const declaredEvent& e : reg.events) events.push_back(tsgen::Event{e.name, e.payload, e.doc});
  }
  return tsgen::Generate(services, events);
}

base::Status WriteTypeScript(const std::string& path) {
  if (!bindsAnything()) return base::Ok();
  base::Result<std::string> module = GenerateTypeScript();
  if (!module.ok()) return module.error();
  const std::string text = *module + "\n";
  // An unchanged client keeps its file, so watchers and builds of the page
  // see no change.
  if (base::Result<std::string> present = base::fs::ReadFile(path); present.ok() && *present == text) {
    return base::Ok();
  }
  if (const std::string folder = base::filepath::Dir(path); !folder.empty()) {
    if (base::Status made = base::fs::MkdirAll(folder); !made.ok()) return made;
  }
  return base::fs::WriteFileAtomic(path, text);
}

}  // namespace zemi
