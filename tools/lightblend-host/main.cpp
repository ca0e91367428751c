// lightblend-host: an image tool that is a host of the plug-in in the full sense. It loads the
// plug-in by path at run time, learns the blend modes from its catalogue and composites PNG
// images with blend or merge, one call per row.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>

#include "command_line.h"
#include "compositing.h"
#include "memory_budget.h"
#include "messages.h"
#include "parallel.h"
#include "platform.h"
#include "plugin.h"
#include "png_files.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

constexpr int kBadInput = 2;

void list_modes(const Plugin& plugin) {
  for (const ModeEntry& mode : plugin.modes()) {
    std::printf("%d\t%s\t%s\t%s\n", mode.index, mode.key.empty() ? "-" : mode.key.c_str(),
                mode.readable.empty() ? "-" : mode.readable.c_str(), mode.display_name.c_str());
  }
}

// Reads an input whole and says what decoding it will drop.
PngFile read_input(const std::string& path, Messages& messages) {
  PngFile file = PngFile::read(path);
  if (const std::string losses = file.losses(); !losses.empty()) {
    messages.say(path + ": note: " + losses);
  }
  return file;
}

std::optional<PngFile> read_mask(const CommandLine& line, Messages& messages) {
  if (!line.mask) {
    return std::nullopt;
  }
  return read_input(*line.mask, messages);
}

// Reads every input before anything is written, so OUT may also be one of them.
void composite_with(const Plugin& plugin, const CommandLine& line, std::int32_t mode,
                    Messages& messages) {
  messages.show_progress("compositing " + line.top + " onto " + line.bases.front(), false);
  PngFile top = read_input(line.top, messages);
  PngFile base = read_input(line.bases.front(), messages);
  Image result;
  if (line.command == Command::merge) {
    result = merge_images(plugin.entry_points(), mode, std::move(top), std::move(base));
  } else {
    result = blend_images(plugin.entry_points(), mode, std::move(top), std::move(base),
                          read_mask(line, messages), line.opacity.value_or(255));
  }
  messages.show_progress("writing " + line.out, false);
  write_png(line.out, result);
}

// The forecast fitted, yet the system gave less: other programs took it meanwhile.
constexpr const char* kMemoryRefused = "too large: the system would not give the memory it needs";

void composite(const Plugin& plugin, const CommandLine& line, Messages& messages) {
  const std::int32_t mode = plugin.find_mode(line.mode);
  try {
    composite_with(plugin, line, mode, messages);
  } catch (const std::bad_alloc&) {
    throw file_error(line.top, kMemoryRefused);
  }
}

std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void require_folder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(native_path(folder), error)) {
    throw file_error(folder, std::filesystem::exists(native_path(folder), error)
                                 ? "is not a folder"
                                 : "no such folder");
  }
}

std::string path_in(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  const bool separated = folder.ends_with('/') || folder.ends_with('\\');
  return folder + (separated ? "" : "\\") + name;
#else
  return folder + (folder.ends_with('/') ? "" : "/") + name;
#endif
}

std::uint64_t file_size(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(native_path(path), error);
  return error ? 0 : size;
}

// One try at one file of a batch, holding its share of the memory from before its file is read
// to after its result is written. Throws a ToolError, MemoryRefused or std::bad_alloc.
void composite_one(const Compositing& job, const Layer& layer, const std::string& base,
                   const std::string& out, MemoryBudget& budget, bool alone, Messages& messages) {
  MemoryBudget::Share share(budget, alone);
  share.grow_to(file_size(base));
  // A file tried again has had its note.
  PngFile file = alone ? PngFile::read(base) : read_input(base, messages);
  share.grow_to(memory_needed_onto(job, layer, file, budget.total()));
  share.admitted();
  write_png(out, composite_onto(job, layer, std::move(file)));
}

// One file of a batch, with the message a failure gives it; true if its result was written.
// Memory the system refuses beside other files is tried for again with the file alone.
bool composite_or_say(const Compositing& job, const Layer& layer, const std::string& base,
                      const std::string& out, MemoryBudget& budget, Messages& messages) {
  for (const bool alone : {false, true}) {
    try {
      composite_one(job, layer, base, out, budget, alone, messages);
      return true;
    } catch (const MemoryRefused& error) {
      if (alone) {
        messages.say(error.what());
      }
    } catch (const ToolError& error) {
      messages.say(error.what());
      return false;
    } catch (const std::bad_alloc&) {
      if (alone) {
        messages.say(file_error(base, kMemoryRefused).what());
      }
    }
  }
  return false;
}

