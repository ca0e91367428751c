// lightblend-host end to end: the real tool run as a separate program on small PNGs, against the
// real plug-in (the DLL under Wine, the shared library natively). The expected bytes are the
// plug-in's documented results for these pixels, so a fault anywhere between the PNG files and
// the per-row calls shows up here: a wrong stride, channel count, row offset or alpha plane.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compositing/mode_names.h"
#include "image.h"
#include "platform.h"
#include "png_files.h"
#include "run_program.h"
#include "tool_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lightblend::test {
namespace {

// A sanitizer's run-time reserves terabytes of address space for its shadow memory, so a
// sanitized program cannot start under a limit on its address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The words that start a program of this build before its own path: a cross build's emulator
// (qemu-aarch64), named here rather than left to the kernel's binfmt_misc; none natively.
const std::vector<std::string> kEmulator = {LIGHTBLEND_PROGRAM_EMULATOR};

namespace fs = std::filesystem;
using tools::Image;
using Bytes = std::vector<std::uint8_t>;

const std::string kCatalogueOnly = "<catalogue-only plug-in>";

// The documented weight of TOP at a pixel: alpha, opacity and mask multiplied as fractions of
// 255 and rounded to the nearest byte.
std::uint8_t documented_weight(int alpha, int opacity, int mask) {
  return static_cast<std::uint8_t>((alpha * opacity * mask + 32512) / 65025);
}
const char* const kKeys[] = {"vLit", "lLit", "pLit"};
// The first index past the plug-in's modes.
const std::string kFirstNonMode = std::to_string(mode_count);

// A fresh directory per test, removed afterwards, and the tool run against files in it.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; directory_.empty(); ++attempt) {
      const fs::path candidate = scratch_root() / ("lightblend-host-test-" + std::to_string(stamp) +
                                                   "-" + std::to_string(attempt));
      if (fs::create_directory(candidate)) {
        directory_ = candidate;
      }
    }
  }
  ~ToolTest() override {
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
      std::error_code ignored;
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(directory_);
  }

  // The system's folder for temporary files. Under Wine, the Unix one, which another user's Wine
  // sees under the same name (each has a C: drive of its own).
  static fs::path scratch_root() {
    const fs::path unix_tmp = "Z:\\tmp";
    if (system_path("C:\\") != "C:\\" && fs::is_directory(unix_tmp)) {
      return unix_tmp;
    }
    return fs::temp_directory_path();
  }

  // A program of the system underneath (under Wine too, where the paths it takes are Unix ones),
  // run to its end: what it printed, or nullopt if it failed.
  std::optional<std::string> system_command(const std::vector<std::string>& words) const {
    const ProgramResult result =
        run_program(words.front(), {words.begin() + 1, words.end()}, directory_.string());
    return result.exit_code == 0 ? std::optional(result.out) : std::nullopt;
  }
  bool as_root() const { return system_command({"/usr/bin/id", "-u"}) == "0\n"; }
  // The file's permission bits, owner and group, as "640 65534 0".
  std::string ownership(const std::string& name) const {
    return system_command({"/usr/bin/stat", "-c", "%a %u %g", system_path(path(name))})
        .value_or("(no stat)");
  }
  void set_ownership(const std::string& name, const std::string& mode,
                     const std::string& owner) const {
    ASSERT_TRUE(system_command({"/bin/chown", owner, system_path(path(name))}));
    ASSERT_TRUE(system_command({"/bin/chmod", mode, system_path(path(name))}));
  }

  // "@name" is a file in the test's directory.
  std::string expand(const std::string& argument) const {
    if (argument == kCatalogueOnly) {
      return tools::executable_directory() + CATALOGUE_ONLY_PLUGIN;
    }
    return argument.starts_with('@') ? path(argument.substr(1)) : argument;
  }
  // Joined as text, not as fs::path: on Windows that would read a UTF-8 name in the ANSI code
  // page.
  std::string path(const std::string& name) const {
    return directory_.string() + static_cast<char>(fs::path::preferred_separator) + name;
  }

  void write(const std::string& name, const Image& image) const {
    tools::write_png(path(name), image);
  }
  void write(const std::string& name, const Picture& picture) const {
    tools::write_png(path(name), picture.image());
  }
  void write(const std::string& name, const Bytes& bytes) const {
    tools::replace_file(path(name), bytes);
  }
  Bytes file(const std::string& name) const { return tools::read_file(path(name)); }

  Bytes read(const std::string& name, int components) const {
    return pixels(tools::PngFile::read(path(name)).decode(components));
  }

  ProgramResult run(const std::vector<std::string>& arguments) const {
    return run_prefixed({}, arguments);
  }
  // The tool run through another program (setpriv, prlimit) given as its words.
  ProgramResult run_prefixed(const std::vector<std::string>& prefix,
                             const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = prefix;
    words.insert(words.end(), kEmulator.begin(), kEmulator.end());
    words.push_back(tool_);
    for (const std::string& argument : arguments) {
      words.push_back(expand(argument));
    }
    const std::string program = words.front();
    words.erase(words.begin());
    return run_program(program, words, directory_.string());
  }

  // The words that run the tool as nobody, with the tool and the plug-in copied into the test's
  // folder first: the build may lie in a folder that only its owner can enter, as a clone in
  // root's home or in a fresh mktemp -d does. Under Wine they run in nobody's own Wine prefix,
  // which scripts/setup makes (Wine runs only in a prefix its user owns). Empty where that
  // cannot be done.
  std::vector<std::string> as_nobody() {
    std::vector<std::string> prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", "--"};
#ifdef _WIN32
    const std::string wine_prefix = LIGHTBLEND_NOBODY_WINE_PREFIX;
    if (!system_command({"/usr/bin/test", "-f", wine_prefix + "/system.reg"})) {
      return {};
    }
    prefix.insert(prefix.end(),
                  {"/usr/bin/env", "HOME=" + wine_prefix, "WINEPREFIX=" + wine_prefix,
                   "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "/usr/bin/wine"});
#endif
    if (!as_root() || !fs::exists(system_path(prefix.front()))) {
      return {};
    }
    const fs::path copies = directory_ / "programs";
    fs::create_directory(copies);
    for (const std::string& name :
         {std::string(LIGHTBLEND_HOST), std::string(tools::plugin_file_name())}) {
      fs::copy_file(tools::executable_directory() + name, copies / name);
    }
    for (const fs::path& folder : {directory_, copies}) {
      if (!system_command({"/bin/chmod", "o+rx", system_path(folder.string())})) {
        return {};
      }
    }
    tool_ = (copies / LIGHTBLEND_HOST).string();
    if (run_prefixed(prefix, {"--version"}).exit_code != 0) {
      return {};
    }
    return prefix;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
  std::string tool_ = tools::executable_directory() + LIGHTBLEND_HOST;
};

// --- Listing the modes, help and version --------------------------------------------------------

// The Shift-JIS names arrive as UTF-8: through code page 932 under Wine, iconv natively.
TEST_F(ToolTest, ListsTheCatalogueWithNamesInUtf8) {
  const ProgramResult result = run({"modes"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "0\tvLit\tvivid-light\tビビットライト\n"
            "1\tlLit\tlinear-light\tリニアライト\n"
            "2\tpLit\tpin-light\tピンライト\n");
  EXPECT_EQ(result.err, "");
}

// --help and --version answer before anything else is checked, with help for one command.
TEST_F(ToolTest, AnswersHelpAndVersion) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts;
  } cases[] = {
      {{"--version"}, "lightblend-host " LIGHTBLEND_VERSION "\n"},
      {{"modes", "--version"}, "lightblend-host " LIGHTBLEND_VERSION "\n"},
      {{"--help"}, "usage: lightblend-host [--dll PATH] modes\n"},
      {{"-h"}, "usage: lightblend-host [--dll PATH] modes\n"},
      {{"blend", "--help"}, "usage: lightblend-host [--dll PATH] blend MODE"},
      {{"merge", "--help"}, "usage: lightblend-host [--dll PATH] merge MODE"},
      {{"modes", "--help"}, "usage: lightblend-host [--dll PATH] modes\n\nLists"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments.front() + " " + test.arguments.back());
    const ProgramResult result = run(test.arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with(test.starts)) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

// --- Compositing -------------------------------------------------------------------------------

struct CompositeCase {
  const char* name;
  std::vector<std::string> arguments;  // after the mode; top.png, base.png and mask.png exist
  Picture top;
  Picture base;
  Picture mask;
  int out_components;
  Bytes expected[3];  // Vivid Light, Linear Light, Pin Light
};

const CompositeCase kComposites[] = {
    {"GreyAtOpacity",
     {"blend", "@top.png", "@base.png", "@out.png", "--opacity", "128"},
     picture(2, 2, 1, {200, 255, 0, 200}),
     picture(2, 2, 1, {100, 0, 255, 100}),
     {},
     1,
     {{165, 0, 127, 165}, {172, 127, 127, 172}, {122, 127, 127, 122}}},
    // Mask 0 keeps the base, 255 takes the kernel value.
    {"GreyUnderMask",
     {"blend", "@top.png", "@base.png", "@out.png", "--mask", "@mask.png"},
     picture(2, 2, 1, {200, 255, 0, 200}),
     picture(2, 2, 1, {100, 0, 255, 100}),
     picture(2, 2, 1, {0, 255, 128, 1}),
     1,
     {{100, 0, 127, 101}, {100, 254, 127, 101}, {100, 254, 127, 100}}},
    // Stride 4: the base's alpha (77, 99) passes through untouched; the top is opaque.
    {"ColourWithAlphaKeepsTheBaseAlpha",
     {"blend", "@top.png", "@base.png", "@out.png", "--opacity", "128"},
     picture(2, 2, 4, {200, 128, 0, 255, 255, 64, 128, 255, 255, 64, 128, 255, 200, 128, 0, 255}),
     picture(2, 2, 4, {100, 50, 200, 77, 10, 20, 30, 99, 10, 20, 30, 99, 100, 50, 200, 77}),
     {},
     4,
     {{165, 50, 100, 77, 133, 10, 30, 99, 133, 10, 30, 99, 165, 50, 100, 77},
      {172, 50, 100, 77, 133, 10, 30, 99, 133, 10, 30, 99, 172, 50, 100, 77},
      {122, 50, 100, 77, 132, 20, 30, 99, 132, 20, 30, 99, 122, 50, 100, 77}}},
    {"ColourPacked",
     {"blend", "@top.png", "@base.png", "@out.png", "--opacity=128"},
     picture(2, 2, 3, {200, 128, 0, 255, 64, 128, 255, 64, 128, 200, 128, 0}),
     picture(2, 2, 3, {100, 50, 200, 10, 20, 30, 10, 20, 30, 100, 50, 200}),
     {},
     3,
     {{165, 50, 100, 133, 10, 30, 133, 10, 30, 165, 50, 100},
      {172, 50, 100, 133, 10, 30, 133, 10, 30, 172, 50, 100},
      {122, 50, 100, 132, 20, 30, 132, 20, 30, 122, 50, 100}}},
    // A grey base under a colour top becomes colour; no option means full strength.
    {"ColourTopOnGreyBase",
     {"blend", "@top.png", "@base.png", "@out.png"},
     picture(1, 1, 3, {200, 128, 0}),
     picture(1, 1, 1, {100}),
     {},
     3,
     {{230, 100, 0}, {244, 100, 0}, {144, 100, 0}}},
    // TOP's alpha weighs like a mask: 0 keeps the base, 128 with opacity 255 is mask 128. The
    // base has no alpha, so neither has the result.
    {"TopAlphaIsTheMask",
     {"blend", "@top.png", "@base.png", "@out.png"},
     picture(2, 1, 2, {200, 128, 77, 0}),
     picture(2, 1, 1, {100, 100}),
     {},
     1,
     {{165, 100}, {172, 100}, {122, 100}}},
    // (top alpha, base alpha): (0, 77) copies the base, (255, 0) the top.
    {"MergeGreyWithAlpha",
     {"merge", "@top.png", "@base.png", "@out.png"},
     picture(2, 2, 2, {200, 0, 200, 128, 200, 255, 200, 128}),
     picture(2, 2, 2, {100, 77, 100, 128, 100, 0, 100, 255}),
     {},
     2,
     {{100, 77, 177, 191, 200, 255, 165, 255},
      {100, 77, 181, 191, 200, 255, 172, 255},
      {100, 77, 148, 191, 200, 255, 122, 255}}},
    {"MergeColourWithAlpha",
     {"merge", "@top.png", "@base.png", "@out.png"},
     picture(2, 2, 4, {200, 128, 0, 255, 255, 64, 128, 0, 10, 250, 128, 200, 200, 200, 200, 128}),
     picture(2, 2, 4, {100, 50, 200, 128, 10, 20, 30, 60, 240, 5, 128, 60, 100, 100, 100, 128}),
     {},
     4,
     {{215, 89, 0, 255, 10, 20, 30, 60, 36, 205, 128, 212, 177, 177, 177, 191},
      {222, 89, 0, 255, 10, 20, 30, 60, 23, 235, 128, 212, 181, 181, 181, 191},
      {172, 89, 0, 255, 10, 20, 30, 60, 26, 234, 128, 212, 148, 148, 148, 191}}},
    // An opaque TOP, without an alpha channel, over a BASE with one: stride 4, the weight is
    // the opacity alone, and BASE's alpha passes through (the same bytes as TOP at alpha 255).
    {"OpaqueTopKeepsTheBaseAlpha",
     {"blend", "@top.png", "@base.png", "@out.png", "--opacity", "128"},
     picture(2, 2, 3, {200, 128, 0, 255, 64, 128, 255, 64, 128, 200, 128, 0}),
     picture(2, 2, 4, {100, 50, 200, 77, 10, 20, 30, 99, 10, 20, 30, 0, 100, 50, 200, 255}),
     {},
     4,
     {{165, 50, 100, 77, 133, 10, 30, 99, 133, 10, 30, 0, 165, 50, 100, 255},
      {172, 50, 100, 77, 133, 10, 30, 99, 133, 10, 30, 0, 172, 50, 100, 255},
      {122, 50, 100, 77, 132, 20, 30, 99, 132, 20, 30, 0, 122, 50, 100, 255}}},
    // No alpha channel means opaque, and the result still has one.
    {"MergeWithoutAlphaIsOpaque",
     {"merge", "@top.png", "@base.png", "@out.png"},
     picture(1, 1, 1, {200}),
     picture(1, 1, 1, {100}),
     {},
     2,
     {{230, 255}, {244, 255}, {144, 255}}},
};

void PrintTo(const CompositeCase& test, std::ostream* out) { *out << test.name; }

class Composite : public ToolTest, public ::testing::WithParamInterface<CompositeCase> {};

TEST_P(Composite, GivesThePluginsBytesInEveryMode) {
  const CompositeCase& test = GetParam();
  write("top.png", test.top);
  write("base.png", test.base);
  if (!test.mask.bytes.empty()) {
    write("mask.png", test.mask);
  }
  const std::vector<std::string> inputs = entries();
  for (std::size_t mode = 0; mode < std::size(kKeys); ++mode) {
    SCOPED_TRACE(kKeys[mode]);
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.begin() + 1, kKeys[mode]);
    const ProgramResult result = run(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tools::PngFile::read(path("out.png")).components(), test.out_components);
    EXPECT_EQ(read("out.png", test.out_components), test.expected[mode]);
    fs::remove(directory_ / "out.png");
    EXPECT_EQ(entries(), inputs) << "left a file behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, Composite, ::testing::ValuesIn(kComposites),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Over an opaque base, blending a layer by its alpha is what merge does: the blend's bytes are
// merge's colour bytes, for every alpha. With --opacity and --mask the weight is their product
// with the alpha as fractions of 255, rounded: the same bytes as one grey mask of that weight.
TEST_F(ToolTest, WeighsTopByItsAlphaOpacityAndMask) {
  const int width = 256;
  Image top(width, 1, 4);
  Image base(width, 1, 3);
  Image mask(width, 1, 1);
  for (int x = 0; x < width; ++x) {
    const auto value = static_cast<std::uint8_t>(x);
    std::uint8_t* t = top.pixel(x, 0);
    std::uint8_t* b = base.pixel(x, 0);
    t[0] = value, t[1] = static_cast<std::uint8_t>(255 - x), t[2] = 200, t[3] = value;
    b[0] = 100, b[1] = static_cast<std::uint8_t>(x * 7), b[2] = static_cast<std::uint8_t>(x / 2);
    *mask.pixel(x, 0) = static_cast<std::uint8_t>(x * 13 + 5);
  }
  write("top.png", top);
  write("base.png", base);
  write("mask.png", mask);
  Image opaque_top(width, 1, 3);
  Image weights(width, 1, 1);
  for (int x = 0; x < width; ++x) {
    std::copy_n(top.pixel(x, 0), 3, opaque_top.pixel(x, 0));
    *weights.pixel(x, 0) = documented_weight(top.pixel(x, 0)[3], 200, *mask.pixel(x, 0));
  }
  write("opaque-top.png", opaque_top);
  write("weights.png", weights);

  for (const char* mode : kKeys) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(run({"blend", mode, "@top.png", "@base.png", "@blend.png"}).exit_code, 0);
    ASSERT_EQ(run({"merge", mode, "@top.png", "@base.png", "@merge.png"}).exit_code, 0);
    Bytes merged = read("merge.png", 4);
    Bytes merged_colour;
    for (std::size_t i = 0; i < merged.size(); i += 4) {
      EXPECT_EQ(merged[i + 3], 255);
      merged_colour.insert(merged_colour.end(), merged.begin() + i, merged.begin() + i + 3);
    }
    EXPECT_EQ(read("blend.png", 3), merged_colour);

    ASSERT_EQ(run({"blend", mode, "@top.png", "@base.png", "@all.png", "--opacity", "200", "--mask",
                   "@mask.png"})
                  .exit_code,
              0);
    ASSERT_EQ(
        run({"blend", mode, "@opaque-top.png", "@base.png", "@one.png", "--mask", "@weights.png"})
            .exit_code,
        0);
    EXPECT_EQ(read("all.png", 3), read("one.png", 3));
  }
}

// Every alpha and mask byte under two opacities: products just below and above a half, such as
// 127 × 16 × 16 = 32512 (weight 0) and 13 × 41 × 61 = 32513 (weight 1), must round as the rule
// says. Full white over black in linear light shows a weight of 1 as a byte of 1.
TEST_F(ToolTest, RoundsTheWeightAtEveryAlphaAndMask) {
  const int side = 256;
  Image top(side, side, 2);
  Image mask(side, side, 1);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      top.pixel(x, y)[0] = 255;
      top.pixel(x, y)[1] = static_cast<std::uint8_t>(x);
      *mask.pixel(x, y) = static_cast<std::uint8_t>(y);
    }
  }
  write("top.png", top);
  write("mask.png", mask);
  Image white(side, side, 1);
  std::fill(white.bytes().begin(), white.bytes().end(), std::uint8_t{255});
  write("white.png", white);
  write("base.png", Image(side, side, 1));
  for (int opacity : {16, 41}) {
    SCOPED_TRACE(opacity);
    Image weights(side, side, 1);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        *weights.pixel(x, y) = documented_weight(x, opacity, y);
      }
    }
    write("weights.png", weights);
    ASSERT_EQ(run({"blend", "lLit", "@top.png", "@base.png", "@layered.png", "--opacity",
                   std::to_string(opacity), "--mask", "@mask.png"})
                  .exit_code,
              0);
    ASSERT_EQ(
        run({"blend", "lLit", "@white.png", "@base.png", "@weighed.png", "--mask", "@weights.png"})
            .exit_code,
        0);
    EXPECT_EQ(read("layered.png", 1), read("weighed.png", 1));
  }
}

