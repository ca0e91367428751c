// lightblend-host: an image tool that is a host of the plug-in in the full sense. It loads the
// plug-in by path at run time, learns the blend modes from its catalogue and composites PNG
// images with blend or merge, one call per row.
#include <cstdio>
#include <new>

#include "command_line.h"
#include "compositing.h"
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

// Reads an input whole and says on stderr what decoding it will drop.
PngFile read_input(const std::string& path) {
  PngFile file = PngFile::read(path);
  if (const std::string losses = file.losses(); !losses.empty()) {
    std::fprintf(stderr, "lightblend-host: %s: note: %s\n", path.c_str(), losses.c_str());
  }
  return file;
}

// Reads every input before anything is written, so OUT may also be one of them.
void composite_with(const Plugin& plugin, const CommandLine& line, std::int32_t mode) {
  PngFile top = read_input(line.top);
  PngFile base = read_input(line.base);
  Image result;
  if (line.command == Command::merge) {
    result = merge_images(plugin.entry_points(), mode, std::move(top), std::move(base));
  } else {
    std::optional<PngFile> mask;
    if (line.mask) {
      mask = read_input(*line.mask);
    }
    result = blend_images(plugin.entry_points(), mode, std::move(top), std::move(base),
                          std::move(mask), line.opacity.value_or(255));
  }
  write_png(line.out, result);
}

void composite(const Plugin& plugin, const CommandLine& line) {
  const std::int32_t mode = plugin.find_mode(line.mode);
  try {
    composite_with(plugin, line, mode);
  } catch (const std::bad_alloc&) {
    // The forecast fitted, yet the system gave less: other programs took it meanwhile.
    throw file_error(line.top, "too large: the system would not give the memory it needs");
  }
}

int run(const std::vector<std::string>& arguments) {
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
  } else {
    composite(plugin, line);
  }
  return 0;
}

}  // namespace
}  // namespace lightblend::tools

int main(int argc, char** argv) {
  using namespace lightblend::tools;
  use_binary_output();
  try {
    return run(utf8_arguments(argc, argv));
  } catch (const ToolError& error) {
    std::fprintf(stderr, "lightblend-host: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    // The inputs fitted by their headers, yet the system had less to give.
    std::fprintf(stderr, "lightblend-host: out of memory\n");
  }
  return kBadInput;
}
