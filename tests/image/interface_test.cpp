// The image library's C interface as a binding meets it: the rules it exports (the weight, mode
// names, the tool's notes), errors that say what and which input, and calls that go wrong
// without ever aborting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library.h"
#include "tool_files.h"

namespace lightblend::test {
namespace {

// The nearest byte to A × O × M / 65025, for every alpha, opacity and mask byte: the product is
// within half of 65025 (32512.5) of weight × 65025.
TEST(Interface, WeighsByTheNearestByte) {
  // All 256³ = 16,777,216 combinations run, and the ASSERT inside leaves the test at the first
  // miss, so a wrong rule prints one failure rather than millions.
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int opacity = 0; opacity < 256; ++opacity) {
      for (int mask = 0; mask < 256; ++mask) {
        const int weight = lightblend_layer_weight(static_cast<std::uint8_t>(alpha),
                                                   static_cast<std::uint8_t>(opacity),
                                                   static_cast<std::uint8_t>(mask));
        // 65025 is odd, so no product lies midway between two weights and 32512 is the exact
        // integer bound. For 1, 128 and 255 the product is 32640: weight 1 leaves -32385 and
        // passes, weight 0 would leave 32640 and fail. The largest product, 255³ = 16,581,375,
        // fits an int.
        const int distance = alpha * opacity * mask - weight * 65025;
        ASSERT_LE(std::abs(distance), 32512) << alpha << " " << opacity << " " << mask;
      }
    }
  }
}

// A plug-in of the test's own making, whose catalogue has names beyond lightblend's.
const char* const kKeys[] = {"vLit", "xYz1"};
const char* const kNames[] = {
    "\xB1\xB2\xB3",     // half-width katakana
    "\x93\xFA\x96\x7B"  // kanji, which the library's own decoder does not read
};
// Mutable, so that a test can make the plug-in claim more modes than it has. Whoever changes it
// must put 2 back, since the table's count function reads it at every call.
std::int32_t own_count = 2;

std::int32_t LIGHTBLEND_CALL count_of_own() { return own_count; }
// Bounded by the real size of the array, not by own_count: with a count of 2000, a query for mode
// 5 still gets nullptr instead of reading past kKeys.
const char* LIGHTBLEND_CALL key_of_own(std::int32_t mode) {
  return mode >= 0 && mode < 2 ? kKeys[mode] : nullptr;
}
const char* LIGHTBLEND_CALL name_of_own(std::int32_t mode) {
  return mode >= 0 && mode < 2 ? kNames[mode] : "";
}

// Starts from a copy, so the shared table behind plugin() stays as it was for the other tests.
// Entries that are not replaced here, blend among them, remain those of the real plug-in.
lightblend_plugin own_plugin() {
  lightblend_plugin table = plugin();
  table.get_blend_func_count = count_of_own;
  table.get_blend_func_key = key_of_own;
  table.get_blend_func_name = name_of_own;
  return table;
}

// Copies the records out by pointer and count. The tests look at the copy while its catalogue is
// still alive, because the records may point to text that the catalogue holds.
std::vector<lightblend_mode> modes_of(const lightblend_catalogue* catalogue) {
  const lightblend_mode* modes = lightblend_catalogue_modes(catalogue);
  return {modes, modes + lightblend_catalogue_count(catalogue)};
}

