/* lightblend-image: whole images composited through the lightblend plug-in, by the rules of
 * lightblend-host. MIT licence: see LICENSE.
 *
 * The plug-in (lightblend.h) composites pixel runs; this library turns images into runs and back,
 * with one set of rules for every host: PNG files read with every check and message the tool
 * gives, the expansion of every PNG layout to 8-bit pixels, the layer weight, the promotion of
 * grey to colour, the alpha a result keeps, the metadata it carries, the memory a job needs, and
 * PNG files written with the tool's filters and deflate settings, byte for byte the tool's.
 *
 * The library calls the plug-in through a table of its five entry points (lightblend_plugin),
 * exactly as a host calls them: the table may come from a module loaded at run time, or, where the
 * library is built with the plug-in linked in (the shared library, the WebAssembly module), from
 * lightblend_linked_plugin().
 *
 * Conventions, for C and for bindings through ctypes, cffi or WebAssembly:
 *   - Every function uses the platform's C calling convention (cdecl on 32-bit Windows). No
 *     function aborts, throws or keeps state between calls; any may run on any thread, also
 *     at the same time as another, as long as no two calls write the same image.
 *   - A function that can fail returns LIGHTBLEND_OK (0) or one of the LIGHTBLEND_E_ codes, and,
 *     when `error` is not NULL, stores an error object there (NULL on success) that the caller
 *     frees with lightblend_error_free(). Its message is the tool's own words, the name the
 *     caller gave the file first: "top.png: corrupt: the CRC of its IDAT chunk is wrong".
 *   - Objects the library returns (lightblend_png, lightblend_image, lightblend_layer,
 *     lightblend_catalogue, lightblend_error, encoded bytes) belong to the caller, who frees each
 *     with its function. Freeing NULL does nothing.
 *   - Text is UTF-8 and NUL-terminated. Sizes of memory are size_t; image sizes int32_t.
 *   - Images are 8 bits a channel with 1 (grey), 2 (grey, alpha), 3 (red, green, blue) or
 *     4 (red, green, blue, alpha) components, a pixel's components in adjacent bytes.
 */
#ifndef LIGHTBLEND_IMAGE_H
#define LIGHTBLEND_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "lightblend.h"

#if defined(LIGHTBLEND_IMAGE_BUILDING_SHARED) && defined(_WIN32)
#define LIGHTBLEND_IMAGE_API __declspec(dllexport)
#elif defined(LIGHTBLEND_IMAGE_BUILDING_SHARED) && defined(__GNUC__)
#define LIGHTBLEND_IMAGE_API __attribute__((visibility("default")))
#else
#define LIGHTBLEND_IMAGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results and errors ---------------------------------------------------------------------
 * What a failure was about, for a binding to choose its exception; the message says the rest. */
enum {
  LIGHTBLEND_OK = 0,
  LIGHTBLEND_E_ARGUMENT = 1,  /* the call itself is wrong: a NULL, a bad count, a view that
                                 cannot be written, an image of the wrong components */
  LIGHTBLEND_E_FILE = 2,      /* not a PNG file, or a corrupt or truncated one */
  LIGHTBLEND_E_TOO_LARGE = 3, /* "too large: ...": the job needs more memory than it may have,
                                 or a buffer larger than the decoder takes */
  LIGHTBLEND_E_MEMORY = 4,    /* "too large: the system would not give the memory it needs" */
  LIGHTBLEND_E_MISMATCH = 5,  /* inputs that do not go together: sizes differ, an unfit mask */
  LIGHTBLEND_E_MODE = 6,      /* "unknown mode ...", or a catalogue that cannot be read */
  LIGHTBLEND_E_PLUGIN = 7     /* the plug-in table lacks an entry point */
};

/* Which input an error is about: the file it names first. */
enum {
  LIGHTBLEND_INPUT_NONE = 0,
  LIGHTBLEND_INPUT_TOP = 1,
  LIGHTBLEND_INPUT_BASE = 2,
  LIGHTBLEND_INPUT_MASK = 3,
  LIGHTBLEND_INPUT_OUT = 4,
  LIGHTBLEND_INPUT_PLUGIN = 5
};

typedef struct lightblend_error lightblend_error;

