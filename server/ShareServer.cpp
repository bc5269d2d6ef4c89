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

// A new upload folder, ".<id>.part" under `uploads` while the package is
// written into it, renamed to "<id>" once it is complete and accepted;
// removed with what it holds unless committed.
class UploadFolder {
 public:
  explicit UploadFolder(const fs::path& uploads) : uploads_(uploads) {
    std::error_code ec;
    fs::create_directories(uploads, ec);
    if (ec) throw std::runtime_error(ec.message());
    for (int attempt = 0; attempt < 8 && staging_.empty(); ++attempt) {
      id_ = UtcStamp("%Y%m%d-%H%M%S-") + RandomId();
      const fs::path staging = uploads / ("." + id_ + ".part");
      if (fs::create_directory(staging, ec)) staging_ = staging;
      if (ec) throw std::runtime_error(ec.message());
    }
    if (staging_.empty()) throw std::runtime_error("no free folder name");
  }
  ~UploadFolder() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    if (!committed_) fs::remove_all(staging_, ignored);
  }
  UploadFolder(const UploadFolder&) = delete;
  UploadFolder& operator=(const UploadFolder&) = delete;

  fs::path file() const { return staging_ / "package"; }
  bool open() {
    fd_ = ::open(file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd_ >= 0;
  }
  bool write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      data += put;
      size -= std::size_t(put);
    }
    return true;
  }
  // The file complete on disk before the folder is named complete.
  bool finish() {
    const bool ok = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return ok && closed;
  }
  // Gives the package its name and the folder its final one.
  void commit(const std::string& fileName) {
    std::error_code ec;
    fs::rename(file(), staging_ / fileName, ec);
    if (!ec) fs::rename(staging_, uploads_ / id_, ec);
    if (ec) throw std::runtime_error(ec.message());
    committed_ = true;
  }

 private:
  fs::path uploads_, staging_;
  std::string id_;
  int fd_ = -1;
  bool committed_ = false;
};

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
//
// Until endHeaders(), the request line and headers are also held to a
// budget of bytes and lines: past it, reading fails and overflowed() says so.
// The library reads them a byte at a time, so nothing past it is taken.
class TimedStream : public httplib::Stream {
 public:
  TimedStream(int fd, SSL* ssl, std::chrono::milliseconds sendTimeout, std::size_t maxHeaderBytes, int maxHeaderLines)
      : fd_(fd),
        ssl_(ssl),
        sendTimeout_(sendTimeout),
        maxHeaderBytes_(maxHeaderBytes),
        maxHeaderLines_(maxHeaderLines) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      remote_ = NumericAddress(addr, len, &remotePort_);
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) local_ = NumericAddress(addr, len, &localPort_);
  }

  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void beginRequest() {
    inHeaders_ = true;
    overflowed_ = false;
    headerBytes_ = 0;
    headerLines_ = 0;
    written_ = 0;
  }
  void endHeaders() { inHeaders_ = false; }
  bool overflowed() const { return overflowed_; }
  // Bytes written since beginRequest().
  std::uint64_t written() const { return written_; }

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
    if (inHeaders_) {
      if (headerBytes_ >= maxHeaderBytes_) {
        overflowed_ = true;
        return -1;
      }
      size = std::min(size, maxHeaderBytes_ - headerBytes_);
    }
    const ssize_t got = readSome(ptr, size);
    if (got > 0 && inHeaders_) {
      headerBytes_ += std::size_t(got);
      headerLines_ += int(std::count(ptr, ptr + got, '\n'));
      if (headerLines_ > maxHeaderLines_) {
        overflowed_ = true;
        return -1;
      }
    }
    return got;
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    const ssize_t put = writeSome(ptr, size);
    if (put > 0) written_ += std::uint64_t(put);
    return put;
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
  ssize_t readSome(char* ptr, std::size_t size) {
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

  ssize_t writeSome(const char* ptr, std::size_t size) {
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

  int fd_;
  SSL* ssl_;
  std::chrono::milliseconds sendTimeout_;
  std::size_t maxHeaderBytes_;
  int maxHeaderLines_;
  bool inHeaders_ = false, overflowed_ = false;
  std::size_t headerBytes_ = 0;
  int headerLines_ = 0;
  std::uint64_t written_ = 0;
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
// file inside the update folder; -1 otherwise. The type is looked at before
// opening, and the open does not wait: a FIFO put there would block an open
// for reading until a writer came, a device could act on being opened.
int OpenServedFile(const fs::path& updateDir, const std::string& name, struct stat& st) {
  std::error_code ec;
  const fs::path root = fs::canonical(updateDir, ec);
  if (ec) return -1;
  const fs::path target = fs::canonical(updateDir / name, ec);
  if (ec) return -1;
  const fs::path inside = target.lexically_relative(root);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return -1;
  struct stat before {};
  if (::lstat(target.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  // Swapped for something else since: O_NONBLOCK keeps the open from
  // waiting, the fstat below refuses it.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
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

// A Content-Length value: digits only, no sign, no list; false otherwise.
bool ParseLength(const std::string& text, std::uint64_t& length) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  length = std::stoull(text);
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A whole reply written straight to the socket, for a request the library
// has not answered; gives up rather than wait for the client.
void SendRaw(int fd, SSL* ssl, const std::string& status, const std::string& body) {
  const std::string reply = "HTTP/1.1 " + status +
                            "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  if (ssl)
    SSL_write(ssl, reply.data(), int(reply.size()));
  else [[maybe_unused]]
    const ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// After a reply to a request whose bytes were not all read: closing at once
// would reset the connection, and a client still sending could lose the
// reply with it. So the sending side is closed first and what comes in is
// thrown away for a moment, a bounded amount.
void Linger(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::seconds(2);
  std::size_t left = 1024 * 1024;
  char buffer[16 * 1024];
  while (left > 0 && WaitFor(fd, POLLIN, until)) {
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, left), 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (got > 0) left -= std::size_t(got);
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

// One connection and what its thread knows of the request under way.
struct ShareServer::Exchange {
  ShareServer* server = nullptr;
  int fd = -1;
  TimedStream* stream = nullptr;

  // Of the request under way; reset by begin().
  int refusal = 0;  // a status: answered so, the body left unread
  std::string refusalText, retryAfter, allow;
  bool hasBody = false;
  bool close = false;   // the connection ends after this reply
  bool linger = false;  // ... and bytes of the request may still be coming
  bool hasRange = false;
  httplib::Ranges ranges;  // taken from the library, which gets them wrong for streamed replies
  bool uploading = false;  // holds an upload place
  bool busy = false;       // the place is marked busy

  void begin() {
    refusal = 0;
    refusalText.clear(), retryAfter.clear(), allow.clear();
    hasBody = close = linger = hasRange = false;
    ranges.clear();
    endTransfer();
  }
  void refuse(int status, std::string text) {
    refusal = status;
    refusalText = std::move(text);
  }
  void beginTransfer() {
    if (!busy) server->markBusy(fd, true);
    busy = true;
  }
  void endTransfer() {
    if (uploading) server->uploads_.fetch_sub(1);
    uploading = false;
    if (busy) server->markBusy(fd, false);
    busy = false;
  }
  ~Exchange() { endTransfer(); }
};

ShareServer::Exchange*& ShareServer::current() {
  static thread_local Exchange* exchange = nullptr;
  return exchange;
}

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

void ShareServer::admitRequest(httplib::Request& req, Exchange& ex) {
  const bool upload = req.path == std::string(kPrefix) + "upload.php";
  const bool get = req.method == "GET" || req.method == "HEAD";

  // Ranges are resolved against the file by the download handler.
  ex.hasRange = req.has_header("Range");
  ex.ranges = std::move(req.ranges);
  req.ranges.clear();

  // Framing: where the body ends must be beyond doubt, or a request could
  // be read as two (or two as one) differently here and by a proxy.
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  const std::size_t encodings = req.get_header_value_count("Transfer-Encoding");
  std::uint64_t length = 0;
  if (lengths > 0 && encodings > 0) {
    ex.refuse(400, "请求同时带有 Content-Length 和 Transfer-Encoding");
  } else if (lengths > 1) {
    ex.refuse(400, "请求带有多个 Content-Length");
  } else if (lengths == 1 && !ParseLength(req.get_header_value("Content-Length"), length)) {
    ex.refuse(400, "Content-Length 无效");
  } else if (encodings > 1 || (encodings == 1 && Lower(req.get_header_value("Transfer-Encoding")) != "chunked")) {
    ex.refuse(501, "不支持这种 Transfer-Encoding");
  }
  ex.hasBody = encodings > 0 || length > 0;
  // For these the library reads a body even without a length, up to the
  // connection's end.
  const bool bodyRead = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "PRI" ||
                        (req.method == "DELETE" && lengths > 0);
  if (ex.refusal) {
  } else if (req.has_header("Content-Encoding") && Lower(req.get_header_value("Content-Encoding")) != "identity") {
    // The library would inflate it, past every bound on the body.
    ex.refuse(415, "不接受压缩的请求内容");
  } else if (ex.hasBody && get) {
    ex.refuse(400, "此请求不应带有内容");
  } else if ((ex.hasBody || bodyRead) && !upload) {
    ex.refuse(404, "");
  } else if (upload && req.method != "POST") {
    ex.refuse(405, "上传请用 POST");
    ex.allow = "POST";
  } else if (upload) {
    if (lengths == 0)
      ex.refuse(411, "上传须标明长度（Content-Length）");
    else if (length > config_.maxUpload)
      ex.refuse(413, "");
    else if (!req.is_multipart_form_data())
      ex.refuse(400, "缺少上传的文件（表单字段 file）");
    else if (uploads_.fetch_add(1) >= config_.maxUploads) {
      uploads_.fetch_sub(1);
      ex.refuse(503, "上传的人太多，请稍后再试");
      ex.retryAfter = "30";
    } else {
      ex.uploading = true;
      ex.beginTransfer();
    }
    // One upload to a connection: it ends with the reply.
    ex.close = true;
  }
  if (ex.refusal) {
    ex.close = true;
    ex.linger = ex.hasBody || bodyRead;
  }
  if (ex.close) {
    req.headers.erase("Connection");
    req.set_header("Connection", "close");
  }
}

void ShareServer::setUpRoutes() {
  httplib::Server& s = *router_;
  s.set_payload_max_length(config_.maxUpload);

  const fs::path updateDir = config_.data / "update";
  const fs::path uploadDir = config_.data / "uploads";
  const std::size_t limit = config_.maxUpload;
  const std::uint64_t unpackedLimit = config_.maxUnpacked;

  // A request refused by its headers is answered here, before the library
  // would read its body.
  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
    const Exchange* ex = current();
    if (!ex || !ex->refusal) return httplib::Server::HandlerResponse::Unhandled;
    res.status = ex->refusal;
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client that asks first is told before it sends the body (the
  // library answers with the status of the reply as it stands).
  s.set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
    const Exchange* ex = current();
    if (!ex || !ex->refusal) return 100;
    res.status = ex->refusal;
    return ex->refusal;
  });

  // The body streams to disk as it comes; the framing checks have let
  // through only a multipart body of a known length within the limit.
  s.Post(std::string(kPrefix) + "upload.php",
         [uploadDir, unpackedLimit, limit](const httplib::Request&, httplib::Response& res,
                                           const httplib::ContentReader& read) {
           const auto answer = [&res](int status, const std::string& text) {
             res.status = status;
             res.set_content(text, kText);
           };
           std::unique_ptr<UploadFolder> folder;
           try {
             folder = std::make_unique<UploadFolder>(uploadDir);
           } catch (const std::exception&) {
             return answer(500, "服务器无法保存上传的文件");
           }
           bool found = false, inFile = false, tooLarge = false, failed = false;
           std::string clientName;
           std::uint64_t received = 0;
           const bool whole = read(
               [&](const httplib::MultipartFormData& part) {
                 // The first part named "file" is the package; others are skipped.
                 inFile = !found && part.name == "file";
                 if (!inFile) return true;
                 found = true;
                 clientName = part.filename;
                 if (folder->open()) return true;
                 failed = true;
                 return false;
               },
               [&](const char* data, std::size_t size) {
                 if (!inFile) return true;
                 received += size;
                 if (received > limit) {
                   tooLarge = true;
                   return false;
                 }
                 if (folder->write(data, size)) return true;
                 failed = true;
                 return false;
               });
           if (failed) return answer(500, "服务器无法保存上传的文件");
           if (tooLarge) return answer(413, "上传的文件太大（上限 " + std::to_string(limit) + " 字节）");
           if (!whole) {
             if (Exchange* ex = current()) ex->linger = true;
             return answer(400, "上传的内容不完整或格式不对");
           }
           if (!found) return answer(400, "缺少上传的文件（表单字段 file）");
           if (!folder->finish()) return answer(500, "服务器无法保存上传的文件");
           const std::string refusal = PackageCheck::RefusalOfFile(folder->file(), unpackedLimit);
           if (!refusal.empty()) return answer(400, refusal);
           try {
             folder->commit(PackageCheck::StoredFileName(clientName));
           } catch (const std::exception&) {
             return answer(500, "服务器无法保存上传的文件");
           }
           answer(200, "分享成功，谢谢！");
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
    std::uint64_t first = 0, length = size;
    Exchange* ex = current();
    if (ex && ex->hasRange) {
      // One range, within the file; a suffix range may ask for more than
      // there is. Several ranges at once are not served.
      bool satisfiable = ex->ranges.size() == 1 && size > 0;
      if (satisfiable) {
        const auto [from, to] = ex->ranges.front();
        if (from < 0 && to < 0) {
          satisfiable = false;
        } else if (from < 0) {
          satisfiable = to > 0;
          first = std::uint64_t(to) >= size ? 0 : size - std::uint64_t(to);
          length = size - first;
        } else {
          satisfiable = std::uint64_t(from) < size;
          first = std::uint64_t(from);
          const std::uint64_t last = to < 0 ? size - 1 : std::min(std::uint64_t(to), size - 1);
          length = satisfiable ? last - first + 1 : 0;
        }
      }
      if (!satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("请求的范围不在文件之内", kText);
        return;
      }
    }
    if (length > kSmallFile) {
      if (downloads_.fetch_add(1) >= config_.maxDownloads) {
        downloads_.fetch_sub(1);
        res.status = 503;
        res.set_header("Retry-After", "30");
        res.set_content("下载的人太多，请稍后再试", kText);
        return;
      }
      file->slots = &downloads_;
      if (ex) ex->beginTransfer();
    }
    if (ex && ex->hasRange) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                                          "/" + std::to_string(size));
    }
    res.set_header("Accept-Ranges", "bytes");
    if (length == 0) {
      res.set_header("Content-Type", ContentTypeOf(name));
      return;
    }
    res.set_content_provider(std::size_t(length), ContentTypeOf(name),
                             [file, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               const ssize_t got =
                                   ::pread(file->fd, buffer, std::min(length, sizeof buffer), off_t(first + offset));
                               if (got <= 0) return false;  // shrunk or unreadable: the reply is cut off
                               return sink.write(buffer, std::size_t(got));
                             });
  });

  s.set_error_handler([limit](const httplib::Request& req, httplib::Response& res) {
    const Exchange* ex = current();
    if (ex && ex->stream && ex->stream->overflowed()) {
      res.status = 431;
      res.set_content("请求头太大或太多", kText);
      return;
    }
    if (ex && ex->refusal && ex->refusal == res.status) {
      if (!ex->retryAfter.empty()) res.set_header("Retry-After", ex->retryAfter);
      if (!ex->allow.empty()) res.set_header("Allow", ex->allow);
      if (!ex->refusalText.empty() && res.body.empty()) res.set_content(ex->refusalText, kText);
    }
    if (!res.body.empty()) return;  // a refusal that says why already
    // Ranges the library parsed before refusing would cut a text up.
    if (!req.ranges.empty()) return;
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
    if (!admit(fd, address)) {
      refuse(fd);
      continue;
    }
    try {
      std::thread([this, fd, address] {
        serveConnection(fd, address);
        release(fd);
      }).detach();
    } catch (const std::system_error&) {
      release(fd);  // no thread to be had: the client tries again
    }
  }
  return !failed;
}

bool ShareServer::admit(int fd, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = perAddress_.find(address);
  const int mine = it == perAddress_.end() ? 0 : it->second;
  if (mine >= config_.maxPerAddress) return false;
  if (held_ >= config_.maxConnections && !evictFor(mine)) return false;
  ++perAddress_[address];
  ++held_;
  places_[fd] = Place{address, ++accepted_, false, false};
  return true;
}

// All places are taken and a client holding `held` of them asks for one:
// the busiest address gives up its oldest connection that is not in an
// upload or a large download, if it holds at least two more than the
// newcomer (so that the two cannot take turns at it). A few addresses can
// then no longer keep everyone else out.
bool ShareServer::evictFor(int held) {
  int victim = -1, victimCount = held + 1;
  std::uint64_t victimOrder = 0;
  for (const auto& [fd, place] : places_) {
    if (place.evicted || place.busy) continue;
    const int count = perAddress_[place.address];
    if (count > victimCount || (count == victimCount && victim >= 0 && place.order < victimOrder)) {
      victim = fd;
      victimCount = count;
      victimOrder = place.order;
    }
  }
  if (victim < 0) return false;
  Place& place = places_[victim];
  place.evicted = true;
  if (--perAddress_[place.address] <= 0) perAddress_.erase(place.address);
  --held_;
  // Its thread finds the socket cut and ends.
  ::shutdown(victim, SHUT_RDWR);
  return true;
}

void ShareServer::markBusy(int fd, bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = places_.find(fd);
  if (it != places_.end()) it->second.busy = busy;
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

void ShareServer::release(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = places_.find(fd);
  if (it != places_.end()) {
    if (!it->second.evicted) {
      const auto count = perAddress_.find(it->second.address);
      if (count != perAddress_.end() && --count->second <= 0) perAddress_.erase(count);
      --held_;
    }
    places_.erase(it);
  }
  ::close(fd);
  if (places_.empty()) idle_.notify_all();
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
  // Lines of a request's head: the request line, the fields, the blank line.
  TimedStream stream(fd, ssl, config_.sendTimeout, config_.maxHeaderBytes, config_.maxHeaderFields + 2);
  Exchange exchange;
  exchange.server = this;
  exchange.fd = fd;
  exchange.stream = &stream;
  current() = &exchange;
  bool linger = false;
  const int kRequestsPerConnection = 100;
  for (int n = 0; n < kRequestsPerConnection && !stopping_; ++n) {
    if (!stream.awaitRequest(config_.idleTimeout)) break;
    stream.setDeadline(Clock::now() + config_.headerDeadline);
    stream.beginRequest();
    exchange.begin();
    bool closed = false, understood = false;
    const bool last = n + 1 == kRequestsPerConnection;
    const bool ok = router_->process_request(stream, last, closed, [&](httplib::Request& req) {
      understood = true;
      stream.endHeaders();
      admitRequest(req, exchange);
      // The headers are in; the body gets time by its length, which is
      // within the limit once admitted.
      std::uint64_t length = 0;
      if (exchange.hasBody && !exchange.refusal) {
        length = config_.maxUpload;
        ParseLength(req.get_header_value("Content-Length"), length);
        length = std::min<std::uint64_t>(length, config_.maxUpload);
      }
      const auto forBody = std::chrono::milliseconds(length * 1000 / std::max<std::size_t>(config_.minBodyRate, 1));
      stream.setDeadline(Clock::now() + config_.bodyGrace + forBody);
    });
    exchange.endTransfer();
    if (stream.overflowed()) {
      // Cut off in its request line, the library left it unanswered.
      if (stream.written() == 0) SendRaw(fd, ssl, "431 Request Header Fields Too Large", "请求头太大或太多");
      linger = true;
      break;
    }
    if (exchange.linger) linger = true;
    // A request the library refused by its line or headers: where the
    // next one would begin is unknown.
    if (!understood) {
      linger = linger || stream.written() > 0;
      break;
    }
    if (!ok || closed || last || exchange.close) break;
  }
  current() = nullptr;
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  if (linger && !stopping_) Linger(fd);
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
  for (const auto& entry : places_) ::shutdown(entry.first, SHUT_RDWR);
  idle_.wait(lock, [this] { return places_.empty(); });
}
