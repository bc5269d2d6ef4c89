// The server's own rules: what it stores, what it refuses, what it serves.
// Each test runs the server in this process on a free loopback port.
#include "PackageCheck.h"
#include "ShareServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kInfo = "\xE4\xBF\xA1\xE6\x81\xAF.txt";  // 信息.txt
const std::string kUpload = "/zb_users/upload/nimbrelle/upload.php";

void Put16(std::string& out, unsigned v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); }
void Put32(std::string& out, unsigned long v) {
  Put16(out, unsigned(v & 0xFFFF));
  Put16(out, unsigned((v >> 16) & 0xFFFF));
}

struct ZipEntry {
  std::string name;
  std::string data;                 // what the entry holds when stored
  std::string packed;               // raw deflate data; empty: stored
  unsigned long size = 0, crc = 0;  // declared, for a deflated entry
  unsigned long unixMode = 0;       // the upper half of the external attributes
  unsigned host = 0;                // "made by": 0 MS-DOS, 3 Unix, 5 Atari, 16 BeOS, 30 AtheOS...
};

// An entry; with a mode, made by `host` (Unix unless said) with that mode.
ZipEntry Entry(std::string name, std::string data, unsigned long unixMode = 0, unsigned host = 3) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.unixMode = unixMode;
  e.host = unixMode ? host : 0;
  return e;
}

// A zip archive with exactly the entries given, so that names, sizes and
// modes no zip tool would write can be sent.
std::string MakeZip(const std::vector<ZipEntry>& entries, unsigned flags = 0x0800) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    const bool deflated = !e.packed.empty();
    const std::string& body = deflated ? e.packed : e.data;
    const unsigned long crc =
        deflated ? e.crc : crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
    const unsigned long size = deflated ? e.size : e.data.size();
    const unsigned method = deflated ? 8 : 0;
    const unsigned long offset = out.size();
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, flags), Put16(out, method), Put16(out, 0), Put16(out, 0);
    Put32(out, crc), Put32(out, body.size()), Put32(out, size);
    Put16(out, unsigned(e.name.size())), Put16(out, 0);
    out += e.name + body;
    Put32(central, 0x02014b50);
    Put16(central, e.host << 8 | 20), Put16(central, 20), Put16(central, flags), Put16(central, method);
    Put16(central, 0), Put16(central, 0);
    Put32(central, crc), Put32(central, body.size()), Put32(central, size);
    Put16(central, unsigned(e.name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, e.unixMode << 16), Put32(central, offset);
    central += e.name;
  }
  const unsigned long centralOffset = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0), Put16(out, unsigned(entries.size())), Put16(out, unsigned(entries.size()));
  Put32(out, central.size()), Put32(out, centralOffset), Put16(out, 0);
  return out;
}

// A stored (uncompressed) zip archive of the given names and contents.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries, unsigned flags = 0x0800) {
  std::vector<ZipEntry> list;
  for (const auto& [name, data] : entries) list.push_back(Entry(name, data));
  return MakeZip(list, flags);
}