TEST(Interface, ReadsTheCatalogueWithItsOwnDecoderOrTheHosts) {
  lightblend_catalogue* catalogue = nullptr;
  lightblend_error* error = nullptr;
  // With no decoder passed, the library reads the names with its own.
  ASSERT_EQ(lightblend_catalogue_read(&plugin(), nullptr, nullptr, nullptr, &catalogue, &error),
            LIGHTBLEND_OK);
  std::vector<std::string> names;
  // Joining the four texts of a mode into one string lets a single comparison check the order, the
  // number and each text of the modes.
  for (const lightblend_mode& mode : modes_of(catalogue)) {
    names.push_back(std::string(mode.key) + " " + mode.name + " " + mode.english_name + " " +
                    mode.display_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"vLit vivid-light Vivid Light ビビットライト",
                                             "lLit linear-light Linear Light リニアライト",
                                             "pLit pin-light Pin Light ピンライト"}));
  // The caller owns the catalogue, and the same pointer receives the next one, so it is freed
  // before each new read.
  lightblend_catalogue_free(catalogue);

  const lightblend_plugin table = own_plugin();
  ASSERT_EQ(lightblend_catalogue_read(&table, "own.dll", nullptr, nullptr, &catalogue, &error),
            LIGHTBLEND_OK);
  std::vector<lightblend_mode> modes = modes_of(catalogue);
  EXPECT_STREQ(modes[0].display_name, "ｱｲｳ");
  // A name the library cannot read is shown as its bytes, each written as \x and two hex digits:
  // four bytes become sixteen characters.
  EXPECT_STREQ(modes[1].display_name, "\\x93\\xFA\\x96\\x7B");
  // A key lightblend does not know has no name of its own, which is why the message below lists
  // mode 1 by its key alone.
  EXPECT_STREQ(modes[1].name, "");
  // A mode is found by its display name as well as by its key, and the result is its index. A text
  // that matches nothing gives -1 and an error listing what there is.
  EXPECT_EQ(lightblend_catalogue_find(catalogue, "ｱｲｳ", &error), 0);
  EXPECT_EQ(lightblend_catalogue_find(catalogue, "xYz1", &error), 1);
  EXPECT_EQ(lightblend_catalogue_find(catalogue, "Linear Light", &error), -1);
  EXPECT_STREQ(lightblend_error_message(error),
               "unknown mode 'Linear Light' (modes: 0 vLit vivid-light, 1 xYz1)");
  lightblend_error_free(error);
  lightblend_catalogue_free(catalogue);

  // The host's decoder reads what the library's does not.
  const lightblend_shift_jis_decoder host = [](void* context, const char*, char* utf8,
                                               std::size_t capacity) -> std::int32_t {
    // A lambda must capture nothing to become a plain function pointer, so its text comes in
    // through the context. It ignores the bytes of the name, hence both modes get the same display
    // name.
    const char* text = static_cast<const char*>(context);
    // The comparison is >= because strcpy also writes the terminating zero: the six UTF-8 bytes of
    // 日本 need a capacity of at least 7. The length returned leaves the zero out.
    if (std::strlen(text) >= capacity) {
      return -1;
    }
    std::strcpy(utf8, text);
    return static_cast<std::int32_t>(std::strlen(text));
  };
  // An array rather than a pointer to a literal, because the context is a void* and const text
  // does not convert to it.
  char said[] = "日本";
  ASSERT_EQ(lightblend_catalogue_read(&table, "own.dll", host, said, &catalogue, &error),
            LIGHTBLEND_OK);
  EXPECT_STREQ(modes_of(catalogue)[1].display_name, "日本");
  // When two modes share a display name, the first one wins.
  EXPECT_EQ(lightblend_catalogue_find(catalogue, "日本", &error), 0);  // both say 日本
  lightblend_catalogue_free(catalogue);

  own_count = 2000;
  // EXPECT rather than ASSERT, so that a failure here still reaches the line that restores
  // own_count.
  EXPECT_EQ(lightblend_catalogue_read(&table, "own.dll", nullptr, nullptr, &catalogue, &error),
            LIGHTBLEND_E_MODE);
  EXPECT_STREQ(lightblend_error_message(error), "own.dll: reports 2000 blend modes");
  EXPECT_EQ(lightblend_error_input(error), LIGHTBLEND_INPUT_PLUGIN);
  // The pointer still held the address of the freed catalogue before this call, so null here shows
  // that a failed read clears its output.
  EXPECT_EQ(catalogue, nullptr);
  lightblend_error_free(error);
  own_count = 2;
}

