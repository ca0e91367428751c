// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "parallel.h"
#include "platform.h"
#include "platform_pending_names.h"
#include "platform_reading.h"
#include "tool_error.h"
#include "windows_text.h"

namespace lightblend::tools {
namespace {

std::wstring decode(std::string_view text, UINT code_page, DWORD flags) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length);
  return wide;
}

// The system's text for an error code, on one line.
std::string system_message(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? to_utf8({buffer, length}) : std::string();
  LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Without inserts some texts keep their placeholder ("Bad EXE format for %1").
  if (const std::size_t insert = text.find(" for %1"); insert != std::string::npos) {
    text.erase(insert);
  }
  return "error " + std::to_string(error) + (text.empty() ? "" : ": " + text);
}

ToolError last_error(const std::string& path, const char* what) {
  return file_error(path, std::string(what) + " (" + system_message(GetLastError()) + ")");
}

// Closes a handle on every way out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now, so that an error of the final write-back is seen.
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

bool write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

std::wstring full_path(const std::string& path) {
  std::wstring full(MAX_PATH, L'\0');
  const std::wstring wide = to_wide(path);
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  }
  full.resize(length);
  return full;
}

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PendingNames<wchar_t> pending_names;

// In-place writes under way: Ctrl-C waits for them, so that it never leaves OUT half old and
// half new.
std::atomic<int> writes_in_place{0};

// Ctrl-C, Ctrl-Break and a closed console: the temporaries go, then the default handler ends the
// process. It runs on a thread of its own, so the write may still hold the file; the file is
// shared for deletion, which then happens as the process ends.
BOOL WINAPI remove_pending(DWORD) {
  while (writes_in_place.load() > 0) {
    Sleep(10);
  }
  pending_names.remove_all([](const wchar_t* name) { DeleteFileW(name); });
  return FALSE;
}

void install_cleanup_once() {
  static const bool installed = SetConsoleCtrlHandler(remove_pending, TRUE) != 0;
  static_cast<void>(installed);
}

class GuardedName : public PendingNames<wchar_t>::Guard {
 public:
  GuardedName() : Guard(pending_names) { install_cleanup_once(); }
};

class InPlaceWrite {
 public:
  InPlaceWrite() {
    install_cleanup_once();
    ++writes_in_place;
  }
  InPlaceWrite(const InPlaceWrite&) = delete;
  InPlaceWrite& operator=(const InPlaceWrite&) = delete;
  ~InPlaceWrite() { --writes_in_place; }
};

// Wine maps a file's security to its Unix mode and owner, and not back again: the access
// control read from a file leaves out the group's bits and gives execute with read, setting it
// gives the group the owner's bits (0600 comes back 0770, 0644 0775), an owner that is not the
// process's own maps to no one (root writing someone's 0600 file made it root's 0000), and no
// call changes a file's Unix owner. CopyFile and CreateFile's template file carry no mode
// either, and ReplaceFile merges nothing. So under Wine no new file can take an existing one's
// place with its mode and owner, and an existing OUT is written in place.
bool running_under_wine() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// The file a write to `path` lands in, with its count of names: a symbolic link's final target,
// which the system finds by opening it. The path itself if nothing is there yet.
struct Target {
  std::wstring path;
  DWORD links = 1;
  bool opened = false;  // false for a link to nothing, which the system cannot open
};

Target target_of(const std::string& path) {
  Target target{full_path(path)};
  Handle file(CreateFileW(target.path.c_str(), 0,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    return target;
  }
  target.opened = true;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(file.get(), final_path.data(), length, 0);
  }
  if (length > 0 && length < final_path.size()) {
    final_path.resize(length);
    target.path = final_path;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (GetFileInformationByHandle(file.get(), &information)) {
    target.links = information.nNumberOfLinks;
  }
  return target;
}

// A hidden name beside `target` that no file has yet: ".OUT.lightblend-PID-N.tmp".
std::wstring temporary_name(const std::wstring& target, int attempt) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
  return target.substr(0, name) + L"." + target.substr(name) + L".lightblend-" +
         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
}

