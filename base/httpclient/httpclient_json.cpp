/*
 * Builds a request that carries an encoded JSON value and its content type, leaving time limit and
 * sending to the caller.
 */
#include "base/httpclient/httpclient.h"

namespace base::httpclient {

Request JSONRequest(std::string method, std::string url, const json::Value& body) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::Encode(body);
  return request;
}

}  // namespace base::httpclient
