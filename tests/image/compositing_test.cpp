// The image library's compositing by every path a binding takes: PNG files, images decoded first,
// and views of the caller's memory at any strides, in place or not, overlapping or not, on any
// threads. Each must give the bytes of the PNG path, which the corpus pins to the tool's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace lightblend::test {
namespace {

// Checks that one compositing job gives identical bytes however its pixels are handed over. Seeded
// pixels go either through png_composite, whose result is the reference, or through
// view_composite, where `stored` lays them out at unusual strides and `packed_of` gathers the
// result back into plain order for comparison. The later tests use the view path alone: shared
// memory against separate copies, different thread options against one another, and bad views
// against exact error texts. Width and height differ, so swapping them would change the result.
constexpr int kWidth = 7;
constexpr int kHeight = 5;

// A linear congruential generator whose state belongs to the caller, so successive calls continue
// one sequence and top, base and mask get different bytes while a fixed seed repeats them on every
// run. The unsigned arithmetic wraps at 32 bits by definition.
Bytes random_pixels(std::size_t count, std::uint32_t& state) {
  Bytes pixels(count);
  for (std::uint8_t& byte : pixels) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after very short
    // periods; the lowest one merely alternates.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return pixels;
}

struct Composite {
  Outcome outcome;
  OwnedImage image;
  // Copies width * height * components bytes in one run without looking at the strides, so it
  // holds only for a tightly packed image, such as 7 * 5 * 4 = 140 bytes. It dereferences `image`,
  // so check the outcome first.
  Bytes pixels() const {
    const lightblend_view& view = image->view;
    return Bytes(view.pixels, view.pixels + static_cast<std::size_t>(view.width) * view.height *
                                                view.components);
  }
};

// A null `mask` means none. The raw result pointers start out null and pass to their owners
// straight after the call, so a test that returns early on a failed ASSERT still releases them.
Composite png_composite(int operation, const OpenedPng& top, const OpenedPng& base,
                        const OpenedPng* mask, int opacity,
                        const lightblend_options* options = nullptr) {
  Composite result;
  lightblend_image* image = nullptr;
  lightblend_error* error = nullptr;
  result.outcome.code =
      lightblend_png_composite(&plugin(), operation, LIGHTBLEND_VIVID_LIGHT, top.png.get(),
                               base.png.get(), mask != nullptr ? mask->png.get() : nullptr,
                               static_cast<std::uint8_t>(opacity), options, &image, &error);
  result.outcome.error.reset(error);
  result.image.reset(image);
  return result;
}

// Any operation other than LIGHTBLEND_BLEND goes to merge, which takes neither mask nor opacity:
// both arguments are then dropped silently. `out` is const only as a description; the pixels it
// points to are written.
Outcome view_composite(int operation, const lightblend_view& top, const lightblend_view& base,
                       const lightblend_view* mask, int opacity, const lightblend_view& out,
                       const lightblend_options* options = nullptr) {
  Outcome outcome;
  lightblend_error* error = nullptr;
  outcome.code =
      operation == LIGHTBLEND_BLEND
          ? lightblend_view_blend(&plugin(), LIGHTBLEND_VIVID_LIGHT, &top, &base, mask,
                                  static_cast<std::uint8_t>(opacity), &out, options, &error)
          : lightblend_view_merge(&plugin(), LIGHTBLEND_VIVID_LIGHT, &top, &base, &out, options,
                                  &error);
  outcome.error.reset(error);
  return outcome;
}

// The same pixels at other strides: `spare` bytes after each pixel, rows in the other order
// (a negative row stride), or each row from its last pixel (a negative pixel stride).
struct Stored {
  Bytes memory;
  // Points into `memory`. Copying a Stored duplicates the bytes but leaves this pointer on the
  // source's buffer, so a copy must have `view.pixels` moved over before it is used.
  lightblend_view view;
};

// Expects `packed` to hold kWidth * kHeight pixels without gaps. `packed_of` is its inverse:
// storing and then packing gives the same bytes for any combination of the layout arguments.
Stored stored(const Bytes& packed, int components, int spare, bool rows_up, bool pixels_back) {
  const int stride = components + spare;
  // Spare bytes keep the 0xEE filler, since the loops below write only `components` bytes of each
  // stride.
  Stored result{Bytes(static_cast<std::size_t>(kWidth) * kHeight * stride, 0xEE), {}};
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(kWidth) * stride;
  // Address of pixel (0, 0), which is not the start of memory when a stride is negative. With 3
  // components and 1 spare byte the stride is 4 and a row 28 bytes, so with rows up the first row
  // starts at 4 * 28 = 112 and the last at 0. With pixels back and no spare, pixel 0 sits at 18
  // and pixel 6 at 0.
  std::uint8_t* first = result.memory.data() + (rows_up ? (kHeight - 1) * row : 0) +
                        (pixels_back ? (kWidth - 1) * stride : 0);
  result.view = {
      first, kWidth, kHeight, components, rows_up ? -row : row, pixels_back ? -stride : stride};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::copy_n(packed.data() + (static_cast<std::size_t>(y) * kWidth + x) * components,
                  components, first + y * result.view.row_stride + x * result.view.pixel_stride);
    }
  }
  return result;
}

