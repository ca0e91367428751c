#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

extern "C" void remove_pending_and_die(int signal_number) {
  pending_names.remove_all([](const char* name) { ::unlink(name); });
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// A write's hold on its temporary's name, with the handlers that remove it installed first.
class GuardedName : public PendingNames<char>::Guard {
 public:
  GuardedName() : Guard(pending_names) { install_cleanup_once(); }

 private:
  static void install_cleanup_once() {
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
};

// A hidden name beside `target` that no file has yet: ".OUT.lightblend-PID-N.tmp".
std::string temporary_name(const std::string& target, int attempt) {
  return directory_of(target) + "/." + base_name_of(target) + ".lightblend-" +
         std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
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

// Overwrites the file itself: every hard link to it sees the new contents, and so does a user
// who may write the file but not its folder. Not atomic; the contents are complete beforehand.
int write_in_place(const std::string& target, std::span<const std::uint8_t> contents) {
  Descriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return errno;
  }
  if (!write_all(file.get(), contents) ||
      ::ftruncate(file.get(), static_cast<off_t>(contents.size())) != 0 ||
      ::fsync(file.get()) != 0) {
    return errno;
  }
  return file.close() ? 0 : errno;
}

// A refusal of the folder's (no write permission there, or a sticky folder's rule about other
// users' files), which the file's own permission may still allow.
bool folder_refused(int error) { return error == EACCES || error == EPERM; }

// The owner where the system lets us (as root, say, writing someone else's file), then the
// permission bits, which a change of owner may clear. 0 or an errno.
int copy_ownership(int fd, const struct stat& existing) {
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
  }
  return ::fchmod(fd, existing.st_mode & 0777) != 0 ? errno : 0;
}

// Writes a temporary and moves it over `target`. 0 or an errno; `refused_by_folder` says the
// folder, not the file, stood in the way.
int replace_atomically(const std::string& target, const struct stat* existing,
                       std::span<const std::uint8_t> contents, bool& refused_by_folder) {
  Temporary temporary = create_temporary(target);
  if (temporary.fd < 0) {
    refused_by_folder = folder_refused(errno);
    return errno;
  }
  Descriptor file(temporary.fd);
  GuardedName guard;
  std::string name = temporary.name;
  if (!temporary.unnamed) {
    guard.arm(name);
  }
  int error = existing != nullptr ? copy_ownership(file.get(), *existing) : 0;
  if (error == 0 && (!write_all(file.get(), contents) || ::fsync(file.get()) != 0)) {
    error = errno;
  }
  // A new file is linked into place directly, so no name ever holds a part of it. Linking
  // cannot replace a file, so a replacement goes through a hidden name and a rename.
  bool in_place = false;
  if (error == 0 && temporary.unnamed && existing == nullptr) {
    in_place = link_unnamed(file.get(), target) == 0;
  }
  if (error == 0 && temporary.unnamed && !in_place) {
    error = name_unnamed(file.get(), target, guard, name);
    if (error != 0) {
      name.clear();  // nothing was linked
    }
  }
  if (!file.close() && error == 0) {
    error = errno;
  }
  if (error == 0 && !in_place && ::rename(name.c_str(), target.c_str()) != 0) {
    error = errno;
    refused_by_folder = folder_refused(error);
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
  int error = 0;
  if (exists && existing.st_nlink > 1) {
    error = write_in_place(target, contents);
  } else {
    bool refused_by_folder = false;
    error = replace_atomically(target, exists ? &existing : nullptr, contents, refused_by_folder);
    if (error != 0 && exists && refused_by_folder) {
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
