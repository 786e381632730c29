// File: platform/testing/loopback_server.h
//
// LoopbackServer: a cpp-httplib server (plain, or TLS with an httplib::SSLServer) on
// 127.0.0.1 and a free port, serving on a thread of its own, for tests that download over a
// real socket, with a backlog that a burst of connections does not overflow. The
// constructor returns once the server accepts connections; the destructor
// stops it and joins its thread. Plus closedPort(), a port of 127.0.0.1 that refuses.
//
// Example:
//   auto http = std::make_unique<httplib::Server>();
//   http->Get("/photo", [](const httplib::Request&, httplib::Response& res) { ... });
//   platform::testing::LoopbackServer server(std::move(http));
//   download(server.url("/photo"));
//
// Thread contract: routes are set before the server is handed over, since cpp-httplib
// reads them on its own threads without a lock; the handlers run on the library's pool.
// What a handler waits for must be released before the destructor runs, or stop() waits.

#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace platform::testing {

class LoopbackServer {
 public:
  // `server` has its routes and settings; a failed bind is a test failure and port() 0.
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // `path` on this server, e.g. "http://127.0.0.1:PORT/photo"; another `host` that resolves
  // to 127.0.0.1 tests host-name checks.
  std::string url(const std::string& path, const std::string& scheme = "http",
                  const std::string& host = "127.0.0.1") const;

 private:
  // Constant after construction.
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// Raises the listen(2) backlog of this process's socket that listens on 127.0.0.1:`port`
// to the system's most. cpp-httplib as Debian builds it listens with a backlog of 5, so a
// burst of connections loses SYNs, and each lost one costs the client a second's
// retransmission: a test would measure the test server rather than the code under test.
// A second listen(2) on the same socket only raises the backlog; the socket is found by
// its port. A socket that is not found is a test failure.
void widenListenBacklog(int port);

// A port of 127.0.0.1 on which nothing listens: bound once to learn a free one, then
// closed without listening, so that a connection to it is refused.
[[nodiscard]] int closedPort();

}  // namespace platform::testing