/* The LIGHTBLEND_E_ code. */
LIGHTBLEND_IMAGE_API int32_t lightblend_error_code(const lightblend_error* error);
/* The whole message: "NAME: problem", or the problem alone where no file is named. */
LIGHTBLEND_IMAGE_API const char* lightblend_error_message(const lightblend_error* error);
/* The message without the name: "corrupt: the CRC of its IDAT chunk is wrong". */
LIGHTBLEND_IMAGE_API const char* lightblend_error_problem(const lightblend_error* error);
/* The name the message starts with ("" if none), and the input it is about (LIGHTBLEND_INPUT_). */
LIGHTBLEND_IMAGE_API const char* lightblend_error_name(const lightblend_error* error);
LIGHTBLEND_IMAGE_API int32_t lightblend_error_input(const lightblend_error* error);
LIGHTBLEND_IMAGE_API void lightblend_error_free(lightblend_error* error);

/* Memory the library returned as bytes (lightblend_png_encode's file). */
LIGHTBLEND_IMAGE_API void lightblend_free(void* bytes);

/* ---- The plug-in ----------------------------------------------------------------------------
 * Its five entry points, as lightblend.h types them (stdcall on 32-bit Windows). A host that
 * loads the module at run time fills the table from GetProcAddress or dlsym. Every call that
 * takes a table needs all five; a NULL among them is refused with LIGHTBLEND_E_PLUGIN. */
typedef struct lightblend_plugin {
  lightblend_get_blend_func_count_fn get_blend_func_count;
  lightblend_get_blend_func_key_fn get_blend_func_key;
  lightblend_get_blend_func_name_fn get_blend_func_name;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
} lightblend_plugin;

/* The entry points of the plug-in this library was linked with: in the shared library
 * (liblightblend-image.so, lightblend-image.dll) and the WebAssembly module. Not in the static
 * library, whose host brings its own table. Static, never NULL. */
LIGHTBLEND_IMAGE_API const lightblend_plugin* lightblend_linked_plugin(void);

/* ---- The rules ----------------------------------------------------------------------------- */

/* The weight of TOP at one pixel for blend: TOP's alpha A (255 without one), the opacity O and
 * the mask byte M (255 without a mask), each a fraction of 255, multiplied and rounded to the
 * nearest byte: (A × O × M + 32512) div 65025. 255 × 255 is odd, so no product is halfway. */
LIGHTBLEND_IMAGE_API uint8_t lightblend_layer_weight(uint8_t alpha, uint8_t opacity, uint8_t mask);

enum { LIGHTBLEND_BLEND = 0, LIGHTBLEND_MERGE = 1 };

/* The components of a result: colour (3) if TOP or BASE is colour, else grey (1); blend adds an
 * alpha if BASE has one (BASE's, passed through), merge always (the union of the two). 0 for an
 * operation or components out of range. */
LIGHTBLEND_IMAGE_API int32_t lightblend_out_components(int32_t operation, int32_t top_components,
                                                       int32_t base_components);

/* The one form a number takes where a person types it (an opacity, a mode's index): plain
 * decimal from 0 to 255, so "7" but never "07", "+7", " 7" or "7.0". The value, or -1. */
LIGHTBLEND_IMAGE_API int32_t lightblend_parse_number(const char* text);

/* ---- Modes by name -------------------------------------------------------------------------
 * A catalogue is the plug-in's list of modes read once, with the names a person types. */
typedef struct lightblend_mode {
  int32_t index;
  const char* key;          /* the PSD key ("vLit"); "" if the plug-in gives none */
  const char* name;         /* "vivid-light", as the tool lists it; "" for a key not known */
  const char* english_name; /* "Vivid Light"; "" for a key not known */
  const char* display_name; /* UTF-8 from the plug-in's Shift-JIS bytes; where the bytes are not
                               text the decoder reads, each is written \xNN */
} lightblend_mode;

/* Converts a display name from code page 932 to UTF-8 into `utf8`, which has room for `capacity`
 * bytes (at least 3 × the input's length + 1), NUL-terminated; returns the UTF-8 length, or -1
 * for bytes that are not code page 932. */
typedef int32_t (*lightblend_shift_jis_decoder)(void* context, const char* shift_jis, char* utf8,
                                                size_t capacity);

typedef struct lightblend_catalogue lightblend_catalogue;

