#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "platform.h"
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

// A new file beside `path` that no one else has opened: O_EXCL makes the name ours.
int create_temporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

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
    contents.insert(contents.end(), chunk, chunk + got);
  }
}

void replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    throw file_error(path, "is a directory");
  }
  // The rename below needs only the directory's permission; the file's own must count too.
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    throw file_error(path, "cannot write (" + system_message(errno) + ")");
  }
  std::string temporary;
  Descriptor file(create_temporary(path, temporary));
  if (file.get() < 0) {
    throw file_error(path, "cannot create (" + system_message(errno) + ")");
  }
  int error = 0;
  if (exists) {
    // The owner where the system lets us (as root, say, writing someone else's file), then the
    // permission bits, which a change of owner may clear.
    if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored =
          ::fchown(file.get(), static_cast<uid_t>(-1), existing.st_gid);
    }
    if (::fchmod(file.get(), existing.st_mode & 0777) != 0) {
      error = errno;
    }
  }
  if (error == 0 && (!write_all(file.get(), contents) || ::fsync(file.get()) != 0)) {
    error = errno;
  }
  if (!file.close() && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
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
  struct rlimit address_space {};
  if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::uint64_t>(limit, address_space.rlim_cur);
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