// A mode is named by its exact key, its index in plain decimal, its name in any case with one
// space, '-', '_' or nothing between the words, or its display name as modes lists it; nothing
// else.
TEST_F(ToolTest, NamesModesByOneRule) {
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  const struct {
    const char* mode;
    int expected;  // -1: refused
  } spellings[] = {{"vLit", 165},
                   {"0", 165},
                   {"vivid-light", 165},
                   {"Vivid Light", 165},
                   {"1", 172},
                   {"lLit", 172},
                   {"LINEAR_LIGHT", 172},
                   {"2", 122},
                   {"pin-light", 122},
                   {"VLIT", -1},
                   {"vlit", -1},
                   {"00", -1},
                   {"-1", -1},
                   {"+1", -1},
                   {kFirstNonMode.c_str(), -1},
                   {"VividLight", 165},
                   {"vividlight", 165},
                   {"vivid light", 165},
                   {"LinearLight", 172},
                   {"PinLight", 122},
                   {"ビビットライト", 165},
                   {"リニアライト", 172},
                   {"ピンライト", 122},
                   {"vivid--light", -1},
                   {"vivid-_light", -1},
                   {"vivid light ", -1},
                   {"viv-idlight", -1},
                   {"vivid.light", -1},
                   {"vividXlight", -1},
                   {"ビビット", -1},
                   {"sepia", -1}};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.mode);
    const ProgramResult result =
        run({"blend", spelling.mode, "@top.png", "@base.png", "@out.png", "--opacity", "128"});
    if (spelling.expected < 0) {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_TRUE(
          result.err.starts_with("lightblend-host: unknown mode '" + std::string(spelling.mode) +
                                 "' (modes: 0 vLit vivid-light, 1 lLit linear-light, 2 pLit "))
          << result.err;
      continue;
    }
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read("out.png", 1), Bytes{static_cast<std::uint8_t>(spelling.expected)});
  }
}