// Walks the view by its own signed strides, top row first and left to right, and so skips the
// spare bytes between pixels.
Bytes packed_of(const lightblend_view& view) {
  Bytes pixels;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      const std::uint8_t* pixel = view.pixels + y * view.row_stride + x * view.pixel_stride;
      pixels.insert(pixels.end(), pixel, pixel + view.components);
    }
  }
  return pixels;
}

// Every pair of layouts, both operations, with and without a mask: the PNG path, images decoded
// first, and views at four kinds of strides, into a view of their own or in place.
TEST(Compositing, EveryPathGivesThePngPathsBytes) {
  std::uint32_t state = 5;
  for (int top_components = 1; top_components <= 4; ++top_components) {
    for (int base_components = 1; base_components <= 4; ++base_components) {
      Bytes top = random_pixels(kWidth * kHeight * top_components, state);
      Bytes base = random_pixels(kWidth * kHeight * base_components, state);
      Bytes mask = random_pixels(kWidth * kHeight, state);
      const OpenedPng top_png =
          open_png(encode_png(packed_view(top, kWidth, kHeight, top_components)).file, "top.png");
      const OpenedPng base_png = open_png(
          encode_png(packed_view(base, kWidth, kHeight, base_components)).file, "base.png");
      const OpenedPng mask_png =
          open_png(encode_png(packed_view(mask, kWidth, kHeight, 1)).file, "mask.png");
      for (const int operation : {LIGHTBLEND_BLEND, LIGHTBLEND_MERGE}) {
        for (const bool masked : {false, true}) {
          // Merge has no mask, and view_composite would ignore one, so this combination has
          // nothing to compare.
          if (masked && operation == LIGHTBLEND_MERGE) {
            continue;
          }
          SCOPED_TRACE(std::to_string(top_components) + " over " + std::to_string(base_components) +
                       (operation ? " merge" : " blend") + (masked ? " masked" : ""));
          const Composite expected =
              png_composite(operation, top_png, base_png, masked ? &mask_png : nullptr, 100);
          // Must stop the test here on failure, because the lines below dereference the image.
          ASSERT_EQ(expected.outcome.code, LIGHTBLEND_OK) << expected.outcome.message();
          // The library itself is asked for the layout of the result, which then sizes `out` and
          // decides whether working in place is possible.
          const int out_components =
              lightblend_out_components(operation, top_components, base_components);
          ASSERT_EQ(expected.image->view.components, out_components);

          for (const auto& [spare, rows_up, pixels_back] :
               {std::tuple{0, false, false}, std::tuple{2, false, false},
                std::tuple{1, true, false}, std::tuple{0, false, true}}) {
            SCOPED_TRACE(testing::Message() << "spare " << spare << (rows_up ? ", rows up" : "")
                                            << (pixels_back ? ", pixels back" : ""));
            const Stored top_view = stored(top, top_components, spare, rows_up, pixels_back);
            const Stored base_view = stored(base, base_components, spare, rows_up, pixels_back);
            const Stored mask_view = stored(mask, 1, spare, rows_up, pixels_back);
            // Only the size of the packed argument matters here; its zeros are overwritten by the
            // composite.
            Stored out = stored(Bytes(kWidth * kHeight * out_components), out_components, spare,
                                rows_up, pixels_back);
            const Outcome made = view_composite(operation, top_view.view, base_view.view,
                                                masked ? &mask_view.view : nullptr, 100, out.view);
            ASSERT_EQ(made.code, LIGHTBLEND_OK) << made.message();
            EXPECT_EQ(packed_of(out.view), expected.pixels());
            // In place, the result has to fit base's own pixels, so the component counts must
            // agree.
            if (out_components == base_components) {
              Stored in_place = base_view;
              // The copied view still points into base_view's memory. Carrying the same offset
              // over to the copy's buffer, 112 in the rows-up example, keeps the pixel order and
              // leaves base_view untouched.
              in_place.view.pixels =
                  in_place.memory.data() + (base_view.view.pixels - base_view.memory.data());
              ASSERT_EQ(view_composite(operation, top_view.view, in_place.view,
                                       masked ? &mask_view.view : nullptr, 100, in_place.view)
                            .code,
                        LIGHTBLEND_OK);
              EXPECT_EQ(packed_of(in_place.view), expected.pixels()) << "in place";
            }
          }
        }
      }
    }
  }
}

