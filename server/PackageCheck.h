#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Checks of what a client sends, before anything is stored.
namespace PackageCheck {

// Why a share package is refused; empty when it is acceptable: a zip archive
// whose entries are regular files with plain file names (no folders, no
// links or devices, no "..", no drive or absolute paths, no control
// characters; valid UTF-8 where the entry says its name is UTF-8), which
// holds "信息.txt", and whose entries all inflate, undamaged, to their declared
// sizes and together to no more than `maxUnpacked` bytes.
std::string RefusalOf(std::string_view zipBytes, std::uint64_t maxUnpacked = std::uint64_t(128) * 1024 * 1024);
// The same for a package on disk, read piece by piece.
std::string RefusalOfFile(const std::filesystem::path& zipFile,
                          std::uint64_t maxUnpacked = std::uint64_t(128) * 1024 * 1024);

// A file name to store an upload under, made from the name the client sent:
// its last path component, without characters that could mean something to a
// file system, always ending in ".zip".
std::string StoredFileName(std::string_view clientName);

// Whether `name` may be served from the update folder: a plain file name.
bool IsPlainFileName(std::string_view name);

}  // namespace PackageCheck
