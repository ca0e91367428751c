#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include "parallel.h"
#include "platform.h"
#include "platform_pending_names.h"
#include "platform_reading.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

std::string system_message(int error) { return std::strerror(error); }

// Closes a descriptor on every way out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  // Closes now, so that an error of the final write-back is seen.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      errno = written == 0 ? EIO : errno;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file a write to `path` lands in: the end of a chain of symbolic links, each relative to
// its own folder. Writing there, not at the link, keeps the link and changes what it names.
std::string final_target(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return target;
    }
    std::string link(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + 256, '\0');
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      return target;
    }
    link.resize(static_cast<std::size_t>(length));
    target = link.starts_with('/') || target.find('/') == std::string::npos
                 ? link
                 : directory_of(target) + "/" + link;
  }
  throw file_error(path, "cannot write (" + system_message(ELOOP) + ")");
}

PendingNames<char> pending_names;

// In-place writes under way, and a signal that came during one: the write finishes first, so
// that Ctrl-C or SIGTERM never leaves OUT half old and half new.
std::atomic<int> writes_in_place{0};
std::atomic<int> deferred_signal{0};

void remove_pending_and_die_now(int signal_number) {
  pending_names.remove_all([](const char* name) { ::unlink(name); });
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Stored before it reads the count, as the writer counts down before it reads the signal: one
// of the two always sees the other.
extern "C" void remove_pending_and_die(int signal_number) {
  deferred_signal.store(signal_number);
  if (writes_in_place.load() == 0) {
    remove_pending_and_die_now(signal_number);
  }
}

void install_cleanup_once() {
  static const bool installed = [] {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction previous {};
      // A signal the caller ignores (nohup) stays ignored.
      if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
      }
    }
    return true;
  }();
  static_cast<void>(installed);
}

// Holds off SIGINT, SIGTERM and SIGHUP while a file is written in place, and acts on one that
// came meanwhile once the write is done.
class InPlaceWrite {
 public:
  InPlaceWrite() {
    install_cleanup_once();
    ++writes_in_place;
  }
  InPlaceWrite(const InPlaceWrite&) = delete;
  InPlaceWrite& operator=(const InPlaceWrite&) = delete;
  ~InPlaceWrite() {
    if (--writes_in_place == 0) {
      if (const int signal_number = deferred_signal.exchange(0); signal_number != 0) {
        remove_pending_and_die_now(signal_number);
      }
    }
  }
};

// A write's hold on its temporary's name, with the handlers that remove it installed first.
class GuardedName : public PendingNames<char>::Guard {
 public:
  GuardedName() : Guard(pending_names) { install_cleanup_once(); }
};

constexpr std::string_view kTemporaryInfix = ".lightblend-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A hidden name beside `target` that no file has yet: ".OUT.lightblend-PID-N.tmp".
std::string temporary_name(const std::string& target, int attempt) {
  return directory_of(target) + "/." + base_name_of(target) + std::string(kTemporaryInfix) +
         std::to_string(::getpid()) + "-" + std::to_string(attempt) + std::string(kTemporarySuffix);
}

// The process that named a temporary beside OUT: the PID in ".OUT.lightblend-PID-N.tmp", or 0.
pid_t temporary_owner(std::string_view entry, const std::string& out_name) {
  const std::string prefix = "." + out_name + std::string(kTemporaryInfix);
  if (!entry.starts_with(prefix) || !entry.ends_with(kTemporarySuffix)) {
    return 0;
  }
  entry = entry.substr(prefix.size(), entry.size() - prefix.size() - kTemporarySuffix.size());
  const std::size_t dash = entry.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == entry.size() ||
      !std::all_of(entry.begin(), entry.end(),
                   [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) ||
      entry.find('-', dash + 1) != std::string_view::npos) {
    return 0;
  }
  long long pid = 0;
  for (const char c : entry.substr(0, dash)) {
    pid = pid * 10 + (c - '0');
    if (pid > std::numeric_limits<pid_t>::max()) {
      return 0;
    }
  }
  return static_cast<pid_t>(pid);
}