/* Reads the plug-in's catalogue. `name` (the module's path, or NULL) names it in a message, as a
 * catalogue of more than 1024 modes or fewer than none is refused: "NAME: reports N blend modes".
 * `decoder` NULL takes the library's own, which reads ASCII, half-width katakana and the kana
 * of JIS X 0208 (every name lightblend has); a host passes its system's for the rest. */
LIGHTBLEND_IMAGE_API int32_t lightblend_catalogue_read(
    const lightblend_plugin* plugin, const char* name, lightblend_shift_jis_decoder decoder,
    void* decoder_context, lightblend_catalogue** catalogue, lightblend_error** error);
LIGHTBLEND_IMAGE_API int32_t lightblend_catalogue_count(const lightblend_catalogue* catalogue);
/* The modes in index order: count entries, valid until the catalogue is freed. */
LIGHTBLEND_IMAGE_API const lightblend_mode* lightblend_catalogue_modes(
    const lightblend_catalogue* catalogue);
/* The index of the mode that `typed` names, or -1 with LIGHTBLEND_E_MODE: the key exactly
 * ("vLit", not "VLIT"), the index as lightblend_parse_number reads it ("0"), the English name in
 * any case with one ' ', '-' or '_' or nothing between its words ("Vivid Light", "vivid-light",
 * "VividLight"), or the display name exactly ("ビビットライト"). The message lists the modes:
 * "unknown mode 'sepia' (modes: 0 vLit vivid-light, 1 lLit linear-light, 2 pLit pin-light)". */
LIGHTBLEND_IMAGE_API int32_t lightblend_catalogue_find(const lightblend_catalogue* catalogue,
                                                       const char* typed, lightblend_error** error);
LIGHTBLEND_IMAGE_API void lightblend_catalogue_free(lightblend_catalogue* catalogue);

/* The catalogue read with the library's own decoder, the name found, the catalogue freed. */
LIGHTBLEND_IMAGE_API int32_t lightblend_mode_index(const lightblend_plugin* plugin,
                                                   const char* typed, lightblend_error** error);

/* ---- Options -------------------------------------------------------------------------------
 * Every call that works on whole images takes options; NULL means the defaults (zeros). */

/* A host that runs the library's work on threads of its own (a pool, a budget of threads) gives
 * an executor: it calls piece(pieces, i) once for every i below `count`, in any order and on any
 * of its threads, and returns once all have returned. The pieces never fail and never throw. */
typedef void (*lightblend_piece_fn)(void* pieces, size_t index);
typedef void (*lightblend_executor_fn)(void* host, size_t count, lightblend_piece_fn piece,
                                       void* pieces);

typedef struct lightblend_options {
  /* Threads to work on: 0 one per processor, 1 the calling thread alone, N at most N. A build
   * without threads (WebAssembly) always works on the calling thread. With an executor, the
   * number of threads it runs pieces on at most. The bytes of every result are the same
   * whatever the number. */
  int32_t threads;
  /* A job (a decode, a composite, an encode) that would need more bytes than this is refused as
   * "too large: W×H needs N MiB, and M MiB are available" before anything is allocated. 0: no
   * limit but the decoder's own. */
  uint64_t memory_available;
  /* NULL: the library's own threads. */
  lightblend_executor_fn executor;
  void* executor_host;
} lightblend_options;

/* ---- Images --------------------------------------------------------------------------------
 * A view of pixels in memory, the caller's or the library's: `height` rows of `width` pixels of
 * `components` bytes. Row and pixel strides are in bytes and may be negative or zero (a zero
 * stride repeats a row or a pixel, for an input). An output may not have two pixels that share
 * a byte; an input may overlap the output anywhere, and is then read as it was before the call. */
typedef struct lightblend_view {
  uint8_t* pixels; /* the first byte of the first pixel of the first row */
  int32_t width;
  int32_t height;
  int32_t components; /* 1 to 4 */
  ptrdiff_t row_stride;
  ptrdiff_t pixel_stride;
} lightblend_view;

/* An ancillary chunk a PNG written from an image carries: its pHYs (resolution) and colour space
 * (sRGB, gAMA, cHRM, iCCP), as the file the image came from had them. */
typedef struct lightblend_png_chunk {
  char type[4];
  uint32_t size;
  const uint8_t* data;
} lightblend_png_chunk;

