// The one place stb_image's implementation is compiled. The support library's compile
// definitions limit it to PNG and to memory: the tools do their own file handling, so that every
// error can name its file, and their own chunk checks and inflating, so that every error says what
// is wrong in the file's own terms; stb_image's internal steps turn the inflated rows into pixels.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "png_decoding.h"

#ifdef LIGHTBLEND_PATTERNED_DECODER
// The fuzz build lends the decoder memory filled with a pattern of its choosing, so that a byte
// the decoder reads before writing it shows as a difference between two runs.
extern "C" void* lightblend_patterned_malloc(std::size_t size);
extern "C" void* lightblend_patterned_realloc(void* old, std::size_t old_size, std::size_t size);
#define STBI_MALLOC(size) lightblend_patterned_malloc(size)
#define STBI_REALLOC_SIZED(old, old_size, size) lightblend_patterned_realloc(old, old_size, size)
#define STBI_FREE(pointer) std::free(pointer)
#endif

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace lightblend::tools {

std::uint8_t* allocate_decoder_buffer(std::size_t size) {
  return static_cast<std::uint8_t*>(STBI_MALLOC(size));
}

namespace {

int largest_index(const stbi_uc* indices, std::size_t count) {
  stbi_uc largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    largest = std::max(largest, indices[i]);
  }
  return largest;
}

// The colour a tRNS chunk makes transparent, as stb_image compares it with the unfiltered
// samples: 16-bit as it is, lower depths scaled to 8 bits as their grey samples are.
void make_transparent(stbi__png& png, const std::array<std::uint16_t, 3>& colour, int depth,
                      int out_n) {
  if (depth == 16) {
    stbi__uint16 key[3] = {colour[0], colour[1], colour[2]};
    stbi__compute_transparency16(&png, key, out_n);
  } else {
    stbi_uc key[3];
    for (int k = 0; k < 3; ++k) {
      key[k] = static_cast<stbi_uc>((colour[k] & 255) * stbi__depth_scale_table[depth]);
    }
    stbi__compute_transparency(&png, key, out_n);
  }
}

}  // namespace

// stb_image's own steps after inflating, in its order: unfilter (adding an alpha where the
// request or tRNS asks for one), transparency, palette, conversion, then 16 bits to 8. Only the
// inflating and the checks are the tool's own.
DecodedPixels decode_png_rows(const PngFormat& format, std::span<const std::uint8_t> rows,
                              int components) {
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  const bool indexed = format.colour_type == 3;
  stbi__context context{};
  context.img_x = static_cast<stbi__uint32>(format.width);
  context.img_y = static_cast<stbi__uint32>(format.height);
  context.img_n = kSamples[format.colour_type];
  const bool keyed = format.transparent.has_value();
  context.img_out_n = (components == context.img_n + 1 && components != 3 && !indexed) || keyed
                          ? context.img_n + 1
                          : context.img_n;
  stbi__png png{};
  png.s = &context;
  png.depth = format.bit_depth;
  DecodedPixels result;
  if (!stbi__create_png_image(&png, const_cast<stbi_uc*>(rows.data()),
                              static_cast<stbi__uint32>(rows.size()), context.img_out_n,
                              format.bit_depth, format.colour_type, format.interlaced ? 1 : 0)) {
    return result;
  }
  if (keyed) {
    make_transparent(png, *format.transparent, format.bit_depth, context.img_out_n);
  }
  const std::size_t pixel_count = std::size_t{context.img_x} * context.img_y;
  if (indexed) {
    const int largest = largest_index(png.out, pixel_count);
    if (largest >= format.palette_entries) {
      STBI_FREE(png.out);
      result.bad_index = largest;
      return result;
    }
    const int out_n = components >= 3 ? components : format.palette_alpha ? 4 : 3;
    stbi_uc palette[1024];
    std::memcpy(palette, format.palette.data(), sizeof palette);
    if (!stbi__expand_png_palette(&png, palette, format.palette_entries, out_n)) {
      STBI_FREE(png.out);
      return result;
    }
    context.img_out_n = out_n;
  }
  void* pixels = png.out;
  if (components != context.img_out_n) {
    // Both conversions free their input, on failure too.
    pixels = format.bit_depth == 16
                 ? static_cast<void*>(stbi__convert_format16(static_cast<stbi__uint16*>(pixels),
                                                             context.img_out_n, components,
                                                             context.img_x, context.img_y))
                 : static_cast<void*>(stbi__convert_format(static_cast<stbi_uc*>(pixels),
                                                           context.img_out_n, components,
                                                           context.img_x, context.img_y));
    if (pixels == nullptr) {
      return result;
    }
  }
  if (format.bit_depth == 16) {
    stbi_uc* reduced =
        stbi__convert_16_to_8(static_cast<stbi__uint16*>(pixels), static_cast<int>(context.img_x),
                              static_cast<int>(context.img_y), components);
    if (reduced == nullptr) {
      STBI_FREE(pixels);
      return result;
    }
    pixels = reduced;
  }
  result.pixels = static_cast<std::uint8_t*>(pixels);
  return result;
}

}  // namespace lightblend::tools
