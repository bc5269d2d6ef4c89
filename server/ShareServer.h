#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8080;                     // 0: any free port
  std::filesystem::path data = ".";    // update/ is served, uploads/ is written
  std::string certFile, keyFile;       // both given: HTTPS
  std::size_t maxUpload = 20 * 1024 * 1024;
};

// The maker's server: receives shared formulas and publishes the update
// files. Requests reach nothing of the file system but DATA/update/<plain
// name> (read) and new folders under DATA/uploads/ (written).
class ShareServer {
 public:
  explicit ShareServer(ServerConfig config);
  ~ShareServer();

  // Binds the address; returns the port (the free one chosen for port 0).
  // Throws std::runtime_error with the reason.
  int bind();
  // Serves until stop(); false when serving failed.
  bool serve();
  void stop();

  // One line per request is passed here (from the serving threads, one at a
  // time).
  std::function<void(const std::string& line)> log;

  static constexpr const char* kPrefix = "/zb_users/upload/nimbrelle/";

 private:
  void setUpRoutes();
  ServerConfig config_;
  std::unique_ptr<httplib::Server> server_;
};
