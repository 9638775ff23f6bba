#pragma once
// A small synchronous HTTP/1.1 client over real loopback sockets, for the
// tests of this package and of the packages that serve through it.

#include "base/httpserver/httpserver.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace base::httpserver::testclient {

struct Reply {
  int status = 0;
  Headers headers;
  std::string body;
  bool ok = false;  // false when the exchange failed (error holds why)
  std::string error;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// One kept-alive connection to 127.0.0.1:port. A field "Host" given in
// `fields` replaces the default one; a Host of "-" sends none.
class Client {
 public:
  explicit Client(uint16_t port) : port_(port), socket_(ioc_) {
    boost::system::error_code ec;
    socket_.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    connected_ = !ec;
  }

  bool Connected() const { return connected_; }

  Reply Do(const std::string& method, const std::string& target, const Fields& fields = {}, int version = 11,
           const std::string& body = "") {
    namespace http = boost::beast::http;
    Reply reply;
    if (!connected_) {
      reply.error = "not connected";
      return reply;
    }
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(version);
    bool host_given = false;
    for (const auto& [name, value] : fields) {
      if (boost::beast::iequals(name, "Host")) {
        host_given = true;
        if (value == "-") continue;
      }
      req.insert(name, value);
    }
    if (!host_given) req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!body.empty()) {
      req.body() = body;
      req.prepare_payload();
    }
    boost::system::error_code ec;
    http::write(socket_, req, ec);
    if (ec) {
      reply.error = ec.message();
      return reply;
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(1ull << 30);
    parser.skip(method == "HEAD");
    http::read(socket_, buffer_, parser, ec);
    if (ec) {
      reply.error = ec.message();
      return reply;
    }
    auto res = parser.release();
    reply.status = static_cast<int>(res.result_int());
    for (const auto& f : res) reply.headers.Add(std::string(f.name_string()), std::string(f.value()));
    reply.body = std::move(res.body());
    reply.ok = true;
    return reply;
  }

  // True when the server has closed its side: a read sees the end.
  bool ServerClosed() {
    boost::system::error_code ec;
    char c;
    socket_.read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  uint16_t port_;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  bool connected_ = false;
};

// One request on a connection of its own.
inline Reply Fetch(uint16_t port, const std::string& method, const std::string& target,
                   const Fields& fields = {}) {
  Client client(port);
  return client.Do(method, target, fields);
}

// Sends raw bytes and returns everything the server answers until it closes.
inline std::string SendRaw(uint16_t port, const std::string& bytes) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  if (ec) return "";
  boost::asio::write(socket, boost::asio::buffer(bytes), ec);
  std::string out;
  char buf[4096];
  for (;;) {
    const size_t n = socket.read_some(boost::asio::buffer(buf), ec);
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

// A server on a free loopback port, serving on a thread of its own until
// the end of the object's life.
class Running {
 public:
  explicit Running(Handler handler, Options options = {}) : server_(options) {
    listened_ = server_.Listen("127.0.0.1", 0);
    if (listened_.ok()) {
      thread_ = std::thread([this, handler = std::move(handler)] { served_ = server_.Serve(handler); });
    }
  }
  ~Running() { (void)Stop(); }

  uint16_t Port() const { return server_.Port(); }
  bool Listening() const { return listened_.ok(); }
  // Closes the server and returns what Serve returned.
  Status Stop() {
    server_.Close();
    if (thread_.joinable()) thread_.join();
    return served_;
  }

 private:
  Server server_;
  Status listened_;
  Status served_;
  std::thread thread_;
};

}  // namespace base::httpserver::testclient
