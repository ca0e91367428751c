// lightblend-host end to end: the real tool run as a separate program on small PNGs, against the
// real plug-in (the DLL under Wine, the shared library natively). The expected bytes are the
// plug-in's documented results for these pixels, so a fault anywhere between the PNG files and
// the per-row calls shows up here: a wrong stride, channel count, row offset or alpha plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "platform.h"
#include "png_files.h"
#include "run_program.h"

namespace lightblend::test {
namespace {

namespace fs = std::filesystem;
using tools::Image;

Image picture(int width, int height, int components, std::vector<std::uint8_t> pixels) {
  Image image(width, height, components);
  image.pixels = std::move(pixels);
  return image;
}

const std::string kCatalogueOnly = "<catalogue-only plug-in>";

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
  ~ToolTest() override { fs::remove_all(directory_); }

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

  Image read(const std::string& name, int components) const {
    return tools::PngFile::read(path(name)).decode(components);
  }

  ProgramResult run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
      expanded.push_back(expand(argument));
    }
    return run_program(tools::executable_directory() + LIGHTBLEND_HOST, expanded,
                       directory_.string());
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
};

// --- Listing the modes -------------------------------------------------------------------------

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

// --- Compositing -------------------------------------------------------------------------------

struct CompositeCase {
  const char* name;
  std::vector<std::string> arguments;  // after the mode; top.png, base.png and mask.png exist
  Image top;
  Image base;
  Image mask;
  int out_components;
  std::vector<std::uint8_t> expected[3];  // Vivid Light, Linear Light, Pin Light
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
    // Stride 4: the base's alpha (77, 99) passes through untouched, the top's (5, 7) is unused.
    {"ColourWithAlphaKeepsTheBaseAlpha",
     {"blend", "@top.png", "@base.png", "@out.png", "--opacity", "128"},
     picture(2, 2, 4, {200, 128, 0, 5, 255, 64, 128, 7, 255, 64, 128, 7, 200, 128, 0, 5}),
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
  if (!test.mask.pixels.empty()) {
    write("mask.png", test.mask);
  }
  const std::vector<std::string> inputs = entries();
  const char* const keys[] = {"vLit", "lLit", "pLit"};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(keys[mode]);
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.begin() + 1, keys[mode]);
    const ProgramResult result = run(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tools::PngFile::read(path("out.png")).components(), test.out_components);
    EXPECT_EQ(read("out.png", test.out_components).pixels, test.expected[mode]);
    fs::remove(directory_ / "out.png");
    EXPECT_EQ(entries(), inputs) << "left a file behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, Composite, ::testing::ValuesIn(kComposites),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A mode may be named by index or by name, in any case, with spaces or underscores.
TEST_F(ToolTest, NamesModesByIndexAndReadableName) {
  write("top.png", picture(1, 1, 1, {200}));
  write("base.png", picture(1, 1, 1, {100}));
  const struct {
    const char* mode;
    std::uint8_t expected;
  } spellings[] = {{"0", 165},        {"vivid-light", 165},  {"Vivid Light", 165},
                   {"1", 172},        {"LINEAR_LIGHT", 172}, {"2", 122},
                   {"pin-light", 122}};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.mode);
    const ProgramResult result =
        run({"blend", spelling.mode, "@top.png", "@base.png", "@out.png", "--opacity", "128"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read("out.png", 1).pixels, std::vector<std::uint8_t>{spelling.expected});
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
  EXPECT_EQ(read(out, 1).pixels, std::vector<std::uint8_t>{122});
}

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
    {"UnreadableFile",
     {"merge", "vLit", "@top.png", "@folder.png", "@out.png"},
     "@folder.png",
     "cannot"},
    {"NotAPng",
     {"merge", "pLit", "@top.png", "@text.png", "@out.png"},
     "@text.png",
     "not a PNG file"},
    {"TruncatedPng",
     {"blend", "lLit", "@truncated.png", "@base.png", "@out.png"},
     "@truncated.png",
     "cannot decode (Corrupt PNG)"},
    {"SizesDiffer",
     {"blend", "vLit", "@top.png", "@small.png", "@out.png"},
     "@small.png",
     "1x1 pixels, but"},
    {"MaskSizeDiffers",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--mask", "@small.png"},
     "@small.png",
     "1x1 pixels, but"},
    {"UnknownMode",
     {"merge", "sepia", "@top.png", "@base.png", "@out.png"},
     "'sepia'",
     "unknown mode"},
    {"IndexBeyondTheCatalogue",
     {"blend", "3", "@top.png", "@base.png", "@out.png"},
     "'3'",
     "unknown mode"},
    {"MissingPlugin", {"--dll", "@nowhere.dll", "modes"}, "@nowhere.dll", "cannot load"},
    {"PluginWithoutPixelOperations",
     {"--dll", kCatalogueOnly, "blend", "vLit", "@top.png", "@base.png", "@out.png"},
     kCatalogueOnly,
     "does not export blend"},
    {"OutputFolderMissing",
     {"blend", "vLit", "@top.png", "@base.png", "@absent/out.png"},
     "@absent/out.png",
     "cannot create"},
    {"OpacityOutOfRange",
     {"blend", "vLit", "@top.png", "@base.png", "@out.png", "--opacity", "256"},
     "'256'",
     "--opacity"},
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
  write("out.png", picture(1, 1, 1, {42}));
  fs::create_directory(directory_ / "folder.png");
  tools::replace_file(path("text.png"), std::vector<std::uint8_t>{'h', 'i', '\n'});
  const std::vector<std::uint8_t> png = tools::read_file(path("base.png"));
  tools::replace_file(path("truncated.png"), std::span(png).first(png.size() - 20));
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
  EXPECT_EQ(read("out.png", 1).pixels, std::vector<std::uint8_t>{42});
}

INSTANTIATE_TEST_SUITE_P(Errors, BadInput, ::testing::ValuesIn(kErrors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace lightblend::test
