#include <windows.h>

#include "run_program.h"
#include "windows_text.h"

namespace lightblend::test {
namespace {

using tools::to_wide;

// One argument as CommandLineToArgvW will split it back out: quoted, with the backslashes
// before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote, while those before other characters stay as they are.
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  // Trailing backslashes are doubled, or the last would escape the closing quote.
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

HANDLE inheritable_file(const std::string& path) {
  // The TRUE makes the handle inheritable; the child gets it only because CreateProcessW is also
  // told to inherit handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine's own way to run a program of the Unix underneath and wait for its exit status, which
// CreateProcess neither waits for nor reports there; null elsewhere.
using UnixSpawn = long (*)(char* const* argv, int wait);

UnixSpawn unix_spawn() {
  return reinterpret_cast<UnixSpawn>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

// A Unix program (a path from the root) run under Wine through a shell that sends its output to
// the two files. It starts in their folder rather than in the test's own, which may be one that
// only its owner can enter (a clone in a fresh mktemp -d): Wine run as another user there would
// warn that it cannot open its working directory.
int wait_for_unix_program(UnixSpawn spawn, const std::string& program,
                          const std::vector<std::string>& arguments, const std::string& out_path,
                          const std::string& err_path) {
  std::vector<std::string> words = {
      "/bin/sh",
      "-c",
      "o=$1; e=$2; shift 2; cd \"${o%/*}\" && exec \"$@\" >\"$o\" 2>\"$e\"",
      "sh",
      system_path(out_path),
      system_path(err_path),
      program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return static_cast<int>(spawn(argv.data(), 1));
}

}  // namespace

int wait_for_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& out_path, const std::string& err_path) {
  if (const UnixSpawn spawn = unix_spawn(); spawn != nullptr && program.starts_with('/')) {
    return wait_for_unix_program(spawn, program, arguments, out_path, err_path);
  }
  std::wstring command_line = quoted(to_wide(program));
  for (const std::string& argument : arguments) {
    command_line += L" " + quoted(to_wide(argument));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = inheritable_file(out_path);
  startup.hStdError = inheritable_file(err_path);
  PROCESS_INFORMATION process = {};
  int exit_status = -1;
  if (CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    exit_status = static_cast<int>(exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  return exit_status;
}

int run_and_end(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds delay, int) {
  std::wstring command_line = quoted(to_wide(program));
  for (const std::string& argument : arguments) {
    command_line += L" " + quoted(to_wide(argument));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  int exit_status = -1;
  // Unlike a plain sleep, this returns as soon as the program ends by itself.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(delay.count())) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    exit_status = static_cast<int>(exit_code);
  } else {
    TerminateProcess(process.hProcess, 255);
    // TerminateProcess only begins the ending, so wait for it to finish; the 255 is not reported
    // and the result stays -1.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exit_status;
}

std::string system_path(const std::string& path) {
  using UnixName = char* (*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // The export exists only under Wine; elsewhere the lookup gives null and the path is returned
  // unchanged.
  char* name = unix_name != nullptr ? unix_name(to_wide(path).c_str()) : nullptr;
  if (name == nullptr) {
    return path;
  }
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

}  // namespace lightblend::test