// A deflated entry of 1 GiB of zeros, about 1 MB packed: one fully flushed
// MiB repeated (each piece stands alone), then an empty final block.
ZipEntry GigabyteOfZeros(const std::string& name) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string piece(deflateBound(&z, uLong(zeros.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = uInt(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.data());
  z.avail_out = uInt(piece.size());
  deflate(&z, Z_FULL_FLUSH);
  piece.resize(piece.size() - z.avail_out);
  deflateEnd(&z);
  ZipEntry e = Entry(name, "");
  const unsigned long pieceCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  for (int i = 0; i < 1024; ++i) {
    e.packed += piece;
    e.crc = i == 0 ? pieceCrc : crc32_combine(e.crc, pieceCrc, z_off_t(zeros.size()));
  }
  e.packed += std::string("\x03\x00", 2);  // final empty fixed-Huffman block
  e.size = 1ul << 30;
  return e;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file stored under uploads/, as paths relative to it.
std::vector<std::string> StoredFiles(const fs::path& uploads) {
  std::vector<std::string> files;
  if (!fs::exists(uploads)) return files;
  for (const auto& e : fs::recursive_directory_iterator(uploads))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), uploads).string());
  return files;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A plain TCP connection to the server from the loopback address `from`
// (127.0.0.0/8 is all loopback: several of them act as several clients).
class RawConnection {
 public:
  RawConnection(const char* from, int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Whether the server has answered or closed, waiting up to `seconds`;
  // what it sent is added to `received`.
  bool AnsweredOrClosedWithin(double seconds, std::string* received = nullptr) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    do {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, seconds > 0 ? 50 : 0) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) return true;
      if (received) received->append(buffer, std::size_t(got));
      return true;
    } while (Clock::now() < until);
    return false;
  }
  // Reads until the server closes or `seconds` have passed; true when it
  // closed. What it sent is added to `received`.
  bool ReadUntilClosed(double seconds, std::string& received) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
      if (got > 0) received.append(buffer, std::size_t(got));
    }
    return false;
  }
  // Sends `chunk` again and again, `total` bytes at most, until the server
  // stops taking them; returns how many it took. No send waits over 10 s.
  std::size_t SendUntilRefused(const std::string& chunk, std::size_t total) {
    const timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::size_t sent = 0;
    while (sent < total) {
      const ssize_t put = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += std::size_t(put);
    }
    return sent;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Sends a request that never ends to every connection, one byte a second
// to each, until destroyed.
class Drip {
 public:
  explicit Drip(std::vector<std::unique_ptr<RawConnection>>& connections, std::chrono::milliseconds pace)
      : thread_([this, &connections, pace] {
          const std::string request = "GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\nX-Slow: ";
          for (std::size_t i = 0; !stop_; ++i) {
            for (auto& c : connections) c->Send(std::string(1, i < request.size() ? request[i] : 'a'));
            for (auto waited = std::chrono::milliseconds(0); waited < pace && !stop_;
                 waited += std::chrono::milliseconds(20))
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~Drip() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    data_ = fs::temp_directory_path() / ("nimbrelle-server-test-" + std::to_string(rd()));
    fs::create_directories(data_);
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      thread_.join();
    }
    fs::remove_all(data_);
  }
  void Start(std::size_t maxUpload = 20 * 1024 * 1024) {
    Start([maxUpload](ServerConfig& c) { c.maxUpload = maxUpload; });
  }
  void Start(const std::function<void(ServerConfig&)>& adjust) {
    ServerConfig config;
    config.port = 0;
    config.data = data_;
    adjust(config);
    server_ = std::make_unique<ShareServer>(config);
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->serve(); });
  }
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_url_encode(false);
    return client;
  }
  httplib::Result Upload(const std::string& bytes, const std::string& filename = "13800000000.zip",
                         const std::string& field = "file") {
    httplib::MultipartFormDataItems items{{field, bytes, filename, "application/zip"}};
    return Client().Post(kUpload.c_str(), items);
  }

  fs::path data_;
  std::unique_ptr<ShareServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(ServerTest, StoresAPackageInAFolderOfItsOwnUnderASafeName) {
  Start();
  const std::string zip =
      MakeZip({Entry(kInfo, "手机=\r\n"), Entry("附件.pdf", "%PDF", 0100644), Entry("图.jpg", "JPG", 0100644, 16)});
  auto first = Upload(zip, "../../13800000000.zip");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "分享成功，谢谢！");
  EXPECT_NE(first->get_header_value("Content-Type").find("charset=utf-8"), std::string::npos);
  auto second = Upload(zip, ".zip");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);

  const auto files = StoredFiles(data_ / "uploads");
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::string> names;
  for (const auto& f : files) {
    const fs::path p(f);
    EXPECT_EQ(std::distance(p.begin(), p.end()), 2) << f;  // folder/name
    EXPECT_EQ(ReadAll(data_ / "uploads" / p), zip);
    names.push_back(p.filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"13800000000.zip", "share.zip"}));
  EXPECT_FALSE(fs::exists(data_ / "13800000000.zip"));
}

