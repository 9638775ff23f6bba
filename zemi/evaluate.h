#pragma once
// Evaluating a script in a window's page and waiting for its value. The
// script runs as the body of an async function whose answer, {ok, v} or the
// exception's message, the page bridge writes (window.__zemi.answer); a
// script that is not an expression is tried again as statements. The
// answer is outside input and read strictly. The wait ends with the first
// of: the page's answer, the window closing, the caller's context ending.
//
// Thread rule: evalScript from any thread (on the UI thread its wait keeps
// the backend's loop running); the host's steps run on the UI thread.

#include "base/json/json.h"
#include "base/json/strict.h"
#include "base/result.h"
#include "base/task/task.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/listeners.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zemi {

// An exception thrown by an evaluated script.
struct EvalError {
  std::string Message;
  // "zemi: javascript error: " and the message.
  std::string Text() const { return "zemi: javascript error: " + Message; }
  base::Error ToError() const;
};
// The EvalError that `err` carries, if it is one.
std::optional<EvalError> asEvalError(const base::Error& err);

// What evaluation needs of the window.
struct evalHost {
  bool content = false;  // the window shows native content, not a page
  // Runs `step` on the UI thread (after the window's pending first show)
  // with the native page, or none when the window is gone; returns once it
  // ran, or without running it when the main loop has closed. A late
  // answer may call it after evalScript returned: it holds the window
  // weakly.
  std::function<void(const std::function<void(std::shared_ptr<platform::Page>)>& step)> onPage;
  // UI thread: subscribes to the window's closed event.
  std::function<Remover(std::function<void()>)> onClosed;
};

// The script's value as JSON text ("" when it was undefined), or an error:
// "zemi: the window shows Content, not a web page", "zemi: window has been
// destroyed", "zemi: the event loop has stopped", the context's error, an
// EvalError, or "zemi: unexpected eval result %q: %w".
base::Result<std::string> evalScript(const evalHost& host, const base::task::Context& ctx,
                                     const std::string& script);

// "zemi: unexpected eval result %q: %w" of a page's answer or value `text`.
base::Error unexpectedEvalResult(std::string_view text, const base::Error& why);

// The readers of a script's value for EvalAs: each takes the strictly
// decoded value and fails on anything its record cannot hold exactly.
base::Status readEvalValue(const base::json::Value& json, base::json::Value& out);

// A script's JSON text (as evalScript answers it) read into `out` by the
// bridge's strict rules and `out`'s reader; a failure is an unexpected eval
// result.
template <typename T>
base::Status readEvalResult(std::string_view json, T& out) {
  base::Result<base::json::Value> value = base::json::DecodeStrict(json);
  base::Status read = value.ok() ? readEvalValue(*value, out) : base::Status(value.error());
  if (!read.ok()) return unexpectedEvalResult(json, read.error());
  return base::Ok();
}

// The generic value of a script's JSON text: objects, lists, texts, flags,
// null, and every number as a real number. None for "" (undefined).
base::Result<std::optional<base::json::Value>> decodeEvalValue(std::string_view json);

}  // namespace zemi