// Marks an open file for deletion when its last handle closes, or takes the mark back. While
// it is marked, no way the process ends (TerminateProcess, a Unix signal under Wine) leaves the
// file behind.
bool mark_for_deletion(HANDLE file, bool doomed) {
  FILE_DISPOSITION_INFO disposition = {doomed};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// A new file in the target's folder that no one else has opened: CREATE_NEW makes the name ours.
// `doomed` creates it deleted on close, in the one call that names it, where a mark set after
// creation leaves a moment in which an ended run leaves an empty file; such a file can only be
// linked elsewhere before it goes, never kept under its own name.
HANDLE create_temporary(const std::wstring& target, std::wstring& temporary, bool doomed) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (doomed ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporary_name(target, attempt);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return file;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kQuotaExceeded = 1295;

bool is_full(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kQuotaExceeded;
}

bool seek(HANDLE file, std::uint64_t at) {
  LARGE_INTEGER distance = {};
  distance.QuadPart = static_cast<LONGLONG>(at);
  return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != 0;
}

bool write_at(HANDLE file, std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return seek(file, at) && write_all(file, bytes);
}

bool set_length(HANDLE file, std::uint64_t length) {
  return seek(file, length) && SetEndOfFile(file) != 0;
}

// Room for `size` bytes in the file, taken before any of its bytes change, and seen to be there.
// ERROR_SUCCESS, ERROR_NOT_SUPPORTED where the system cannot reserve (Wine does not implement
// the call), or the error (disk full, quota) that leaves the file as it was.
DWORD reserve(HANDLE file, std::uint64_t size, std::uint64_t old_size) {
  if (size <= old_size) {
    return ERROR_SUCCESS;  // a smaller allocation would cut the file short
  }
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD error = GetLastError();
    return is_full(error) ? error : ERROR_NOT_SUPPORTED;
  }
  FILE_STANDARD_INFO standard = {};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) < size) {
    return ERROR_NOT_SUPPORTED;
  }
  return ERROR_SUCCESS;
}

bool read_all(HANDLE file, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!seek(file, 0)) {
    return false;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    if (!ReadFile(file, bytes.data() + at, chunk, &got, nullptr) || got == 0) {
      return false;
    }
    at += got;
  }
  return true;
}

// Overwrites the file itself: every hard link to it sees the new contents, and so does a user
// who may write the file but not its folder; it keeps its access control, and under Wine its
// Unix mode and owner. Not atomic, so it never starts what it may not finish: the new length is
// reserved first, so a full disk fails with the file as it was. Where the system cannot
// reserve, the part past the old end is written first (it takes the new space; the rest
// overwrites space the file has), and the old bytes are kept to be put back if a write fails
// after all.
DWORD write_in_place(const std::wstring& target, std::span<const std::uint8_t> contents) {
  const InPlaceWrite hold_ctrl_c;
  Handle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
    return GetLastError();
  }
  const std::uint64_t old_size = static_cast<std::uint64_t>(size.QuadPart);
  const std::uint64_t new_size = contents.size();
  const DWORD reserved = reserve(file.get(), new_size, old_size);
  if (reserved != ERROR_SUCCESS && reserved != ERROR_NOT_SUPPORTED) {
    return reserved;
  }
  std::vector<std::uint8_t> old_bytes;
  const bool kept = reserved != ERROR_SUCCESS && read_all(file.get(), old_size, old_bytes);
  const auto fail = [&] {
    const DWORD error = GetLastError();
    if (kept) {
      write_at(file.get(), old_bytes, 0);
    }
    set_length(file.get(), old_size);
    return error;
  };
  if (new_size > old_size &&
      !write_at(file.get(), contents.subspan(static_cast<std::size_t>(old_size)), old_size)) {
    return fail();
  }
  const std::size_t overlap = static_cast<std::size_t>(std::min(new_size, old_size));
  if (!write_at(file.get(), contents.first(overlap), 0) || !set_length(file.get(), new_size) ||
      !FlushFileBuffers(file.get())) {
    return fail();
  }
  return file.close() ? ERROR_SUCCESS : GetLastError();
}

