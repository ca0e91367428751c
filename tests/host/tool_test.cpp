// lightblend-host end to end: the real tool run as a separate program on small PNGs, against the
// real plug-in (the DLL under Wine, the shared library natively). The expected bytes are the
// plug-in's documented results for these pixels, so a fault anywhere between the PNG files and
// the per-row calls shows up here: a wrong stride, channel count, row offset or alpha plane.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "compositing/mode_names.h"
#include "image.h"
#include "platform.h"
#include "png_files.h"
#include "run_program.h"
#include "tool_files.h"

#ifndef _WIN32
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
      const fs::path candidate =
          fs::temp_directory_path() /
          ("lightblend-host-test-" + std::to_string(stamp) + "-" + std::to_string(attempt));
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

#ifndef _WIN32
  // The words that run the tool as nobody, with the tool and the plug-in copied into the test's
  // folder first: the build may lie in a folder that only its owner can enter, as a clone in
  // root's home or in a fresh mktemp -d does. Empty where that cannot be done.
  std::vector<std::string> as_nobody() {
    const std::vector<std::string> prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"};
    if (geteuid() != 0 || !fs::exists(prefix.front())) {
      return {};
    }
    const fs::path copies = directory_ / "programs";
    fs::create_directory(copies);
    for (const std::string& name :
         {std::string(LIGHTBLEND_HOST), std::string(tools::plugin_file_name())}) {
      fs::copy_file(tools::executable_directory() + name, copies / name);
    }
    const fs::perms enter = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(directory_, enter, fs::perm_options::add);
    fs::permissions(copies, enter, fs::perm_options::add);
    tool_ = (copies / LIGHTBLEND_HOST).string();
    if (run_prefixed(prefix, {"--version"}).exit_code != 0) {
      return {};
    }
    return prefix;
  }
#endif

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
// On a terminal a batch shows how far it has come on one line that it rewrites and clears.
TEST_F(ToolTest, BatchShowsProgressOnATerminal) {
  const std::string script = "/usr/bin/script";
  if (!fs::exists(script)) {
    GTEST_SKIP() << "no script(1) to give the tool a terminal";
  }
  write("top.png", picture(1, 1, 1, {200}));
  write("a.png", picture(1, 1, 1, {100}));
  write("b.png", picture(1, 1, 1, {50}));
  fs::create_directory(directory_ / "out");
  std::string command;
  for (const std::string& word : kEmulator) {
    command += word + " ";
  }
  command += tools::executable_directory() + LIGHTBLEND_HOST + " blend vLit";
  for (const char* name : {"top.png", "a.png", "b.png"}) {
    command += " " + path(name);
  }
  command += " --into " + path("out");
  const ProgramResult result =
      run_program(script, {"-qec", command, "/dev/null"}, directory_.string());
  ASSERT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("\rlightblend-host: 0 of 2 files"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\rlightblend-host: 2 of 2 files"), std::string::npos) << result.out;
  EXPECT_TRUE(
      result.out.ends_with("\rlightblend-host: 2 of 2 files written into " + path("out") + "\r\n"))
      << result.out;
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
  const struct {
    const char* top;
    std::string note;  // empty: none
  } cases[] = {{"deep.png", "16-bit channels cut to 8 bits"},
               {"profiled.png", "colour profile ignored"},
               {"gamma.png", "gamma 0.55555 ignored"},
               {"plain.png", ""}};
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

// --- Where OUT is written ---------------------------------------------------------------------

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
#ifndef _WIN32
      // Wine hides a link to nothing from every Windows call, so there it becomes a file.
      {"dangling", {{"link.png", "new.png"}}, "link.png", {"new.png"}},
#endif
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

// A run ended while it writes (SIGKILL or SIGTERM natively, TerminateProcess on Windows) leaves
// OUT as it was or complete, and no temporary beside it. The image is large and incompressible
// so that the write takes a while; the runs end at points spread over it. On Windows the one
// moment between the temporary's completion and its rename may leave it, whole.
TEST_F(ToolTest, LeavesNoTemporaryWhenEnded) {
  const Image base = noise(1600, 1200, 3, 777);
  write("top.png", Image(1600, 1200, 3));
  write("base.png", base);
  write("out.png", picture(1, 1, 1, {42}));
  const std::vector<std::string> blend = {path("top.png"), path("base.png"), path("out.png")};
  const std::vector<std::string> arguments = {"blend",  "vLit",      blend[0], blend[1],
                                              blend[2], "--opacity", "0"};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(arguments).exit_code, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
#ifdef _WIN32
  const int signals[] = {0};
#else
  const int signals[] = {SIGKILL, SIGTERM};
#endif
  constexpr int kPoints = 8;
  for (const int signal : signals) {
    for (int point = 1; point <= kPoints; ++point) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", point " << point);
      write("out.png", picture(1, 1, 1, {42}));
      std::vector<std::string> words = kEmulator;
      words.push_back(tool_);
      words.insert(words.end(), arguments.begin(), arguments.end());
      const std::string program = words.front();
      words.erase(words.begin());
      run_and_end(program, words, whole * (kPoints / 2 + point) / (kPoints * 3 / 2), signal);
#ifdef _WIN32
      for (const std::string& name : entries()) {
        if (name.ends_with(".tmp")) {
          EXPECT_EQ(tools::PngFile::read(path(name)).decode(3).bytes().size(), base.bytes().size());
          fs::remove(directory_ / name);
        }
      }
#endif
      EXPECT_EQ(entries(), (std::vector<std::string>{"base.png", "out.png", "top.png"}));
      const Bytes out = read("out.png", 3);
      EXPECT_TRUE((out == Bytes{42, 42, 42}) || out == pixels(base));
    }
  }
}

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
