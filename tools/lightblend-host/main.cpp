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

// Reads every input before anything is written, so OUT may also be one of them.
void composite(const Plugin& plugin, const CommandLine& line) {
  const std::int32_t mode = plugin.find_mode(line.mode);
  const PngFile top = PngFile::read(line.top);
  const PngFile base = PngFile::read(line.base);
  Image result;
  if (line.command == Command::merge) {
    result = merge_images(plugin.entry_points(), mode, top, base);
  } else {
    const std::optional<PngFile> mask =
        line.mask ? std::optional(PngFile::read(*line.mask)) : std::nullopt;
    result = blend_images(plugin.entry_points(), mode, top, base, mask ? &*mask : nullptr,
                          line.opacity.value_or(255));
  }
  write_png(line.out, result);
}

int run(const std::vector<std::string>& arguments) {
  const CommandLine line = parse_command_line(
      arguments.empty() ? arguments : std::vector(arguments.begin() + 1, arguments.end()));
  if (line.command == Command::help) {
    std::fputs(kUsage, stdout);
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
    return kBadInput;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lightblend-host: out of memory\n");
    return 1;
  }
}
