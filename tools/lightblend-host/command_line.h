// What the user asked for, checked for form before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lightblend::tools {

enum class Command { help, version, modes, blend, merge };

struct CommandLine {
  Command command = Command::help;
  std::optional<Command> help_topic;  // help for one command
  std::optional<std::string> plugin;  // --dll PATH
  // blend and merge: MODE TOP BASE OUT
  std::string mode;
  std::string top;
  std::string base;
  std::string out;
  // blend only; without either the top is blended at full strength
  std::optional<std::uint8_t> opacity;
  std::optional<std::string> mask;
};

// Parses the arguments after the program name. Throws a ToolError that says what is wrong.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text --help prints: the whole usage, or one command's.
const char* help_text(std::optional<Command> topic);

}  // namespace lightblend::tools
