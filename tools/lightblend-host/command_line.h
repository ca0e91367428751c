// What the user asked for, checked for form before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lightblend::tools {

enum class Command { help, version, modes, blend, merge };

struct CommandLine {
  Command command = Command::help;
  std::optional<Command> help_topic;  // help for one command
  std::optional<std::string> plugin;  // --dll PATH
  // blend and merge: MODE TOP BASE OUT, or MODE TOP BASE... --into FOLDER
  std::string mode;
  std::string top;
  std::vector<std::string> bases;   // exactly one without --into
  std::string out;                  // without --into
  std::optional<std::string> into;  // each result is FOLDER/<the base's file name>
  // blend only; without either the top is blended at full strength
  std::optional<std::uint8_t> opacity;
  std::optional<std::string> mask;
};

// Parses the arguments after the program name. Throws a ToolError that says what is wrong.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text --help prints: the whole usage, or one command's.
const char* help_text(std::optional<Command> topic);

// The one form a number takes on the command line, for an opacity as for a mode's index: plain
// decimal from 0 to 255, so "7" but never "07", "+7", " 7" or "7.0", as the image library reads
// it. Nullopt for anything else.
std::optional<std::uint8_t> parse_number(std::string_view text);

// Whether `path` ends in ".png" in any case.
bool has_png_extension(std::string_view path);

// The last component of `path`, after its last separator ('/', and '\\' or a drive's ':' on
// Windows).
std::string file_name_of(const std::string& path);

}  // namespace lightblend::tools
