#include "testing/webview2/view.h"

#include <memory>

#include "testing/webview2/completion.h"
#include "testing/webview2/runtime.h"

namespace standin {
namespace {

// Replaced whole by resetViews, so a reset also restarts tokens at 1, drops the event records and
// turns auto-navigation off.
struct Views {
  std::vector<std::unique_ptr<View>> views;
  std::vector<EventRecord> events;
  std::int64_t nextToken = 1;
  bool autoNavigation = false;
};

Views& views() {
  static Views* v = new Views;
  return *v;
}

}  // namespace

std::string View::value(const std::string& name, const std::string& fallback) const {
  auto found = reported.find(name);
  return found == reported.end() ? fallback : found->second;
}

View* newView(HWND parent, Fields options) {
  auto view = std::make_unique<View>();
  // Taken before the push, so the number equals the view's index, which viewAt relies on.
  view->number = static_cast<int>(views().views.size());
  view->parent = parent;
  view->options = std::move(options);
  view->reported["Source"] = "about:blank";
  views().views.push_back(std::move(view));
  // The pointer survives growth of the vector, which moves the unique_ptrs and not the views.
  return views().views.back().get();
}

View* viewAt(int number) {
  auto& all = views().views;
  return number >= 0 && number < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(number)].get()
                                                              : nullptr;
}

int viewCount() { return static_cast<int>(views().views.size()); }

std::vector<View*> allViews() {
  std::vector<View*> all;
  for (auto& view : views().views) all.push_back(view.get());
  return all;
}

View* viewOfWebView(const void* webView) {
  // A view without a web view yet holds null here too, and would match a null argument.
  if (!webView) return nullptr;
  for (auto& view : views().views) {
    if (view->webView == webView) return view.get();
  }
  return nullptr;
}

void resetViews() {
  // Views are retired, never freed: an object a test still holds keeps a
  // view to work on, though no control function reaches it any more.
  static auto* retired = new std::vector<std::unique_ptr<View>>;
  Views& v = views();
  for (auto& view : v.views) retired->push_back(std::move(view));
  v = Views{};
}

HRESULT addHandler(View& view, const char* event, const GUID& iid, IUnknown* given,
                   EventRegistrationToken* token) {
  // Checked before the handler is held, so this failure leaves no reference behind.
  if (!token) return E_POINTER;
  HRESULT hr;
  IUnknown* handler = holdHandler<IUnknown>(given, iid, (std::string("add_") + event).c_str(), &hr);
  if (!handler) return hr;
  token->value = views().nextToken++;
  view.handlers[event].push_back({token->value, handler});
  return S_OK;
}

HRESULT removeHandler(View& view, const char* event, EventRegistrationToken token) {
  auto& list = view.handlers[event];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->token != token.value) continue;
    IUnknown* handler = it->handler;
    // The entry goes before the reference does, so the list never shows a handler that may already
    // be destroyed.
    list.erase(it);
    letGo(handler);
    return S_OK;
  }
  // The runtime ignores a token it does not know; the journal shows it.
  journal(std::string("remove_") + event + ": unknown token " + std::to_string(token.value));
  return S_OK;
}

void dropHandlers(View& view) {
  // The map is emptied first, so anything a handler's release calls finds no registrations;
  // clear() is needed because a moved-from map has unspecified contents.
  auto handlers = std::move(view.handlers);
  view.handlers.clear();
  for (auto& [event, list] : handlers) {
    for (Registration& registration : list) letGo(registration.handler);
  }
}

namespace {
// Every event handler has one method, Invoke(sender, args), with two
// interface pointers: the sender and the arguments are passed as the
// interfaces the handler's own declaration names.
struct AnyEventHandler : IUnknown {
  // Takes the vtable slot right after IUnknown's three methods, where a handler interface with
  // Invoke as its sole method has it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* sender, IUnknown* args) = 0;
};
}  // namespace

int callHandlers(View& view, const std::string& event, IUnknown* sender, IUnknown* args) {
  // A copy: handlers may add or remove handlers while they run.
  std::vector<Registration> list = view.handlers[event];
  // A handler removed by an earlier one in this round stays alive, and is still called, until the
  // releases below.
  for (Registration& registration : list) registration.handler->AddRef();
  for (Registration& registration : list) {
    HRESULT hr = static_cast<AnyEventHandler*>(registration.handler)->Invoke(sender, args);
    if (FAILED(hr)) journal(event + " handler returned a failure");
  }
  for (Registration& registration : list) registration.handler->Release();
  return static_cast<int>(list.size());
}

int newEventRecord() {
  views().events.emplace_back();
  // Ids start at 1: the first record has id 1 and index 0, and id 0 finds nothing.
  return static_cast<int>(views().events.size());
}

EventRecord* eventRecord(int id) {
  // The pointer returned holds until the next newEventRecord, which may move the records.
  auto& events = views().events;
  return id >= 1 && id <= static_cast<int>(events.size()) ? &events[static_cast<std::size_t>(id - 1)]
                                                          : nullptr;
}

bool autoNavigation() { return views().autoNavigation; }
void setAutoNavigation(bool on) { views().autoNavigation = on; }

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    // Any other character after a backslash stands for itself, which also turns a doubled
    // backslash back into one.
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

Fields parseFields(const char* text, std::vector<std::string>* files) {
  Fields fields;
  if (!text) return fields;
  std::string all(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    std::size_t equals = line.find('=');
    if (line.empty() || equals == std::string::npos) continue;
    // The first equals sign splits, so a value may contain more; it is unescaped after the line
    // split, so it may hold newlines.
    std::string name = line.substr(0, equals), value = unescape(line.substr(equals + 1));
    if (name == "File" && files) {
      files->push_back(value);
    } else {
      // A repeated name keeps its last value, and so does File when no list is given.
      fields[name] = value;
    }
  }
  return fields;
}

}  // namespace standin
