// Whole images composited through the plug-in, one call per row as an editor makes them.
#pragma once

#include <cstdint>

#include "image.h"
#include "plugin.h"
#include "png_files.h"

namespace lightblend::tools {

// TOP blended into BASE, weighted per pixel by the grey mask or, without one, by `opacity`.
// The result has BASE's alpha if it has one, and colour if either input has; TOP's alpha is not
// used. Throws a ToolError naming a file whose size differs from TOP's.
Image blend_images(const EntryPoints& plugin, std::int32_t mode, const PngFile& top,
                   const PngFile& base, const PngFile* mask, std::uint8_t opacity);

// TOP composited over BASE with their alpha channels (an image without one is opaque). The
// result has alpha, and colour if either input has.
Image merge_images(const EntryPoints& plugin, std::int32_t mode, const PngFile& top,
                   const PngFile& base);

}  // namespace lightblend::tools