// An input that shares memory with the output is read as it was before the call: TOP as BASE
// itself, and a mask inside BASE's own pixels, give what copies of them give.
TEST(Compositing, ReadsInputsThatOverlapTheOutputAsTheyWere) {
  std::uint32_t state = 9;
  const Bytes start = random_pixels(kWidth * kHeight * 4, state);
  Bytes copy_top = start;
  Bytes copy_mask(kWidth * kHeight);
  for (std::size_t i = 0; i < copy_mask.size(); ++i) {
    // Takes the second byte of each four-byte pixel, so mask pixel 2 is start[9]. This is the
    // packed equivalent of `inside` below.
    copy_mask[i] = start[4 * i + 1];
  }
  // Serves as both base and output, while top and mask have memory of their own.
  Bytes expected = start;
  const lightblend_view mask_copy = packed_view(copy_mask, kWidth, kHeight, 1);
  ASSERT_EQ(view_composite(LIGHTBLEND_BLEND, packed_view(copy_top, kWidth, kHeight, 4),
                           packed_view(expected, kWidth, kHeight, 4), &mask_copy, 200,
                           packed_view(expected, kWidth, kHeight, 4))
                .code,
            LIGHTBLEND_OK);

  Bytes shared = start;
  const lightblend_view all = packed_view(shared, kWidth, kHeight, 4);
  // A one-component view laid over four-component pixels: pixel (x, y) is at byte 1 + 28y + 4x,
  // the last at 137 of 140. Writing a result pixel therefore changes the mask byte that belongs to
  // it.
  const lightblend_view inside = {shared.data() + 1, kWidth, kHeight, 1, kWidth * 4, 4};
  ASSERT_EQ(view_composite(LIGHTBLEND_BLEND, all, all, &inside, 200, all).code, LIGHTBLEND_OK);
  EXPECT_EQ(shared, expected);

  // merge's output over part of TOP's rows.
  Bytes memory(start.size() + 4 * kWidth);
  // TOP starts one row of 28 bytes into the buffer and the output at its beginning, so output row
  // y lies on TOP's row y - 1. Writing the rows bottom first, or in parallel bands, would destroy
  // TOP rows not yet read unless the library guards against it.
  std::copy(start.begin(), start.end(), memory.begin() + 4 * kWidth);
  Bytes base = random_pixels(start.size(), state);
  const lightblend_view top = {memory.data() + 4 * kWidth, kWidth, kHeight, 4, 4 * kWidth, 4};
  const lightblend_view out = {memory.data(), kWidth, kHeight, 4, 4 * kWidth, 4};
  Bytes separate(start.size());
  Bytes top_copy = start;
  ASSERT_EQ(view_composite(LIGHTBLEND_MERGE, packed_view(top_copy, kWidth, kHeight, 4),
                           packed_view(base, kWidth, kHeight, 4), nullptr, 255,
                           packed_view(separate, kWidth, kHeight, 4))
                .code,
            LIGHTBLEND_OK);
  ASSERT_EQ(view_composite(LIGHTBLEND_MERGE, top, packed_view(base, kWidth, kHeight, 4), nullptr,
                           255, out)
                .code,
            LIGHTBLEND_OK);
  // Only the first 140 bytes are output; the 28 after them still belong to TOP's last row.
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(start.size())),
            separate);
}

