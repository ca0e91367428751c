/*
 * Wraps the C interface for the tests, turning raw out-pointers into owners that free themselves.
 * Each call collects its code, error and result in locals, then hands them to the returned struct,
 * so a refusal comes back as data. Decoding opens the file first and passes on the error of that
 * step if it fails.
 */
#include "library.h"

#include "platform.h"
#include "plugin_library.h"

namespace lightblend::test {

const lightblend_plugin& plugin() {
  // Loaded at the first call and never deleted, so the entry points stay valid until the program
  // ends, even for static destructors.
  static const tools::PluginLibrary* const library =
      new tools::PluginLibrary(tools::default_plugin_path());
  return library->entry_points();
}

OpenedPng open_png(Bytes bytes, const char* name) {
  OpenedPng opened;
  // The PNG is opened over these bytes, and the shared pointer keeps their address the same when
  // the struct is moved.
  opened.bytes = std::make_shared<Bytes>(std::move(bytes));
  lightblend_png* png = nullptr;
  lightblend_error* error = nullptr;
  opened.outcome.code =
      lightblend_png_open(opened.bytes->data(), opened.bytes->size(), name, &png, &error);
  opened.outcome.error.reset(error);
  opened.png.reset(png);
  return opened;
}

Bytes Decoded::pixels() const {
  // Needs a decoded image, so check the outcome first. It reads the pixels as one packed run.
  const lightblend_view& view = image->view;
  return Bytes(view.pixels, view.pixels + static_cast<std::size_t>(view.width) *
                                              static_cast<std::size_t>(view.height) *
                                              static_cast<std::size_t>(view.components));
}

Decoded decode_png(const Bytes& png, int components, const lightblend_options* options) {
  OpenedPng opened = open_png(png);
  Decoded decoded;
  if (opened.outcome.code != LIGHTBLEND_OK) {
    decoded.outcome = std::move(opened.outcome);
    return decoded;
  }
  lightblend_image* image = nullptr;
  lightblend_error* error = nullptr;
  decoded.outcome.code =
      lightblend_png_decode(opened.png.get(), components, options, &image, &error);
  decoded.outcome.error.reset(error);
  decoded.image.reset(image);
  return decoded;
}

Encoded encode_png(const lightblend_view& view, const lightblend_options* options,
                   const std::vector<lightblend_png_chunk>& chunks) {
  Encoded encoded;
  std::uint8_t* file = nullptr;
  std::size_t size = 0;
  lightblend_error* error = nullptr;
  encoded.outcome.code = lightblend_png_encode(&view, chunks.empty() ? nullptr : chunks.data(),
                                               chunks.size(), options, &file, &size, &error);
  encoded.outcome.error.reset(error);
  if (file != nullptr) {
    // Copied into the vector because the buffer belongs to the library and must go back through
    // lightblend_free.
    encoded.file.assign(file, file + size);
    lightblend_free(file);
  }
  return encoded;
}

lightblend_view packed_view(Bytes& pixels, int width, int height, int components) {
  return {pixels.data(), width, height, components, static_cast<std::ptrdiff_t>(width) * components,
          components};
}

}  // namespace lightblend::test
