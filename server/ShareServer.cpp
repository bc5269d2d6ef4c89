#include "ShareServer.h"

#include "PackageCheck.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

std::string UtcStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::ostringstream out;
  out << std::put_time(&tm, format);
  return out.str();
}

std::string RandomId() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  std::ostringstream out;
  out << std::hex << std::setfill('0') << std::setw(8) << device() << std::setw(8) << device();
  return out.str();
}

std::string ContentTypeOf(const fs::path& name) {
  const std::string ext = name.extension().string();
  if (ext == ".php" || ext == ".txt" || ext == ".ini") return kText;
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

// Writes the package into a new folder of its own under `uploads`; the
// folder appears with the complete file or not at all.
fs::path StoreUpload(const fs::path& uploads, const std::string& fileName, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(uploads, ec);
  if (ec) throw std::runtime_error(ec.message());
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string id = UtcStamp("%Y%m%d-%H%M%S-") + RandomId();
    const fs::path staging = uploads / ("." + id + ".part");
    if (!fs::create_directory(staging, ec)) {
      if (ec) throw std::runtime_error(ec.message());
      continue;  // taken: draw another id
    }
    const fs::path file = staging / fileName;
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
      out.flush();
      if (!out) {
        fs::remove_all(staging, ec);
        throw std::runtime_error("write failed");
      }
    }
    const fs::path folder = uploads / id;
    fs::rename(staging, folder, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove_all(staging, ignored);
      throw std::runtime_error(ec.message());
    }
    return folder / fileName;
  }
  throw std::runtime_error("no free folder name");
}

