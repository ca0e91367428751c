#include "compositing.h"

#include <algorithm>

#include "platform.h"

namespace lightblend::tools {
namespace {

const lightblend_png* png_of(const PngFile* file) {
  return file != nullptr ? file->get() : nullptr;
}

// A budget of no bytes still refuses, naming its 0 MiB: the library reads a limit of 0 as none.
lightblend_options within(std::uint64_t available) {
  return tool_options(std::max<std::uint64_t>(available, 1));
}

}  // namespace

Image composite_files(const Compositing& job, const PngFile& top, const PngFile& base,
                      const PngFile* mask, std::uint8_t opacity) {
  const lightblend_options options = within(memory_available());
  lightblend_image* result = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_png_composite(&job.plugin, static_cast<std::int32_t>(job.operation), job.mode,
                                    top.get(), base.get(), png_of(mask), opacity, &options, &result,
                                    error);
  });
  return Image(result);
}

Layer::Layer(const PngFile& top, const PngFile* mask, std::uint8_t opacity) {
  const lightblend_options options = within(memory_available());
  lightblend_layer* layer = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_layer_create(top.get(), png_of(mask), opacity, &options, &layer, error);
  });
  layer_.reset(layer);
}

std::uint64_t memory_needed_onto(const Compositing& job, const Layer& layer, const PngFile& base,
                                 std::uint64_t available) {
  const lightblend_options options = within(available);
  std::uint64_t needed = 0;
  checked([&](lightblend_error** error) {
    return lightblend_layer_memory(layer.get(), static_cast<std::int32_t>(job.operation),
                                   base.get(), 1, &options, &needed, error);
  });
  return needed;
}

Image composite_onto(const Compositing& job, const Layer& layer, PngFile base) {
  const lightblend_options options = tool_options();
  lightblend_image* result = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_layer_composite(&job.plugin, static_cast<std::int32_t>(job.operation),
                                      job.mode, layer.get(), base.get(), &options, &result, error);
  });
  return Image(result);
}

}  // namespace lightblend::tools
