#include "PackageCheck.h"

#include <zip.h>
#include <algorithm>
#include <cstring>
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

unsigned Get16(std::string_view s, std::size_t at) {
  return unsigned(static_cast<unsigned char>(s[at])) | unsigned(static_cast<unsigned char>(s[at + 1])) << 8;
}
std::uint32_t Get32(std::string_view s, std::size_t at) { return Get16(s, at) | std::uint32_t(Get16(s, at + 2)) << 16; }

// Names of the central directory that carry the UTF-8 flag (bit 11) but are
// not UTF-8. libzip either refuses such an archive as a whole or hands the
// bytes on, so the directory is read here. Returns the first such name's
// index, or -1; an archive this cannot walk is left to libzip.
long FirstBadUtf8Name(std::string_view zip) {
  constexpr std::size_t kEnd = 22, kEntry = 46;
  if (zip.size() < kEnd) return -1;
  // The end record, searched backwards past a comment of up to 64 KiB.
  const std::size_t lowest = zip.size() > kEnd + 0xFFFF ? zip.size() - kEnd - 0xFFFF : 0;
  for (std::size_t at = zip.size() - kEnd + 1; at-- > lowest;) {
    if (Get32(zip, at) != 0x06054b50) continue;
    const unsigned count = Get16(zip, at + 10);
    std::size_t pos = Get32(zip, at + 16);
    for (unsigned i = 0; i < count; ++i) {
      if (pos + kEntry > zip.size() || Get32(zip, pos) != 0x02014b50) return -1;
      const unsigned flags = Get16(zip, pos + 8);
      const std::size_t nameLength = Get16(zip, pos + 28);
      const std::size_t rest = nameLength + Get16(zip, pos + 30) + Get16(zip, pos + 32);
      if (pos + kEntry + rest > zip.size()) return -1;
      if ((flags & 0x0800) && !ValidUtf8(zip.substr(pos + kEntry, nameLength))) return long(i);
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

std::string RefusalOf(std::string_view zipBytes, std::uint64_t maxUnpacked) {
  if (FirstBadUtf8Name(zipBytes) >= 0) return "压缩包中的文件名标明为UTF-8，却不是有效的UTF-8";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return "服务器内存不足";
  }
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
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) < 0) return "压缩包已损坏";
    if (system == ZIP_OPSYS_UNIX) {
      // The file type, as the Unix mode in the upper half has it; 0 is an
      // archiver that left it out.
      const zip_uint32_t type = (attributes >> 16) & 0170000;
      if (type == 0120000) return std::string("压缩包中有符号链接：") + Shown(guessed);
      if (type != 0 && type != 0100000 && type != 0040000) return std::string("压缩包中有特殊文件：") + Shown(guessed);
    }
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