/* An image the library made: packed rows (row stride width × components, pixel stride
 * components) and the chunks that its PNG carries. */
typedef struct lightblend_image {
  lightblend_view view;
  const lightblend_png_chunk* chunks;
  size_t chunk_count;
} lightblend_image;

/* A new image of zeros and no chunks. */
LIGHTBLEND_IMAGE_API int32_t lightblend_image_create(int32_t width, int32_t height,
                                                     int32_t components, lightblend_image** image,
                                                     lightblend_error** error);
LIGHTBLEND_IMAGE_API void lightblend_image_free(lightblend_image* image);

/* ---- PNG files -----------------------------------------------------------------------------
 * A PNG file in memory, its chunks checked: every CRC, the header, palette and transparency
 * chunks as the PNG rules allow them, the end. Its size, layout and components are known before
 * any pixel is decoded. The handle reads the caller's bytes, which must stay unchanged until it is
 * freed; `name` names the file in every message about it (NULL: none). */
typedef struct lightblend_png lightblend_png;

typedef struct lightblend_png_info {
  int32_t width;
  int32_t height;
  /* As decoded: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha; a palette image is
   * colour, and a transparency chunk counts as alpha. */
  int32_t components;
  int32_t bit_depth;   /* as IHDR has it: 1, 2, 4, 8 or 16 */
  int32_t colour_type; /* as IHDR has it: 0, 2, 3, 4 or 6 */
  int32_t interlaced;  /* 1 for Adam7 */
} lightblend_png_info;

LIGHTBLEND_IMAGE_API int32_t lightblend_png_open(const uint8_t* bytes, size_t size,
                                                 const char* name, lightblend_png** png,
                                                 lightblend_error** error);
LIGHTBLEND_IMAGE_API void lightblend_png_free(lightblend_png* png);
LIGHTBLEND_IMAGE_API void lightblend_png_get_info(const lightblend_png* png,
                                                  lightblend_png_info* info);
/* What decoding drops that the file has, as the tool notes it: "16-bit channels cut to 8 bits",
 * "colour profile ignored", "gamma 0.55555 ignored", joined by ", "; "" for nothing. */
LIGHTBLEND_IMAGE_API const char* lightblend_png_notes(const lightblend_png* png);

/* The pixels at `components` (0: the file's own), which may add to the file's but not take
 * away: grey becomes colour by repeating it, a missing alpha is opaque. Palettes and tRNS at
 * every depth are expanded (a tRNS colour is compared with the samples at the file's depth),
 * 1-, 2- and 4-bit samples scaled to 8 bits, 16-bit ones keep their high byte, Adam7 put in
 * place. The image carries the file's pHYs and colour-space chunks (a grey file's iCCP only
 * while it stays grey). Every fault of the image data is refused in the tool's words:
 * "corrupt: the checksum of its IDAT data is wrong", "truncated: its IDAT data ends before its
 * zlib stream does", "corrupt: its pixels use palette entry 255, but its PLTE chunk has 2
 * entries". */
LIGHTBLEND_IMAGE_API int32_t lightblend_png_decode(const lightblend_png* png, int32_t components,
                                                   const lightblend_options* options,
                                                   lightblend_image** image,
                                                   lightblend_error** error);

/* A PNG of the view's pixels at 8 bits a channel with the given chunks (only pHYs, sRGB, gAMA,
 * cHRM and iCCP are taken), with the tool's filters and deflate: the tool's bytes. The file is
 * *png, *size bytes, freed with lightblend_free(). */
LIGHTBLEND_IMAGE_API int32_t lightblend_png_encode(const lightblend_view* view,
                                                   const lightblend_png_chunk* chunks,
                                                   size_t chunk_count,
                                                   const lightblend_options* options, uint8_t** png,
                                                   size_t* size, lightblend_error** error);

/* ---- Compositing ---------------------------------------------------------------------------
 * blend paints TOP into BASE as a layer in `mode`: each pixel weighs lightblend_layer_weight of
 * TOP's alpha, `opacity` and the mask, which must be grey without alpha and TOP's size. The
 * result is colour if either input is, and has BASE's alpha, unchanged, if BASE has one.
 * merge composites TOP over BASE by their alphas (an image without alpha is opaque) into a
 * result with alpha, their union; it takes no mask and no opacity. TOP and BASE have one size.
 * Sizes that differ are refused as the tool refuses them: "base.png: 1×1 pixels, but top.png is
 * 2×2"; an unfit mask as "mask.png: a mask must be grey without alpha, and this one has colour".
 *
 * From PNG files: every input is decoded once, side by side, straight into the layout the
 * plug-in takes, and the result carries BASE's chunks (a grey BASE's iCCP not where the result
 * is colour). `mask` is NULL for none. */