// A symbolic link to nothing, as OUT: the file it names is created through it and filled, marked
// for deletion until it is complete, so the link stays and a failed or ended run leaves it
// pointing at nothing again. ERROR_FILE_EXISTS if another program made that file meanwhile.
DWORD write_through_link(const std::wstring& link, std::span<const std::uint8_t> contents) {
  Handle file(CreateFileW(link.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
    return GetLastError();
  }
  if (size.QuadPart != 0) {
    return ERROR_FILE_EXISTS;
  }
  DWORD error = ERROR_SUCCESS;
  if (!mark_for_deletion(file.get(), true) || !write_all(file.get(), contents) ||
      !FlushFileBuffers(file.get()) || !mark_for_deletion(file.get(), false)) {
    error = GetLastError();
  }
  if (!file.close() && error == ERROR_SUCCESS) {
    error = GetLastError();
  }
  return error;
}

// A refusal of the folder's, which the file's own permission may still allow.
bool folder_refused(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// What ReplaceFile would keep of the file a rename replaces: its attributes and its access
// control, given to the temporary before it takes the file's place. The rename itself is then
// one step, so a run ended at any moment leaves the old file or the new one under the name (Wine's
// ReplaceFile moves the old file away first, and a run ended there left neither). Best effort,
// as ReplaceFile's own merge of them is with REPLACEFILE_IGNORE_MERGE_ERRORS.
void take_over_file_settings(const std::wstring& target, const std::wstring& temporary) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(temporary.c_str(), attributes);
  }
  const SECURITY_INFORMATION kept = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(target.c_str(), kept, nullptr, 0, &size);
  if (size == 0) {
    return;
  }
  std::vector<std::uint8_t> descriptor(size);
  if (GetFileSecurityW(target.c_str(), kept, descriptor.data(), size, &size)) {
    // Only a process with the right to restore files may give one to another owner.
    if (!SetFileSecurityW(temporary.c_str(), kept, descriptor.data())) {
      SetFileSecurityW(temporary.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    }
  }
}

// A new file takes its name by a hard link, which fails where any name is there, a symbolic link
// to nothing among them (Wine shows such a link to no other call, and a rename would replace
// it). It is linked while still marked for deletion where the system allows that (Wine), so the
// temporary's name goes as its handle closes, however the run ends; elsewhere it is unmarked
// first and its name removed after. Where the file system has no hard links, a rename that
// replaces nothing. ERROR_ALREADY_EXISTS if the name is taken.
DWORD link_new(Handle& file, const std::wstring& temporary, const std::wstring& target) {
  bool linked = CreateHardLinkW(target.c_str(), temporary.c_str(), nullptr) != 0;
  DWORD error = linked ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    return ERROR_ALREADY_EXISTS;
  }
  if (!mark_for_deletion(file.get(), false) && error == ERROR_SUCCESS) {
    error = GetLastError();
  }
  if (!file.close() && error == ERROR_SUCCESS) {
    error = GetLastError();
  }
  if (!linked) {
    linked = CreateHardLinkW(target.c_str(), temporary.c_str(), nullptr) != 0;
    const DWORD link_error = GetLastError();
    if (!linked && (link_error == ERROR_FILE_EXISTS || link_error == ERROR_ALREADY_EXISTS)) {
      return ERROR_ALREADY_EXISTS;
    }
    if (!linked && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return GetLastError();
    }
    error = ERROR_SUCCESS;
  }
  DeleteFileW(temporary.c_str());
  return error;
}

// Wine links a file deleted on close, so a new file's temporary can be doomed from its creation
// there; elsewhere it is marked after, and unmarked before it is linked.
DWORD link_doomed_new(const std::wstring& target, std::span<const std::uint8_t> contents) {
  std::wstring temporary;
  Handle file(create_temporary(target, temporary, true));
  if (!file.valid()) {
    return GetLastError();
  }
  if (!write_all(file.get(), contents) || !FlushFileBuffers(file.get())) {
    return GetLastError();
  }
  if (!CreateHardLinkW(target.c_str(), temporary.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
  }
  return file.close() ? ERROR_SUCCESS : GetLastError();
}

// Writes a temporary and moves it over `target`, or for a new file links it there.
// ERROR_SUCCESS or the error; `refused_by_folder` says the folder, not the file, stood in the
// way.
DWORD replace_atomically(const std::wstring& target, bool exists,
                         std::span<const std::uint8_t> contents, bool& refused_by_folder) {
  if (!exists && running_under_wine()) {
    const DWORD error = link_doomed_new(target, contents);
    // A file system without hard links takes the way below.
    if (error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS || is_full(error)) {
      return error;
    }
  }
  std::wstring temporary;
  Handle file(create_temporary(target, temporary, false));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    refused_by_folder = folder_refused(error);
    return error;
  }
  GuardedName guard;
  guard.arm(temporary);
  DWORD error = ERROR_SUCCESS;
  if (!mark_for_deletion(file.get(), true) || !write_all(file.get(), contents) ||
      !FlushFileBuffers(file.get())) {
    error = GetLastError();
  }
  if (error == ERROR_SUCCESS && !exists) {
    error = link_new(file, temporary, target);
    if (error != ERROR_SUCCESS && file.valid()) {
      file.close();  // still marked: the temporary goes with it
    } else if (error != ERROR_SUCCESS) {
      DeleteFileW(temporary.c_str());
    }
    return error;
  }
  if (error == ERROR_SUCCESS && !mark_for_deletion(file.get(), false)) {
    error = GetLastError();
  }
  if (!file.close() && error == ERROR_SUCCESS) {
    error = GetLastError();
  }
  // A replaced file's attributes and access control stay.
  if (error == ERROR_SUCCESS) {
    take_over_file_settings(target, temporary);
  }
  if (error == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    refused_by_folder = folder_refused(error);
  }
  if (error != ERROR_SUCCESS) {
    DeleteFileW(temporary.c_str());
  }
  return error;
}

constexpr bool kThis64Bit = sizeof(void*) == 8;

