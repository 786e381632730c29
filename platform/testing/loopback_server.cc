#include "platform/testing/loopback_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::testing {

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "the loopback server cannot bind to 127.0.0.1";
    port_ = 0;
    return;
  }
  widenListenBacklog(port_);
  // Requests sent before the accept loop runs would be answered all the same, but stop()
  // called before the server counts as running would be missed and the thread would never
  // end. The library makes its worker pool on the server's thread just after it starts to
  // count as running, so the pool's making is the moment to wait for.
  struct Start {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;  // guarded by mutex
  };
  const auto start = std::make_shared<Start>();
  server_->new_task_queue = [start, makePool = std::move(server_->new_task_queue)] {
    httplib::TaskQueue* pool = makePool();
    {
      std::lock_guard lock(start->mutex);
      start->running = true;
    }
    start->changed.notify_all();
    return pool;
  };
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  std::unique_lock lock(start->mutex);
  start->changed.wait(lock, [&] { return start->running; });
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path, const std::string& scheme,
                                const std::string& host) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

void widenListenBacklog(int port) {
  bool widened = false;
  for (int fd = 0; fd < 1024 && !widened; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      widened = ::listen(fd, SOMAXCONN) == 0;
    }
  }
  EXPECT_TRUE(widened) << "the listening socket of port " << port << " was not found";
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0) << "no socket for a closed port";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound, never listened: nothing accepts on it now
  return ntohs(address.sin_port);
}

}  // namespace platform::testing