// The files' names reach the system as Unicode, on Windows too.
TEST_F(ToolTest, ReadsAndWritesFilesWithJapaneseNames) {
  const std::string top = "上.png";
  const std::string out = "ピンライト.png";
  write(top, picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  const ProgramResult result =
      run({"blend", "pLit", "@" + top, "@base.png", "@" + out, "--opacity", "128"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read(out, 1), Bytes{122});
}

// Inputs are read whole before OUT is written, so OUT may be one of them.
TEST_F(ToolTest, WritesOverAnInput) {
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  ASSERT_EQ(
      run({"blend", "vLit", "@top.png", "@base.png", "@base.png", "--opacity", "128"}).exit_code,
      0);
  EXPECT_EQ(read("base.png", 1), Bytes{165});
  write("base.png", picture(1, 1, 1, {100}));
  ASSERT_EQ(run({"merge", "lLit", "@top.png", "@base.png", "@top.png"}).exit_code, 0);
  EXPECT_EQ(read("top.png", 2), (Bytes{244, 255}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"base.png", "top.png"}));
}

// The extension is matched in any case, for OUT as for the bases of a batch.
TEST_F(ToolTest, AcceptsAnUpperCaseExtension) {
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  const ProgramResult result =
      run({"blend", "vLit", "@top.png", "@base.png", "@OUT.PNG", "--opacity", "128"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read("OUT.PNG", 1), Bytes{165});
}

// --- Batches -----------------------------------------------------------------------------------

// One TOP with its opacity and mask goes onto every BASE, each result written into the folder
// under the base's name: the same bytes as one run per base, whatever each base holds.
TEST_F(ToolTest, BatchGivesWhatOneRunPerBaseGives) {
  write("top.png", picture(2, 2, 2, {200, 255, 30, 128, 255, 0, 90, 200}));
  write("mask.png", picture(2, 2, 1, {255, 128, 7, 255}));
  fs::create_directory(directory_ / "in");
  fs::create_directory(directory_ / "out");
  const std::vector<std::pair<std::string, Picture>> bases = {
      {"grey.png", picture(2, 2, 1, {100, 0, 255, 100})},
      {"colour.png", picture(2, 2, 3, {100, 50, 200, 10, 20, 30, 10, 20, 30, 100, 50, 200})},
      {"alpha.png",
       picture(2, 2, 4, {100, 50, 200, 77, 10, 20, 30, 99, 10, 20, 30, 0, 100, 50, 200, 255})},
      {"Grey-Alpha.PNG", picture(2, 2, 2, {100, 77, 0, 0, 255, 128, 100, 255})},
  };
  const std::vector<std::string> blend_options = {"--opacity", "100", "--mask", "@mask.png"};
  for (const char* command : {"blend", "merge"}) {
    SCOPED_TRACE(command);
    const std::vector<std::string> options =
        command == std::string("blend") ? blend_options : std::vector<std::string>{};
    std::vector<std::string> batch = {command, "pLit", "@top.png"};
    for (const auto& [name, base] : bases) {
      write("in/" + name, base);
      batch.push_back("@in/" + name);
      std::vector<std::string> single = {command, "pLit", "@top.png", "@in/" + name, "@one.png"};
      single.insert(single.end(), options.begin(), options.end());
      ASSERT_EQ(run(single).exit_code, 0);
      fs::rename(directory_ / "one.png", directory_ / ("one-" + name));
    }
    batch.insert(batch.end(), {"--into", "@out"});
    batch.insert(batch.end(), options.begin(), options.end());
    const ProgramResult result = run(batch);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "lightblend-host: 4 of 4 files written into " + path("out") + "\n");
    for (const auto& [name, base] : bases) {
      SCOPED_TRACE(name);
      EXPECT_EQ(file("out/" + name), file("one-" + name));
    }
  }
}

// TOP is read before any result is written, so a batch may write over TOP and its bases.
TEST_F(ToolTest, BatchMayWriteOverItsInputs) {
  write("top.png", picture(2, 1, 1, {200, 30}));
  write("base.png", picture(2, 1, 3, {100, 50, 200, 10, 20, 30}));
  ASSERT_EQ(run({"merge", "lLit", "@top.png", "@top.png", "@over-top.png"}).exit_code, 0);
  ASSERT_EQ(run({"merge", "lLit", "@top.png", "@base.png", "@over-base.png"}).exit_code, 0);
  const ProgramResult result =
      run({"merge", "lLit", "@top.png", "@top.png", "@base.png", "--into", directory_.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(file("top.png"), file("over-top.png"));
  EXPECT_EQ(file("base.png"), file("over-base.png"));
}

// Each file that fails gets its one line and no result, the others are written, and the batch
// ends with a summary and status 2.
TEST_F(ToolTest, BatchGoesOnPastAFileThatFails) {
  write("top.png", picture(2, 2, 1, {1, 2, 3, 4}));
  write("a.png", picture(2, 2, 1, {5, 6, 7, 8}));
  write("b.png", picture(2, 2, 3, Bytes(12, 9)));
  write("small.png", picture(1, 1, 1, {9}));
  write("text.png", Bytes{'h', 'i', '\n'});
  write("flipped.png", kDamage[3].second(file("a.png")));
  fs::create_directory(directory_ / "out");
  const ProgramResult result =
      run({"blend", "vLit", "@top.png", "@a.png", "@small.png", "@missing.png", "@b.png",
           "@text.png", "@flipped.png", "--into", "@out"});
  EXPECT_EQ(result.exit_code, 2);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = result.err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.err.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 5u) << result.err;
  EXPECT_EQ(lines.back(),
            "lightblend-host: 2 of 6 files written into " + path("out") + "; 4 failed");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  const std::string failures[] = {
      path("flipped.png") + ": corrupt:", path("missing.png") + ": cannot open",
      path("small.png") + ": 1×1 pixels, but ", path("text.png") + ": not a PNG file"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("lightblend-host: " + failures[i])) << lines[i];
  }
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(directory_ / "out")) {
    written.push_back(entry.path().filename().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a.png", "b.png"}));
}

#ifndef _WIN32
// A batch under a limit on its memory writes every file that fits alone, whatever the number
// of processors: each is admitted by its forecast against what the running ones leave, and one
// the system refuses memory beside others runs again alone. Under a limit on open files it runs
// fewer files at once rather than fail them.
TEST_F(ToolTest, BatchWritesEveryFileThatFitsAlone) {
  if (kSanitized || !kEmulator.empty() || !fs::exists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "needs prlimit, and a sanitizer's shadow memory or an emulator's code cache "
                    "cannot start under a limit";
  }
  write("top.png", Image(1000, 700, 3));
  fs::create_directory(directory_ / "out");
  std::vector<std::string> batch = {"blend", "vLit", "@top.png"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = "noise-" + std::to_string(i) + ".png";
    write(name, noise(1000, 700, 3, 100 + i));  // 2 MiB each, incompressible
    batch.push_back("@" + name);
  }
  batch.insert(batch.end(), {"--into", "@out", "--opacity", "0"});
  const auto limited = [&](const std::string& limit) {
    return run_prefixed({"/usr/bin/prlimit", limit, "--"}, batch);
  };
  // A refusal says what one file needs and what the limit leaves it, so a limit for one file
  // and half of another follows.
  const ProgramResult refused = limited("--as=" + std::to_string(40 << 20));
  unsigned long long needed = 0;
  unsigned long long available = 0;
  const std::size_t figures = refused.err.find(" needs ");
  ASSERT_NE(figures, std::string::npos) << refused.err;
  ASSERT_EQ(std::sscanf(refused.err.c_str() + figures,
                        " needs %llu MiB, and %llu MiB are available", &needed, &available),
            2)
      << refused.err;
  const std::uint64_t limit = 40 - available + needed * 3 / 2;
  for (int run = 0; run < 2; ++run) {
    const ProgramResult result = limited("--as=" + std::to_string(limit << 20));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "lightblend-host: 12 of 12 files written into " + path("out") + "\n");
  }

  std::vector<std::string> many = {"blend", "vLit", "@top.png"};
  write("top.png", picture(1, 1, 1, {200}));
  for (int i = 0; i < 40; ++i) {
    const std::string name = "small-" + std::to_string(i) + ".png";
    write(name, picture(1, 1, 1, {static_cast<std::uint8_t>(i)}));
    many.push_back("@" + name);
  }
  many.insert(many.end(), {"--into", "@out"});
  const ProgramResult few_files = run_prefixed({"/usr/bin/prlimit", "--nofile=12", "--"}, many);
  EXPECT_EQ(few_files.exit_code, 0) << few_files.err;
  EXPECT_EQ(few_files.err, "lightblend-host: 40 of 40 files written into " + path("out") + "\n");
}
#endif

#ifndef _WIN32
// On a terminal a batch shows how far it has come on one line that it rewrites and clears, and
// the count never goes back, however the files' ends interleave.
TEST_F(ToolTest, BatchShowsProgressOnATerminal) {
  const std::string script = "/usr/bin/script";
  if (!fs::exists(script)) {
    GTEST_SKIP() << "no script(1) to give the tool a terminal";
  }
  write("top.png", picture(1, 1, 1, {200}));
  fs::create_directory(directory_ / "out");
  std::string command;
  for (const std::string& word : kEmulator) {
    command += word + " ";
  }
  command += tools::executable_directory() + LIGHTBLEND_HOST + " blend vLit " + path("top.png");
  constexpr int kBases = 40;
  for (int i = 0; i < kBases; ++i) {
    const std::string name = "b" + std::to_string(i) + ".png";
    write(name, picture(1, 1, 1, {static_cast<std::uint8_t>(i)}));
    command += " " + path(name);
  }
  command += " --into " + path("out");
  const std::string total = " of " + std::to_string(kBases) + " files";
  for (int run = 0; run < 5; ++run) {
    const ProgramResult result =
        run_program(script, {"-qec", command, "/dev/null"}, directory_.string());
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("\rlightblend-host: 0" + total), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\rlightblend-host: 40" + total), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\rlightblend-host: 40 of 40 files written into " +
                                     path("out") + "\r\n"))
        << result.out;
    int last = -1;
    const std::string line = "\rlightblend-host: ";
    for (std::size_t at = result.out.find(line); at != std::string::npos;
         at = result.out.find(line, at + 1)) {
      int count = 0;
      if (std::sscanf(result.out.c_str() + at + line.size(), "%d of", &count) == 1 &&
          result.out.compare(at + line.size() + std::to_string(count).size(), total.size(),
                             total) == 0) {
        EXPECT_GE(count, last) << result.out;
        last = count;
      }
    }
  }
}
#endif

