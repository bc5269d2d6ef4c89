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
#include <string>

namespace httplib {
struct Request;
}

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8080;                   // 0: any free port
  std::filesystem::path data = ".";  // update/ is served, uploads/ is written
  std::string certFile, keyFile;     // both given: HTTPS
  std::size_t maxUpload = 20 * 1024 * 1024;
  // Inflated size of all entries of one package together.
  std::uint64_t maxUnpacked = std::uint64_t(128) * 1024 * 1024;

  // Open connections at once, in all and from one client address. When all
  // places are taken, a newcomer holding at least two fewer connections
  // than the busiest address takes the place of that address's oldest
  // connection that is not in an upload or a large download; otherwise the
  // newcomer, like one past its address's bound, gets 503 and is closed.
  int maxConnections = 256;
  int maxPerAddress = 8;
  // Large replies being sent at once; a download beyond it gets 503 with
  // Retry-After. Replies up to kSmallFile bytes are not counted.
  int maxDownloads = 16;
  // Uploads being received at once; one beyond it gets 503 with
  // Retry-After before its body is read.
  int maxUploads = 16;

  // A request's line and headers together: at most this many bytes and
  // header fields; beyond either, 431 and the connection is closed.
  std::size_t maxHeaderBytes = 32 * 1024;
  int maxHeaderFields = 100;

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
  struct Exchange;
  // The request under way on this thread's connection.
  static Exchange*& current();
  void setUpRoutes();
  void serveConnection(int fd, const std::string& address);
  // Checks the framing of a request whose headers are in; what it refuses
  // is answered before any of the body is read.
  void admitRequest(httplib::Request& req, Exchange& exchange);
  void refuse(int fd);
  bool admit(int fd, const std::string& address);
  bool evictFor(int held);
  void markBusy(int fd, bool busy);
  void release(int fd);

  ServerConfig config_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd: stop() wakes the accept loop
  std::atomic<bool> stopping_{false};
  std::atomic<int> downloads_{0};
  std::atomic<int> uploads_{0};

  // A running connection's place.
  struct Place {
    std::string address;
    std::uint64_t order = 0;  // of acceptance: lower is older
    bool busy = false;        // in an upload or a counted download
    bool evicted = false;     // cut to make room; no longer counted
  };
  std::mutex mutex_;  // guards the members below
  std::condition_variable idle_;
  std::map<int, Place> places_;            // by socket, evicted ones included until they end
  std::map<std::string, int> perAddress_;  // places held, evicted ones not counted
  int held_ = 0;
  std::uint64_t accepted_ = 0;
};