TEST_F(ServerTest, RefusesBadPackagesAndStoresNothing) {
  Start();
  const struct {
    const char* what;
    std::string body;
    std::string field;
    std::string expectedText;
  } cases[] = {
      {"not a zip", "PK not really", "file", "不是有效的zip"},
      {"no 信息.txt", StoredZip({{"a.txt", "x"}}), "file", "没有信息.txt"},
      {"parent entry", StoredZip({{kInfo, "x"}, {"../x", "x"}}), "file", "文件名不合规"},
      {"folder entry", StoredZip({{kInfo, "x"}, {"sub/x", "x"}}), "file", "文件名不合规"},
      {"backslash entry", StoredZip({{kInfo, "x"}, {"sub\\x", "x"}}), "file", "文件名不合规"},
      {"absolute entry", StoredZip({{kInfo, "x"}, {"/etc/x", "x"}}), "file", "文件名不合规"},
      {"drive entry", StoredZip({{kInfo, "x"}, {"C:x", "x"}}), "file", "文件名不合规"},
      {"dot-dot entry", StoredZip({{kInfo, "x"}, {"..", "x"}}), "file", "文件名不合规"},
      {"GBK name hiding a backslash", StoredZip({{kInfo, "x"}, {"\x95\x5C", "x"}}, 0), "file", "文件名不合规"},
      {"other field", StoredZip({{kInfo, "x"}}), "upload", "缺少上传的文件"},
      {"symbolic link entry", MakeZip({Entry(kInfo, "x"), Entry("link.txt", "/etc/passwd", 0120777)}), "file",
       "符号链接"},
      {"fifo entry", MakeZip({Entry(kInfo, "x"), Entry("pipe", "", 010644)}), "file", "特殊文件"},
      // unzip takes the mode of these hosts as a Unix mode and makes a link.
      {"link made by Atari", MakeZip({Entry(kInfo, "x"), Entry("link.txt", "/etc/passwd", 0120777, 5)}), "file",
       "符号链接"},
      {"link made by BeOS", MakeZip({Entry(kInfo, "x"), Entry("link.txt", "/etc/passwd", 0120777, 16)}), "file",
       "符号链接"},
      {"link made by AtheOS", MakeZip({Entry(kInfo, "x"), Entry("link.txt", "/etc/passwd", 0120777, 30)}), "file",
       "符号链接"},
      {"link made by MS-DOS", MakeZip({Entry(kInfo, "x"), Entry("link.txt", "/etc/passwd", 0120777, 0)}), "file",
       "符号链接"},
      {"device made by NTFS", MakeZip({Entry(kInfo, "x"), Entry("dev", "", 020644, 10)}), "file", "特殊文件"},
      {"GBK name flagged as UTF-8", StoredZip({{kInfo, "x"}, {"\xC4\xE3.txt", "x"}}, 0x0800), "file", "UTF-8"},
      {"entry inflating past its declared size",
       [] {
         ZipEntry bomb = GigabyteOfZeros("a.bin");
         bomb.size = 1000;
         return MakeZip({Entry(kInfo, "x"), bomb});
       }(),
       "file", "比标明的大"},
      {"entry of 1 GiB", MakeZip({Entry(kInfo, "x"), GigabyteOfZeros("a.bin")}), "file", "太大"},
      {"1 GiB 信息.txt", MakeZip({GigabyteOfZeros(kInfo)}), "file", "太大"},
  };
  for (const auto& c : cases) {
    auto res = Upload(c.body, "a.zip", c.field);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 400) << c.what;
    EXPECT_NE(res->body.find(c.expectedText), std::string::npos) << c.what << ": " << res->body;
  }
  auto plain = Client().Post(kUpload.c_str(), "x", "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_TRUE(StoredFiles(data_ / "uploads").empty());
}

TEST_F(ServerTest, RefusesABodyOverTheLimit) {
  Start(4096);
  const std::string big = StoredZip({{kInfo, std::string(8000, 'x')}});
  auto res = Upload(big);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_NE(res->body.find("太大"), std::string::npos);
  // Just under the limit passes.
  auto small = Upload(StoredZip({{kInfo, "x"}}));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  EXPECT_EQ(StoredFiles(data_ / "uploads").size(), 1u);
}