// SIGKILL in the moment between naming a complete temporary and renaming it over OUT leaves it
// (no system call links a file over another in one step). The next write of OUT removes what
// such runs left: this user's temporaries of OUT whose process is gone.
void remove_stale_temporaries(const std::string& target) {
  DIR* folder = ::opendir(directory_of(target).c_str());
  if (folder == nullptr) {
    return;
  }
  const std::string out_name = base_name_of(target);
  while (const dirent* entry = ::readdir(folder)) {
    const pid_t owner = temporary_owner(entry->d_name, out_name);
    if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) {
      continue;
    }
    struct stat status {};
    if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
  }
  ::closedir(folder);
}

// The new contents as a file in the target's folder, not yet in place: an unnamed one where the
// file system makes them, so that even SIGKILL leaves nothing; else a hidden named one.
struct Temporary {
  int fd = -1;
  bool unnamed = false;
  std::string name;  // the named one's
};

Temporary create_temporary(const std::string& target) {
  Temporary temporary;
#ifdef O_TMPFILE
  temporary.fd = ::open(directory_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (temporary.fd >= 0) {
    temporary.unnamed = true;
    return temporary;
  }
  // Only a file system without unnamed files falls back; a refusal stands.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return temporary;
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary.name = temporary_name(target, attempt);
    temporary.fd = ::open(temporary.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temporary.fd >= 0 || errno != EEXIST) {
      return temporary;
    }
  }
  errno = EEXIST;
  temporary.fd = -1;
  return temporary;
}

// Links an unnamed file at `name`, which must not exist. 0 or an errno.
int link_unnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// Gives an unnamed temporary a hidden name, the last step before the rename; the guard holds
// each name before it exists. 0 or an errno.
int name_unnamed(int fd, const std::string& target, GuardedName& guard, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target, attempt);
    guard.arm(name);
    if (const int error = link_unnamed(fd, name); error != EEXIST) {
      return error;
    }
  }
  return EEXIST;
}

bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      errno = written == 0 ? EIO : errno;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    at += written;
  }
  return true;
}

// The file's bytes, read through its open descriptor; false if they cannot all be had.
bool read_all(int fd, off_t size, std::vector<std::uint8_t>& bytes) {
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (off_t at = 0; at < size;) {
    const ssize_t got = ::pread(fd, bytes.data() + at, static_cast<std::size_t>(size - at), at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    at += got;
  }
  return true;
}

bool is_full(int error) { return error == ENOSPC || error == EDQUOT; }

// Room for `size` bytes in the file, taken before any of its bytes change. 0, EOPNOTSUPP where
// the file system cannot reserve, or the error (ENOSPC, EDQUOT) that leaves the file as it was.
int reserve(int fd, off_t size, off_t old_size) {
  if (size <= old_size) {
    return 0;
  }
#if defined(FALLOC_FL_KEEP_SIZE)
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    return 0;
  }
  const int error = errno;
  // Blocks reserved before the refusal lie past the end: a truncation to the same length frees
  // them.
  [[maybe_unused]] const int ignored = ::ftruncate(fd, old_size);
  return is_full(error) ? error : EOPNOTSUPP;
#else
  return EOPNOTSUPP;
#endif
}

// Overwrites the file itself: every hard link to it sees the new contents, and so does a user
// who may write the file but not its folder; it keeps its owner, group and permissions. Not
// atomic, so it never starts what it may not finish: the new length is reserved first, so a
// full disk or quota fails with the file as it was. Where the file system cannot reserve, the
// part past the old end is written first (it takes the new blocks; the rest overwrites blocks
// the file has), and the old bytes are kept to be put back if a write fails after all.
// 0 or an errno.
int write_in_place(const std::string& target, std::span<const std::uint8_t> contents) {
  const InPlaceWrite hold_signals;
  Descriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0 && errno == EACCES) {
    file.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC));  // a write-only file
  }
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    return errno;
  }
  const off_t old_size = status.st_size;
  const off_t new_size = static_cast<off_t>(contents.size());
  const int reserved = reserve(file.get(), new_size, old_size);
  if (reserved != 0 && reserved != EOPNOTSUPP) {
    return reserved;
  }
  std::vector<std::uint8_t> old_bytes;
  const bool kept = reserved != 0 && read_all(file.get(), old_size, old_bytes);
  const auto fail = [&](int error) {
    if (kept) {
      [[maybe_unused]] const bool restored = pwrite_all(file.get(), old_bytes, 0);
    }
    [[maybe_unused]] const int ignored = ::ftruncate(file.get(), old_size);
    return error;
  };
  if (new_size > old_size && !pwrite_all(file.get(), contents.subspan(old_size), old_size)) {
    return fail(errno);
  }
  if (!pwrite_all(file.get(), contents.first(std::min(contents.size(), std::size_t(old_size))),
                  0) ||
      ::ftruncate(file.get(), new_size) != 0 || ::fsync(file.get()) != 0) {
    return fail(errno);
  }
  return file.close() ? 0 : errno;
}

