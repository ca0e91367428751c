// The image library through its C interface, as the tests call it: the plug-in the build made,
// loaded as a host loads it, and small owners for what the library returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lightblend_image.h"

namespace lightblend::test {

using Bytes = std::vector<std::uint8_t>;

// The plug-in beside the test program.
const lightblend_plugin& plugin();

struct ErrorFree {
  void operator()(lightblend_error* error) const { lightblend_error_free(error); }
};
struct ImageFree {
  void operator()(lightblend_image* image) const { lightblend_image_free(image); }
};
struct PngFree {
  void operator()(lightblend_png* png) const { lightblend_png_free(png); }
};
using Error = std::unique_ptr<lightblend_error, ErrorFree>;
using OwnedImage = std::unique_ptr<lightblend_image, ImageFree>;
using OwnedPng = std::unique_ptr<lightblend_png, PngFree>;

// A call's result: its code and, on failure, its error.
struct Outcome {
  std::int32_t code = LIGHTBLEND_OK;
  Error error;

  std::string message() const { return error ? lightblend_error_message(error.get()) : ""; }
};

// A PNG file opened over bytes that it keeps.
struct OpenedPng {
  std::shared_ptr<Bytes> bytes;
  OwnedPng png;
  Outcome outcome;
};
OpenedPng open_png(Bytes bytes, const char* name = nullptr);

// The pixels at `components` (0: its own), or the refusal.
struct Decoded {
  Outcome outcome;
  OwnedImage image;
  Bytes pixels() const;
};
Decoded decode_png(const Bytes& png, int components, const lightblend_options* options = nullptr);

// The file a view encodes to, or the refusal.
struct Encoded {
  Outcome outcome;
  Bytes file;
};
Encoded encode_png(const lightblend_view& view, const lightblend_options* options = nullptr,
                   const std::vector<lightblend_png_chunk>& chunks = {});

// A packed view of `pixels`, `width` by `height` at `components`.
lightblend_view packed_view(Bytes& pixels, int width, int height, int components);

}  // namespace lightblend::test
