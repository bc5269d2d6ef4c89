#include "PackageCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <zip.h>

namespace PackageCheck {
namespace {

constexpr std::string_view kInformationName = "\xE4\xBF\xA1\xE6\x81\xAF.txt";  // 信息.txt
constexpr zip_int64_t kMaxEntries = 1000;
constexpr zip_uint64_t kMaxUnpackedBytes = zip_uint64_t(512) * 1024 * 1024;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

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

std::string RefusalOf(std::string_view zipBytes) {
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
    if (!IsPlainFileName(raw) || !IsPlainFileName(guessed))
      return std::string("压缩包中的文件名不合规：") + (ValidUtf8(guessed) ? guessed : "(无法识别)");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) return "压缩包已损坏";
    unpacked += st.size;
    if (unpacked > kMaxUnpackedBytes) return "压缩包解压后太大";
    if (std::string_view(guessed) == kInformationName) {
      // Read it through: a damaged or mis-sized entry shows here.
      zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
      if (!file) return "压缩包已损坏";
      char buffer[8192];
      zip_int64_t got = 0;
      zip_uint64_t total = 0;
      while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) total += zip_uint64_t(got);
      zip_fclose(file);
      if (got < 0 || total != st.size) return "压缩包中的信息.txt已损坏";
      hasInformation = true;
    }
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