// --- What the files hold ----------------------------------------------------------------------

// Images of more than 128 KiB are compressed in blocks on several threads; the blocks must join
// into one stream that gives back every byte. Opacity 0 returns the base exactly.
TEST_F(ToolTest, LargeImagesComeBackExactly) {
  const Image base = noise(640, 400, 3, 12345);
  write("top.png", Image(640, 400, 3));
  write("base.png", base);
  const ProgramResult result =
      run({"blend", "pLit", "@top.png", "@base.png", "@out.png", "--opacity", "0"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read("out.png", 3), pixels(base));
}

// zlib's deflate, not a simple one: on this photo-like image ImageMagick's PNG writer makes
// 223 643 bytes; the tool must stay within a twentieth more. And the tool's own size for it, so
// that a change of filters or compression settings that costs a percent shows: zlib gives the
// same bytes on every machine, and a newer zlib may give a few more or fewer.
TEST_F(ToolTest, CompressesAsWellAsImageMagick) {
  write("top.png", Image(512, 384, 3));
  write("base.png", photo_like(512, 384));
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "0"}).exit_code,
            0);
  const std::size_t size = file("out.png").size();
  EXPECT_LE(size, 223643u * 21 / 20);
  constexpr std::size_t kToolsOwn = 221326;
  EXPECT_NEAR(static_cast<double>(size), kToolsOwn, kToolsOwn / 1000.0);
}

// Decoding loses what 8 bits a channel cannot keep, and the tool says so, on one line a file.
TEST_F(ToolTest, NotesWhatDecodingDrops) {
  const Bytes deep_row = {0, 0x12, 0x34, 0xAB, 0xCD};  // filter byte, two 16-bit samples
  write("deep.png", png_file(2, 1, 16, 0, deep_row));
  write("profiled.png", png_file(2, 1, 8, 0, {0, 0x12, 0xAB},
                                 {chunk("iCCP", {'x', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1})}));
  write("gamma.png", png_file(2, 1, 8, 0, {0, 0x12, 0xAB}, {chunk("gAMA", {0, 0, 0xD9, 0x03})}));
  write("plain.png", png_file(2, 1, 8, 0, {0, 0x12, 0xAB}, {chunk("gAMA", {0, 0, 0xB1, 0x8F})}));
  // sRGB's own gamma and a window around it, 0.45 to 0.46, change nothing visible.
  for (const std::uint32_t gamma : {44999u, 45000u, 46000u, 46001u}) {
    Bytes value;
    put_big_endian(value, gamma);
    write("gamma-" + std::to_string(gamma) + ".png",
          png_file(2, 1, 8, 0, {0, 0x12, 0xAB}, {chunk("gAMA", value)}));
  }
  const struct {
    const char* top;
    std::string note;  // empty: none
  } cases[] = {{"deep.png", "16-bit channels cut to 8 bits"},
               {"profiled.png", "colour profile ignored"},
               {"gamma.png", "gamma 0.55555 ignored"},
               {"plain.png", ""},
               {"gamma-44999.png", "gamma 0.44999 ignored"},
               {"gamma-45000.png", ""},
               {"gamma-46000.png", ""},
               {"gamma-46001.png", "gamma 0.46001 ignored"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.top);
    const ProgramResult result =
        run({"blend", "lLit", "@" + std::string(test.top), "@plain.png", "@out.png"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, test.note.empty() ? std::string()
                                            : "lightblend-host: " + path(test.top) +
                                                  ": note: " + test.note + "\n");
  }
  EXPECT_EQ(read("deep.png", 1), (Bytes{0x12, 0xAB}));
}

// OUT's pixels are in BASE's encoding, so OUT keeps BASE's resolution and colour-space chunks,
// in BASE's order, and none of TOP's; a grey BASE's profile cannot describe a colour OUT.
TEST_F(ToolTest, KeepsBasesResolutionAndColourSpace) {
  const std::vector<Chunk> described = {
      chunk("iCCP", {'x', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}),
      chunk("cHRM", Bytes(32, 3)),
      chunk("gAMA", {0, 0, 0xB1, 0x8F}),
      chunk("sRGB", {0}),
      chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}),
  };
  // Text is not among the chunks kept.
  const std::vector<Chunk> other = {chunk("tEXt", {'a', 0, 'b'}), chunk("pHYs", Bytes(9, 1))};
  write("grey.png", png_file(1, 1, 8, 0, {0, 100}, described));
  write("colour.png", png_file(1, 1, 8, 2, {0, 1, 2, 3}, described));
  write("top.png", png_file(1, 1, 8, 0, {0, 200}, other));
  write("colour-top.png", png_file(1, 1, 8, 2, {0, 200, 20, 2}, other));
  const auto ancillary = [this](const std::string& name) {
    std::vector<Chunk> chunks = chunks_of(file(name));
    std::erase_if(chunks, [](const Chunk& piece) {
      return piece.type == "IHDR" || piece.type == "IDAT" || piece.type == "IEND";
    });
    return chunks;
  };
  const auto equal = [](const std::vector<Chunk>& a, const std::vector<Chunk>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Chunk& x, const Chunk& y) {
      return x.type == y.type && x.data == y.data;
    });
  };
  const std::vector<Chunk> without_profile(described.begin() + 1, described.end());
  const struct {
    std::vector<std::string> arguments;
    std::vector<Chunk> kept;
  } cases[] = {
      {{"blend", "vLit", "@top.png", "@grey.png", "@out.png"}, described},
      {{"merge", "pLit", "@top.png", "@colour.png", "@out.png"}, described},
      {{"blend", "lLit", "@colour-top.png", "@grey.png", "@out.png"}, without_profile},
      {{"blend", "lLit", "@grey.png", "@top.png", "@out.png"}, {other[1]}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments[2] + " over " + test.arguments[3]);
    const ProgramResult result = run(test.arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(equal(ancillary("out.png"), test.kept));
  }
}