// Threads, and a host's executor that runs the bands last first, give the same bytes.
TEST(Compositing, GivesTheSameBytesOnAnyThreads) {
  std::uint32_t state = 13;
  const int width = 300;
  const int height = 200;
  Bytes top = random_pixels(static_cast<std::size_t>(width) * height * 4, state);
  Bytes base = random_pixels(static_cast<std::size_t>(width) * height * 3, state);
  // Has no captures, so it converts to the plain function pointer the options take. It runs the
  // pieces one by one on the calling thread.
  const lightblend_executor_fn backwards = [](void*, std::size_t count, lightblend_piece_fn piece,
                                              void* pieces) {
    // The decrement sits in the condition because `i` is unsigned: a count of 3 runs 2, 1, 0, and
    // a count of 0 runs nothing.
    for (std::size_t i = count; i-- > 0;) {
      piece(pieces, i);
    }
  };
  std::vector<Bytes> results;
  for (const lightblend_options& options :
       {lightblend_options{1, 0, nullptr, nullptr}, lightblend_options{0, 0, nullptr, nullptr},
        lightblend_options{7, 0, nullptr, nullptr}, lightblend_options{5, 0, backwards, nullptr}}) {
    Bytes out(static_cast<std::size_t>(width) * height * 3);
    ASSERT_EQ(view_composite(LIGHTBLEND_BLEND, packed_view(top, width, height, 4),
                             packed_view(base, width, height, 3), nullptr, 77,
                             packed_view(out, width, height, 3), &options)
                  .code,
              LIGHTBLEND_OK);
    results.push_back(out);
  }
  for (const Bytes& result : results) {
    // The first result, made with the options that start with 1, is the reference, so its own turn
    // compares it with itself.
    EXPECT_EQ(result, results.front());
  }
}

// A refusal says which view is at fault, in the tool's words where the tool has them.
TEST(Compositing, NamesTheViewAtFault) {
  // All the views below start at the same byte of this buffer, so inputs and output overlap in
  // every case. The largest spans 18 bytes, far within it.
  Bytes pixels(64 * 64 * 4);
  const lightblend_view grey = {pixels.data(), 3, 2, 1, 3, 1};
  const lightblend_view small = {pixels.data(), 2, 2, 1, 2, 1};
  const lightblend_view colour = {pixels.data(), 3, 2, 3, 9, 3};
  const lightblend_view grey_alpha = {pixels.data(), 3, 2, 2, 6, 2};
  const lightblend_view repeated = {pixels.data(), 3, 2, 1, 3, 0};  // one byte for every pixel
  // Three components at a stride of 2: pixel 0 covers bytes 0 to 2 and pixel 1 bytes 2 to 4.
  const lightblend_view crossing = {pixels.data(), 3, 2, 3, 9, 2};  // pixels share a byte
  // A null mask means none, and an empty message goes with success. Messages are compared whole,
  // so a change of wording in the library has to be made here too.
  const struct {
    const char* name;
    const lightblend_view* top;
    const lightblend_view* base;
    const lightblend_view* mask;
    const lightblend_view* out;
    std::int32_t code;
    std::string message;
  } cases[] = {
      {"sizes", &grey, &small, nullptr, &grey, LIGHTBLEND_E_MISMATCH,
       "base: 2×2 pixels, but top is 3×2"},
      {"mask size", &grey, &grey, &small, &grey, LIGHTBLEND_E_MISMATCH,
       "mask: 2×2 pixels, but top is 3×2"},
      {"colour mask", &grey, &grey, &colour, &grey, LIGHTBLEND_E_MISMATCH,
       "mask: a mask must be grey without alpha, and this one has colour"},
      {"mask with alpha", &grey, &grey, &grey_alpha, &grey, LIGHTBLEND_E_MISMATCH,
       "mask: a mask must be grey without alpha, and this one has alpha"},
      {"out's components", &colour, &grey, nullptr, &grey, LIGHTBLEND_E_ARGUMENT,
       "out has 1 components, but the result has 3"},
      {"an input repeated", &repeated, &grey, &repeated, &grey, LIGHTBLEND_OK, ""},
      {"out repeated", &grey, &grey, nullptr, &repeated, LIGHTBLEND_E_ARGUMENT,
       "out has pixels that share memory"},
      {"out crossing", &colour, &colour, nullptr, &crossing, LIGHTBLEND_E_ARGUMENT,
       "out has pixels that share memory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Outcome outcome =
        view_composite(LIGHTBLEND_BLEND, *test.top, *test.base, test.mask, 255, *test.out);
    EXPECT_EQ(outcome.code, test.code);
    EXPECT_EQ(outcome.message(), test.message);
  }
  // Called directly because view_composite fixes the mode at vivid light, and 3 is one past the
  // last known mode.
  lightblend_error* error = nullptr;
  EXPECT_EQ(lightblend_view_merge(&plugin(), 3, &grey, &grey, &grey_alpha, nullptr, &error),
            LIGHTBLEND_E_MODE);
  EXPECT_STREQ(lightblend_error_message(error),
               "unknown mode '3' (modes: 0 vLit vivid-light, 1 lLit linear-light, 2 pLit "
               "pin-light)");
  // No Outcome owns this error, so it is freed by hand, after its message has been read.
  lightblend_error_free(error);
}

}  // namespace
}  // namespace lightblend::test