// How far a batch has come, counted and shown in one step, so the line never counts back.
class Tally {
 public:
  Tally(std::size_t count, Messages& messages) : count_(count), messages_(messages) {
    messages_.show_progress(text(), true);
  }

  void finished(bool written) {
    const std::lock_guard lock(mutex_);
    ++done_;
    failed_ += written ? 0 : 1;
    messages_.show_progress(text(), true);
  }

  std::size_t failed() const { return failed_; }

 private:
  std::string text() const {
    return std::to_string(done_) + " of " + std::to_string(count_) + " files" +
           (failed_ > 0 ? ", " + std::to_string(failed_) + " failed" : "");
  }

  const std::size_t count_;
  Messages& messages_;
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
};

// A file of a batch has open at most its input or its output, and at times a folder listing
// beside the output; a few stay for the program itself.
constexpr std::size_t kFilesEachFile = 2;
constexpr std::size_t kFilesKeptBack = 2;

// As many files at once as the limit on open files allows, one at least.
std::size_t files_at_once() {
  const std::size_t spare = files_to_spare();
  return spare > kFilesKeptBack + kFilesEachFile ? (spare - kFilesKeptBack) / kFilesEachFile : 1;
}

// TOP, with its opacity and mask, onto every BASE, each result in the folder under its base's
// name. TOP and the mask are read once, first, so a result may replace either; the files then
// spread over the processors, and one that fails does not stop the others.
int composite_batch(const Plugin& plugin, const CommandLine& line, Messages& messages) {
  const Compositing job{plugin.entry_points(), plugin.find_mode(line.mode),
                        line.command == Command::merge ? Operation::merge : Operation::blend};
  const std::string& folder = *line.into;
  require_folder(folder);
  // Counted before the layer is decoded: on Windows what is available is what is left.
  const std::uint64_t available = memory_available();
  std::optional<PngFile> mask = read_mask(line, messages);
  const Layer layer =
      decode_layer(read_input(line.top, messages), std::move(mask), line.opacity.value_or(255));
  MemoryBudget budget(available > layer.bytes() ? available - layer.bytes() : 0);

  const std::size_t count = line.bases.size();
  Tally tally(count, messages);
  for_each_in_parallel(
      count,
      [&](std::size_t i) {
        const std::string& base = line.bases[i];
        tally.finished(composite_or_say(job, layer, base, path_in(folder, file_name_of(base)),
                                        budget, messages));
      },
      files_at_once());
  const std::size_t failed = tally.failed();
  messages.show_progress("", false);
  messages.say(std::to_string(count - failed) + " of " + std::to_string(count) +
               " files written into " + folder +
               (failed > 0 ? "; " + std::to_string(failed) + " failed" : ""));
  return failed > 0 ? kBadInput : 0;
}

int run(const std::vector<std::string>& arguments, Messages& messages) {
  const CommandLine line = parse_command_line(
      arguments.empty() ? arguments : std::vector(arguments.begin() + 1, arguments.end()));
  if (line.command == Command::help) {
    std::fputs(help_text(line.help_topic), stdout);
    return 0;
  }
  if (line.command == Command::version) {
    std::puts("lightblend-host " LIGHTBLEND_VERSION);
    return 0;
  }
  const Plugin plugin(line.plugin.value_or(default_plugin_path()));
  if (line.command == Command::modes) {
    list_modes(plugin);
  } else if (line.into) {
    return composite_batch(plugin, line, messages);
  } else {
    composite(plugin, line, messages);
  }
  return 0;
}

}  // namespace
}  // namespace lightblend::tools

int main(int argc, char** argv) {
  using namespace lightblend::tools;
  use_binary_output();
  Messages messages;
  try {
    return run(utf8_arguments(argc, argv), messages);
  } catch (const ToolError& error) {
    messages.say(error.what());
  } catch (const std::bad_alloc&) {
    // The inputs fitted by their headers, yet the system had less to give.
    messages.say("out of memory");
  }
  return kBadInput;
}