// A refusal of the folder's (no write permission there, or a sticky folder's rule about other
// users' files), which the file's own permission may still allow.
bool folder_refused(int error) { return error == EACCES || error == EPERM; }

// Gives the temporary the replaced file's owner, group and permission bits. False where the
// system will not (a user may give a file only a group of their own): the file is then written
// in place, as cp writes it, which keeps them.
bool take_ownership(int fd, const struct stat& existing) {
  const mode_t bits = existing.st_mode & 07777;
  struct stat now {};
  return ::fchown(fd, existing.st_uid, existing.st_gid) == 0 && ::fchmod(fd, bits) == 0 &&
         ::fstat(fd, &now) == 0 && now.st_uid == existing.st_uid && now.st_gid == existing.st_gid &&
         (now.st_mode & 07777) == bits;
}

// What stood in the way of a replacement by rename: nothing, the folder (its permission, or a
// sticky folder's rule about other users' files) or the file's ownership, which a new file
// cannot take; in either of the last two the file's own permission may still allow a write in
// place.
enum class Obstacle { none, folder, ownership };

// Writes a temporary and moves it over `target`. 0 or an errno; `obstacle` says what a failure
// came from.
int replace_atomically(const std::string& target, const struct stat* existing,
                       std::span<const std::uint8_t> contents, Obstacle& obstacle) {
  Temporary temporary = create_temporary(target);
  if (temporary.fd < 0) {
    obstacle = folder_refused(errno) ? Obstacle::folder : Obstacle::none;
    return errno;
  }
  Descriptor file(temporary.fd);
  GuardedName guard;
  std::string name = temporary.name;
  if (!temporary.unnamed) {
    guard.arm(name);
  }
  int error = 0;
  if (existing != nullptr && !take_ownership(file.get(), *existing)) {
    error = EPERM;
    obstacle = Obstacle::ownership;
  }
  if (error == 0 && (!write_all(file.get(), contents) || ::fsync(file.get()) != 0)) {
    error = errno;
  }
  // A new file is linked into place directly, so no name ever holds a part of it. Linking
  // cannot replace a file, so a replacement goes through a hidden name and a rename.
  bool linked = false;
  if (error == 0 && temporary.unnamed && existing == nullptr) {
    linked = link_unnamed(file.get(), target) == 0;
  }
  if (error == 0 && temporary.unnamed && !linked) {
    error = name_unnamed(file.get(), target, guard, name);
    if (error != 0) {
      name.clear();  // nothing was linked
    }
  }
  if (!file.close() && error == 0) {
    error = errno;
  }
  if (error == 0 && !linked && ::rename(name.c_str(), target.c_str()) != 0) {
    error = errno;
    obstacle = folder_refused(error) ? Obstacle::folder : Obstacle::none;
  }
  if (error != 0 && !name.empty()) {
    ::unlink(name.c_str());
  }
  return error;
}

