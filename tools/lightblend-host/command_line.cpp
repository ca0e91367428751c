#include "command_line.h"

#include <charconv>
#include <string_view>

#include "tool_error.h"

namespace lightblend::tools {

const char* const kUsage =
    "usage: lightblend-host [--dll PATH] modes\n"
    "       lightblend-host [--dll PATH] blend MODE TOP BASE OUT [--opacity 0-255 | --mask MASK]\n"
    "       lightblend-host [--dll PATH] merge MODE TOP BASE OUT\n"
    "\n"
    "Loads the lightblend plug-in (by default the one beside this program) and composites PNG\n"
    "images with it, one call per row.\n"
    "\n"
    "  modes   lists index, key, name and display name of each blend mode\n"
    "  blend   blends TOP into BASE in place, weighted by --opacity (default 255) or by the\n"
    "          grey MASK; OUT has the layout of BASE (colour if either input is), BASE's alpha\n"
    "          is kept and TOP's alpha is not used\n"
    "  merge   composites TOP over BASE using their alpha channels (none means opaque); OUT\n"
    "          has alpha\n"
    "\n"
    "MODE is a key (vLit), an index (0) or a name (vivid-light). OUT is replaced only once it\n"
    "is completely written. Bad input exits with status 2.\n";

namespace {

std::uint8_t parse_opacity(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) {
    throw ToolError("--opacity wants a whole number from 0 to 255, not '" + std::string(text) +
                    "'");
  }
  return static_cast<std::uint8_t>(value);
}

bool is_option(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

// Applies the option at arguments[i], "--name value" or "--name=value", and moves i past it.
// Returns false for --help.
bool apply_option(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line) {
  const std::string& argument = arguments[i];
  const std::size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  if (name == "--help" || name == "-h") {
    return false;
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
    line.plugin = value;
  } else if (name == "--mask") {
    line.mask = value;
  } else {
    line.opacity = parse_opacity(value);
  }
  return true;
}

Command command_named(const std::string& name) {
  if (name == "modes") {
    return Command::modes;
  }
  if (name == "blend") {
    return Command::blend;
  }
  if (name == "merge") {
    return Command::merge;
  }
  throw ToolError("unknown command '" + name + "' (see --help)");
}

void check_operands(const CommandLine& line, const std::vector<std::string>& operands) {
  const std::size_t wanted = line.command == Command::modes ? 1 : 5;
  if (operands.size() != wanted) {
    throw ToolError(operands[0] +
                    (wanted == 1 ? " takes no operands" : " needs MODE TOP BASE OUT") +
                    " (see --help)");
  }
  if (line.command != Command::blend && (line.opacity || line.mask)) {
    throw ToolError("--opacity and --mask belong to blend");
  }
  if (line.opacity && line.mask) {
    throw ToolError("give --opacity or --mask, not both");
  }
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> operands;
  // Options may stand anywhere; "--" ends them, for an operand that starts with '-'.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      arguments.end());
      break;
    }
    if (!is_option(arguments[i])) {
      operands.push_back(arguments[i]);
    } else if (!apply_option(arguments, i, line)) {
      return CommandLine{};
    }
  }
  if (operands.empty()) {
    throw ToolError("no command given (see --help)");
  }
  line.command = command_named(operands[0]);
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
