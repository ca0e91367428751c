#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "tool_error.h"

namespace lightblend::tools {
namespace {

constexpr const char* kUsage =
    "usage: lightblend-host [--dll PATH] modes\n"
    "       lightblend-host [--dll PATH] blend MODE TOP BASE OUT [--opacity 0-255] [--mask MASK]\n"
    "       lightblend-host [--dll PATH] merge MODE TOP BASE OUT\n"
    "       lightblend-host COMMAND --help | --version\n"
    "\n"
    "Loads the lightblend plug-in (by default the one beside this program) and composites PNG\n"
    "images with it, one call per row.\n"
    "\n"
    "  modes   lists index, key, name and display name of each blend mode\n"
    "  blend   blends TOP into BASE by TOP's alpha, --opacity and the grey MASK\n"
    "  merge   composites TOP over BASE using the alpha channels of both\n"
    "\n"
    "MODE is the key exactly as listed (vLit), the index (0), or the name in any case with a\n"
    "space, '-' or '_' between its words (vivid-light, \"Vivid Light\"). OUT must end in .png; it\n"
    "may be one of the inputs, which are read whole first. An existing OUT is replaced only if\n"
    "you may write it, and keeps its permissions. Bad input exits with status 2.\n";

constexpr const char* kModesHelp =
    "usage: lightblend-host [--dll PATH] modes\n"
    "\n"
    "Lists the plug-in's blend modes, one a line: index, key, name and display name (UTF-8),\n"
    "separated by tabs. Any of the first three names the mode for blend and merge.\n";

constexpr const char* kBlendHelp =
    "usage: lightblend-host [--dll PATH] blend MODE TOP BASE OUT [--opacity 0-255] [--mask MASK]\n"
    "\n"
    "Blends TOP into BASE as a layer in the mode MODE. At each pixel TOP weighs\n"
    "  (A * O * M + 32512) div 65025\n"
    "where A is TOP's alpha (255 if it has none), O the opacity (default 255) and M the MASK\n"
    "pixel (255 without a mask): their product as fractions of 255, rounded to the nearest\n"
    "byte. MASK must be a grey PNG without alpha. OUT is colour if TOP or BASE is, and has\n"
    "BASE's alpha, unchanged, if BASE has one. 16-bit inputs are read at 8 bits, with a note.\n";

constexpr const char* kMergeHelp =
    "usage: lightblend-host [--dll PATH] merge MODE TOP BASE OUT\n"
    "\n"
    "Composites TOP over BASE in the mode MODE, each weighted by its alpha channel (an image\n"
    "without one is opaque). OUT has alpha: the union of the two. It is colour if TOP or BASE\n"
    "is. 16-bit inputs are read at 8 bits, with a note.\n";

std::uint8_t parse_opacity(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) {
    throw ToolError("--opacity wants a whole number from 0 to 255, not '" + std::string(text) +
                    "'");
  }
  return static_cast<std::uint8_t>(value);
}

// "-" alone and a negative number ("-1", a mode index that does not exist) are operands.
bool is_option(const std::string& argument) {
  return argument.size() >= 2 && argument[0] == '-' &&
         !std::isdigit(static_cast<unsigned char>(argument[1]));
}

template <class T>
void set_once(std::optional<T>& option, T value, const std::string& name) {
  if (option) {
    throw ToolError(name + " is given twice");
  }
  option = std::move(value);
}

struct Flags {
  bool help = false;
  bool version = false;
};

// Applies the option at arguments[i], "--name value" or "--name=value", and moves i past it.
void apply_option(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line,
                  Flags& flags) {
  const std::string& argument = arguments[i];
  const std::size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  if (name == "--help" || name == "-h" || name == "--version") {
    bool& flag = name == "--version" ? flags.version : flags.help;
    if (flag) {
      throw ToolError(name + " is given twice");
    }
    flag = true;
    return;
  }
  if (name != "--dll" && name != "--mask" && name != "--opacity") {
    throw ToolError("unknown option " + name + " (see --help)");
  }
  if (equals == std::string::npos && i + 1 == arguments.size()) {
    throw ToolError(name + " needs a value");
  }
  const std::string value =
      equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
  if (name == "--dll") {
    set_once(line.plugin, value, name);
  } else if (name == "--mask") {
    set_once(line.mask, value, name);
  } else {
    set_once(line.opacity, parse_opacity(value), name);
  }
}

std::optional<Command> command_named(const std::string& name) {
  if (name == "modes") {
    return Command::modes;
  }
  if (name == "blend") {
    return Command::blend;
  }
  if (name == "merge") {
    return Command::merge;
  }
  return std::nullopt;
}

bool ends_with_png(const std::string& path) {
  if (path.size() < 4) {
    return false;
  }
  std::string extension = path.substr(path.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png";
}

void check_operands(const CommandLine& line, const std::vector<std::string>& operands) {
  const std::size_t wanted = line.command == Command::modes ? 1 : 5;
  if (operands.size() != wanted) {
    throw ToolError(operands[0] +
                    (wanted == 1 ? " takes no operands" : " needs MODE TOP BASE OUT") + " (see " +
                    operands[0] + " --help)");
  }
  if (line.command != Command::blend && (line.opacity || line.mask)) {
    throw ToolError("--opacity and --mask belong to blend");
  }
  if (wanted == 5 && !ends_with_png(operands[4])) {
    throw ToolError("OUT must be a file name ending in .png, not '" + operands[4] + "'");
  }
}

}  // namespace

const char* help_text(std::optional<Command> topic) {
  switch (topic.value_or(Command::help)) {
    case Command::modes:
      return kModesHelp;
    case Command::blend:
      return kBlendHelp;
    case Command::merge:
      return kMergeHelp;
    default:
      return kUsage;
  }
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  Flags flags;
  std::vector<std::string> operands;
  // Options may stand anywhere; "--" ends them, for an operand that starts with '-'.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      arguments.end());
      break;
    }
    if (is_option(arguments[i])) {
      apply_option(arguments, i, line, flags);
    } else {
      operands.push_back(arguments[i]);
    }
  }
  const std::optional<Command> command =
      operands.empty() ? std::nullopt : command_named(operands[0]);
  if (flags.help || flags.version) {
    line.command = flags.help ? Command::help : Command::version;
    line.help_topic = command;
    return line;
  }
  if (operands.empty()) {
    throw ToolError("no command given (see --help)");
  }
  if (!command) {
    throw ToolError("unknown command '" + operands[0] + "' (see --help)");
  }
  line.command = *command;
  check_operands(line, operands);
  if (line.command != Command::modes) {
    line.mode = operands[1];
    line.top = operands[2];
    line.base = operands[3];
    line.out = operands[4];
  }
  return line;
}

}  // namespace lightblend::tools
