#include "ShareServer.h"

#include "PackageCheck.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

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

bool ReadWholeFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  bytes = buffer.str();
  return true;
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

}  // namespace

ShareServer::ShareServer(ServerConfig config) : config_(std::move(config)) {
  if (!config_.certFile.empty() || !config_.keyFile.empty()) {
    if (config_.certFile.empty() || config_.keyFile.empty())
      throw std::runtime_error("--cert and --key go together");
    auto secure = std::make_unique<httplib::SSLServer>(config_.certFile.c_str(), config_.keyFile.c_str());
    if (!secure->is_valid()) throw std::runtime_error("cannot load the certificate or the key");
    server_ = std::move(secure);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  setUpRoutes();
}

ShareServer::~ShareServer() = default;

void ShareServer::setUpRoutes() {
  httplib::Server& s = *server_;
  s.set_payload_max_length(config_.maxUpload);
  s.set_read_timeout(30);
  s.set_write_timeout(30);

  const fs::path updateDir = config_.data / "update";
  const fs::path uploadDir = config_.data / "uploads";
  const std::size_t limit = config_.maxUpload;

  s.Post(std::string(kPrefix) + "upload.php", [uploadDir](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data() || !req.has_file("file")) {
      res.status = 400;
      res.set_content("缺少上传的文件（表单字段 file）", kText);
      return;
    }
    const httplib::MultipartFormData part = req.get_file_value("file");
    const std::string refusal = PackageCheck::RefusalOf(part.content);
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

  s.Get(std::string(kPrefix) + "(.*)", [updateDir](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!PackageCheck::IsPlainFileName(name) || name == "upload.php") {
      res.status = 404;
      return;
    }
    const fs::path path = updateDir / name;
    std::error_code ec;
    std::string bytes;
    if (!fs::is_regular_file(path, ec) || !ReadWholeFile(path, bytes)) {
      res.status = 404;
      return;
    }
    res.set_content(std::move(bytes), ContentTypeOf(path).c_str());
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
    log(UtcStamp("%Y-%m-%dT%H:%M:%SZ ") + req.remote_addr + " " + req.method + " " + path + " " +
        std::to_string(res.status) + " " + std::to_string(res.body.size()));
  });
}

int ShareServer::bind() {
  if (config_.port == 0) {
    const int port = server_->bind_to_any_port(config_.host);
    if (port <= 0) throw std::runtime_error("cannot listen on " + config_.host);
    return port;
  }
  if (!server_->bind_to_port(config_.host, config_.port))
    throw std::runtime_error("cannot listen on " + config_.host + ":" + std::to_string(config_.port));
  return config_.port;
}

bool ShareServer::serve() { return server_->listen_after_bind(); }

void ShareServer::stop() { server_->stop(); }
