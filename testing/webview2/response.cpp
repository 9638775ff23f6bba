// Responses a host gives to resource requests.
#include <utility>

#include "testing/webview2/events.h"
#include "testing/webview2/objects.h"

namespace standin {
namespace {

// Lets describeResponse find the headers of a response it made itself.
constexpr GUID kOwnResponse = {0x5e7a3c11, 0x2b4d, 0x4f0e, {0x9a, 0x61, 0x3d, 0x52, 0x0c, 0x8b, 0x77, 0x14}};

// Keeps one reference to its content stream from construction or put_Content until lastReleased,
// and hands out a further one on each get_Content. The text fields are stored as UTF-8 and turned
// back into allocated strings when asked for.
class Response final : public ICoreWebView2WebResourceResponse, public Object {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2WebResourceResponse, "ICoreWebView2WebResourceResponse"}};
  Response(IStream* content, int status, std::string reason, std::string headers)
      : Object("WebResourceResponse"),
        content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {
    if (content_) content_->AddRef();
  }
  void lastReleased() override {
    // The member is cleared as the reference goes, because the object itself stays in memory until
    // the next reset. A late get_Content then yields null instead of a stream already let go.
    if (content_) std::exchange(content_, nullptr)->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // This private id is tried before the public levels, so it needs no entry in kLevels.
    if (out && iid == kOwnResponse) {
      *out = this;  // no reference: only describeResponse asks, while it holds one
      return S_OK;
    }
    return queryLevels(*this, static_cast<ICoreWebView2WebResourceResponse*>(this), kLevels, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (!out) return E_POINTER;
    if (content_) content_->AddRef();
    *out = content_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    // The new stream gains its reference before the old one loses it: when both are the same
    // stream, the count never touches zero in between.
    if (content) content->AddRef();
    if (content_) content_->Release();
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return putValue(status_, out); }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return putString(reason_, out); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    // A null reason is stored as the text "(null)", which is what utf8 makes of it; newResponse
    // stores an empty string instead.
    reason_ = utf8(reason);
    return S_OK;
  }

  const std::string& headers() const { return headers_; }

 private:
  IStream* content_;
  int status_;
  std::string reason_, headers_;
};

// Reads from the start whatever position the stream was left at, and rewinds afterwards so the
// next reader gets the whole body too. 5000 bytes arrive as 4096, then 904, then a read of 0 that
// ends the loop. A failed read ends it too and keeps what came before.
std::string readAll(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return bytes;
}

}  // namespace

// The response starts with one reference, which belongs to the caller.
ICoreWebView2WebResourceResponse* newResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers) {
  return new Response(content, status, reason ? utf8(reason) : "", headers ? utf8(headers) : "");
}

std::vector<std::pair<std::string, std::string>> describeResponse(ICoreWebView2WebResourceResponse* response,
                                                                  bool withContent) {
  std::vector<std::pair<std::string, std::string>> parts;
  int status = 0;
  response->get_StatusCode(&status);
  parts.emplace_back("StatusCode", std::to_string(status));
  LPWSTR reason = nullptr;
  response->get_ReasonPhrase(&reason);
  parts.emplace_back("ReasonPhrase", reason ? utf8(reason) : "");
  CoTaskMemFree(reason);
  void* own = nullptr;
  // Another implementation of the interface does not know this id, so its description simply has
  // no Headers entry. The pointer carries no reference and must not be released.
  if (SUCCEEDED(response->QueryInterface(kOwnResponse, &own)) && own) {
    parts.emplace_back("Headers", static_cast<Response*>(own)->headers());
  }
  if (!withContent) return parts;
  IStream* content = nullptr;
  response->get_Content(&content);
  parts.emplace_back("Content", readAll(content));
  if (content) content->Release();
  return parts;
}

}  // namespace standin