TEST_F(ServerTest, ServesTheUpdateFolderAndNothingElse) {
  WriteAll(data_ / "update" / "update.php", "1.22|https://x/nimbrelle-1.22.zip|新版本@@@@");
  WriteAll(data_ / "update" / "nimbrelle-1.22.zip", "ZIPDATA");
  WriteAll(data_ / "update" / "nimbrelle-1.22.zip.sig", "SIG");
  WriteAll(data_ / "secret.txt", "SECRET");
  WriteAll(data_ / "uploads" / "x" / "y.zip", "SECRET");
  fs::create_directories(data_ / "update" / "sub");
  WriteAll(data_ / "update" / "sub" / "inner.txt", "SECRET");
  // Links: one to a file beside it is served, links leading out are not.
  fs::create_symlink("nimbrelle-1.22.zip", data_ / "update" / "latest.zip");
  fs::create_symlink("../secret.txt", data_ / "update" / "leak.txt");
  fs::create_symlink(data_ / "uploads" / "x" / "y.zip", data_ / "update" / "upload.zip");
  fs::create_symlink("sub", data_ / "update" / "folder");
  fs::create_directories(data_ / "outside");
  WriteAll(data_ / "outside" / "inner.txt", "SECRET");
  fs::create_directory_symlink("../outside", data_ / "update" / "out");
  Start();
  auto client = Client();

  auto version = client.Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->body, "1.22|https://x/nimbrelle-1.22.zip|新版本@@@@");
  auto package = client.Get("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->body, "ZIPDATA");
  EXPECT_EQ(package->get_header_value("Content-Type"), "application/zip");
  auto sig = client.Get("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip.sig");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->body, "SIG");
  auto latest = client.Get("/zb_users/upload/nimbrelle/latest.zip");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->status, 200);
  EXPECT_EQ(latest->body, "ZIPDATA");

  for (const char* path : {
           "/zb_users/upload/nimbrelle/../secret.txt",
           "/zb_users/upload/nimbrelle/..%2fsecret.txt",
           "/zb_users/upload/nimbrelle/%2e%2e/secret.txt",
           "/zb_users/upload/nimbrelle/%2e%2e%2fsecret.txt",
           "/zb_users/upload/nimbrelle/..%5csecret.txt",
           "/zb_users/upload/nimbrelle/..\\secret.txt",
           "/zb_users/upload/nimbrelle/%2e%2e%2fuploads%2fx%2fy.zip",
           "/zb_users/upload/nimbrelle/sub/inner.txt",
           "/zb_users/upload/nimbrelle/sub",
           "/zb_users/upload/nimbrelle/",
           "/zb_users/upload/nimbrelle/upload.php",
           "/zb_users/upload/nimbrelle/missing.zip",
           "/zb_users/upload/nimbrelle/out/inner.txt",
           "/secret.txt",
           "/update/update.php",
       }) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << path;
  }
  for (const char* name : {"leak.txt", "upload.zip", "folder", "out", "sub"}) {
    auto res = client.Get((std::string(ShareServer::kPrefix) + name).c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 404) << name;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << name;
  }
}

TEST_F(ServerTest, ServesHttpsWithTheGivenCertificate) {
  const fs::path cert = data_ / "cert.pem", key = data_ / "key.pem";
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate here";
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  ServerConfig config;
  config.port = 0;
  config.data = data_;
  config.certFile = cert.string();
  config.keyFile = key.string();
  server_ = std::make_unique<ShareServer>(config);
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->serve(); });

  httplib::SSLClient secure("127.0.0.1", port_);
  secure.set_ca_cert_path(cert.string().c_str());
  secure.enable_server_certificate_verification(true);
  secure.set_connection_timeout(5);
  auto res = secure.Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "1.21@@@@");
  // Plain HTTP gets no answer from it.
  auto plain = Client().Get("/zb_users/upload/nimbrelle/update.php");
  EXPECT_FALSE(plain && plain->status == 200);

  EXPECT_THROW(ShareServer({"127.0.0.1", 0, data_, cert.string(), ""}), std::runtime_error);
  EXPECT_THROW(ShareServer({"127.0.0.1", 0, data_, cert.string(), (data_ / "missing.pem").string()}),
               std::runtime_error);
}

