#include "PackageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace PackageCheck {
namespace {

constexpr std::string_view kInformationName = "\xE4\xBF\xA1\xE6\x81\xAF.txt";  // 信息.txt
constexpr zip_int64_t kMaxEntries = 1000;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (extra >= 2) {
      const unsigned char next = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
          (c == 0xF4 && next > 0x8F))
        return false;
    }
    i += extra + 1;
  }
  return true;
}

unsigned Get16(const char* s) {
  return unsigned(static_cast<unsigned char>(s[0])) | unsigned(static_cast<unsigned char>(s[1])) << 8;
}
std::uint32_t Get32(const char* s) { return Get16(s) | std::uint32_t(Get16(s + 2)) << 16; }

// Reads `size` bytes at `at` into `out`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t at, std::size_t size, char* out)>;

// Names of the central directory that carry the UTF-8 flag (bit 11) but are
// not UTF-8. libzip either refuses such an archive as a whole or hands the
// bytes on, so the directory is read here. Returns the first such name's
// index, or -1; an archive this cannot walk is left to libzip.
long FirstBadUtf8Name(std::uint64_t zipSize, const ReadAt& read) {
  constexpr std::size_t kEnd = 22, kEntry = 46;
  if (zipSize < kEnd) return -1;
  // The end record, searched backwards past a comment of up to 64 KiB.
  const std::uint64_t lowest = zipSize > kEnd + 0xFFFF ? zipSize - kEnd - 0xFFFF : 0;
  std::string tail(std::size_t(zipSize - lowest), '\0');
  if (!read(lowest, tail.size(), tail.data())) return -1;
  for (std::size_t at = tail.size() - kEnd + 1; at-- > 0;) {
    if (Get32(&tail[at]) != 0x06054b50) continue;
    const unsigned count = Get16(&tail[at + 10]);
    std::uint64_t pos = Get32(&tail[at + 16]);
    char entry[kEntry];
    std::string name;
    for (unsigned i = 0; i < count; ++i) {
      if (pos + kEntry > zipSize || !read(pos, kEntry, entry) || Get32(entry) != 0x02014b50) return -1;
      const unsigned flags = Get16(entry + 8);
      const std::size_t nameLength = Get16(entry + 28);
      const std::size_t rest = nameLength + Get16(entry + 30) + Get16(entry + 32);
      if (pos + kEntry + rest > zipSize) return -1;
      if (flags & 0x0800) {
        name.resize(nameLength);
        if (!read(pos + kEntry, nameLength, name.data())) return -1;
        if (!ValidUtf8(name)) return long(i);
      }
      pos += kEntry + rest;
    }
    return -1;
  }
  return -1;
}

// A name as it can be shown in a reply.
std::string Shown(const char* name) { return ValidUtf8(name) ? name : "(无法识别)"; }

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", ch)) return false;
  }
  return true;
}

namespace {

std::string RefusalOfSource(zip_source_t* source, std::uint64_t maxUnpacked);

}  // namespace

std::string RefusalOf(std::string_view zipBytes, std::uint64_t maxUnpacked) {
  const auto read = [zipBytes](std::uint64_t at, std::size_t size, char* out) {
    if (at > zipBytes.size() || size > zipBytes.size() - at) return false;
    std::memcpy(out, zipBytes.data() + at, size);
    return true;
  };
  if (FirstBadUtf8Name(zipBytes.size(), read) >= 0) return "压缩包中的文件名标明为UTF-8，却不是有效的UTF-8";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return "服务器内存不足";
  return RefusalOfSource(source, maxUnpacked);
}

std::string RefusalOfFile(const std::filesystem::path& zipFile, std::uint64_t maxUnpacked) {
  const int fd = ::open(zipFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "服务器无法读取上传的文件";
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  const auto read = [fd](std::uint64_t at, std::size_t size, char* out) {
    while (size > 0) {
      const ssize_t got = ::pread(fd, out, size, off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got, at += std::uint64_t(got), size -= std::size_t(got);
    }
    return true;
  };
  const long bad = known ? FirstBadUtf8Name(std::uint64_t(st.st_size), read) : -1;
  ::close(fd);
  if (!known) return "服务器无法读取上传的文件";
  if (bad >= 0) return "压缩包中的文件名标明为UTF-8，却不是有效的UTF-8";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(zipFile.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  if (!source) return "服务器无法读取上传的文件";
  return RefusalOfSource(source, maxUnpacked);
}

namespace {

// Takes `source` over.
std::string RefusalOfSource(zip_source_t* source, std::uint64_t maxUnpacked) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return "上传的文件不是有效的zip压缩包";
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count > kMaxEntries) return "压缩包中的文件太多";
  bool hasInformation = false;
  zip_uint64_t unpacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    const char* guessed = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!raw || !guessed) return "压缩包已损坏";
    // Both forms: a legacy-encoded name can hide a "\" as a trail byte.
    if (!IsPlainFileName(raw) || !IsPlainFileName(guessed)) return "压缩包中的文件名不合规：" + Shown(guessed);
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, nullptr, &attributes) < 0) return "压缩包已损坏";
    // The file type, as a Unix mode in the upper half has it, whatever host
    // the entry says made it: unzip takes that mode from Atari, BeOS, AtheOS
    // and other hosts too, and makes a link of it. 0 is an archiver that
    // left it out.
    const zip_uint32_t type = (attributes >> 16) & 0170000;
    if (type == 0120000) return std::string("压缩包中有符号链接：") + Shown(guessed);
    if (type != 0 && type != 0100000 && type != 0040000) return std::string("压缩包中有特殊文件：") + Shown(guessed);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) return "压缩包已损坏";
    if (st.size > maxUnpacked - unpacked) return "压缩包解压后太大";
    unpacked += st.size;
    // Inflate it through: an entry that yields more than it declares (a zip
    // bomb), less, or fails its CRC is refused without inflating further.
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file) return std::string("压缩包已损坏：") + Shown(guessed);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> open(file, zip_fclose);
    static thread_local char buffer[64 * 1024];
    zip_int64_t got = 0;
    zip_uint64_t total = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
      total += zip_uint64_t(got);
      if (total > st.size) return std::string("压缩包中的文件解压后比标明的大：") + Shown(guessed);
    }
    if (got < 0 || total != st.size) return std::string("压缩包已损坏：") + Shown(guessed);
    if (std::string_view(guessed) == kInformationName) hasInformation = true;
  }
  if (!hasInformation) return "压缩包中没有信息.txt";
  return {};
}

}  // namespace

std::string StoredFileName(std::string_view clientName) {
  const std::size_t slash = clientName.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? clientName : clientName.substr(slash + 1));
  if (!ValidUtf8(name)) name.clear();
  // The stem without ".zip", any letter case.
  if (name.size() >= 4) {
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (tail == ".zip") name.resize(name.size() - 4);
  }
  std::string stem;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    stem += (c < 0x20 || c == 0x7F || std::strchr(":*?\"<>|", ch)) ? '_' : ch;
  }
  while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(stem.begin());
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  // Keep names short, cutting at a character boundary.
  if (stem.size() > 100) {
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.empty()) stem = "share";
  return stem + ".zip";
}

}  // namespace PackageCheck