std::optional<std::uint64_t> address_space_limit() {
  struct rlimit address_space {};
  if (::getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return address_space.rlim_cur;
}

// The address space this process holds: its code, libraries and heap so far.
std::uint64_t address_space_in_use() {
  unsigned long long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) {
      pages = 0;
    }
    std::fclose(statm);
  }
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t thread_stack_bytes() {
  pthread_attr_t attributes;
  std::size_t size = 8u << 20;
  if (::pthread_getattr_default_np(&attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
  }
  return size;
}

// What the program holds before it reads any file, so that the files it has read by the time it
// asks are not counted twice.
const std::uint64_t address_space_at_start = address_space_in_use();

// Under a limit on the address space what the threads reserve would take what the images need:
// each thread's malloc arena (64 MiB on a 64-bit system) and its stack (8 MiB by default). There
// the threads share one arena, which their few large allocations, each mapped on its own,
// hardly contend for, and take stacks of 2 MiB, many times what zlib and stb use.
[[maybe_unused]] const bool thread_reserves_trimmed_under_a_limit = [] {
  if (address_space_limit()) {
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 1);
#endif
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
      if (::pthread_attr_setstacksize(&attributes, std::size_t{2} << 20) == 0) {
        ::pthread_setattr_default_np(&attributes);
      }
      ::pthread_attr_destroy(&attributes);
    }
  }
  return true;
}();

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void use_binary_output() {}

std::optional<std::string> shift_jis_to_utf8(std::string_view text) {
  iconv_t converter = ::iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::string input(text);
  std::string output(4 * input.size(), '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t in_left = input.size();
  std::size_t out_left = output.size();
  const std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
  ::iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  output.resize(output.size() - out_left);
  return output;
}

std::string executable_directory() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    return "./";
  }
  const std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::string_view plugin_file_name() { return "liblightblend.so"; }

std::vector<std::uint8_t> read_file(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    throw file_error(path, "cannot open (" + system_message(errno) + ")");
  }
  struct stat status {};
  if (::fstat(file.get(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw file_error(path, "is a directory");
  }
  std::vector<std::uint8_t> contents;
  reserve_for_file(contents, static_cast<std::uint64_t>(status.st_size), path);
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw file_error(path, "cannot read (" + system_message(errno) + ")");
    }
    if (got == 0) {
      return contents;
    }
    append_chunk(contents, {chunk, static_cast<std::size_t>(got)}, path);
  }
}

void replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
  const std::string target = final_target(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    throw file_error(path, "is a directory");
  }
  // The rename below needs only the folder's permission; the file's own must count too.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    throw file_error(path, "cannot write (" + system_message(errno) + ")");
  }
  remove_stale_temporaries(target);
  int error = 0;
  if (exists && existing.st_nlink > 1) {
    error = write_in_place(target, contents);
  } else {
    Obstacle obstacle = Obstacle::none;
    error = replace_atomically(target, exists ? &existing : nullptr, contents, obstacle);
    if (error != 0 && exists && obstacle != Obstacle::none) {
      error = write_in_place(target, contents);
    } else if (error != 0 && !exists) {
      throw file_error(path, "cannot create (" + system_message(error) + ")");
    }
  }
  if (error != 0) {
    throw file_error(path, "cannot write (" + system_message(error) + ")");
  }
}

std::uint64_t memory_available() {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    limit = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  if (const std::optional<std::uint64_t> address_space = address_space_limit()) {
    // The program itself and the threads' stacks come out of the same limit.
    const std::uint64_t taken =
        address_space_at_start + most_extra_threads() * thread_stack_bytes();
    limit = std::min(limit, *address_space > taken ? *address_space - taken : 0);
  }
  if constexpr (sizeof(void*) == 4) {
    limit = std::min<std::uint64_t>(limit, std::uint64_t{3} << 30);
  }
  return limit;
}

std::size_t files_to_spare() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  std::size_t open = 0;
  if (DIR* descriptors = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(descriptors)) {
      open += entry->d_name[0] != '.';
    }
    ::closedir(descriptors);
    --open;  // the listing's own
  } else {
    open = 3;
  }
  return files.rlim_cur > open ? static_cast<std::size_t>(files.rlim_cur - open) : 0;
}

SharedLibrary::SharedLibrary(const std::string& path) {
  // A bare file name would make dlopen search the library path instead of loading this file.
  const std::string explicit_path = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = ::dlopen(explicit_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw file_error(path, std::string("cannot load (") + ::dlerror() + ")");
  }
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace lightblend::tools
