// Whole images composited through the plug-in by the image library, as the tool runs its jobs:
// one run with all its inputs at once, or a batch that shares one layer among its bases, each
// base admitted by its forecast (memory_budget.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image.h"
#include "lightblend_image.h"
#include "plugin.h"
#include "png_files.h"

namespace lightblend::tools {

enum class Operation { blend = LIGHTBLEND_BLEND, merge = LIGHTBLEND_MERGE };

// What is done to every BASE: the operation, its mode and the plug-in that does it.
struct Compositing {
  const EntryPoints& plugin;
  std::int32_t mode;
  Operation operation;
};

// TOP and BASE (and for blend the mask, at `opacity`) composited by the image library's rules,
// every input decoded at once, the job refused first if it needs more memory than the process
// can have. Throws a ToolError naming a file whose size differs from TOP's, a mask that is not
// plain grey, an input too large to hold or a damaged one.
Image composite_files(const Compositing& job, const PngFile& top, const PngFile& base,
                      const PngFile* mask, std::uint8_t opacity);

// TOP with what weighs it, decoded once for any number of bases.
class Layer {
 public:
  // Checks the mask against TOP and decodes both. Throws a ToolError.
  Layer(const PngFile& top, const PngFile* mask, std::uint8_t opacity);

  std::uint64_t bytes() const { return lightblend_layer_bytes(layer_.get()); }
  const lightblend_layer* get() const { return layer_.get(); }

 private:
  struct Free {
    void operator()(lightblend_layer* layer) const { lightblend_layer_free(layer); }
  };
  std::unique_ptr<lightblend_layer, Free> layer_;
};

// The most memory composite_onto and the writing of its result hold at one time for `base`,
// which must be TOP's size. Throws a ToolError naming BASE if the sizes differ or the job needs
// more than `available`.
std::uint64_t memory_needed_onto(const Compositing& job, const Layer& layer, const PngFile& base,
                                 std::uint64_t available);

// The layer composited onto one BASE by the rules of composite_files; the file is freed once the
// result is made. Throws a ToolError naming BASE.
Image composite_onto(const Compositing& job, const Layer& layer, PngFile base);

}  // namespace lightblend::tools
