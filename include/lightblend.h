/* lightblend: Vivid Light, Linear Light and Pin Light blend modes for 8-bit pixel runs.
 *
 * Five entry points, usable from C and C++. On 32-bit Windows they use the stdcall convention
 * (the callee removes its arguments); elsewhere LIGHTBLEND_CALL expands to nothing and the same
 * declarations describe the native library.
 */
#ifndef LIGHTBLEND_H
#define LIGHTBLEND_H

#include <stdint.h>

#if defined(_WIN32)
#define LIGHTBLEND_CALL __stdcall
#else
#define LIGHTBLEND_CALL
#endif

/* Only the library's own build defines LIGHTBLEND_BUILDING; it makes the entry points the
 * library's public symbols where visibility is hidden by default. */
#if defined(LIGHTBLEND_BUILDING) && !defined(_WIN32) && defined(__GNUC__)
#define LIGHTBLEND_API __attribute__((visibility("default")))
#else
#define LIGHTBLEND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Mode indices, as the catalogue reports them and as blend() and merge() take them. */
enum { LIGHTBLEND_VIVID_LIGHT = 0, LIGHTBLEND_LINEAR_LIGHT = 1, LIGHTBLEND_PIN_LIGHT = 2 };

/* Catalogue: always 3; the valid mode indices are 0 to count - 1. */
LIGHTBLEND_API int32_t LIGHTBLEND_CALL get_blend_func_count(void);

/* The PSD key of a mode ("vLit", "lLit", "pLit"), or NULL for any other index. The string is
 * static: the same index always gives the same address, valid until the module is unloaded. */
LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_key(int32_t mode);

/* The display name of a mode in Shift-JIS (code page 932), or "" for any other index. Never
 * NULL; static like the key. */
LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_name(int32_t mode);

/* Masked in-place blend of `count` top pixels into `count` base pixels.
 * Pixels hold `channels` bytes (1 grey, 3 colour) and lie `pixel_stride` bytes apart in both
 * runs; bytes of a pixel beyond its channels are neither read nor written. Mask byte i (0 keeps
 * the base, 255 takes the blended value) lies i * mask_stride bytes after `mask`; a mask_stride
 * of 0 applies the first byte to every pixel. An unknown mode, a channel count other than 1 or
 * 3, or a count or pixel_stride below 1 returns without touching any buffer. */
LIGHTBLEND_API void LIGHTBLEND_CALL blend(uint8_t* base, const uint8_t* top, const uint8_t* mask,
                                          int32_t pixel_stride, int32_t mask_stride,
                                          int32_t channels, int32_t count, int32_t mode);

/* Alpha-aware merge of a top run with its alpha plane over a base run with its alpha plane.
 * Writes `count` packed pixels of channels + 1 bytes (the channels, then the combined alpha) to
 * `out`, whatever the strides. Inputs are only read; `out` may be `base` itself when the base
 * alpha is interleaved with it (base_alpha = base + channels, stride channels + 1). The same
 * arguments as blend() return without touching any buffer. */
LIGHTBLEND_API void LIGHTBLEND_CALL merge(uint8_t* out, const uint8_t* top, const uint8_t* base,
                                          const uint8_t* top_alpha, const uint8_t* base_alpha,
                                          int32_t pixel_stride, int32_t top_alpha_stride,
                                          int32_t base_alpha_stride, int32_t channels,
                                          int32_t count, int32_t mode);

/* Pointer types for hosts that bind the entry points at run time (GetProcAddress, dlsym). */
typedef int32_t(LIGHTBLEND_CALL* lightblend_get_blend_func_count_fn)(void);
typedef const char*(LIGHTBLEND_CALL* lightblend_get_blend_func_key_fn)(int32_t mode);
typedef const char*(LIGHTBLEND_CALL* lightblend_get_blend_func_name_fn)(int32_t mode);
typedef void(LIGHTBLEND_CALL* lightblend_blend_fn)(uint8_t* base, const uint8_t* top,
                                                   const uint8_t* mask, int32_t pixel_stride,
                                                   int32_t mask_stride, int32_t channels,
                                                   int32_t count, int32_t mode);
typedef void(LIGHTBLEND_CALL* lightblend_merge_fn)(uint8_t* out, const uint8_t* top,
                                                   const uint8_t* base, const uint8_t* top_alpha,
                                                   const uint8_t* base_alpha, int32_t pixel_stride,
                                                   int32_t top_alpha_stride,
                                                   int32_t base_alpha_stride, int32_t channels,
                                                   int32_t count, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* LIGHTBLEND_H */
