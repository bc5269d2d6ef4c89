#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8080;                   // 0: any free port
  std::filesystem::path data = ".";  // update/ is served, uploads/ is written
  std::string certFile, keyFile;     // both given: HTTPS
  std::size_t maxUpload = 20 * 1024 * 1024;
  // Inflated size of all entries of one package together.
  std::uint64_t maxUnpacked = std::uint64_t(128) * 1024 * 1024;

  // Open connections at once, in all and from one client address; a
  // connection beyond either gets 503 and is closed at once.
  int maxConnections = 256;
  int maxPerAddress = 8;
  // Large files being sent at once; a download beyond it gets 503 with
  // Retry-After. Files up to kSmallFile bytes are not counted.
  int maxDownloads = 16;

  // A request's line and headers must be in within this time of its first
  // byte (for a TLS connection, of the connection's start, handshake
  // included), whatever the pace of the bytes.
  std::chrono::milliseconds headerDeadline{10000};
  // A body must then be in within bodyGrace plus its length at minBodyRate.
  std::chrono::milliseconds bodyGrace{10000};
  std::size_t minBodyRate = 16 * 1024;  // bytes per second
  // How long a kept-alive connection waits for its next request, and how
  // long a reply waits for a client that takes nothing.
  std::chrono::milliseconds idleTimeout{5000};
  std::chrono::milliseconds sendTimeout{30000};
};

// The maker's server: receives shared formulas and publishes the update
// files. Requests reach nothing of the file system but regular files inside
// DATA/update (read) and new folders under DATA/uploads/ (written).
//
// It accepts connections itself, one thread per connection, so that it can
// hold every request to a deadline (the HTTP library's own loop restarts its
// read time-out with every byte) and bound the connections per address;
// cpp-httplib parses the requests and routes them.
class ShareServer {
 public:
  explicit ShareServer(ServerConfig config);
  ~ShareServer();
  ShareServer(const ShareServer&) = delete;
  ShareServer& operator=(const ShareServer&) = delete;

  // Removes upload folders left half-written by an earlier run, binds the
  // address; returns the port (the free one chosen for port 0).
  // Throws std::runtime_error with the reason.
  int bind();
  // Serves until stop(); false when serving failed.
  bool serve();
  // Ends serve(): stops accepting, cuts the open connections and waits for
  // their threads.
  void stop();

  // One line per request is passed here (from the serving threads, one at a
  // time).
  std::function<void(const std::string& line)> log;

  static constexpr const char* kPrefix = "/zb_users/upload/nimbrelle/";
  static constexpr std::uint64_t kSmallFile = 256 * 1024;

 private:
  class Router;
  struct Tls;
  void setUpRoutes();
  void serveConnection(int fd, const std::string& address);
  void refuse(int fd);
  void release(int fd, const std::string& address);

  ServerConfig config_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd: stop() wakes the accept loop
  std::atomic<bool> stopping_{false};
  std::atomic<int> downloads_{0};

  std::mutex mutex_;  // guards the three below
  std::condition_variable idle_;
  std::map<std::string, int> perAddress_;
  std::set<int> open_;  // sockets of running connections
};
