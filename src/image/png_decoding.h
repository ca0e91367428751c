// The pixels of a checked PNG file: its zlib stream inflated block by block, each row unfiltered
// as it arrives and expanded straight into the image at 8 bits, in its Adam7 place. Nothing of
// the file is held twice: the decoder's memory is the image and a block of rows.
#pragma once

#include <cstdint>

#include "image.h"
#include "png_file.h"
#include "status.h"

namespace lightblend::image {

// Every buffer of the decoder holds at most this many bytes, 2 GiB less one, in every build:
// larger images are refused as too large for the decoder whatever the memory.
inline constexpr std::uint64_t kLargestDecoderBuffer = 0x7FFFFFFF;

// Whether a file of these components can be decoded at `components`: decoding adds (grey
// repeated into colour, an opaque alpha) but takes nothing away.
bool decodes_to(int own_components, int components);

// The most memory decode_png holds for the file at `components`, the file itself not counted:
// the image and the block of rows.
std::uint64_t decoding_bytes(const PngFile& file, int components);

// False if a buffer of the decoder would be larger than kLargestDecoderBuffer.
bool decodable(const PngFile& file, int components);

// The pixels at `components` (decodes_to the file's): palettes and tRNS at every depth
// expanded (a tRNS colour is compared with the samples at the file's depth), samples below 8 bits
// scaled to 8, 16-bit samples cut to their high byte. The image carries the chunks the file
// keeps at `components`. Fails with the file's fault in the tool's words, or for want of memory.
Status decode_png(const PngFile& file, int components, Image& image);

}  // namespace lightblend::image
