// File: tests/e2e/picture_server.h
//
// PictureServer: the loopback server that the service program's end-to-end tests download
// from (plain, or TLS with an httplib::SSLServer): the demo's sunflower at
// /media/sunflower.jpg, an HTML 404 page, as servers send one, on every path it does not
// know, and whatever paths the test adds. A test's handler may hold its answer
// (holdUntilReleased) until the test lets it go (release) or the server ends; the end lets
// every held handler go before the server stops, since stopping waits for them. Shared by
// the program's own tests and its fault matrix, so that both set their server up alike.
//
// Example:
//   PictureServer server([](httplib::Server& http, PictureServer& self) {
//     http.Get("/slow", [&self](const httplib::Request&, httplib::Response& res) {
//       if (self.holdUntilReleased()) res.set_content(self.picture(), "image/jpeg");
//     });
//   });
//   deliver(payloadJSON(server.url("/media/sunflower.jpg")));
//
// Thread contract: made and destroyed on the test's thread; the handlers run on the
// library's pool; release() from any thread.

#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"

namespace e2e {

class PictureServer {
 public:
  using Routes = std::function<void(httplib::Server& server, PictureServer& self)>;

  // `routes` come before the server's own, so that a test's /media/sunflower.jpg is the one
  // served.
  explicit PictureServer(const Routes& routes = {},
                         std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : picture_(platform::testing::readFile(kExamples / "media/sunflower.jpg")) {
    EXPECT_FALSE(picture_.empty());
    if (routes) routes(*server, *this);
    server->Get("/media/sunflower.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture_, "image/jpeg");
    });
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    });
    loopback_ = std::make_unique<platform::testing::LoopbackServer>(std::move(server));
    EXPECT_GT(loopback_->port(), 0);
  }

  ~PictureServer() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    loopback_.reset();
  }
  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  // The demo's sunflower, as served.
  const std::string& picture() const { return picture_; }
  int port() const { return loopback_->port(); }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return loopback_->url(path, scheme);
  }

  // For a handler: returns once the test has called release() (true) or the server ends
  // (false).
  bool holdUntilReleased() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_ || ending_; });
    return released_;
  }
  // Lets every held handler, and every later one, answer.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::string picture_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;  // guarded by mutex_
  bool ending_ = false;    // guarded by mutex_
  // Last: it stops, waiting for the handlers, before the rest goes.
  std::unique_ptr<platform::testing::LoopbackServer> loopback_;
};

}  // namespace e2e