// Whether the PE file was built for x64 or for x86, from its header's machine field; nullopt for
// another machine or a file that is no PE file. The loader's own word for either is "bad EXE
// format", which does not tell the user which program to take.
std::optional<bool> built_for_64_bits(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  std::uint8_t header[0x40];
  DWORD got = 0;
  if (!file.valid() || !ReadFile(file.get(), header, sizeof header, &got, nullptr) ||
      got != sizeof header || header[0] != 'M' || header[1] != 'Z') {
    return std::nullopt;
  }
  LONG offset = 0;
  std::memcpy(&offset, header + 0x3C, sizeof offset);
  std::uint8_t signature[6];
  if (SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(file.get(), signature, sizeof signature, &got, nullptr) ||
      got != sizeof signature || std::memcmp(signature, "PE\0\0", 4) != 0) {
    return std::nullopt;
  }
  const unsigned machine = signature[4] | signature[5] << 8;
  if (machine == IMAGE_FILE_MACHINE_AMD64) {
    return true;
  }
  if (machine == IMAGE_FILE_MACHINE_I386) {
    return false;
  }
  return std::nullopt;
}

// The address space each new thread reserves for its stack: the program's own figure.
std::uint64_t thread_stack_bytes() {
  const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfStackReserve;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) { return decode(utf8, CP_UTF8, 0); }

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(to_utf8(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

void use_binary_output() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<std::string> shift_jis_to_utf8(std::string_view text) {
  const std::wstring wide = decode(text, 932, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !text.empty()) {
    return std::nullopt;
  }
  return to_utf8(wide);
}

std::string executable_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return ".\\";
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(2 * path.size());
  }
  return to_utf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

std::string_view plugin_file_name() { return "lightblend.dll"; }

std::vector<std::uint8_t> read_file(const std::string& path) {
  Handle file(CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    // Opening a directory fails as "access denied", which would send the user looking for the
    // wrong problem.
    const DWORD error = GetLastError();
    if (is_directory(path)) {
      throw file_error(path, "is a directory");
    }
    throw file_error(path, "cannot open (" + system_message(error) + ")");
  }
  std::vector<std::uint8_t> contents;
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(file.get(), &size)) {
    reserve_for_file(contents, static_cast<std::uint64_t>(size.QuadPart), path);
  }
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      throw last_error(path, "cannot read");
    }
    if (got == 0) {
      return contents;
    }
    append_chunk(contents, {chunk, got}, path);
  }
}

void replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
  const Target target = target_of(path);
  const DWORD attributes = GetFileAttributesW(target.path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw file_error(path, "is a directory");
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw file_error(path, "cannot write (the file is read-only)");
  }
  // Windows shows a link to nothing as a reparse point that will not open; Wine shows it to no
  // call, and only a name that cannot be linked to gives it away.
  const bool link_to_nothing =
      exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !target.opened;
  DWORD error = ERROR_SUCCESS;
  if (link_to_nothing) {
    error = write_through_link(target.path, contents);
  } else if (exists && (target.links > 1 || running_under_wine())) {
    error = write_in_place(target.path, contents);
  } else {
    bool refused_by_folder = false;
    error = replace_atomically(target.path, exists, contents, refused_by_folder);
    if (error == ERROR_ALREADY_EXISTS && !exists &&
        GetFileAttributesW(target.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      error = write_through_link(target.path, contents);
    }
    if (error != ERROR_SUCCESS && exists && refused_by_folder) {
      error = write_in_place(target.path, contents);
    } else if (error != ERROR_SUCCESS && !exists) {
      throw file_error(path, "cannot create (" + system_message(error) + ")");
    }
  }
  if (error != ERROR_SUCCESS) {
    throw file_error(path, "cannot write (" + system_message(error) + ")");
  }
}

std::uint64_t memory_available() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    return std::uint64_t{1} << 31;
  }
  // The address space left is what remains once the threads have reserved their stacks.
  const std::uint64_t stacks = most_extra_threads() * thread_stack_bytes();
  const std::uint64_t address_space =
      status.ullAvailVirtual > stacks ? status.ullAvailVirtual - stacks : 0;
  return std::min<std::uint64_t>(address_space, status.ullTotalPhys);
}

std::size_t files_to_spare() { return SIZE_MAX; }

SharedLibrary::SharedLibrary(const std::string& path) {
  // A bare file name would make the loader search its path (the system folders among them)
  // instead of loading this file; a full path loads exactly this one.
  const std::wstring full = full_path(path);
  // No dialog box on a broken image: the error goes to the message instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handle_ = LoadLibraryW(full.c_str());
  if (handle_ == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) {
      if (const std::optional<bool> wide = built_for_64_bits(full); wide && *wide != kThis64Bit) {
        throw file_error(path, *wide ? "is a 64-bit DLL; use the x64 lightblend-host"
                                     : "is a 32-bit DLL; use the x86 lightblend-host");
      }
    }
    throw file_error(path, "cannot load (" + system_message(error) + ")");
  }
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace lightblend::tools