LIGHTBLEND_IMAGE_API int32_t lightblend_png_composite(
    const lightblend_plugin* plugin, int32_t operation, int32_t mode, const lightblend_png* top,
    const lightblend_png* base, const lightblend_png* mask, uint8_t opacity,
    const lightblend_options* options, lightblend_image** result, lightblend_error** error);

/* The memory lightblend_png_composite needs for these files, and with `encoded` not 0 also the
 * encoding of its result, as the options' limit counts it. Fails as the composite would before
 * decoding (sizes, mask, a buffer larger than the decoder takes). */
LIGHTBLEND_IMAGE_API int32_t lightblend_png_composite_memory(
    int32_t operation, const lightblend_png* top, const lightblend_png* base,
    const lightblend_png* mask, int32_t encoded, const lightblend_options* options, uint64_t* bytes,
    lightblend_error** error);

/* A layer: TOP with its mask and opacity decoded once for any number of bases, as a batch of
 * the tool composites them. The files may be freed once the layer is made. */
typedef struct lightblend_layer lightblend_layer;

LIGHTBLEND_IMAGE_API int32_t lightblend_layer_create(const lightblend_png* top,
                                                     const lightblend_png* mask, uint8_t opacity,
                                                     const lightblend_options* options,
                                                     lightblend_layer** layer,
                                                     lightblend_error** error);
LIGHTBLEND_IMAGE_API void lightblend_layer_free(lightblend_layer* layer);
/* The bytes the layer holds. */
LIGHTBLEND_IMAGE_API uint64_t lightblend_layer_bytes(const lightblend_layer* layer);
/* What lightblend_layer_composite needs for one BASE (the layer's own bytes not counted), with
 * the encoding of its result where `encoded` is not 0. */
LIGHTBLEND_IMAGE_API int32_t lightblend_layer_memory(const lightblend_layer* layer,
                                                     int32_t operation, const lightblend_png* base,
                                                     int32_t encoded,
                                                     const lightblend_options* options,
                                                     uint64_t* bytes, lightblend_error** error);
/* The layer onto BASE, by the rules of lightblend_png_composite and with its bytes. */
LIGHTBLEND_IMAGE_API int32_t lightblend_layer_composite(
    const lightblend_plugin* plugin, int32_t operation, int32_t mode, const lightblend_layer* layer,
    const lightblend_png* base, const lightblend_options* options, lightblend_image** result,
    lightblend_error** error);

/* From decoded images: the same rules, the result a new image with BASE's chunks. `mask` is
 * NULL for none. */
LIGHTBLEND_IMAGE_API int32_t lightblend_image_composite(
    const lightblend_plugin* plugin, int32_t operation, int32_t mode, const lightblend_image* top,
    const lightblend_image* base, const lightblend_image* mask, uint8_t opacity,
    const lightblend_options* options, lightblend_image** result, lightblend_error** error);

/* From views, into the caller's `out`, which has TOP's size and lightblend_out_components.
 * `out` may be BASE itself, for the result in place; an input that overlaps `out` otherwise is
 * copied first. The messages name the views "top", "base", "mask" and "out". */
LIGHTBLEND_IMAGE_API int32_t lightblend_view_blend(
    const lightblend_plugin* plugin, int32_t mode, const lightblend_view* top,
    const lightblend_view* base, const lightblend_view* mask, uint8_t opacity,
    const lightblend_view* out, const lightblend_options* options, lightblend_error** error);
LIGHTBLEND_IMAGE_API int32_t lightblend_view_merge(const lightblend_plugin* plugin, int32_t mode,
                                                   const lightblend_view* top,
                                                   const lightblend_view* base,
                                                   const lightblend_view* out,
                                                   const lightblend_options* options,
                                                   lightblend_error** error);

#ifdef __cplusplus
}
#endif

#endif /* LIGHTBLEND_IMAGE_H */