// 24 clients that send their requests a byte a second, from three
// addresses, hold 24 connections; others are answered meanwhile, at once.
TEST_F(ServerTest, DrippingClientsDoNotHoldUpOthers) {
  WriteAll(data_ / "update" / "update.php", "1.22|https://x/nimbrelle-1.22.zip|新版本@@@@");
  Start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    for (int i = 0; i < 8; ++i) {
      slow.push_back(std::make_unique<RawConnection>(from, port_));
      ASSERT_TRUE(slow.back()->connected()) << from;
    }
  Drip drip(slow, std::chrono::milliseconds(1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto version = Client().Get("/zb_users/upload/nimbrelle/update.php");
    const double took = SecondsSince(start);
    ASSERT_TRUE(version) << httplib::to_string(version.error());
    EXPECT_EQ(version->status, 200);
    EXPECT_LT(took, 1.0) << "GET update.php took " << took << " s";

    start = Clock::now();
    auto shared = Upload(StoredZip({{kInfo, "手机=\r\n"}}));
    const double uploadTook = SecondsSince(start);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 200);
    EXPECT_LT(uploadTook, 1.0) << "upload took " << uploadTook << " s";
  }
  // The slow clients were all let in and are still being waited for.
  for (auto& c : slow) EXPECT_FALSE(c->AnsweredOrClosedWithin(0.0));
}

// However the bytes trickle in, a request's headers, and then its body,
// are cut off at their deadline.
TEST_F(ServerTest, CutsOffARequestAtItsDeadline) {
  Start([](ServerConfig& c) {
    c.headerDeadline = std::chrono::milliseconds(1500);
    c.bodyGrace = std::chrono::milliseconds(1000);
    c.minBodyRate = 64 * 1024;
  });
  const struct {
    const char* what;
    std::string start;  // sent at once; then a byte every 200 ms
  } cases[] = {
      {"headers", "GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\n"},
      {"body", "POST " + kUpload +
                   " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                   "Content-Length: 65536\r\n\r\n--b\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection connection("127.0.0.1", port_);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(c.start));
    const auto start = Clock::now();
    bool cut = false;
    std::string reply;
    // Deadline 1.5 s (headers) or 1 s + 1 s (body); a generous margin.
    while (!cut && SecondsSince(start) < 8.0) {
      connection.Send("a");
      cut = connection.AnsweredOrClosedWithin(0.2, &reply);
    }
    EXPECT_TRUE(cut) << c.what << " still read after " << SecondsSince(start) << " s";
    EXPECT_GT(SecondsSince(start), 0.9) << c.what << ": " << reply;
    EXPECT_EQ(reply.find(" 200 "), std::string::npos) << c.what << ": " << reply;
  }
}