// Waits until `fd` is ready for `events` or `until` has passed; a closed or
// failed socket counts as ready (the next read or write tells).
bool WaitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, int(std::min<long long>(left + 1, 60000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string NumericAddress(const sockaddr_storage& addr, socklen_t len, int* port) {
  char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  if (port) *port = std::atoi(service);
  std::string text = host;
  // An IPv4 client on a dual-stack socket is the same client as on IPv4.
  if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text.erase(0, 7);
  return text;
}

// A connection's socket as the HTTP library reads and writes it. Reading
// stops at the deadline of the request under way, however the bytes trickle
// in; writing gives up on a client that takes nothing for `sendTimeout`.
class TimedStream : public httplib::Stream {
 public:
  TimedStream(int fd, SSL* ssl, std::chrono::milliseconds sendTimeout) : fd_(fd), ssl_(ssl), sendTimeout_(sendTimeout) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      remote_ = NumericAddress(addr, len, &remotePort_);
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) local_ = NumericAddress(addr, len, &localPort_);
  }

  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Whether a request begins within `timeout` (keep-alive wait).
  bool awaitRequest(std::chrono::milliseconds timeout) {
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return WaitFor(fd_, POLLIN, Clock::now() + timeout);
  }

  bool is_readable() const override {
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return WaitFor(fd_, POLLIN, deadline_);
  }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, Clock::now() + sendTimeout_); }

  ssize_t read(char* ptr, std::size_t size) override {
    for (;;) {
      if (Clock::now() >= deadline_) return -1;
      short want = POLLIN;
      if (ssl_) {
        const int got = SSL_read(ssl_, ptr, int(std::min<std::size_t>(size, 1 << 30)));
        if (got > 0) return got;
        const int error = SSL_get_error(ssl_, got);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_WRITE)
          want = POLLOUT;
        else if (error != SSL_ERROR_WANT_READ)
          return -1;
      } else {
        const ssize_t got = ::recv(fd_, ptr, size, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      if (!WaitFor(fd_, want, deadline_)) return -1;
    }
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    for (;;) {
      short want = POLLOUT;
      if (ssl_) {
        const int put = SSL_write(ssl_, ptr, int(std::min<std::size_t>(size, 1 << 30)));
        if (put > 0) return put;
        const int error = SSL_get_error(ssl_, put);
        if (error == SSL_ERROR_WANT_READ)
          want = POLLIN;
        else if (error != SSL_ERROR_WANT_WRITE)
          return -1;
      } else {
        const ssize_t put = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        if (put >= 0) return put;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      if (!WaitFor(fd_, want, Clock::now() + sendTimeout_)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = localPort_;
  }
  int socket() const override { return fd_; }

 private:
  int fd_;
  SSL* ssl_;
  std::chrono::milliseconds sendTimeout_;
  Clock::time_point deadline_ = Clock::now();
  std::string remote_, local_;
  int remotePort_ = -1, localPort_ = -1;
};

// An open file of the update folder, sent piece by piece; it holds a
// download place while it lives (it is freed with the reply).
struct OpenDownload {
  int fd = -1;
  std::atomic<int>* slots = nullptr;
  ~OpenDownload() {
    if (fd >= 0) ::close(fd);
    if (slots) slots->fetch_sub(1);
  }
};

// Opens DATA/update/<name> when it resolves, links followed, to a regular
// file inside the update folder; -1 otherwise.
int OpenServedFile(const fs::path& updateDir, const std::string& name, struct stat& st) {
  std::error_code ec;
  const fs::path root = fs::canonical(updateDir, ec);
  if (ec) return -1;
  const fs::path target = fs::canonical(updateDir / name, ec);
  if (ec) return -1;
  const fs::path inside = target.lexically_relative(root);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return -1;
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Upload folders are made as ".<id>.part" and renamed when complete; one
// still there was cut off by a crash.
void RemoveUnfinishedUploads(const fs::path& uploads) {
  std::error_code ec;
  for (fs::directory_iterator it(uploads, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 6 && name.front() == '.' && name.substr(name.size() - 5) == ".part" && it->is_directory(ec) &&
        !it->is_symlink(ec)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

// The HTTP library's request handling, run on our own connections.
class ShareServer::Router : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // The library sends a streamed reply only while its listening socket is
  // set, and stops one mid-way when it is cleared.
  void setListening(int fd) { svr_sock_ = fd; }
};

struct ShareServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() {
    if (context) SSL_CTX_free(context);
  }
};

ShareServer::ShareServer(ServerConfig config) : config_(std::move(config)), router_(std::make_unique<Router>()) {
  if (!config_.certFile.empty() || !config_.keyFile.empty()) {
    if (config_.certFile.empty() || config_.keyFile.empty()) throw std::runtime_error("--cert and --key go together");
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (!tls_->context) throw std::runtime_error("cannot set up TLS");
    SSL_CTX_set_min_proto_version(tls_->context, TLS1_2_VERSION);
    SSL_CTX_set_mode(tls_->context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(tls_->context, config_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context, config_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(tls_->context) != 1) {
      ERR_clear_error();
      throw std::runtime_error("cannot load the certificate or the key");
    }
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  setUpRoutes();
}

ShareServer::~ShareServer() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ShareServer::setUpRoutes() {
  httplib::Server& s = *router_;
  s.set_payload_max_length(config_.maxUpload);

  const fs::path updateDir = config_.data / "update";
  const fs::path uploadDir = config_.data / "uploads";
  const std::size_t limit = config_.maxUpload;
  const std::uint64_t unpackedLimit = config_.maxUnpacked;

  s.Post(std::string(kPrefix) + "upload.php",
         [uploadDir, unpackedLimit](const httplib::Request& req, httplib::Response& res) {
           if (!req.is_multipart_form_data() || !req.has_file("file")) {
             res.status = 400;
             res.set_content("缺少上传的文件（表单字段 file）", kText);
             return;
           }
           const httplib::MultipartFormData part = req.get_file_value("file");
           const std::string refusal = PackageCheck::RefusalOf(part.content, unpackedLimit);
           if (!refusal.empty()) {
             res.status = 400;
             res.set_content(refusal, kText);
             return;
           }
           try {
             StoreUpload(uploadDir, PackageCheck::StoredFileName(part.filename), part.content);
           } catch (const std::exception&) {
             res.status = 500;
             res.set_content("服务器无法保存上传的文件", kText);
             return;
           }
           res.set_content("分享成功，谢谢！", kText);
         });

  s.Get(std::string(kPrefix) + "(.*)", [this, updateDir](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!PackageCheck::IsPlainFileName(name) || name == "upload.php") {
      res.status = 404;
      return;
    }
    auto file = std::make_shared<OpenDownload>();
    struct stat st {};
    file->fd = OpenServedFile(updateDir, name, st);
    if (file->fd < 0) {
      res.status = 404;
      return;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size > kSmallFile) {
      if (downloads_.fetch_add(1) >= config_.maxDownloads) {
        downloads_.fetch_sub(1);
        res.status = 503;
        res.set_header("Retry-After", "30");
        res.set_content("下载的人太多，请稍后再试", kText);
        return;
      }
      file->slots = &downloads_;
    }
    res.set_content_provider(std::size_t(size), ContentTypeOf(name),
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               const ssize_t got =
                                   ::pread(file->fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                               if (got <= 0) return false;  // shrunk or unreadable: the reply is cut off
                               return sink.write(buffer, std::size_t(got));
                             });
  });

  s.set_error_handler([limit](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;  // a refusal that says why already
    switch (res.status) {
      case 404: res.set_content("没有这个文件", kText); break;
      case 413: res.set_content("上传的文件太大（上限 " + std::to_string(limit) + " 字节）", kText); break;
      default: res.set_content("请求无法处理（" + std::to_string(res.status) + "）", kText); break;
    }
  });

  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (!log) return;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // The path is the client's: no control characters reach the log.
    std::string path = req.path;
    for (char& c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::size_t length = res.body.empty() ? res.content_length_ : res.body.size();
    // A request cut off in its headers has no address or method yet.
    const std::string from = req.remote_addr.empty() ? "-" : req.remote_addr;
    const std::string method = req.method.empty() ? "-" : req.method;
    log(UtcStamp("%Y-%m-%dT%H:%M:%SZ ") + from + " " + method + " " + (path.empty() ? "-" : path) + " " +
        std::to_string(res.status) + " " + std::to_string(length));
  });
}

int ShareServer::bind() {
  RemoveUnfinishedUploads(config_.data / "uploads");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string where = config_.host + ":" + std::to_string(config_.port);
  if (getaddrinfo(config_.host.c_str(), std::to_string(config_.port).c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot listen on " + where);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int port = config_.port;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) NumericAddress(addr, len, &port);
      if (listenFd_ >= 0) ::close(listenFd_);
      listenFd_ = fd;
      router_->setListening(fd);
      return port;
    }
    ::close(fd);
  }
  throw std::runtime_error("cannot listen on " + where);
}

bool ShareServer::serve() {
  if (listenFd_ < 0) return false;
  bool failed = false;
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (stopping_ || p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: wait a little rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const std::string address = NumericAddress(addr, len, nullptr);
    bool admitted = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int& mine = perAddress_[address];
      if (int(open_.size()) < config_.maxConnections && mine < config_.maxPerAddress) {
        ++mine;
        open_.insert(fd);
        admitted = true;
      } else if (mine == 0) {
        perAddress_.erase(address);
      }
    }
    if (!admitted) {
      refuse(fd);
      continue;
    }
    try {
      std::thread([this, fd, address] {
        serveConnection(fd, address);
        release(fd, address);
      }).detach();
    } catch (const std::system_error&) {
      release(fd, address);  // no thread to be had: the client tries again
    }
  }
  return !failed;
}

void ShareServer::refuse(int fd) {
  // The request is not read: this answer must not wait for the client.
  static const std::string body = "连接太多，请稍后再试";
  const std::string reply =
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 10\r\nConnection: close\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  [[maybe_unused]] const ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void ShareServer::release(int fd, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  ::close(fd);
  open_.erase(fd);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
  if (open_.empty()) idle_.notify_all();
}

void ShareServer::serveConnection(int fd, const std::string& /*address*/) {
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    // The handshake counts against the first request's deadline.
    const auto deadline = Clock::now() + config_.headerDeadline;
    for (;;) {
      const int r = SSL_accept(ssl);
      if (r == 1) break;
      const int error = SSL_get_error(ssl, r);
      const short want = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (!want || stopping_ || !WaitFor(fd, want, deadline)) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
      }
    }
  }
  TimedStream stream(fd, ssl, config_.sendTimeout);
  const int kRequestsPerConnection = 100;
  for (int n = 0; n < kRequestsPerConnection && !stopping_; ++n) {
    if (!stream.awaitRequest(config_.idleTimeout)) break;
    stream.setDeadline(Clock::now() + config_.headerDeadline);
    bool closed = false;
    const bool last = n + 1 == kRequestsPerConnection;
    const bool ok = router_->process_request(stream, last, closed, [&](httplib::Request& req) {
      // The headers are in; the body gets time by its length, counted up
      // to the largest accepted (a longer one is refused unread).
      std::uint64_t length = config_.maxUpload;
      if (req.has_header("Content-Length")) {
        try {
          length = std::min<std::uint64_t>(std::stoull(req.get_header_value("Content-Length")), length);
        } catch (const std::exception&) {
        }
      } else if (req.method == "GET" || req.method == "HEAD") {
        length = 0;
      }
      const auto forBody = std::chrono::milliseconds(length * 1000 / std::max<std::size_t>(config_.minBodyRate, 1));
      stream.setDeadline(Clock::now() + config_.bodyGrace + forBody);
    });
    if (!ok || closed || last) break;
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(fd, SHUT_RDWR);
}

void ShareServer::stop() {
  stopping_ = true;
  router_->setListening(-1);
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Cutting the sockets ends every wait of the connection threads.
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return open_.empty(); });
}
