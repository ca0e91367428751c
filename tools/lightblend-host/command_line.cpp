/*
 * Turns the program's arguments into a CommandLine, or refuses them with a ToolError of one line.
 * One pass applies options as it meets them and collects the other arguments, in order, as
 * operands. The first operand then names the command, a request for help or the version returns
 * early, and otherwise the operands are checked before they are copied into the result. The checks
 * look at counts and at the text of names; whether a file exists is not asked here.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "lightblend_image.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

constexpr const char* kUsage =
    "usage: lightblend-host [--dll PATH] modes\n"
    "       lightblend-host [--dll PATH] blend MODE TOP BASE OUT [--opacity 0-255] [--mask MASK]\n"
    "       lightblend-host [--dll PATH] blend MODE TOP BASE... --into FOLDER [--opacity 0-255]\n"
    "                       [--mask MASK]\n"
    "       lightblend-host [--dll PATH] merge MODE TOP BASE OUT\n"
    "       lightblend-host [--dll PATH] merge MODE TOP BASE... --into FOLDER\n"
    "       lightblend-host [COMMAND] --help | --version\n"
    "\n"
    "Loads the lightblend plug-in (by default the one beside this program) and composites PNG\n"
    "images with it, one call per row.\n"
    "\n"
    "  modes   lists index, key, name and display name of each blend mode\n"
    "  blend   blends TOP into BASE by TOP's alpha, --opacity and the grey MASK\n"
    "  merge   composites TOP over BASE using the alpha channels of both\n"
    "\n"
    "MODE is the key exactly as listed (vLit), the index (0), the name in any case with one\n"
    "space, '-', '_' or nothing between its words (vivid-light, \"Vivid Light\", VividLight), or\n"
    "the display name as listed. OUT must end in .png; it may be one of the inputs, which are\n"
    "read whole first. With --into, TOP goes onto every BASE and each result is written into\n"
    "FOLDER under its base's file name; a file that fails does not stop the others. An existing\n"
    "OUT is replaced only if you may write it, and keeps its permissions. Bad input exits with\n"
    "status 2.\n";

constexpr const char* kModesHelp =
    "usage: lightblend-host [--dll PATH] modes\n"
    "\n"
    "Lists the plug-in's blend modes, one a line: index, key, name and display name (UTF-8),\n"
    "separated by tabs. Any of them names the mode for blend and merge.\n";

// The 32512 added is just under half of 65025 (255 * 255), so the division rounds to the nearest.
// With A 128, O 128 and M 255 the product is 4177920, or 64.25 times 65025, and the weight is 64;
// three times 255 gives exactly 255.
constexpr const char* kBlendHelp =
    "usage: lightblend-host [--dll PATH] blend MODE TOP BASE OUT [--opacity 0-255] [--mask MASK]\n"
    "       lightblend-host [--dll PATH] blend MODE TOP BASE... --into FOLDER [--opacity 0-255]\n"
    "                       [--mask MASK]\n"
    "\n"
    "Blends TOP into BASE as a layer in the mode MODE. At each pixel TOP weighs\n"
    "  (A * O * M + 32512) div 65025\n"
    "where A is TOP's alpha (255 if it has none), O the opacity (default 255) and M the MASK\n"
    "pixel (255 without a mask): their product as fractions of 255, rounded to the nearest\n"
    "byte. MASK must be a grey PNG without alpha. OUT is colour if TOP or BASE is, and has\n"
    "BASE's alpha, unchanged, if BASE has one. 16-bit inputs are read at 8 bits, with a note.\n"
    "With --into, each BASE's result is FOLDER/<its file name>.\n";

constexpr const char* kMergeHelp =
    "usage: lightblend-host [--dll PATH] merge MODE TOP BASE OUT\n"
    "       lightblend-host [--dll PATH] merge MODE TOP BASE... --into FOLDER\n"
    "\n"
    "Composites TOP over BASE in the mode MODE, each weighted by its alpha channel (an image\n"
    "without one is opaque). OUT has alpha: the union of the two. It is colour if TOP or BASE\n"
    "is. 16-bit inputs are read at 8 bits, with a note. With --into, each BASE's result is\n"
    "FOLDER/<its file name>.\n";

std::uint8_t parse_opacity(std::string_view text) {
  const std::optional<std::uint8_t> value = parse_number(text);
  // The test is for a missing value, not for zero, so an opacity of 0 is accepted.
  if (!value) {
    throw ToolError("--opacity wants a whole number from 0 to 255, not '" + std::string(text) +
                    "'");
  }
  return *value;
}

// "-" alone and a negative number ("-1", a mode index that does not exist) are operands.
bool is_option(const std::string& argument) {
  // The length test comes first, so an empty argument or "-" is not indexed past its end. The cast
  // matters because isdigit is undefined for negative values, which a byte of UTF-8 can be as a
  // plain char.
  return argument.size() >= 2 && argument[0] == '-' &&
         !std::isdigit(static_cast<unsigned char>(argument[1]));
}

// Whether the optional holds a value is the only record that the option was given. An empty value,
// as from "--mask=", therefore counts too, and a second --mask after it is refused.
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
  bool other_options = false;  // any option but --help and --version
};

// Applies the option at arguments[i], "--name value" or "--name=value", and moves i past it.
void apply_option(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line,
                  Flags& flags) {
  const std::string& argument = arguments[i];
  // Only the first '=' divides name from value: "--mask=a=b.png" gives "--mask" and "a=b.png".
  // Without one, substr takes the whole argument as the name.
  const std::size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  if (name == "--help" || name == "-h" || name == "--version") {
    if (equals != std::string::npos) {
      throw ToolError(name + " takes no value");
    }
    // -h and --help share one flag, so giving both counts as giving it twice.
    bool& flag = name == "--version" ? flags.version : flags.help;
    if (flag) {
      throw ToolError(name + " is given twice");
    }
    flag = true;
    return;
  }
  if (name != "--dll" && name != "--mask" && name != "--opacity" && name != "--into") {
    throw ToolError("unknown option " + name + " (see --help)");
  }
  // This keeps the arguments[++i] below inside the vector.
  if (equals == std::string::npos && i + 1 == arguments.size()) {
    throw ToolError(name + " needs a value");
  }
  flags.other_options = true;
  // The next argument is taken as the value whatever it looks like: after "--mask --dll" the mask
  // is "--dll", and a "--" here does not end the options.
  const std::string value =
      equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
  // The last branch takes whatever name is left as --opacity, which holds only because unknown
  // names were refused above. A new option needs an entry in both places.
  if (name == "--dll") {
    set_once(line.plugin, value, name);
  } else if (name == "--mask") {
    set_once(line.mask, value, name);
  } else if (name == "--into") {
    set_once(line.into, value, name);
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

// --help and --version may follow the command they are asked with: anything more would be
// ignored, so it is refused.
void check_help_or_version(const Flags& flags, const std::vector<std::string>& operands,
                           std::optional<Command> command) {
  if (flags.help && flags.version) {
    throw ToolError("--help and --version do not go together");
  }
  const std::string flag = flags.help ? "--help" : "--version";
  // The command itself is the one operand allowed. "blend --help" passes; "blend vLit --help" has
  // two operands, and "foo --help" has one that names no command, so both are refused.
  const std::size_t most_operands = command ? 1 : 0;
  if (flags.other_options || operands.size() > most_operands) {
    throw ToolError(flag + " takes nothing but a command (see --help)");
  }
}

// A batch writes each result under its base's file name, so two bases of one name would write
// one file twice; names that differ in case only are one file on Windows.
void check_batch_names(const std::vector<std::string>& bases) {
  // Each lower-case name is paired with a pointer to the path as given, for the message. The
  // pointers stay valid because the caller's vector outlives this call and is not changed.
  std::vector<std::pair<std::string, const std::string*>> names;
  for (const std::string& base : bases) {
    if (!has_png_extension(base)) {
      throw ToolError("with --into each BASE must be a file name ending in .png, not '" + base +
                      "'");
    }
    std::string name = file_name_of(base);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.emplace_back(std::move(name), &base);
  }
  // Sorting puts equal names side by side, so comparing neighbours finds any pair: "a/X.png" and
  // "b/x.png" both become "x.png". The stable sort keeps equal names in the order given, and the
  // message names them in that order.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto same = std::adjacent_find(
      names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
  if (same != names.end()) {
    throw ToolError("'" + *same->second + "' and '" + *(same + 1)->second +
                    "' would both be written to one file in the --into folder");
  }
}

// Needs line.command set and at least one operand, the command's own word, which the counts below
// include. Passing these checks is what lets parse_command_line index the operands without testing
// again.
void check_operands(const CommandLine& line, const std::vector<std::string>& operands) {
  const std::string& command = operands[0];
  // Must come before the return for modes, or modes would accept both options.
  if (line.command != Command::blend && (line.opacity || line.mask)) {
    throw ToolError("--opacity and --mask belong to blend");
  }
  if (line.command == Command::modes) {
    if (operands.size() != 1 || line.into) {
      throw ToolError("modes takes no operands (see modes --help)");
    }
    return;
  }
  if (line.into) {
    // Four is the command, MODE, TOP and at least one BASE.
    if (operands.size() < 4) {
      throw ToolError(command + " --into needs MODE TOP BASE... (see " + command + " --help)");
    }
    check_batch_names({operands.begin() + 3, operands.end()});
    return;
  }
  if (operands.size() != 5) {
    throw ToolError(command + " needs MODE TOP BASE OUT, or MODE TOP BASE... --into FOLDER (see " +
                    command + " --help)");
  }
  if (!has_png_extension(operands[4])) {
    throw ToolError("OUT must be a file name ending in .png, not '" + operands[4] + "'");
  }
}

}  // namespace

// The library signals refusal with a negative number. The text is copied because a string_view
// need not end in the null that a C string requires.
std::optional<std::uint8_t> parse_number(std::string_view text) {
  const std::int32_t value = lightblend_parse_number(std::string(text).c_str());
  if (value < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

bool has_png_extension(std::string_view path) {
  constexpr std::string_view kExtension = ".png";
  // The length is compared first, so that stepping back from the end cannot pass the start.
  return path.size() >= kExtension.size() &&
         std::equal(kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
                    [](char wanted, char c) {
                      return wanted == std::tolower(static_cast<unsigned char>(c));
                    });
}

std::string file_name_of(const std::string& path) {
#ifdef _WIN32
  // The colon covers a path relative to a drive: "C:a.png" gives "a.png".
  const std::size_t separator = path.find_last_of("/\\:");
#else
  const std::size_t separator = path.find_last_of('/');
#endif
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

const char* help_text(std::optional<Command> topic) {
  // No topic is treated as Command::help, which falls to the general usage text.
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
      // Everything after "--" becomes an operand untested, and the loop ends there.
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
  // Looked up before the help branch, which needs it as the topic; an unknown name becomes an
  // error only later.
  const std::optional<Command> command =
      operands.empty() ? std::nullopt : command_named(operands[0]);
  if (flags.help || flags.version) {
    check_help_or_version(flags, operands, command);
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
  // Set before the check, which reads it to choose its rules.
  line.command = *command;
  check_operands(line, operands);
  if (line.command != Command::modes) {
    line.mode = operands[1];
    line.top = operands[2];
    if (line.into) {
      line.bases.assign(operands.begin() + 3, operands.end());
    } else {
      // Without --into there are exactly five operands, so one base and OUT; with it, out is left
      // as it was.
      line.bases = {operands[3]};
      line.out = operands[4];
    }
  }
  return line;
}

}  // namespace lightblend::tools