// The tool's note for a gamma it does not apply: the value printed with six decimals, cut to
// seven characters, as std::to_string and the tool always printed it.
TEST(Interface, NotesAGammaAsTheToolDoes) {
  for (std::uint32_t value : {1u, 9u, 44999u, 46001u, 55555u, 99999u, 100000u, 123456u, 1234567u,
                              99999999u, 4294967295u}) {
    // PNG stores its integers with the most significant byte first.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    const OpenedPng opened =
        open_png(png_file(1, 1, 8, 0, {0, 7}, {chunk("gAMA", Bytes(bytes, bytes + 4))}));
    ASSERT_EQ(opened.outcome.code, LIGHTBLEND_OK);
    // The text is cut, not rounded: 4294967295 gives 42949.672950 and then "42949.6", while 1
    // gives 0.000010 and then "0.00001".
    EXPECT_EQ(lightblend_png_notes(opened.png.get()),
              "gamma " + std::to_string(value / 100000.0).substr(0, 7) + " ignored");
  }
}

// Errors name the file the caller named and say which input it is; the limit on memory refuses
// a job before anything is decoded, naming TOP as the tool does.
TEST(Interface, SaysWhichInputAndFileAnErrorIsAbout) {
  const Bytes good = png_file(2, 2, 8, 0, {0, 1, 2, 0, 3, 4});
  Bytes damaged = good;
  // Offset 45 is the fifth byte of the IDAT data: 8 bytes of signature, 25 of the IHDR chunk
  // (length, type, 13 of data, CRC), then 8 for the length and type of IDAT. One flipped bit is
  // enough to break the CRC.
  damaged[8 + 25 + 8 + 4] ^= 1;
  const OpenedPng top = open_png(good, "top.png");
  const OpenedPng base = open_png(png_file(2, 2, 8, 0, {0, 1, 2, 0, 3, 4}, {}), "base.png");
  lightblend_png* png = nullptr;
  lightblend_error* error = nullptr;
  ASSERT_EQ(lightblend_png_open(damaged.data(), damaged.size(), "bad.png", &png, &error),
            LIGHTBLEND_E_FILE);
  EXPECT_STREQ(lightblend_error_message(error),
               "bad.png: corrupt: the CRC of its IDAT chunk is wrong");
  EXPECT_STREQ(lightblend_error_name(error), "bad.png");
  EXPECT_STREQ(lightblend_error_problem(error), "corrupt: the CRC of its IDAT chunk is wrong");
  lightblend_error_free(error);

  // Two bytes of the six that a 2×2 grey image needs. The file still opens, and the shortage comes
  // to light when the composite decodes it.
  const OpenedPng short_data = open_png(png_file(2, 2, 8, 0, {0, 1}), "short.png");
  lightblend_image* result = nullptr;
  ASSERT_EQ(lightblend_png_composite(&plugin(), LIGHTBLEND_MERGE, 0, top.png.get(),
                                     short_data.png.get(), nullptr, 255, nullptr, &result, &error),
            LIGHTBLEND_E_FILE);
  EXPECT_STREQ(lightblend_error_message(error),
               "short.png: corrupt: its IDAT data holds less than the image");
  EXPECT_EQ(lightblend_error_input(error), LIGHTBLEND_INPUT_BASE);
  lightblend_error_free(error);

  // The second field is the memory limit in bytes. 1000 bytes are less than one MiB, so the
  // message gives them as 0 MiB.
  const lightblend_options tiny = {1, 1000, nullptr, nullptr};
  ASSERT_EQ(lightblend_png_composite(&plugin(), LIGHTBLEND_BLEND, 0, top.png.get(), base.png.get(),
                                     nullptr, 255, &tiny, &result, &error),
            LIGHTBLEND_E_TOO_LARGE);
  EXPECT_STREQ(lightblend_error_message(error),
               "top.png: too large: 2×2 needs 1 MiB, and 0 MiB are available");
  EXPECT_EQ(lightblend_error_input(error), LIGHTBLEND_INPUT_TOP);
  EXPECT_EQ(result, nullptr);
  lightblend_error_free(error);
}