// An existing OUT the user may write is replaced with its permission bits kept. One the user
// may not write is refused, as cp refuses it; root may write anything on POSIX, so the refusal
// runs as nobody there. On Windows the read-only attribute refuses it.
TEST_F(ToolTest, KeepsPermissionsAndRefusesAReadOnlyOutput) {
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  write("out.png", picture(1, 1, 1, {42}));
  const std::vector<std::string> blend = {"blend", "vLit", "@top.png", "@base.png", "@out.png"};
#ifndef _WIN32
  fs::permissions(directory_ / "out.png",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run(blend).exit_code, 0);
  EXPECT_EQ(fs::status(directory_ / "out.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(directory_ / "out.png", read_only);
  const Bytes before = file("out.png");
  std::vector<std::string> as_user;
#ifndef _WIN32
  if (geteuid() == 0) {
    // As root: replaced like any other file, still read-only afterwards.
    ASSERT_EQ(run(blend).exit_code, 0);
    EXPECT_EQ(fs::status(directory_ / "out.png").permissions(), read_only);
    fs::permissions(directory_, fs::perms::all);  // the user could replace it by rename
    as_user = as_nobody();
    if (as_user.empty()) {
      GTEST_SKIP() << "cannot run the tool as nobody (setpriv missing, or the copy in "
                   << directory_ << " will not run), so a refusal cannot be shown as root";
    }
  }
#endif
#ifdef _WIN32
  const std::string reason = "the file is read-only";
#else
  const std::string reason = "Permission denied";
#endif
  const ProgramResult result = run_prefixed(as_user, blend);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "lightblend-host: " + path("out.png") + ": cannot write (" + reason + ")\n");
  EXPECT_EQ(file("out.png"), before);
}

// --- What a write keeps ------------------------------------------------------------------------

// Symbolic links made and removed by the system's own ln and rm, as a user makes them: Wine's
// file functions can make none, and its DeleteFile cannot remove one.
class SymbolicLinks {
 public:
  explicit SymbolicLinks(std::string scratch) : scratch_(std::move(scratch)) {}
  SymbolicLinks(const SymbolicLinks&) = delete;
  SymbolicLinks& operator=(const SymbolicLinks&) = delete;
  ~SymbolicLinks() {
    for (const std::string& link : links_) {
      run_program("/bin/rm", {"-f", link}, scratch_);
    }
  }

  void make(const std::string& target, const std::string& link) {
    links_.push_back(system_path(link));
    ASSERT_EQ(run_program("/bin/ln", {"-s", target, links_.back()}, scratch_).exit_code, 0);
  }
  bool is_link(const std::string& path) const {
    return run_program("/usr/bin/test", {"-L", system_path(path)}, scratch_).exit_code == 0;
  }

 private:
  std::string scratch_;
  std::vector<std::string> links_;
};

// A tmpfs of its own at a folder of the test's, for a disk that fills; only root may mount one.
class SmallDisk {
 public:
  SmallDisk(std::string folder, int kibibytes, std::string scratch)
      : folder_(std::move(folder)), scratch_(std::move(scratch)) {
    mounted_ = run_program("/bin/mount",
                           {"-t", "tmpfs", "-o", "size=" + std::to_string(kibibytes) + "k", "tmpfs",
                            system_path(folder_)},
                           scratch_)
                   .exit_code == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) {
      run_program("/bin/umount", {system_path(folder_)}, scratch_);
    }
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  std::string scratch_;
  bool mounted_ = false;
};

// A full disk leaves OUT as it was, on every path of the write: a plain OUT, one with other hard
// links and one in a folder only root may write, each written in place (natively the plain one
// through a temporary), with the new length reserved first and, where the file system cannot
// reserve, the part past the old end written first. An OUT longer than the new image ends where
// the image does.
TEST_F(ToolTest, LeavesTheOutputWholeOnAFullDisk) {
  write("top.png", Image(700, 600, 3));
  write("base.png", noise(700, 600, 3, 4242));  // 1.2 MiB of PNG for a disk of 1 MiB
  write("old.png", picture(1, 1, 1, {42}));
  fs::create_directory(directory_ / "disk");
  const SmallDisk disk(path("disk"), 1024, directory_.string());
  if (!disk.mounted()) {
    GTEST_SKIP() << "needs root, to mount a small tmpfs";
  }
  const Bytes old_image = file("old.png");
  const std::vector<std::string> blend = {"blend",         "vLit",      "@top.png", "@base.png",
                                          "@disk/out.png", "--opacity", "0"};
  const std::vector<std::string> as_user = as_nobody();
  const std::vector<std::string> no_reservation = {
      "/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "inject=fallocate:error=EOPNOTSUPP", "--"};
  const struct {
    const char* name;
    const char* alias;   // a hard link to OUT, if any
    bool closed_folder;  // OUT 0666 in a folder of root's that the tool, run as nobody, may not
                         // write
    const std::vector<std::string>& prefix;
  } cases[] = {
      {"plain", nullptr, false, {}},
      {"linked", "disk/alias.png", false, {}},
      {"in-a-closed-folder", nullptr, true, as_user},
#ifndef _WIN32
      {"linked-without-reservation", "disk/alias.png", false, no_reservation},
#endif
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // LeakSanitizer cannot run under strace's ptrace.
    if ((test.closed_folder && as_user.empty()) ||
        (&test.prefix == &no_reservation && (kSanitized || !fs::exists(no_reservation.front())))) {
      continue;
    }
    write("disk/out.png", old_image);
    if (test.alias != nullptr) {
      fs::create_hard_link(directory_ / "disk/out.png", directory_ / test.alias);
    }
    if (test.closed_folder) {
      ASSERT_TRUE(system_command({"/bin/chmod", "0755", system_path(path("disk"))}));
      set_ownership("disk/out.png", "0666", "0:0");
    }
    const ProgramResult result = run_prefixed(test.prefix, blend);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with("lightblend-host: " + path("disk/out.png") + ": cannot "))
        << result.err;
    EXPECT_TRUE(file("disk/out.png") == old_image);
    if (test.alias != nullptr) {
      EXPECT_TRUE(file(test.alias) == old_image);
      fs::remove(directory_ / test.alias);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_ / "disk"), fs::directory_iterator()),
              1);
    ASSERT_TRUE(system_command({"/bin/chmod", "1777", system_path(path("disk"))}));
  }

  write("disk/out.png", noise(300, 300, 3, 1));
  fs::create_hard_link(directory_ / "disk/out.png", directory_ / "disk/alias.png");
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@top.png", "@fresh.png"}).exit_code, 0);
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@top.png", "@disk/alias.png"}).exit_code, 0);
  EXPECT_TRUE(file("disk/out.png") == file("fresh.png"));
}

// A replaced OUT keeps its permission bits, owner and group exactly, whoever replaces it and
// however: by a new file where it may take them all, else in place. Under Wine no call gives a
// new file a Unix mode or owner, so there an existing OUT is always written in place. Run as
// root and as nobody, on plain OUTs, one with another hard link, one reached through a symbolic
// link and one in a folder that nobody may not write.
TEST_F(ToolTest, KeepsTheModeOwnerAndGroupOfAReplacedFile) {
  if (!as_root()) {
    GTEST_SKIP() << "needs root, to give the files other owners";
  }
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@base.png", "@expected.png"}).exit_code, 0);
  fs::create_directory(directory_ / "open");
  fs::create_directory(directory_ / "closed");
  ASSERT_TRUE(system_command({"/bin/chmod", "0777", system_path(path("open"))}));
  ASSERT_TRUE(system_command({"/bin/chmod", "0755", system_path(path("closed"))}));
  enum How { plain, linked, through_a_link };
  const struct {
    const char* out;
    const char* mode;
    const char* owner;
    How how;
    bool as_nobody;
  } cases[] = {
      {"open/private.png", "600", "0:0", plain, false},
      {"open/shared.png", "644", "0:0", plain, false},
      {"open/group.png", "640", "65534:0", plain, false},
      {"open/others.png", "600", "65534:65534", plain, false},
      {"open/linked.png", "604", "65534:0", linked, false},
      {"open/named.png", "640", "0:65534", through_a_link, false},
      {"open/nobodys.png", "600", "65534:65534", plain, true},
      {"open/roots-group.png", "664", "65534:0", plain, true},
      {"open/nobodys-linked.png", "640", "65534:65534", linked, true},
      {"closed/roots.png", "666", "0:0", plain, true},
  };
  const std::vector<std::string> as_user = as_nobody();
  SymbolicLinks links(directory_.string());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.out);
    if (test.as_nobody && as_user.empty()) {
      continue;
    }
    write(test.out, picture(1, 1, 1, {42}));
    set_ownership(test.out, test.mode, test.owner);
    std::string written = test.out;
    if (test.how == linked) {
      fs::create_hard_link(path(test.out), path(std::string(test.out) + ".alias.png"));
    } else if (test.how == through_a_link) {
      written = "open/link.png";
      links.make(fs::path(test.out).filename().string(), path(written));
    }
    const std::string before = ownership(test.out);
    const ProgramResult result =
        run_prefixed(test.as_nobody ? as_user : std::vector<std::string>{},
                     {"blend", "vLit", "@top.png", "@base.png", "@" + written});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(file(test.out) == file("expected.png"));
    EXPECT_EQ(ownership(test.out), before);
  }
}

// --- Where OUT is written ---------------------------------------------------------------------

// A symbolic link as OUT is written through: the file it names (at the end of a chain, relative
// to each link's folder) gets the image, and the link stays. A file with other hard links is
// written in place, so every name sees the image.
TEST_F(ToolTest, WritesThroughLinksToTheFileTheyName) {
  const Bytes old_image = {42};
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target as written
    const char* out;
    std::vector<std::string> changed;  // the files that must hold the result
  } cases[] = {
      {"link", {{"link.png", "precious.png"}}, "link.png", {"precious.png"}},
      {"chain",
       {{"first.png", "folder/second.png"}, {"folder/second.png", "../precious.png"}},
       "first.png",
       {"precious.png"}},
      // Wine shows a link to nothing to no call but one that creates its name.
      {"dangling", {{"link.png", "new.png"}}, "link.png", {"new.png"}},
  };
  SymbolicLinks links(directory_.string());
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = std::string(test.name) + "/";
    fs::create_directories(directory_ / test.name / "folder");
    write(folder + "precious.png", picture(1, 1, 1, old_image));
    for (const auto& [link, target] : test.links) {
      links.make(target, path(folder + link));
    }
    const ProgramResult result = run(
        {"blend", "vLit", "@top.png", "@base.png", "@" + folder + test.out, "--opacity", "128"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (const std::string& changed : test.changed) {
      EXPECT_EQ(read(folder + changed, 1), Bytes{165}) << changed;
    }
    for (const auto& [link, target] : test.links) {
      EXPECT_TRUE(links.is_link(path(folder + link))) << link;
    }
  }

  // OUT a link to one of the inputs: the input is replaced, the link kept.
  links.make("base.png", path("latest.png"));
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@latest.png", "@latest.png", "--opacity", "128"})
                .exit_code,
            0);
  EXPECT_EQ(read("base.png", 1), Bytes{165});
  EXPECT_TRUE(links.is_link(path("latest.png")));

  write("out.png", picture(1, 1, 1, old_image));
  fs::create_hard_link(directory_ / "out.png", directory_ / "alias.png");
  ASSERT_EQ(run({"blend", "vLit", "@top.png", "@top.png", "@alias.png"}).exit_code, 0);
  EXPECT_EQ(read("out.png", 1), read("alias.png", 1));
  EXPECT_NE(read("out.png", 1), old_image);