TEST_F(ServerTest, BoundsTheConnectionsOfOneAddress) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  Start([](ServerConfig& c) { c.maxPerAddress = 2; });
  RawConnection first("127.0.0.2", port_), second("127.0.0.2", port_);
  ASSERT_TRUE(first.Send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(second.Send("GET / HTTP/1.1\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  RawConnection third("127.0.0.2", port_);
  std::string reply;
  EXPECT_TRUE(third.AnsweredOrClosedWithin(3.0, &reply));
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_NE(reply.find("Retry-After:"), std::string::npos) << reply;
  // Other addresses are served meanwhile.
  auto other = Client().Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  // A place that frees is taken again.
  first.Close();
  bool served = false;
  for (auto start = Clock::now(); !served && SecondsSince(start) < 5.0;) {
    RawConnection again("127.0.0.2", port_);
    again.Send("GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer;
    again.AnsweredOrClosedWithin(2.0, &answer);
    served = answer.rfind("HTTP/1.1 200", 0) == 0;
  }
  EXPECT_TRUE(served);
}

// Large files are streamed from disk, so many downloads at once cost little
// memory; their number at once is bounded all the same.
TEST_F(ServerTest, BoundsTheDownloadsAtOnce) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  std::string pattern(3 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : pattern) c = char(random());
  WriteAll(data_ / "update" / "pattern.zip", pattern);
  WriteAll(data_ / "update" / "big.zip", "");
  fs::resize_file(data_ / "update" / "big.zip", 256 * 1024 * 1024);  // sparse: takes no disk
  Start([](ServerConfig& c) { c.maxDownloads = 1; });

  // A client that takes the big file and reads none of it holds the place.
  auto slow = std::make_unique<RawConnection>("127.0.0.2", port_, 4096);
  ASSERT_TRUE(slow->Send("GET /zb_users/upload/nimbrelle/big.zip HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Its download has begun (on a busy machine that can take a while): from
  // now on it holds the place, with nearly all of the file still to send.
  std::string head;
  ASSERT_TRUE(slow->AnsweredOrClosedWithin(20.0, &head));
  ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head.substr(0, 200);
  // Asks for `name` until the status is `wanted` or `seconds` have passed.
  const auto getUntil = [this](const char* name, int wanted, double seconds) {
    const auto start = Clock::now();
    for (;;) {
      auto res = Client().Get((std::string(ShareServer::kPrefix) + name).c_str());
      if ((res && res->status == wanted) || SecondsSince(start) > seconds) return res;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  auto busy = getUntil("pattern.zip", 503, 10.0);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_FALSE(busy->get_header_value("Retry-After").empty());
  EXPECT_NE(busy->body.find("稍后"), std::string::npos);
  // Small files such as the version file are not held up.
  auto version = Client().Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);

  // The slow client goes away; its place frees, and files arrive whole.
  slow.reset();
  auto whole = getUntil("pattern.zip", 200, 10.0);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == pattern);
  EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(pattern.size()));
  auto part = Client().Get("/zb_users/upload/nimbrelle/pattern.zip", {{"Range", "bytes=1000000-1000999"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_TRUE(part->body == pattern.substr(1000000, 1000));
}

// A FIFO put in the update folder would hold a reader's open() until a
// writer came: a thread and a place lost for each request, and no clean
// stop. It is refused, and nothing waits on it.
TEST_F(ServerTest, ServesOnlyRegularFilesAndWaitsOnNone) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  const fs::path fifo = data_ / "update" / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Start();
  auto res = Client().Get((std::string(ShareServer::kPrefix) + "pipe.zip").c_str());
  // A server stuck opening the FIFO is its reader: a writer could open it.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  const int error = errno;
  if (writer >= 0) ::close(writer);  // lets such a server go on
  EXPECT_LT(writer, 0) << "the server is waiting on the FIFO";
  EXPECT_EQ(error, ENXIO);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 404);
  auto version = Client().Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
}

// Requests whose body is too large, unneeded or of doubtful length are
// answered from their headers, without waiting for the body, and the
// connection is closed after the answer.
TEST_F(ServerTest, AnswersBadFramingBeforeTheBody) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  Start();
  const std::string multipart = "Content-Type: multipart/form-data; boundary=b\r\n";
  const std::string upload = "POST " + kUpload + " HTTP/1.1\r\nHost: x\r\n";
  const struct {
    const char* what;
    std::string head;  // the body is never sent
    const char* status;
  } cases[] = {
      {"length over the limit", upload + multipart + "Content-Length: 1000000000\r\n", "413"},
      {"over the limit, asking to continue",
       upload + multipart + "Content-Length: 1000000000\r\nExpect: 100-continue\r\n", "413"},
      {"two lengths", upload + multipart + "Content-Length: 10\r\nContent-Length: 10\r\n", "400"},
      {"length and chunked", upload + multipart + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n", "400"},
      {"chunked upload", upload + multipart + "Transfer-Encoding: chunked\r\n", "411"},
      {"upload without a length", upload + multipart, "411"},
      {"other transfer coding", upload + multipart + "Transfer-Encoding: gzip, chunked\r\n", "501"},
      {"length not a number", upload + multipart + "Content-Length: 12abc\r\n", "400"},
      {"negative length", upload + multipart + "Content-Length: -1\r\n", "400"},
      // cpp-httplib would inflate it, past the limit on the body.
      {"compressed body", upload + multipart + "Content-Length: 100\r\nContent-Encoding: gzip\r\n", "415"},
      {"body on a GET", "GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n",
       "400"},
      {"body to another path",
       "POST /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n", "404"},
      {"POST without a length elsewhere", "POST /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\n", "404"},
      // Read as a second request by a server that does not expect a body.
      {"body on an OPTIONS", "OPTIONS / HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n", "404"},
      {"PUT to the upload", "PUT " + kUpload + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n", "405"},
      {"upload not multipart", upload + "Content-Type: text/plain\r\nContent-Length: 5000000\r\n", "400"},
  };
  for (const auto& c : cases) {
    RawConnection connection("127.0.0.1", port_);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(c.head + "\r\n"));
    std::string reply;
    const bool closed = connection.ReadUntilClosed(5.0, reply);
    EXPECT_EQ(reply.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << c.what << ": " << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << c.what << ": " << reply;
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.what << ": " << reply;
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_TRUE(StoredFiles(data_ / "uploads").empty());
}

// One range, resolved against the file; anything else is 416 with the
// file's size, never a reply whose length or size is wrong.
TEST_F(ServerTest, AnswersRangesWithinTheFile) {
  std::string pattern(1000, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = char('a' + i % 26);
  WriteAll(data_ / "update" / "p.zip", pattern);
  Start();
  const struct {
    const char* range;
    int status;
    const char* contentRange;  // empty: none looked at
    std::size_t first, length;
  } cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-10", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=0-999999", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5000000000-6000000000", 416, "bytes */1000", 0, 0},
      {"bytes=9223372036854775807-", 416, "bytes */1000", 0, 0},
      {"bytes=99999999999999999999-", 416, "", 0, 0},
      {"bytes=0-1,5-6", 416, "bytes */1000", 0, 0},
      {"bytes=0-,0-,0-,0-", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=-", 416, "bytes */1000", 0, 0},
      {"bytes=5-1", 416, "", 0, 0},
  };
  auto client = Client();
  for (const auto& c : cases) {
    auto res = client.Get("/zb_users/upload/nimbrelle/p.zip", {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    if (*c.contentRange) {
      EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    }
    if (c.status == 206) {
      EXPECT_TRUE(res->body == pattern.substr(c.first, c.length)) << c.range;
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.length)) << c.range;
    } else {
      EXPECT_EQ(res->body.find("abc"), std::string::npos) << c.range;
    }
  }
  // A refusal's text is whole, whatever range was asked for.
  auto missing = client.Get("/zb_users/upload/nimbrelle/missing.zip", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "没有这个文件");
}

// Uploads are written to disk as they come, and their number at once is
// bounded: one beyond it is answered 503 before its body is read.
TEST_F(ServerTest, BoundsTheUploadsAtOnce) {
  Start([](ServerConfig& c) { c.maxUploads = 1; });
  // A client that sends the start of its package and then nothing holds
  // the one upload place.
  RawConnection slow("127.0.0.2", port_);
  ASSERT_TRUE(slow.Send("POST " + kUpload +
                        " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                        "Content-Length: 100000\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; "
                        "filename=\"a.zip\"\r\n\r\nPK"));
  // Its place is taken once its ".part" folder is there; until then another
  // upload could come first and leave it the refusal.
  const auto holding = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_ / "uploads", ec))
      if (e.path().filename().string().front() == '.') return true;
    return false;
  };
  for (const auto start = Clock::now(); !holding() && SecondsSince(start) < 10.0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(holding());
  const std::string zip = StoredZip({{kInfo, "手机=\r\n"}});
  const auto uploadUntil = [&](int wanted) {
    const auto start = Clock::now();
    for (;;) {
      auto res = Upload(zip);
      if ((res && res->status == wanted) || SecondsSince(start) > 10.0) return res;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  auto busy = uploadUntil(503);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_FALSE(busy->get_header_value("Retry-After").empty());
  EXPECT_NE(busy->body.find("稍后"), std::string::npos);
  // The unfinished upload is on disk in its ".part" folder only.
  for (const auto& f : StoredFiles(data_ / "uploads")) EXPECT_EQ(f.front(), '.') << f;

  slow.Close();
  auto stored = uploadUntil(200);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_EQ(stored->body, "分享成功，谢谢！");
  // The cut-off upload left nothing behind.
  const auto files = StoredFiles(data_ / "uploads");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files.front().front(), '.');
  EXPECT_EQ(ReadAll(data_ / "uploads" / files.front()), zip);
}

// When every place is taken, a client of an address that holds fewer
// connections takes the oldest of the busiest address's, so a few
// addresses cannot keep everyone else out; one as busy as the busiest
// cannot push in that way.
TEST_F(ServerTest, ANewAddressIsServedWhenAllPlacesAreTaken) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  Start([](ServerConfig& c) {
    c.maxConnections = 6;
    c.maxPerAddress = 4;
  });
  std::vector<std::unique_ptr<RawConnection>> held;
  for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
    held.push_back(std::make_unique<RawConnection>(from, port_));
    ASSERT_TRUE(held.back()->Send("GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\n"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& c : held) ASSERT_FALSE(c->AnsweredOrClosedWithin(0.0));

  const auto ask = [](RawConnection& connection) {
    connection.Send("GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply;
    connection.AnsweredOrClosedWithin(5.0, &reply);
    return reply.substr(0, 12);
  };
  // A new address: served, in place of 127.0.0.2's oldest.
  RawConnection newcomer("127.0.0.4", port_);
  EXPECT_EQ(ask(newcomer), "HTTP/1.1 200");
  EXPECT_TRUE(held[0]->AnsweredOrClosedWithin(5.0));
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_FALSE(held[i]->AnsweredOrClosedWithin(0.0)) << i;

  // Now 127.0.0.2 holds 3, 127.0.0.3 holds 2, 127.0.0.4 holds 1.
  RawConnection third("127.0.0.3", port_);
  EXPECT_EQ(ask(third), "HTTP/1.1 503");
  RawConnection fourth("127.0.0.2", port_);
  EXPECT_EQ(ask(fourth), "HTTP/1.1 503");
  RawConnection another("127.0.0.5", port_);
  EXPECT_EQ(ask(another), "HTTP/1.1 200");
  EXPECT_TRUE(held[1]->AnsweredOrClosedWithin(5.0));
}

// A request's line and headers are bounded in bytes and in fields: past
// either, 431 and the connection closes, however fast the bytes come.
TEST_F(ServerTest, BoundsTheHeadersOfARequest) {
  WriteAll(data_ / "update" / "update.php", "1.21@@@@");
  Start();
  std::string manyFields = "GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 200; ++i) manyFields += "X-A" + std::to_string(i) + ": b\r\n";
  const struct {
    const char* what;
    std::string request;
  } cases[] = {
      {"200 fields", manyFields + "\r\n"},
      {"a field of 1 MB", "GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\nX-A: " +
                              std::string(1 << 20, 'a') + "\r\n\r\n"},
      {"a request line of 1 MB",
       "GET /zb_users/upload/nimbrelle/" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection connection("127.0.0.1", port_);
    ASSERT_TRUE(connection.connected());
    connection.SendUntilRefused(c.request, c.request.size());
    std::string reply;
    EXPECT_TRUE(connection.ReadUntilClosed(5.0, reply)) << c.what;
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << c.what << ": " << reply.substr(0, 200);
  }
  // A flood of header bytes is cut off near the bound, not read on.
  RawConnection flood("127.0.0.1", port_, 0);
  ASSERT_TRUE(flood.Send("GET /zb_users/upload/nimbrelle/update.php HTTP/1.1\r\nHost: x\r\nX-A: "));
  const std::size_t taken = flood.SendUntilRefused(std::string(64 * 1024, 'a'), std::size_t(256) << 20);
  std::string reply;
  flood.ReadUntilClosed(5.0, reply);
  EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply.substr(0, 200);
  // What the socket buffers hold and a moment's draining, not the flood.
  EXPECT_LT(taken, std::size_t(32) << 20) << taken;
  // Others are served all along.
  auto version = Client().Get("/zb_users/upload/nimbrelle/update.php");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
}

TEST_F(ServerTest, RemovesUnfinishedUploadsAtStart) {
  WriteAll(data_ / "uploads" / ".20240101-000000-0123456789abcdef.part" / "13800000000.zip", "half");
  WriteAll(data_ / "uploads" / "20240101-000000-fedcba9876543210" / "13800000000.zip", "whole");
  Start();
  EXPECT_FALSE(fs::exists(data_ / "uploads" / ".20240101-000000-0123456789abcdef.part"));
  EXPECT_EQ(ReadAll(data_ / "uploads" / "20240101-000000-fedcba9876543210" / "13800000000.zip"), "whole");
}

TEST(PackageCheckTest, StoredFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"13800000000.zip", "13800000000.zip"},
      {".zip", "share.zip"},
      {"", "share.zip"},
      {"../../etc/passwd", "passwd.zip"},
      {"C:\\Users\\x\\a.ZIP", "a.zip"},
      {"a:b*c?.zip", "a_b_c_.zip"},
      {"..", "share.zip"},
      {"\xff\xfe.zip", "share.zip"},
      {"手机号.zip", "手机号.zip"},
  };
  for (const auto& [client, stored] : cases) EXPECT_EQ(PackageCheck::StoredFileName(client), stored) << client;
}

}  // namespace
