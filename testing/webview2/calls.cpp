/*
 * Decides when an asynchronous call gets its answer. replyOrHold either posts the standing reply
 * to the calling thread or, while that call is held, parks the answer callback in a list, from
 * which answerHeld later takes it by id and runs it at once. The held names, standing replies,
 * parked calls and id counter live in one Calls object, which resetCalls replaces whole.
 */
#include "testing/webview2/calls.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "testing/webview2/runtime.h"
#include "testing/webview2/view.h"

namespace standin {
namespace {

struct Reply {
  HRESULT code = S_OK;
  std::optional<std::string> result;
};

struct Pending {
  int id;
  std::string call;
  int view;
  std::string argument;
  Answer answer;
};

const std::set<std::string>& knownCalls() {
  static const std::set<std::string> names = {"ExecuteScript",
                                              "CallDevToolsProtocolMethod",
                                              "AddScriptToExecuteOnDocumentCreated",
                                              "CapturePreview",
                                              "PrintToPdf",
                                              "GetCookies",
                                              "controller",
                                              "environment"};
  return names;
}

struct Calls {
  std::set<std::string> held;
  std::map<std::string, Reply> replies;
  std::vector<Pending> pending;
  int nextId = 1;
};

Calls& calls() {
  // Allocated once and never deleted, so no parked callback is destroyed by static destructors at
  // process exit.
  static Calls* c = new Calls;
  return *c;
}

}  // namespace

bool held(const std::string& call) { return calls().held.count(call) != 0; }

void replyOrHold(const std::string& call, int view, const std::string& argument, Answer answer) {
  Calls& c = calls();
  if (held(call)) {
    // Ids count up from 1 and are not reused until resetCalls.
    c.pending.push_back({c.nextId++, call, view, argument, std::move(answer)});
    return;
  }
  // Counting first keeps operator[] from adding an entry. Without a standing reply the answer gets
  // S_OK and null.
  Reply reply = c.replies.count(call) ? c.replies[call] : Reply{};
  // The reply is copied now, so a later setReply does not change an answer already posted.
  postToThisThread([answer = std::move(answer), reply] {
    answer(reply.code, reply.result ? reply.result->c_str() : nullptr);
  });
}

HRESULT setHeld(const std::string& call, bool hold) {
  if (!knownCalls().count(call)) return E_INVALIDARG;
  if (hold) {
    calls().held.insert(call);
  } else {
    // Calls already parked stay parked; only answerHeld completes them.
    calls().held.erase(call);
  }
  return S_OK;
}

HRESULT setReply(const std::string& call, HRESULT code, const char* result) {
  // Creations can be held but take no standing reply.
  if (!knownCalls().count(call) || call == "controller" || call == "environment") return E_INVALIDARG;
  Reply& reply = calls().replies[call];
  reply.code = code;
  // Null means the call's default, while "" is kept as a real, empty result.
  reply.result = result ? std::optional<std::string>(result) : std::nullopt;
  return S_OK;
}

HRESULT answerHeld(int id, HRESULT code, const char* result) {
  Calls& c = calls();
  for (auto it = c.pending.begin(); it != c.pending.end(); ++it) {
    if (it->id != id) continue;
    // Moved out because erase destroys the entry that owns it.
    Answer answer = std::move(it->answer);
    c.pending.erase(it);  // before the answer: handlers may call again
    answer(code, result);
    return S_OK;
  }
  return E_INVALIDARG;
}

std::string pendingText() {
  std::string text;
  for (const Pending& p : calls().pending) {
    text += std::to_string(p.id) + "\t" + p.call + "\t" + std::to_string(p.view) + "\t" + p.argument + "\n";
  }
  return text;
}

void resetCalls() {
  // Held answers are dropped uncalled: the handlers they hold may be gone
  // with the test that made them.
  calls() = Calls{};
}

}  // namespace standin