#ifndef _WIN32
  EXPECT_EQ(fs::hard_link_count(directory_ / "out.png"), 2u);  // the C run-time on Windows says 1
#endif
  for (const std::string& name : entries()) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

#ifndef _WIN32
// A user who may write OUT but not its folder, or not replace it there (a sticky folder and
// someone else's file), has it written in place, as cp writes it; where OUT does not exist yet
// the folder's refusal stands. As nobody, since root may write any folder.
TEST_F(ToolTest, WritesInPlaceWhereOnlyTheFileIsWritable) {
  const std::vector<std::string> as_user = as_nobody();
  if (as_user.empty()) {
    GTEST_SKIP() << "cannot run the tool as nobody, and root may write any folder";
  }
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  const fs::perms everyone_reads = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
  const struct {
    const char* name;
    fs::perms folder;
    bool nobody_owns_out;
  } cases[] = {
      {"closed-folder", everyone_reads, true},
      {"sticky-folder", fs::perms::all | fs::perms::sticky_bit, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path folder = directory_ / test.name;
    fs::create_directory(folder);
    const std::string out = std::string(test.name) + "/out.png";
    write(out, picture(1, 1, 1, {42}));
    fs::permissions(folder / "out.png", fs::perms::all & ~fs::perms::owner_exec &
                                            ~fs::perms::group_exec & ~fs::perms::others_exec);
    if (test.nobody_owns_out) {
      ASSERT_EQ(chown((folder / "out.png").c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder, test.folder);
    const ProgramResult result = run_prefixed(
        as_user, {"blend", "vLit", "@top.png", "@base.png", "@" + out, "--opacity", "128"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read(out, 1), Bytes{165});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
  const ProgramResult refused =
      run_prefixed(as_user, {"blend", "vLit", "@top.png", "@base.png", "@closed-folder/new.png"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "lightblend-host: " + path("closed-folder/new.png") +
                             ": cannot create (Permission denied)\n");
}
#endif

#ifndef _WIN32
// A run ended at each step of its write, by a signal strace sends as the step's system call
// starts: SIGKILL ends it before the call, SIGTERM's handler runs after it. OUT is as it was or
// complete; SIGTERM leaves nothing beside it, and so does SIGKILL wherever the temporary is
// still unnamed (O_TMPFILE). SIGKILL between naming the complete temporary and
// renaming it over OUT leaves it, and the next write of OUT removes it. An OUT with another hard
// link is written in place, where SIGTERM waits for the write to finish.
TEST_F(ToolTest, LeavesNoTemporaryWhenEnded) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace) || !kEmulator.empty()) {
    GTEST_SKIP() << "needs strace, to end the run at one system call, which under an emulator "
                    "is the emulator's, of another name";
  }
  const Image base = noise(300, 200, 3, 777);
  write("top.png", Image(300, 200, 3));
  write("base.png", base);
  const int probe = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  const bool unnamed = probe >= 0;
  if (unnamed) {
    ::close(probe);
  }
  const std::vector<std::string> blend = {"blend",    "vLit",      "@top.png", "@base.png",
                                          "@out.png", "--opacity", "0"};
  const struct {
    const char* call;
    const char* signal;
    bool linked;
    bool may_leave;  // a temporary, complete, until the next write
  } cases[] = {
      {"write", "KILL", false, !unnamed},  {"write", "TERM", false, false},
      {"fsync", "KILL", false, !unnamed},  {"fsync", "TERM", false, false},
      {"linkat", "KILL", false, !unnamed}, {"linkat", "TERM", false, false},
      {"rename", "KILL", false, true},     {"rename", "TERM", false, false},
      {"pwrite64", "TERM", true, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.call) + " " + test.signal + (test.linked ? " linked" : ""));
    write("out.png", picture(1, 1, 1, {42}));
    if (test.linked) {
      fs::create_hard_link(directory_ / "out.png", directory_ / "alias.png");
    }
    const Bytes old_image = file("out.png");
    run_prefixed({strace, "-f", "-o", "/dev/null", "-e",
                  "inject=" + std::string(test.call) + ":signal=" + test.signal + ":when=1", "--"},
                 blend);
    const Bytes out = file("out.png");
    if (test.linked) {
      // Held off until the write is done: the image is complete.
      EXPECT_TRUE(out == file("alias.png"));
      EXPECT_EQ(read("out.png", 3), pixels(base));
      fs::remove(directory_ / "alias.png");
    } else if (out != old_image) {
      // A handled signal comes once the call it came with is done: the rename, say.
      EXPECT_EQ(test.signal, std::string("TERM"));
      EXPECT_EQ(read("out.png", 3), pixels(base));
    }
    std::vector<std::string> left = entries();
    std::erase_if(left, [](const std::string& name) { return !name.ends_with(".tmp"); });
    EXPECT_LE(left.size(), test.may_leave ? 1u : 0u);
    for (const std::string& name : left) {
      EXPECT_TRUE(name.starts_with(".out.png.lightblend-")) << name;
    }
    ASSERT_EQ(run(blend).exit_code, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"base.png", "out.png", "top.png"}));
    EXPECT_EQ(read("out.png", 3), pixels(base));
  }
}
#else
// A run ended while it writes a new OUT (TerminateProcess, at points spread over the run) leaves
// no OUT or a complete one, and no part of a temporary. The image is large and incompressible so
// that the write takes a while.
TEST_F(ToolTest, LeavesNoTemporaryWhenEnded) {
  const Image base = noise(1600, 1200, 3, 777);
  write("top.png", Image(1600, 1200, 3));
  write("base.png", base);
  const std::vector<std::string> arguments = {
      "blend", "vLit", path("top.png"), path("base.png"), path("out.png"), "--opacity", "0"};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(arguments).exit_code, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  constexpr int kPoints = 8;
  for (int point = 1; point <= kPoints; ++point) {
    SCOPED_TRACE(testing::Message() << "point " << point);
    fs::remove(directory_ / "out.png");
    run_and_end(tool_, arguments, whole * (kPoints / 2 + point) / (kPoints * 3 / 2), 0);
    for (const std::string& name : entries()) {
      if (name.ends_with(".tmp")) {
        EXPECT_EQ(tools::PngFile::read(path(name)).decode(3).bytes().size(), base.bytes().size());
        fs::remove(directory_ / name);
      }
    }
    if (fs::exists(directory_ / "out.png")) {
      EXPECT_EQ(read("out.png", 3), pixels(base));
    }
  }
}
#endif

// The pair the 32-bit tool must hold: 8000×8000 with alpha, as blend and as merge, is within
// what it counts as available; twice that side is not.
TEST_F(ToolTest, ReportsAnImageTooLargeBeforeDecodingIt) {
  const struct {
    const char* name;
    std::uint32_t side;
    std::vector<std::string> limit;  // a smaller address space for the 64-bit build
  } cases[] = {
    {"beyond-codec", 1000000, {}},
#if defined(_WIN64)
  // A 64-bit process may hold that much: only the machine's memory bounds it.
#elif defined(_WIN32)
    {"beyond-32-bit", 16000, {}},
#else
    {"beyond-limit", 16000, {"/usr/bin/prlimit", "--as=1073741824", "--"}},
#endif
  };
  write("small.png", picture(1, 1, 1, {9}));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A zlib stream of a few kilobytes: the tool must refuse before it inflates any of it.
    write("huge.png", png_file(test.side, test.side, 8, 6, Bytes(4096, 0)));
    write("base.png", png_file(test.side, test.side, 8, 6, Bytes(4096, 0)));
    if (!test.limit.empty() && (kSanitized || !fs::exists(test.limit.front()))) {
      continue;
    }
    const ProgramResult result =
        run_prefixed(test.limit, {"merge", "vLit", "@huge.png", "@base.png", "@out.png"});
    EXPECT_EQ(result.exit_code, 2);
    const std::string side = std::to_string(test.side);
    EXPECT_TRUE(result.err.starts_with("lightblend-host: " + path("huge.png") +
                                       ": too large: " + side + "×" + side + " needs "))
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(fs::exists(directory_ / "out.png"));
  }
}