// Wrong calls come back as LIGHTBLEND_E_ARGUMENT (or the table's own code) with a message, and
// never touch what they were not given; a NULL error is not needed.
TEST(Interface, RefusesWrongCallsWithoutAborting) {
  const Bytes good = png_file(2, 2, 8, 0, {0, 1, 2, 0, 3, 4});
  const OpenedPng png = open_png(good, "a.png");
  lightblend_image* image = nullptr;
  lightblend_plugin without_blend = plugin();
  without_blend.blend = nullptr;
  std::uint8_t* file = nullptr;
  std::size_t size = 0;
  std::uint64_t bytes = 0;
  // Two by two pixels of one component, with strides that fit, so the null pixels are the one
  // thing wrong with it.
  const lightblend_view view = {nullptr, 2, 2, 1, 2, 1};
  const struct {
    const char* name;
    std::int32_t code;
    // Takes the place for the error as a parameter, so that the loop can make the same call with
    // and without one.
    std::function<std::int32_t(lightblend_error**)> call;
  } cases[] = {
      {"open without bytes", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) { return lightblend_png_open(nullptr, 5, "x", nullptr, e); }},
      {"open nothing", LIGHTBLEND_E_FILE,
       [&](lightblend_error** e) {
         // No bytes at all count as a bad file rather than a bad argument, so the code differs
         // from the case above.
         lightblend_png* opened = nullptr;
         const std::int32_t code = lightblend_png_open(nullptr, 0, nullptr, &opened, e);
         lightblend_png_free(opened);
         return code;
       }},
      {"decode nothing", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) { return lightblend_png_decode(nullptr, 0, nullptr, &image, e); }},
      {"decode to 5", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         return lightblend_png_decode(png.png.get(), 5, nullptr, &image, e);
       }},
      {"encode no pixels", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         return lightblend_png_encode(&view, nullptr, 0, nullptr, &file, &size, e);
       }},
      {"a table without blend", LIGHTBLEND_E_PLUGIN,
       [&](lightblend_error** e) {
         return lightblend_png_composite(&without_blend, 0, 0, png.png.get(), png.png.get(),
                                         nullptr, 255, nullptr, &image, e);
       }},
      {"no table", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         lightblend_catalogue* catalogue = nullptr;
         return lightblend_catalogue_read(nullptr, nullptr, nullptr, nullptr, &catalogue, e);
       }},
      {"an operation of 2", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         return lightblend_png_composite(&plugin(), 2, 0, png.png.get(), png.png.get(), nullptr,
                                         255, nullptr, &image, e);
       }},
      {"merge with a mask", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         // The mask is a PNG that opened well, so the refusal is about giving a mask to a merge,
         // not about the mask itself.
         return lightblend_png_composite(&plugin(), LIGHTBLEND_MERGE, 0, png.png.get(),
                                         png.png.get(), png.png.get(), 255, nullptr, &image, e);
       }},
      {"a layer without TOP", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         lightblend_layer* layer = nullptr;
         return lightblend_layer_create(nullptr, nullptr, 255, nullptr, &layer, e);
       }},
      {"memory without BASE", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) {
         return lightblend_png_composite_memory(0, png.png.get(), nullptr, nullptr, 1, nullptr,
                                                &bytes, e);
       }},
      {"an image of 0 components", LIGHTBLEND_E_ARGUMENT,
       [&](lightblend_error** e) { return lightblend_image_create(1, 1, 0, &image, e); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    lightblend_error* error = nullptr;
    const std::int32_t code = test.call(&error);
    EXPECT_EQ(code, test.code);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(lightblend_error_message(error)), "");
    lightblend_error_free(error);
    // The cases share this pointer by reference, so an image handed out by a refused call would
    // show up here.
    EXPECT_EQ(image, nullptr);
    // The second call must give the same code when there is nowhere to put the error.
    EXPECT_EQ(test.call(nullptr), code) << "without a place for the error";
  }
  // A null error reads as success with an empty message, and the free functions accept null, so
  // cleanup code needs no checks.
  EXPECT_EQ(lightblend_error_code(nullptr), LIGHTBLEND_OK);
  EXPECT_STREQ(lightblend_error_message(nullptr), "");
  lightblend_error_free(nullptr);
  lightblend_png_free(nullptr);
  lightblend_image_free(nullptr);
  lightblend_free(nullptr);
  EXPECT_EQ(lightblend_parse_number(nullptr), -1);
  EXPECT_EQ(lightblend_out_components(LIGHTBLEND_BLEND, 5, 1), 0);
}

}  // namespace
}  // namespace lightblend::test
