// A stand-in program file for the Windows update test under Wine, built as
// "Nimbrelle Ver1.21.exe" and "Nimbrelle Ver1.22.exe": started, it appends
// its own path to the file named by NIMBRELLE_STUB_MARKER, so the test sees
// which version the update script started. With "--hold FILE SECONDS" it
// keeps FILE open without sharing it, as a program using the file would.
#include <shellapi.h>
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

int hold(const wchar_t* file, int seconds) {
  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  Sleep(DWORD(seconds) * 1000);
  CloseHandle(handle);
  return 0;
}

int record() {
  wchar_t self[MAX_PATH] = {};
  wchar_t marker[MAX_PATH] = {};
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 1;
  if (!GetEnvironmentVariableW(L"NIMBRELLE_STUB_MARKER", marker, MAX_PATH)) return 1;
  const int length = WideCharToMultiByte(CP_UTF8, 0, self, -1, nullptr, 0, nullptr, nullptr);
  std::string line(size_t(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, self, -1, line.data(), length, nullptr, nullptr);
  line.back() = '\n';
  HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  int result = 1;
  if (words && count == 4 && std::wcscmp(words[1], L"--hold") == 0)
    result = hold(words[2], _wtoi(words[3]));
  else
    result = record();
  if (words) LocalFree(words);
  return result;
}