#ifdef _WIN32
// The loader's word for a DLL of the other width is "bad EXE format"; the tool says which of
// its builds takes the DLL. The header is what decides, so a header with the other machine
// stands in for the other build's DLL.
TEST_F(ToolTest, NamesTheBuildThatTakesADllOfTheOtherWidth) {
  const bool this_64_bit = sizeof(void*) == 8;
  Bytes header(0x400, 0);
  header[0] = 'M';
  header[1] = 'Z';
  header[0x3C] = 0x80;
  const std::uint16_t machine = this_64_bit ? 0x014C : 0x8664;
  const std::uint8_t pe[6] = {'P',
                              'E',
                              0,
                              0,
                              static_cast<std::uint8_t>(machine & 0xFF),
                              static_cast<std::uint8_t>(machine >> 8)};
  std::copy(std::begin(pe), std::end(pe), header.begin() + 0x80);
  write("other.dll", header);
  const ProgramResult result = run({"--dll", "@other.dll", "modes"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "lightblend-host: " + path("other.dll") +
                            (this_64_bit ? ": is a 32-bit DLL; use the x86 lightblend-host\n"
                                         : ": is a 64-bit DLL; use the x64 lightblend-host\n"));
}
#endif

#ifndef _WIN32
// Short of threads or of memory the tool never aborts: a thread that cannot start leaves its
// share to the others, down to one, and memory that cannot be had gives one "too large" line
// naming a file. The image is large enough to be encoded on several threads; the limits on the
// address space run from below what the program needs to start its threads to above the need.
TEST_F(ToolTest, NeverAbortsWhenThreadsOrMemoryRunShort) {
  if (kSanitized || !kEmulator.empty() || !fs::exists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "needs prlimit, and a sanitizer's shadow memory or an emulator's code cache "
                    "cannot start under a limit";
  }
  const Image base = noise(1000, 700, 3, 99);
  write("top.png", Image(1000, 700, 3));
  write("base.png", base);
  const std::vector<std::string> blend = {"blend",    "vLit",      "@top.png", "@base.png",
                                          "@out.png", "--opacity", "0"};

  std::vector<std::string> one_process = as_nobody();  // root may start any number
  if (!one_process.empty()) {
    fs::permissions(directory_, fs::perms::all);
    one_process.insert(one_process.end(), {"/usr/bin/prlimit", "--nproc=1", "--"});
    const ProgramResult result = run_prefixed(one_process, blend);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read("out.png", 3), pixels(base));
  }

  for (int mebibytes = 8; mebibytes <= 328; mebibytes += 16) {
    SCOPED_TRACE(testing::Message() << mebibytes << " MiB");
    fs::remove(directory_ / "out.png");
    const ProgramResult result =
        run_prefixed({"/usr/bin/prlimit", "--as=" + std::to_string(mebibytes << 20), "--"}, blend);
    if (result.exit_code == 0) {
      EXPECT_EQ(read("out.png", 3), pixels(base));
      continue;
    }
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with("lightblend-host: " + path("top.png") + ": too large: ") ||
                result.err.starts_with("lightblend-host: " + path("base.png") + ": too large: "))
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

// What the forecast says a job needs, from the files' headers alone: header-only PNGs (a few
// kilobytes of zlib stream for images of 3000×2000) under a limit that refuses them all, each
// refusal with its figure. The figures are today's decoder's and encoder's: a change of either
// changes them here, in this one table.
TEST_F(ToolTest, ForecastsWhatAJobNeedsFromItsHeaders) {
  if (kSanitized || !kEmulator.empty() || !fs::exists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "needs prlimit, and a sanitizer's shadow memory or an emulator's code cache "
                    "cannot start under a limit";
  }
  const auto header_only = [](int depth, int colour_type, bool interlaced, std::size_t text) {
    Bytes header;
    put_big_endian(header, 3000);
    put_big_endian(header, 2000);
    header.insert(header.end(),
                  {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0,
                   static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    std::vector<Chunk> chunks = {chunk("IHDR", header)};
    if (text > 0) {
      Bytes words(text, 'a');
      words[1] = 0;
      chunks.push_back(chunk("tEXt", words));
    }
    chunks.push_back(chunk("IDAT", deflated(Bytes(4096, 0))));
    chunks.push_back(chunk("IEND", {}));
    return assemble(chunks);
  };
  write("grey.png", header_only(8, 0, false, 0));
  write("colour.png", header_only(8, 2, false, 0));
  write("alpha.png", header_only(8, 6, false, 0));
  write("deep.png", header_only(16, 6, false, 0));
  write("interlaced.png", header_only(8, 2, true, 0));
  write("texted.png", header_only(16, 6, false, 8 << 20));
  const struct {
    std::vector<std::string> arguments;
    int mebibytes;
  } cases[] = {
      {{"blend", "vLit", "@grey.png", "@grey.png", "@out.png"}, 29},
      {{"blend", "vLit", "@colour.png", "@colour.png", "@out.png"}, 87},
      {{"blend", "vLit", "@alpha.png", "@colour.png", "@out.png"}, 98},
      {{"merge", "vLit", "@colour.png", "@colour.png", "@out.png"}, 115},
      {{"merge", "vLit", "@alpha.png", "@alpha.png", "@out.png"}, 115},
      {{"blend", "vLit", "@deep.png", "@alpha.png", "@out.png"}, 115},
      {{"blend", "vLit", "@interlaced.png", "@colour.png", "@out.png"}, 87},
      {{"blend", "vLit", "@texted.png", "@alpha.png", "@out.png"}, 115},
      {{"blend", "vLit", "@colour.png", "@grey.png", "@out.png", "--mask", "@grey.png"}, 92},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments[0] + " " + test.arguments[2] + " " + test.arguments[3]);
    const ProgramResult result = run_prefixed(
        {"/usr/bin/prlimit", "--as=" + std::to_string(40 << 20), "--"}, test.arguments);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("lightblend-host: " + expand(test.arguments[2]) +
                              ": too large: 3000×2000 needs " + std::to_string(test.mebibytes) +
                              " MiB, and "),
              std::string::npos)
        << result.err;
  }

  // A batch's budget is what is left once TOP is decoded: a limit between BASE's need and that
  // need with TOP's decoded bytes refuses BASE.
  write("top.png", Image(3000, 2000, 4));
  fs::create_directory(directory_ / "out");
  const std::vector<std::string> batch = {"blend",       "vLit",   "@top.png",
                                          "@colour.png", "--into", "@out"};
  const auto limited = [&](std::uint64_t mebibytes) {
    return run_prefixed({"/usr/bin/prlimit", "--as=" + std::to_string(mebibytes << 20), "--"},
                        batch);
  };
  const std::uint64_t low_limit = 100;
  const ProgramResult low = limited(low_limit);
  unsigned long long needed = 0;
  unsigned long long available = 0;
  const std::size_t figures = low.err.find(" needs ");
  ASSERT_NE(figures, std::string::npos) << low.err;
  ASSERT_EQ(std::sscanf(low.err.c_str() + figures, " needs %llu MiB, and %llu MiB are available",
                        &needed, &available),
            2)
      << low.err;
  const std::uint64_t top_bytes = (3000 * 2000 * 4) >> 20;
  const std::uint64_t held = low_limit - top_bytes - available;  // by the program
  const ProgramResult refused = limited(held + needed + top_bytes / 2);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.err.starts_with("lightblend-host: " + path("colour.png") +
                                      ": too large: 3000×2000 needs " + std::to_string(needed) +
                                      " MiB"))
      << refused.err;
}

// The forecast is close enough to what a job takes that a job runs where it has between its
// need and twice it: a forecast far too high refuses such a job, one too low runs out.
TEST_F(ToolTest, RunsAJobThatHasBetweenItsNeedAndTwiceIt) {
  if (kSanitized || !kEmulator.empty() || !fs::exists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "needs prlimit, and a sanitizer's shadow memory or an emulator's code cache "
                    "cannot start under a limit";
  }
  const Image top = noise(2000, 1500, 4, 7);
  write("top.png", top);
  write("base.png", Image(2000, 1500, 4));
  const std::vector<std::string> merge = {"merge", "pLit", "@top.png", "@base.png", "@out.png"};
  const auto limited = [&](std::uint64_t mebibytes) {
    return run_prefixed({"/usr/bin/prlimit", "--as=" + std::to_string(mebibytes << 20), "--"},
                        merge);
  };

  // A refusal under a small limit says what the job needs and what the limit left it.
  const std::uint64_t small_limit = 64;
  const ProgramResult refused = limited(small_limit);
  ASSERT_EQ(refused.exit_code, 2) << refused.err;
  unsigned long long needed = 0;
  unsigned long long available = 0;
  const std::size_t figures = refused.err.find(" needs ");
  ASSERT_NE(figures, std::string::npos) << refused.err;
  ASSERT_EQ(std::sscanf(refused.err.c_str() + figures,
                        " needs %llu MiB, and %llu MiB are available", &needed, &available),
            2)
      << refused.err;
  ASSERT_LT(available, small_limit);
  const std::uint64_t held_at_start = small_limit - available;

  for (const double share : {1.1, 1.5, 1.9}) {
    SCOPED_TRACE(testing::Message() << share << " times the need");
    fs::remove(directory_ / "out.png");
    const ProgramResult result =
        limited(held_at_start + static_cast<std::uint64_t>(share * double(needed)) + 1);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::exists(directory_ / "out.png"));
  }
}
#endif

// --- Bad input -------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string names;    // what the message must name, as given on the command line
  std::string problem;  // and the words that say what is wrong
};

