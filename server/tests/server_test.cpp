// The server's own rules: what it stores, what it refuses, what it serves.
// Each test runs the server in this process on a free loopback port.
#include "PackageCheck.h"
#include "ShareServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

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

// A stored (uncompressed) zip archive with exactly the names given, so that
// names no zip tool would write can be sent.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries, unsigned flags = 0x0800) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    const unsigned long offset = out.size();
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, flags), Put16(out, 0), Put16(out, 0), Put16(out, 0);
    Put32(out, crc), Put32(out, data.size()), Put32(out, data.size());
    Put16(out, unsigned(name.size())), Put16(out, 0);
    out += name + data;
    Put32(central, 0x02014b50);
    Put16(central, 20), Put16(central, 20), Put16(central, flags), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, crc), Put32(central, data.size()), Put32(central, data.size());
    Put16(central, unsigned(name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, offset);
    central += name;
  }
  const unsigned long centralOffset = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0), Put16(out, unsigned(entries.size())), Put16(out, unsigned(entries.size()));
  Put32(out, central.size()), Put32(out, centralOffset), Put16(out, 0);
  return out;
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
    ServerConfig config;
    config.port = 0;
    config.data = data_;
    config.maxUpload = maxUpload;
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
  const std::string zip = StoredZip({{kInfo, "手机=\r\n"}, {"附件.pdf", "%PDF"}});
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
           "/secret.txt",
           "/update/update.php",
       }) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << path;
  }
}

TEST_F(ServerTest, ServesHttpsWithTheGivenCertificate) {
  const fs::path cert = data_ / "cert.pem", key = data_ / "key.pem";
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                              cert.string() + "' >/dev/null 2>&1";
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
  EXPECT_THROW(ShareServer({"127.0.0.1", 0, data_, cert.string(), (data_ / "missing.pem").string()}), std::runtime_error);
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
