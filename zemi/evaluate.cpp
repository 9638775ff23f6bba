#include "zemi/evaluate.h"

#include "base/json/strict.h"
#include "base/quote.h"
#include "zemi/mainloop.h"
#include "zemi/process.h"

#include <utility>

namespace zemi {
namespace {

constexpr std::string_view kEvalPrefix = "zemi: javascript error: ";

using answerQueue = resultQueue<base::Result<std::string>>;

// The script as an expression, then as statements when it is none. The
// answer is written by the page bridge, whose functions the page cannot
// replace: with the page's own JSON.stringify or String, a page could write
// any answer it liked.
std::string expressionBody(std::string_view script) {
  std::string body = "try{return window.__zemi.answer(true,await(\n";
  body += script;
  body += "\n))}catch(e){return window.__zemi.answer(false,e)}";
  return body;
}
std::string statementsBody(std::string_view script) {
  std::string body = "try{return window.__zemi.answer(true,await(async()=>{\n";
  body += script;
  body += "\n})())}catch(e){return window.__zemi.answer(false,e)}";
  return body;
}

std::string_view trimEnd(std::string_view script) {
  while (!script.empty()) {
    const char c = script.back();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') break;
    script.remove_suffix(1);
  }
  return script;
}

base::Error destroyed() { return base::Error("zemi: window has been destroyed"); }

// The page's answer {ok, v, e} as the value's JSON text or the error. The
// page is outside input: its answer is read by the bridge's strict rules.
base::Result<std::string> readAnswer(const std::string& answer) {
  auto unexpected = [&](const base::Error& why) { return unexpectedEvalResult(answer, why); };
  base::Result<base::json::Value> parsed = base::json::DecodeStrict(answer);
  if (!parsed) return unexpected(parsed.error());
  if (!parsed->is_object()) return unexpected(base::Error("not an object", base::ErrorKind::Invalid));
  auto ok = parsed->find("ok");
  if (ok == parsed->end() || !ok->is_boolean()) {
    return unexpected(base::Error("\"ok\" is not a boolean", base::ErrorKind::Invalid));
  }
  if (!ok->get<bool>()) {
    std::string message;
    if (base::Status read = base::json::ReadMember(*parsed, "e", &message); !read.ok()) return unexpected(read.error());
    return EvalError{std::move(message)}.ToError();
  }
  auto v = parsed->find("v");
  if (v == parsed->end()) return std::string();  // undefined
  return base::json::Encode(*v);
}

// Numbers of a script's value are real numbers, as the page had them.
void numbersToReal(base::json::Value& v) {
  if (v.is_number_integer()) {
    v = v.is_number_unsigned() ? static_cast<double>(v.get<uint64_t>()) : static_cast<double>(v.get<int64_t>());
  } else if (v.is_structured()) {
    for (auto& child : v) numbersToReal(child);
  }
}

}  // namespace

base::Error unexpectedEvalResult(std::string_view text, const base::Error& why) {
  return base::Wrapf(why, "zemi: unexpected eval result {}: {}", base::Quote(text), why.Text());
}

base::Status readEvalValue(const base::json::Value& json, base::json::Value& out) {
  out = json;
  return base::Ok();
}

base::Error EvalError::ToError() const { return base::Error::Wrap(Text(), base::Error(Message)); }

std::optional<EvalError> asEvalError(const base::Error& err) {
  const base::Error* cause = err.Cause();
  if (!cause || !err.Text().starts_with(kEvalPrefix)) return std::nullopt;
  if (std::string_view(err.Text()).substr(kEvalPrefix.size()) != cause->Text()) return std::nullopt;
  return EvalError{cause->Text()};
}

base::Result<std::string> evalScript(const evalHost& host, const base::task::Context& ctx,
                                     const std::string& script) {
  if (host.content) return base::Error("zemi: the window shows Content, not a web page");
  auto answers = std::make_shared<answerQueue>(3);  // the answer, the close, the context
  std::function<void()> unwatch = ctx.OnDone([answers, ctx] {
    deliver(*answers, base::Result<std::string>(ctx.Err().value_or(base::Error("context canceled"))));
  });

  bool started = false;
  Remover unsubscribe;
  const std::string trimmed(trimEnd(script));
  auto onPage = host.onPage;
  onPage([&](std::shared_ptr<platform::Page> page) {
    if (!page) return;
    started = true;
    // A caller that has given up already has its answer: the page is not asked.
    if (ctx.Done()) return;
    if (proc().loopStopped) {
      deliver(*answers, base::Result<std::string>(base::Error(kLoopStopped)));
      return;
    }
    unsubscribe = host.onClosed([answers] { deliver(*answers, base::Result<std::string>(destroyed())); });
    page->CallAsyncFunction(expressionBody(trimmed), [answers, onPage, script, ctx](base::Result<std::string> answer) {
      if (answer.ok() || !answer.error().Text().starts_with("SyntaxError")) {
        deliver(*answers, std::move(answer));
        return;
      }
      bool asked = false;
      onPage([&](std::shared_ptr<platform::Page> again) {
        if (!again) return;
        asked = true;
        if (ctx.Done()) return;
        again->CallAsyncFunction(statementsBody(script), [answers](base::Result<std::string> second) {
          deliver(*answers, std::move(second));
        });
      });
      if (!asked) deliver(*answers, base::Result<std::string>(destroyed()));
    });
  });

  if (!started) {
    unwatch();
    return destroyed();
  }
  base::Result<std::string> answer = await(*answers);
  unwatch();
  if (unsubscribe) unsubscribe();
  if (!answer) return answer.error();
  return readAnswer(*answer);
}

base::Result<std::optional<base::json::Value>> decodeEvalValue(std::string_view json) {
  if (json.empty()) return std::optional<base::json::Value>();
  base::Result<base::json::Value> v = base::json::Parse(json);
  if (!v) return v.error();
  numbersToReal(*v);
  return std::optional<base::json::Value>(std::move(*v));
}

}  // namespace zemi
