#pragma once
#include <string>
#include <string_view>

// Checks of what a client sends, before anything is stored.
namespace PackageCheck {

// Why a share package is refused; empty when it is acceptable: a zip archive
// whose entries are plain file names (no folders, no "..", no drive or
// absolute paths, no control characters) and which holds "信息.txt".
std::string RefusalOf(std::string_view zipBytes);

// A file name to store an upload under, made from the name the client sent:
// its last path component, without characters that could mean something to a
// file system, always ending in ".zip".
std::string StoredFileName(std::string_view clientName);

// Whether `name` may be served from the update folder: a plain file name.
bool IsPlainFileName(std::string_view name);

}  // namespace PackageCheck