const ErrorCase kErrors[] = {
    {"MissingFile",
     {"blend", "vLit", "@missing.png", "@base.png", "@out.png"},
     "@missing.png",
     "cannot open"},
    {"DirectoryAsInput",
     {"merge", "vLit", "@top.png", "@folder.png", "@out.png"},
     "@folder.png",
     ": is a directory"},
    {"DirectoryAsOutput",
     {"merge", "vLit", "@top.png", "@base.png", "@folder.png"},
     "@folder.png",
     ": is a directory"},
    {"NotAPng",
     {"merge", "pLit", "@top.png", "@text.png", "@out.png"},
     "@text.png",
     "not a PNG file"},
    {"CutShort",
     {"blend", "lLit", "@cut-short.png", "@base.png", "@out.png"},
     "@cut-short.png",
     ": truncated: the file ends inside its IDAT chunk"},
    {"CutAt40Bytes",
     {"blend", "lLit", "@top.png", "@cut-at-40.png", "@out.png"},
     "@cut-at-40.png",
     ": truncated:"},
    {"WithoutEnd",
     {"blend", "lLit", "@without-end.png", "@base.png", "@out.png"},
     "@without-end.png",
     ": truncated: the file ends before its IEND chunk"},
    {"FlippedByteInImageData",
     {"blend", "vLit", "@flipped.png", "@base.png", "@out.png"},
     "@flipped.png",
     ": corrupt: the CRC of its IDAT chunk is wrong"},
    {"WrongHeaderCrc",
     {"merge", "vLit", "@top.png", "@bad-header.png", "@out.png"},
     "@bad-header.png",
     ": corrupt: the CRC of its IHDR chunk is wrong"},
    // The CRC matches the damage: only the stream's own checks can tell.
    {"DamagedStream",
     {"blend", "vLit", "@damaged.png", "@base.png", "@out.png"},
     "@damaged.png",
     ": corrupt: the checksum of its IDAT data is wrong"},
    {"BadZlibHeader",
     {"blend", "vLit", "@bad-zlib-header.png", "@base.png", "@out.png"},
     "@bad-zlib-header.png",
     ": corrupt: its IDAT data does not start with a zlib header"},
    {"BadDeflateData",
     {"blend", "vLit", "@top.png", "@bad-deflate.png", "@out.png"},
     "@bad-deflate.png",
     ": corrupt: its IDAT data is not a valid deflate stream"},
    {"StreamCutShort",
     {"blend", "vLit", "@stream-cut.png", "@base.png", "@out.png"},
     "@stream-cut.png",
     ": truncated: its IDAT data ends before its zlib stream does"},
    {"StreamTooShort",
     {"blend", "vLit", "@short-data.png", "@base.png", "@out.png"},
     "@short-data.png",
     ": corrupt: its IDAT data holds less than the image"},
    {"ImageDataOneByteShort",
     {"blend", "vLit", "@one-byte-short.png", "@base.png", "@out.png"},
     "@one-byte-short.png",
     ": corrupt: its IDAT data holds less than the image"},
    {"ChunkLengthPastTheEnd",
     {"blend", "vLit", "@length-past-end.png", "@base.png", "@out.png"},
     "@length-past-end.png",
     ": truncated: the file ends inside its IDAT chunk"},
    {"CutInsideACrc",
     {"blend", "vLit", "@top.png", "@cut-in-crc.png", "@out.png"},
     "@cut-in-crc.png",
     ": truncated: the file ends inside its IDAT chunk"},
    {"NoImageData",
     {"blend", "vLit", "@no-data.png", "@base.png", "@out.png"},
     "@no-data.png",
     ": corrupt: it has no IDAT chunk"},
    {"UnknownFilterType",
     {"blend", "vLit", "@bad-filter.png", "@base.png", "@out.png"},
     "@bad-filter.png",
     ": corrupt: a row of its IDAT data has filter type 5, which PNG does not define"},
    {"TwoHeaders",
     {"blend", "vLit", "@two-headers.png", "@base.png", "@out.png"},
     "@two-headers.png",
     ": corrupt: it has a second IHDR chunk"},
    {"UnknownCriticalChunk",
     {"blend", "vLit", "@unknown-critical.png", "@base.png", "@out.png"},
     "@unknown-critical.png",
     ": corrupt: its QUUX chunk is critical and unknown"},
    {"ChunkTypeNotLetters",
     {"blend", "vLit", "@odd-chunk-type.png", "@base.png", "@out.png"},
     "@odd-chunk-type.png",
     ": corrupt: it has a chunk whose type is not four letters"},
    // Decoding would read colours the file never gave.
    {"PaletteIndexPastThePalette",
     {"merge", "vLit", "@index-past-palette.png", "@base.png", "@out.png"},
     "@index-past-palette.png",
     ": corrupt: its pixels use palette entry 255, but its PLTE chunk has 2 entries"},
    {"ChunkLengthPastTheLargest",
     {"blend", "vLit", "@impossible-length.png", "@base.png", "@out.png"},
     "@impossible-length.png",
     ": corrupt: IDAT chunk has an impossible length"},
    {"TransparencyAfterImageData",
     {"blend", "vLit", "@transparency-after-data.png", "@base.png", "@out.png"},
     "@transparency-after-data.png",
     ": corrupt: its tRNS chunk comes after its IDAT chunk"},
    {"PaletteIndexJustPastThePalette",
     {"merge", "vLit", "@index-at-palette-end.png", "@base.png", "@out.png"},
     "@index-at-palette-end.png",
     ": corrupt: its pixels use palette entry 2, but its PLTE chunk has 2 entries"},
    {"PaletteImageWithoutPalette",
     {"merge", "vLit", "@top.png", "@no-palette.png", "@out.png"},
     "@no-palette.png",
     ": corrupt: its IDAT chunk comes before any PLTE chunk"},
    {"GreyImageWithPalette",
     {"merge", "vLit", "@grey-with-palette.png", "@base.png", "@out.png"},
     "@grey-with-palette.png",
     ": corrupt: it has a PLTE chunk, which a grey image may not have"},
    {"TransparencyLongerThanThePalette",
     {"blend", "vLit", "@long-transparency.png", "@base.png", "@out.png"},
     "@long-transparency.png",
     ": corrupt: its tRNS chunk has 3 entries, but its PLTE chunk has 2"},
    {"StandardInputAsInput",
     {"blend", "vLit", "-", "@base.png", "@out.png"},
     "-: ",
     "standard input is not read"},
    {"SizesDiffer",
     {"blend", "vLit", "@top.png", "@small.png", "@out.png"},
     "@small.png",
     "1×1 pixels, but"},
    {"MaskSizeDiffers",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--mask", "@small.png"},
     "@small.png",
     "1×1 pixels, but"},
    {"ColourMask",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--mask", "@colour.png"},
     "@colour.png",
     ": a mask must be grey without alpha, and this one has colour"},
    {"MaskWithAlpha",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--mask", "@grey-alpha.png"},
     "@grey-alpha.png",
     ": a mask must be grey without alpha, and this one has alpha"},
    {"UnknownMode",
     {"merge", "sepia", "@top.png", "@base.png", "@out.png"},
     "'sepia'",
     "unknown mode"},
    {"NegativeIndex", {"blend", "-1", "@top.png", "@base.png", "@out.png"}, "'-1'", "unknown mode"},
    {"MissingPlugin", {"--dll", "@nowhere.dll", "modes"}, "@nowhere.dll", "cannot load"},
    {"PluginWithoutPixelOperations",
     {"--dll", kCatalogueOnly, "blend", "vLit", "@top.png", "@base.png", "@out.png"},
     kCatalogueOnly,
     "does not export blend"},
    {"OutputFolderMissing",
     {"blend", "vLit", "@top.png", "@base.png", "@absent/out.png"},
     "@absent/out.png",
     "cannot create"},
    {"OutputNotPng",
     {"blend", "vLit", "@top.png", "@base.png", "@out.jpg"},
     "@out.jpg'",
     "OUT must be a file name ending in .png"},
    {"OutputToStandardOutput",
     {"merge", "vLit", "@top.png", "@base.png", "-"},
     "'-'",
     "OUT must be a file name ending in .png"},
    {"OpacityOutOfRange",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "256"},
     "'256'",
     "--opacity"},
    // One rule for every number: plain decimal, 0 to 255.
    {"OpacityNegative",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity=-1"},
     "'-1'",
     "--opacity wants a whole number from 0 to 255"},
    {"OpacityWithLeadingZero",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "012"},
     "'012'",
     "--opacity wants a whole number from 0 to 255"},
    {"OpacitySigned",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "+12"},
     "'+12'",
     "--opacity wants a whole number from 0 to 255"},
    {"OpacityWithoutValue",
     {"merge", "vLit", "@top.png", "@base.png", "@out.png", "--opacity"},
     "--opacity",
     "needs a value"},
    {"OpacityOnMerge",
     {"merge", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "12"},
     "--opacity",
     "belong to blend"},
    {"MaskOnMerge",
     {"merge", "vLit", "@top.png", "@base.png", "@out.png", "--mask", "@base.png"},
     "--mask",
     "belong to blend"},
    {"ExtraOperand",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "@base.png"},
     "blend",
     "needs MODE TOP BASE OUT"},
    {"OperandAfterModes", {"modes", "vLit"}, "modes", "takes no operands"},
    {"WordAfterVersion", {"--version", "extra"}, "--version", "takes nothing but a command"},
    {"OperandsBeforeHelp", {"merge", "vLit", "--help"}, "--help", "takes nothing but a command"},
    {"OptionWithHelp", {"--dll", "@nowhere.dll", "--help"}, "--help", "takes nothing but"},
    {"BatchIntoMissingFolder",
     {"blend", "vLit", "@top.png", "@base.png", "--into", "@absent"},
     "@absent",
     ": no such folder"},
    {"BatchIntoAFile",
     {"blend", "vLit", "@top.png", "@base.png", "--into", "@out.png"},
     "@out.png",
     ": is not a folder"},
    {"BatchWithoutBase", {"merge", "vLit", "@top.png", "--into", "@folder.png"}, "merge", "needs"},
    {"BatchBaseNotPng",
     {"merge", "vLit", "@top.png", "@base.png", "@text.txt", "--into", "@folder.png"},
     "@text.txt'",
     "each BASE must be a file name ending in .png"},
    {"BatchBasesOfOneName",
     {"merge", "vLit", "@top.png", "@base.png", "@folder.png/BASE.png", "--into", "@folder.png"},
     "@folder.png/BASE.png",
     "would both be written to one file"},
    {"BatchTopMissing",
     {"merge", "vLit", "@missing.png", "@base.png", "--into", "@folder.png"},
     "@missing.png",
     "cannot open"},
    {"OptionGivenTwice",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "1", "--opacity=2"},
     "--opacity",
     "is given twice"},
};

void PrintTo(const ErrorCase& test, std::ostream* out) { *out << test.name; }

class BadInput : public ToolTest, public ::testing::WithParamInterface<ErrorCase> {};

// One line on stderr naming the file and the problem, status 2, and the earlier out.png intact
// with nothing else left in the folder.
TEST_P(BadInput, FailsWithOneLineAndLeavesTheOutputAlone) {
  const ErrorCase& test = GetParam();
  write("top.png", picture(2, 2, 1, {1, 2, 3, 4}));
  write("base.png", picture(2, 2, 1, {5, 6, 7, 8}));
  write("small.png", picture(1, 1, 1, {9}));
  write("colour.png", picture(2, 2, 3, Bytes(12, 7)));
  write("grey-alpha.png", picture(2, 2, 2, Bytes(8, 7)));
  write("out.png", picture(1, 1, 1, {42}));
  fs::create_directory(directory_ / "folder.png");
  write("text.png", Bytes{'h', 'i', '\n'});
  for (const auto& [name, damage] : kDamage) {
    write(name, damage(file("base.png")));
  }
  const std::vector<std::string> before = entries();

  const ProgramResult result = run(test.arguments);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  ASSERT_TRUE(result.err.ends_with('\n'));
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("lightblend-host: ")) << result.err;
  EXPECT_NE(result.err.find(expand(test.names)), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(test.problem), std::string::npos) << result.err;
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(read("out.png", 1), Bytes{42});
}

INSTANTIATE_TEST_SUITE_P(Errors, BadInput, ::testing::ValuesIn(kErrors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace lightblend::test
