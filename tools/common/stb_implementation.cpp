// The one place stb's implementations are compiled. The support library's compile definitions
// limit them to PNG and to memory: the tools do their own file handling, so that every error can
// name its file.
#include <cstdlib>
#include <new>

#include "zlib_stream.h"

namespace {

// stb_image_write's own deflate makes files half as large again as zlib's; this hands the
// filtered rows to zlib instead.
unsigned char* compress_with_zlib(unsigned char* data, int size, int* out_size, int /*quality*/) {
  // Level 6, zlib's default: more buys a percent or two of size for twice the time.
  constexpr int kLevel = 6;
  try {
    std::size_t compressed = 0;
    unsigned char* out = lightblend::tools::compress_zlib({data, static_cast<std::size_t>(size)},
                                                          kLevel, compressed);
    *out_size = static_cast<int>(compressed);
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;  // stb_image_write then frees its rows and fails
  }
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBIW_ZLIB_COMPRESS compress_with_zlib
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
