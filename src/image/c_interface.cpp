// The C interface (lightblend_image.h): arguments checked, the core's Status turned into an
// error object, and nothing thrown or aborted across it.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "compositing.h"
#include "image.h"
#include "lightblend_image.h"
#include "parallel.h"
#include "png_decoding.h"
#include "png_encoding.h"
#include "png_file.h"
#include "text.h"

using namespace lightblend::image;

// The C functions that read an error hand out pointers into these strings, so the texts stay valid
// until lightblend_error_free() is called on it.
struct lightblend_error {
  Failure failure;
  std::string message;
};

// The notes are composed once, at opening, and kept beside the file so that lightblend_png_notes()
// can return a pointer that lives as long as the handle.
struct lightblend_png {
  PngFile file;
  std::string notes;
};

struct lightblend_layer {
  Layer layer;
};

// The entries of `table` hold char pointers into the strings of `catalogue`. The catalogue must
// therefore be read in its final place before the table is filled, and must not change afterwards.
struct lightblend_catalogue {
  Catalogue catalogue;
  std::vector<lightblend_mode> table;
};

namespace {

// An image for the caller: the public struct first, what it points into after it.
struct OwnedImage : lightblend_image {
  // Owns the pixels and the chunk data that the public `view` and `chunks` point to, so those
  // pointers end with this object.
  Image image;
  // The C form of the image's chunks: `chunks` points to its first element, so it must not grow
  // once hand_over() has set that pointer.
  std::vector<lightblend_png_chunk> table;
};

// The error for when there is no memory even for an error.
lightblend_error kNoMemoryForError{
    {Code::memory, "too large: the system would not give the memory it needs", {}},
    "too large: the system would not give the memory it needs"};

// Turns a Status into the C return code and, where the caller gave a place for it, an error object
// the caller then owns. A null `error` loses the text but not the code.
std::int32_t report(Status status, lightblend_error** error) {
  if (status.ok()) {
    return LIGHTBLEND_OK;
  }
  // Copied out first, because release() below gives the failure away while the code is still
  // needed for the return value.
  const auto code = static_cast<std::int32_t>(status.failure().code);
  if (error != nullptr) {
    // The message starts empty and is composed from the failure once that is in its final place.
    // If even this object cannot be allocated, the caller gets the static error instead, and the
    // code returned is still that of the first failure.
    auto* made = new (std::nothrow) lightblend_error{*status.release(), {}};
    if (made == nullptr) {
      *error = &kNoMemoryForError;
    } else {
      made->message = made->failure.message();
      *error = made;
    }
  }
  return code;
}

// Runs the body of a C function: its Status, or a failure for a small allocation the system
// refused where the build has exceptions to say so.
template <class Body>
std::int32_t guarded(lightblend_error** error, const Body& body) {
  // Cleared before the body runs, so that after a success the caller finds null there and not a
  // pointer left from an earlier call.
  if (error != nullptr) {
    *error = nullptr;
  }
#if defined(__cpp_exceptions)
  try {
    return report(body(), error);
  } catch (...) {
    // Only allocation throws here: std::bad_alloc, or std::length_error for a size past any.
    return report(out_of_memory(), error);
  }
#else
  return report(body(), error);
#endif
}

// A failure with code `argument` and no name. `input` tells which of the call's images is meant,
// and lightblend_error_input() passes it on.
Status argument(const std::string& problem, Input input = Input::none) {
  return Status::fail(Code::argument, problem, {"", input});
}

// The text becomes a std::string only when the condition fails, so a check that passes allocates
// nothing for it. Within LIGHTBLEND_TRY a failure leaves the function at once, which is why null
// checks written this way stand before the lines that dereference.
Status require(bool condition, const char* problem) {
  return condition ? Status() : argument(problem);
}

// Without options the memory figure is 0, the value that within_limit() takes as no limit.
Limits limits_of(const lightblend_options* options, const Parallel& parallel) {
  return {parallel, options != nullptr ? options->memory_available : 0};
}

// Without options, one thread is asked for. A caller's executor replaces the library's own way of
// running work, but the thread count still comes from parallel_for_threads(), so
// `options->threads` goes through the same rules in both cases.
Parallel parallel_of(const lightblend_options* options) {
  const Parallel own = parallel_for_threads(options != nullptr ? options->threads : 1);
  if (options == nullptr || options->executor == nullptr) {
    return own;
  }
  return Parallel(options->executor, options->executor_host, own.threads());
}

// `operation` is written only for a valid value. The cast relies on the enumerators of Operation
// having the same numbers as the two C constants.
Status operation_of(std::int32_t value, Operation& operation) {
  if (value != LIGHTBLEND_BLEND && value != LIGHTBLEND_MERGE) {
    return argument("the operation is " + std::to_string(value) +
                    ", neither LIGHTBLEND_BLEND nor LIGHTBLEND_MERGE");
  }
  operation = static_cast<Operation>(value);
  return {};
}

// The plug-in with all its entry points, and a mode its catalogue has.
Status check_plugin_and_mode(const lightblend_plugin* plugin, std::int32_t mode) {
  // Has to come first: the next line calls through the plug-in's function pointers.
  LIGHTBLEND_TRY(require_complete(plugin));
  const std::int32_t count = plugin->get_blend_func_count();
  // The usual case ends here without reading the catalogue. With 30 modes, mode 29 passes at once,
  // while mode 30 or -1 goes on to the full read below, as does a count outside the accepted
  // range.
  if (mode >= 0 && mode < count && count <= Catalogue::kMostModes) {
    return {};
  }
  Catalogue catalogue;
  // Reached when the quick test fails, for the sake of a precise error: either the read itself
  // reports what is wrong with the plug-in, or require_mode() judges the number against the modes
  // that were read.
  LIGHTBLEND_TRY(Catalogue::read(*plugin, {"", Input::plugin}, nullptr, nullptr, catalogue));
  return catalogue.require_mode(mode);
}

// A failure for want of memory names the file a job is about.
Status naming_memory(Status status, const Subject& subject) {
  // Other failures pass through unchanged, as they may already carry a subject of their own.
  if (!status.ok() && status.failure().code == Code::memory) {
    return std::move(status).about(subject);
  }
  return status;
}

// The options' limit on a job about `file`.
Status within_limit(const lightblend_options* options, const PngFile& file, std::uint64_t needed) {
  // A limit of 0 means that none was set, so it must not be compared with `needed`, which would
  // refuse nearly any job.
  if (options == nullptr || options->memory_available == 0) {
    return {};
  }
  return require_room(file.subject(), static_cast<std::uint64_t>(file.width()),
                      static_cast<std::uint64_t>(file.height()), needed, options->memory_available);
}

// A copy, because the handle is const and has no fixed role: the same PNG may be given as both TOP
// and BASE in one call, and each copy then carries its own input for the errors.
PngFile as_input(const lightblend_png* png, Input input) {
  PngFile file = png->file;
  file.set_input(input);
  return file;
}

// Made without exceptions, which a build without them would turn into an abort.
template <class T>
T* made_or_null() {
  // Returns null when the allocation is refused, so each caller has to test the result. The braces
  // also set the fields of a plain C struct to zero or null.
  return new (std::nothrow) T{};
}

// Wraps a finished image for the caller, who then owns it and gives it back to
// lightblend_image_free(). `*result` is set last, when all the public fields are filled in.
Status hand_over(Image image, lightblend_image** result) {
  auto* owned = made_or_null<OwnedImage>();
  if (owned == nullptr) {
    return out_of_memory();
  }
  // The image is moved in before any pointer is taken, so that the view and the chunk entries
  // refer to the copy that stays and not to the parameter, which ends with this call.
  owned->image = std::move(image);
  for (const Chunk& chunk : owned->image.chunks()) {
    lightblend_png_chunk entry{};
    std::memcpy(entry.type, chunk.type.data(), 4);
    entry.size = static_cast<std::uint32_t>(chunk.data.size());
    // Points into the chunk held by the owned image; the bytes are not copied for the table.
    entry.data = chunk.data.data();
    owned->table.push_back(entry);
  }
  owned->view = owned->image.view();
  // Taken after the last push_back(), since a growing vector moves its elements and would leave an
  // earlier pointer dangling. Without chunks the pointer is null and the count 0.
  owned->chunks = owned->table.empty() ? nullptr : owned->table.data();
  owned->chunk_count = owned->table.size();
  *result = owned;
  return {};
}

// Requires an image that hand_over() made: the cast is unchecked, and a lightblend_image struct
// filled in by the caller has no Image behind it.
const Image& image_of(const lightblend_image* image) {
  return static_cast<const OwnedImage*>(image)->image;
}

// A view as the caller gives it: a size, 1 to 4 components, pixels where it has any, and for an
// output no two pixels on one byte.
Status check_view(const lightblend_view* view, const char* name, Input input, bool output) {
  // The checks run from the pointer to the fields to the pixels, as each relies on those before
  // it. `name` begins the messages, and `input` identifies the view to a program.
  const std::string what(name);
  if (view == nullptr) {
    return argument(what + " is missing", input);
  }
  if (view->width < 0 || view->height < 0) {
    return argument(what + " has a negative size", input);
  }
  if (view->components < 1 || view->components > 4) {
    return argument(what + " has " + std::to_string(view->components) + " components, not 1 to 4",
                    input);
  }
  // An empty view may have null pixels: 0 by 5 passes here, while 1 by 5 without pixels is
  // refused. Callers that need at least one pixel must check that themselves, as the PNG encoder's
  // entry point does.
  if (view->pixels == nullptr && view->width > 0 && view->height > 0) {
    return argument(what + " has no pixels", input);
  }
  // Asked only of outputs, where two pixels on one byte would overwrite each other. An input is
  // just read, so this check lets it repeat pixels, for example with a stride of 0. It comes last
  // because the geometry has to be valid first.
  if (output && pixels_overlap(*view)) {
    return argument(what + " has pixels that share memory", input);
  }
  return {};
}

// The subjects of size and component errors for images and views, which have no file name: the
// role serves as the name.
const Subject kTop{"top", Input::top};
const Subject kBase{"base", Input::base};
const Subject kMask{"mask", Input::mask};

// TOP sets the size, and the others are measured against it. With a TOP of 100 by 50 and a mask of
// 100 by 40, the base passes if it is 100 by 50 and the error is then about the mask.
Status check_sizes(const lightblend_view& top, const lightblend_view& base,
                   const lightblend_view* mask) {
  LIGHTBLEND_TRY(require_size(
      kBase, static_cast<std::uint64_t>(base.width), static_cast<std::uint64_t>(base.height), kTop,
      static_cast<std::uint64_t>(top.width), static_cast<std::uint64_t>(top.height)));
  if (mask != nullptr) {
    LIGHTBLEND_TRY(require_size(
        kMask, static_cast<std::uint64_t>(mask->width), static_cast<std::uint64_t>(mask->height),
        kTop, static_cast<std::uint64_t>(top.width), static_cast<std::uint64_t>(top.height)));
    // Judged by the component count alone; the mask's pixels are not looked at.
    LIGHTBLEND_TRY(require_plain_grey(kMask, mask->components));
  }
  return {};
}

// `components` is the count the operation yields for this pair of images. The output has to match
// it exactly, as nothing here converts the result to another layout.
Status check_out(const lightblend_view& top, const lightblend_view& out, int components) {
  LIGHTBLEND_TRY(require_size({"out", Input::out}, static_cast<std::uint64_t>(out.width),
                              static_cast<std::uint64_t>(out.height), kTop,
                              static_cast<std::uint64_t>(top.width),
                              static_cast<std::uint64_t>(top.height)));
  if (out.components != components) {
    return argument("out has " + std::to_string(out.components) +
                        " components, but the result has " + std::to_string(components),
                    Input::out);
  }
  return {};
}

// Blends or merges straight into the caller's memory, so there is no result object to hand over.
// The views arrive as raw pointers and are dereferenced only after check_view() has refused null;
// `mask` alone may be null, which means no mask.
Status composite_into_view(const lightblend_plugin* plugin, std::int32_t mode, Operation operation,
                           const lightblend_view* top, const lightblend_view* base,
                           const lightblend_view* mask, std::uint8_t opacity,
                           const lightblend_view* out, const lightblend_options* options) {
  LIGHTBLEND_TRY(check_plugin_and_mode(plugin, mode));
  LIGHTBLEND_TRY(check_view(top, "top", Input::top, false));
  LIGHTBLEND_TRY(check_view(base, "base", Input::base, false));
  if (mask != nullptr) {
    LIGHTBLEND_TRY(check_view(mask, "mask", Input::mask, false));
  }
  LIGHTBLEND_TRY(check_view(out, "out", Input::out, true));
  LIGHTBLEND_TRY(check_sizes(*top, *base, mask));
  // The output's component count follows from both inputs and the operation, so it can be checked
  // only after the inputs' own counts are known to be 1 to 4.
  const Layout layout = layout_of(top->components, base->components);
  LIGHTBLEND_TRY(check_out(*top, *out, layout.out_components(operation)));
  const Parallel parallel = parallel_of(options);
  return composite_views({*plugin, mode, operation, opacity}, *top, *base, mask, *out, parallel);
}

}  // namespace

extern "C" {

// ---- Errors -----------------------------------------------------------------------------------

std::int32_t lightblend_error_code(const lightblend_error* error) {
  // No error counts as success, so the result of any call can be passed on without a null check.
  // The functions below treat null in the same way.
  return error != nullptr ? static_cast<std::int32_t>(error->failure.code) : LIGHTBLEND_OK;
}

// The text belongs to the error and ends with it; the caller must not free it.
const char* lightblend_error_message(const lightblend_error* error) {
  return error != nullptr ? error->message.c_str() : "";
}

// The problem on its own, as stored in the failure, for a caller who words the rest of the
// message; lightblend_error_message() gives the text composed from the whole failure.
const char* lightblend_error_problem(const lightblend_error* error) {
  return error != nullptr ? error->failure.problem.c_str() : "";
}

const char* lightblend_error_name(const lightblend_error* error) {
  return error != nullptr ? error->failure.subject.name.c_str() : "";
}

std::int32_t lightblend_error_input(const lightblend_error* error) {
  return error != nullptr ? static_cast<std::int32_t>(error->failure.subject.input)
                          : LIGHTBLEND_INPUT_NONE;
}

// The static error was never allocated, so deleting it would be undefined behaviour. Callers need
// not know which kind they hold, and null is accepted, as delete ignores it.
void lightblend_error_free(lightblend_error* error) {
  if (error != &kNoMemoryForError) {
    delete error;
  }
}

// For the bytes that lightblend_png_encode() gives out. They come from the library's allocator and
// have to go back to it, not to the caller's own free() or delete.
void lightblend_free(void* bytes) { free_bytes(bytes); }

// ---- The rules --------------------------------------------------------------------------------

std::uint8_t lightblend_layer_weight(std::uint8_t alpha, std::uint8_t opacity, std::uint8_t mask) {
  return layer_weight(alpha, opacity, mask);
}

std::int32_t lightblend_out_components(std::int32_t operation, std::int32_t top_components,
                                       std::int32_t base_components) {
  // The operation is tested before it is cast to the enumeration, and the counts before
  // layout_of() sees them. There is no error object here: 0, which is no valid component count,
  // reports a bad argument.
  const bool valid = (operation == LIGHTBLEND_BLEND || operation == LIGHTBLEND_MERGE) &&
                     top_components >= 1 && top_components <= 4 && base_components >= 1 &&
                     base_components <= 4;
  return valid ? layout_of(top_components, base_components)
                     .out_components(static_cast<Operation>(operation))
               : 0;
}

// Returns 0 to 255 for a number it can read. As the parsed type is a byte, -1 cannot be mistaken
// for a value.
std::int32_t lightblend_parse_number(const char* text) {
  if (text == nullptr) {
    return -1;
  }
  const std::optional<std::uint8_t> number = parse_number(text);
  return number ? *number : -1;
}

// ---- Modes ------------------------------------------------------------------------------------

std::int32_t lightblend_catalogue_read(const lightblend_plugin* plugin, const char* name,
                                       lightblend_shift_jis_decoder decoder, void* decoder_context,
                                       lightblend_catalogue** catalogue, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    // The place for the result is checked before it is written, then cleared, so a failure further
    // down leaves null there and not an old pointer. The other functions that give out an object
    // follow the same order.
    LIGHTBLEND_TRY(require(catalogue != nullptr, "no place for the catalogue"));
    *catalogue = nullptr;
    LIGHTBLEND_TRY(require_complete(plugin));
    auto* made = made_or_null<lightblend_catalogue>();
    if (made == nullptr) {
      return out_of_memory();
    }
    // Read directly into the new handle, because the table built below points into its strings and
    // they must not move afterwards.
    Status read = Catalogue::read(*plugin, {name != nullptr ? name : "", Input::plugin}, decoder,
                                  decoder_context, made->catalogue);
    if (!read.ok()) {
      // The handle is a plain pointer until the caller has it, so a failure has to delete it by
      // hand.
      delete made;
      return read;
    }
    // The table itself may grow freely here: its entries point into the catalogue's strings and
    // not into the table.
    for (const ModeEntry& mode : made->catalogue.modes()) {
      made->table.push_back({mode.index, mode.key.c_str(), mode.name.c_str(),
                             mode.english_name.c_str(), mode.display_name.c_str()});
    }
    *catalogue = made;
    return {};
  });
}

std::int32_t lightblend_catalogue_count(const lightblend_catalogue* catalogue) {
  return catalogue != nullptr ? static_cast<std::int32_t>(catalogue->table.size()) : 0;
}

// An empty catalogue gives null, in step with a count of 0. The array belongs to the catalogue and
// ends with it.
const lightblend_mode* lightblend_catalogue_modes(const lightblend_catalogue* catalogue) {
  return catalogue != nullptr && !catalogue->table.empty() ? catalogue->table.data() : nullptr;
}

// Returns the index itself and not a code, so the reason for a -1 is found only in `error`.
std::int32_t lightblend_catalogue_find(const lightblend_catalogue* catalogue, const char* typed,
                                       lightblend_error** error) {
  std::int32_t index = -1;
  const std::int32_t code = guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(catalogue != nullptr, "no catalogue given"));
    LIGHTBLEND_TRY(require(typed != nullptr, "no mode given"));
    return catalogue->catalogue.find(typed, index);
  });
  // The code decides and not `index`, which a failed search may have changed.
  return code == LIGHTBLEND_OK ? index : -1;
}

void lightblend_catalogue_free(lightblend_catalogue* catalogue) { delete catalogue; }

// Reads the catalogue afresh on each call and drops it again. For several lookups it is cheaper to
// read a catalogue once and use lightblend_catalogue_find().
std::int32_t lightblend_mode_index(const lightblend_plugin* plugin, const char* typed,
                                   lightblend_error** error) {
  std::int32_t index = -1;
  const std::int32_t code = guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(typed != nullptr, "no mode given"));
    LIGHTBLEND_TRY(require_complete(plugin));
    Catalogue catalogue;
    // No decoder is passed, so names that need one are matched without its help;
    // lightblend_catalogue_read() lets the caller supply it.
    LIGHTBLEND_TRY(Catalogue::read(*plugin, {"", Input::plugin}, nullptr, nullptr, catalogue));
    return catalogue.find(typed, index);
  });
  return code == LIGHTBLEND_OK ? index : -1;
}

// ---- Images -----------------------------------------------------------------------------------

std::int32_t lightblend_image_create(std::int32_t width, std::int32_t height,
                                     std::int32_t components, lightblend_image** image,
                                     lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(image != nullptr, "no place for the image"));
    *image = nullptr;
    // Zero is allowed: an image of no pixels is valid here, though it cannot be encoded as a PNG.
    LIGHTBLEND_TRY(require(width >= 0 && height >= 0, "an image has no negative size"));
    LIGHTBLEND_TRY(require(components >= 1 && components <= 4, "an image has 1 to 4 components"));
    Image made;
    LIGHTBLEND_TRY(made.allocate(width, height, components));
    // The caller receives an image with all components at 0, whatever allocate() left in the
    // memory.
    std::memset(made.pixels().data(), 0, made.pixels().size());
    return hand_over(std::move(made), image);
  });
}

// The cast back to OwnedImage is essential: the public struct has no virtual destructor, so
// deleting it as it stands would not free the pixels and the table. It holds for images this
// interface gave out, and for null.
void lightblend_image_free(lightblend_image* image) { delete static_cast<OwnedImage*>(image); }

// ---- PNG files --------------------------------------------------------------------------------

std::int32_t lightblend_png_open(const std::uint8_t* bytes, std::size_t size, const char* name,
                                 lightblend_png** png, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(png != nullptr, "no place for the PNG"));
    *png = nullptr;
    // Null with a size of 0 is an empty input and not a missing argument; it goes on to the
    // parser, which judges it like any other bytes.
    LIGHTBLEND_TRY(require(bytes != nullptr || size == 0, "no bytes given"));
    auto* made = made_or_null<lightblend_png>();
    if (made == nullptr) {
      return out_of_memory();
    }
    // The input is `none` because the file's role is not known yet. as_input() sets it later, on a
    // copy, for each job.
    Status parsed =
        PngFile::parse({name != nullptr ? name : "", Input::none}, {bytes, size}, made->file);
    if (!parsed.ok()) {
      delete made;
      return parsed;
    }
    made->notes = made->file.notes();
    *png = made;
    return {};
  });
}

void lightblend_png_free(lightblend_png* png) { delete png; }

void lightblend_png_get_info(const lightblend_png* png, lightblend_png_info* info) {
  // With either pointer null nothing is written, so the caller's struct keeps what it held.
  if (png == nullptr || info == nullptr) {
    return;
  }
  const PngFormat& format = png->file.format();
  *info = {format.width,     format.height,      png->file.components(),
           format.bit_depth, format.colour_type, format.interlaced ? 1 : 0};
}

const char* lightblend_png_notes(const lightblend_png* png) {
  return png != nullptr ? png->notes.c_str() : "";
}

std::int32_t lightblend_png_decode(const lightblend_png* png, std::int32_t components,
                                   const lightblend_options* options, lightblend_image** image,
                                   lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(image != nullptr, "no place for the image"));
    *image = nullptr;
    LIGHTBLEND_TRY(require(png != nullptr, "no PNG given"));
    const PngFile& file = png->file;
    const int own = file.components();
    // 0 asks for the file's own component count. Any other value is taken as it is, negative ones
    // included, and tested below.
    const int wanted = components == 0 ? own : components;
    if (!decodes_to(own, wanted)) {
      // One test, two explanations: a count outside 1 to 4 is no image at all, while one within
      // the range was refused for what it would lose. If a file of 4 components is refused at 3,
      // the text names both numbers.
      return argument(wanted < 1 || wanted > 4
                          ? "an image has 1 to 4 components, not " + std::to_string(wanted)
                          : "decoding to " + std::to_string(wanted) +
                                " components would drop what its own " + std::to_string(own) +
                                " hold");
    }
    const std::uint64_t needed = decoding_bytes(file, wanted);
    const auto width = static_cast<std::uint64_t>(file.width());
    const auto height = static_cast<std::uint64_t>(file.height());
    // The decoder's own bound comes before the caller's limit, since no larger `memory_available`
    // could help. The two cases are told apart by the code `too_large`.
    if (!decodable(file, wanted)) {
      return Status::fail(Code::too_large,
                          "too large: " + size_text(width, height) + " needs " +
                              std::to_string(mebibytes_up(needed)) +
                              " MiB, and the PNG decoder takes at most 2 GiB",
                          file.subject());
    }
    if (options != nullptr && options->memory_available != 0) {
      LIGHTBLEND_TRY(
          require_room(file.subject(), width, height, needed, options->memory_available));
    }
    Image decoded;
    LIGHTBLEND_TRY(naming_memory(decode_png(file, wanted, decoded), file.subject()));
    return hand_over(std::move(decoded), image);
  });
}

std::int32_t lightblend_png_encode(const lightblend_view* view, const lightblend_png_chunk* chunks,
                                   std::size_t chunk_count, const lightblend_options* options,
                                   std::uint8_t** png, std::size_t* size,
                                   lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(png != nullptr && size != nullptr, "no place for the PNG"));
    *png = nullptr;
    *size = 0;
    // Checked as an input, since its pixels are only read.
    LIGHTBLEND_TRY(check_view(view, "the image", Input::none, false));
    // Needed on top of check_view(), which accepts empty views: PNG does not allow a width or
    // height of zero.
    LIGHTBLEND_TRY(
        require(view->width > 0 && view->height > 0, "a PNG has at least one row of one pixel"));
    LIGHTBLEND_TRY(require(chunks != nullptr || chunk_count == 0, "no chunks given"));
    std::vector<ChunkToWrite> written;
    for (std::size_t i = 0; i < chunk_count; ++i) {
      const lightblend_png_chunk& chunk = chunks[i];
      if (!is_carried_chunk(chunk.type)) {
        // The type is four characters without a terminating zero, so the string is built with its
        // length given.
        return argument("a PNG carries pHYs, sRGB, gAMA, cHRM and iCCP chunks, not " +
                        std::string(chunk.type, 4));
      }
      LIGHTBLEND_TRY(require(chunk.data != nullptr || chunk.size == 0, "a chunk has no data"));
      // The PNG format limits a chunk's length to 2^31 - 1, although the field has 32 bits:
      // 2147483647 passes and 2147483648 is refused.
      LIGHTBLEND_TRY(require(chunk.size <= 0x7FFFFFFFu, "a chunk holds at most 2^31 - 1 bytes"));
      ChunkToWrite entry;
      std::memcpy(entry.type.data(), chunk.type, 4);
      entry.data = {chunk.data, chunk.size};
      written.push_back(entry);
    }
    // Made before the limit is checked, because the encoder's memory estimate takes it into
    // account.
    const Parallel parallel = parallel_of(options);
    if (options != nullptr && options->memory_available != 0) {
      // Packed means that no bytes lie between the pixels of a row: 3 components at a stride of 3
      // are packed, at a stride of 4 they are not. The estimate differs with it.
      const bool packed = view->pixel_stride == view->components;
      LIGHTBLEND_TRY(require_room(
          {}, static_cast<std::uint64_t>(view->width), static_cast<std::uint64_t>(view->height),
          encoding_bytes(view->width, view->height, view->components, packed, parallel),
          options->memory_available));
    }
    Buffer file;
    // The size has to be read before release(), which sets it to 0. From then on the caller owns
    // the bytes and returns them through lightblend_free(). After a failure both outputs keep the
    // null and 0 set at the start.
    LIGHTBLEND_TRY(encode_png(*view, written, parallel, file));
    *size = file.size();
    *png = file.release();
    return {};
  });
}

// ---- Compositing ------------------------------------------------------------------------------

std::int32_t lightblend_png_composite(const lightblend_plugin* plugin, std::int32_t operation,
                                      std::int32_t mode, const lightblend_png* top,
                                      const lightblend_png* base, const lightblend_png* mask,
                                      std::uint8_t opacity, const lightblend_options* options,
                                      lightblend_image** result, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(result != nullptr, "no place for the result"));
    *result = nullptr;
    Operation chosen{};
    LIGHTBLEND_TRY(operation_of(operation, chosen));
    LIGHTBLEND_TRY(check_plugin_and_mode(plugin, mode));
    // Must precede as_input(), which dereferences the handles.
    LIGHTBLEND_TRY(require(top != nullptr && base != nullptr, "TOP and BASE are both needed"));
    LIGHTBLEND_TRY(require(chosen == Operation::blend || mask == nullptr, "merge takes no mask"));
    const PngFile top_file = as_input(top, Input::top);
    const PngFile base_file = as_input(base, Input::base);
    // Held here because the compositor takes the mask by pointer: the copy has to outlive the
    // call, and an empty optional becomes null, meaning no mask.
    std::optional<PngFile> mask_file;
    if (mask != nullptr) {
      mask_file = as_input(mask, Input::mask);
    }
    const Parallel parallel = parallel_of(options);
    Image composite;
    // A job that runs out of memory is reported against TOP, even if the allocation that failed
    // was for another file.
    LIGHTBLEND_TRY(naming_memory(
        composite_files({*plugin, mode, chosen, opacity}, top_file, base_file,
                        mask_file ? &*mask_file : nullptr, limits_of(options, parallel), composite),
        top_file.subject()));
    return hand_over(std::move(composite), result);
  });
}

std::int32_t lightblend_png_composite_memory(std::int32_t operation, const lightblend_png* top,
                                             const lightblend_png* base, const lightblend_png* mask,
                                             std::int32_t encoded,
                                             const lightblend_options* options,
                                             std::uint64_t* bytes, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(bytes != nullptr, "no place for the figure"));
    *bytes = 0;
    Operation chosen{};
    LIGHTBLEND_TRY(operation_of(operation, chosen));
    LIGHTBLEND_TRY(require(top != nullptr && base != nullptr, "TOP and BASE are both needed"));
    LIGHTBLEND_TRY(require(chosen == Operation::blend || mask == nullptr, "merge takes no mask"));
    const PngFile top_file = as_input(top, Input::top);
    const PngFile base_file = as_input(base, Input::base);
    std::optional<PngFile> mask_file;
    if (mask != nullptr) {
      mask_file = as_input(mask, Input::mask);
    }
    // The figure is written before the limit is tested, so a caller whose limit is exceeded
    // receives the error and can still read from `*bytes` how much would be needed. No plug-in is
    // required for it.
    LIGHTBLEND_TRY(composite_files_memory(chosen, top_file, base_file,
                                          mask_file ? &*mask_file : nullptr, encoded != 0,
                                          parallel_of(options), *bytes));
    return within_limit(options, top_file, *bytes);
  });
}

// Prepares TOP, with its mask and opacity, for use with several bases. The opacity is fixed here,
// and lightblend_layer_composite() takes it from the layer.
std::int32_t lightblend_layer_create(const lightblend_png* top, const lightblend_png* mask,
                                     std::uint8_t opacity, const lightblend_options* options,
                                     lightblend_layer** layer, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(layer != nullptr, "no place for the layer"));
    *layer = nullptr;
    LIGHTBLEND_TRY(require(top != nullptr, "no TOP given"));
    const PngFile top_file = as_input(top, Input::top);
    std::optional<PngFile> mask_file;
    if (mask != nullptr) {
      mask_file = as_input(mask, Input::mask);
    }
    const Parallel parallel = parallel_of(options);
    auto* made = made_or_null<lightblend_layer>();
    if (made == nullptr) {
      return out_of_memory();
    }
    // Built inside the handle, which reaches the caller only when it is complete; on failure it is
    // deleted and `*layer` stays null.
    Status status = naming_memory(make_layer(top_file, mask_file ? &*mask_file : nullptr, opacity,
                                             limits_of(options, parallel), made->layer),
                                  top_file.subject());
    if (!status.ok()) {
      delete made;
      return status;
    }
    *layer = made;
    return {};
  });
}

void lightblend_layer_free(lightblend_layer* layer) { delete layer; }

std::uint64_t lightblend_layer_bytes(const lightblend_layer* layer) {
  return layer != nullptr ? layer->layer.bytes() : 0;
}

std::int32_t lightblend_layer_memory(const lightblend_layer* layer, std::int32_t operation,
                                     const lightblend_png* base, std::int32_t encoded,
                                     const lightblend_options* options, std::uint64_t* bytes,
                                     lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(bytes != nullptr, "no place for the figure"));
    *bytes = 0;
    Operation chosen{};
    LIGHTBLEND_TRY(operation_of(operation, chosen));
    LIGHTBLEND_TRY(require(layer != nullptr && base != nullptr, "the layer and BASE are needed"));
    const PngFile base_file = as_input(base, Input::base);
    LIGHTBLEND_TRY(
        layer_memory(layer->layer, chosen, base_file, encoded != 0, parallel_of(options), *bytes));
    // Measured and reported against BASE, the one file this job is given; the figure stays in
    // `*bytes` if the limit refuses it.
    return within_limit(options, base_file, *bytes);
  });
}

std::int32_t lightblend_layer_composite(const lightblend_plugin* plugin, std::int32_t operation,
                                        std::int32_t mode, const lightblend_layer* layer,
                                        const lightblend_png* base,
                                        const lightblend_options* options,
                                        lightblend_image** result, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(result != nullptr, "no place for the result"));
    *result = nullptr;
    Operation chosen{};
    LIGHTBLEND_TRY(operation_of(operation, chosen));
    LIGHTBLEND_TRY(check_plugin_and_mode(plugin, mode));
    LIGHTBLEND_TRY(require(layer != nullptr && base != nullptr, "the layer and BASE are needed"));
    const PngFile base_file = as_input(base, Input::base);
    const Parallel parallel = parallel_of(options);
    Image composite;
    // The opacity comes from the layer, so it cannot differ from the one the layer was made with.
    // Memory failures name BASE, as the layer is no file of this call.
    LIGHTBLEND_TRY(
        naming_memory(composite_layer({*plugin, mode, chosen, layer->layer.opacity}, layer->layer,
                                      base_file, limits_of(options, parallel), composite),
                      base_file.subject()));
    return hand_over(std::move(composite), result);
  });
}

std::int32_t lightblend_image_composite(const lightblend_plugin* plugin, std::int32_t operation,
                                        std::int32_t mode, const lightblend_image* top,
                                        const lightblend_image* base, const lightblend_image* mask,
                                        std::uint8_t opacity, const lightblend_options* options,
                                        lightblend_image** result, lightblend_error** error) {
  return guarded(error, [&]() -> Status {
    LIGHTBLEND_TRY(require(result != nullptr, "no place for the result"));
    *result = nullptr;
    Operation chosen{};
    LIGHTBLEND_TRY(operation_of(operation, chosen));
    LIGHTBLEND_TRY(check_plugin_and_mode(plugin, mode));
    LIGHTBLEND_TRY(require(top != nullptr && base != nullptr, "TOP and BASE are both needed"));
    LIGHTBLEND_TRY(require(chosen == Operation::blend || mask == nullptr, "merge takes no mask"));
    // Sizes are read from the public views, while the compositor below is given the Image behind
    // each one. The view fields must therefore stay as hand_over() set them.
    LIGHTBLEND_TRY(check_sizes(top->view, base->view, mask != nullptr ? &mask->view : nullptr));
    const Parallel parallel = parallel_of(options);
    Image composite;
    LIGHTBLEND_TRY(composite_images({*plugin, mode, chosen, opacity}, image_of(top), image_of(base),
                                    mask != nullptr ? &image_of(mask) : nullptr,
                                    limits_of(options, parallel), composite));
    return hand_over(std::move(composite), result);
  });
}

std::int32_t lightblend_view_blend(const lightblend_plugin* plugin, std::int32_t mode,
                                   const lightblend_view* top, const lightblend_view* base,
                                   const lightblend_view* mask, std::uint8_t opacity,
                                   const lightblend_view* out, const lightblend_options* options,
                                   lightblend_error** error) {
  // The result goes into the caller's `out`, so apart from `error` there is no place to clear
  // beforehand.
  return guarded(error, [&] {
    return composite_into_view(plugin, mode, Operation::blend, top, base, mask, opacity, out,
                               options);
  });
}

std::int32_t lightblend_view_merge(const lightblend_plugin* plugin, std::int32_t mode,
                                   const lightblend_view* top, const lightblend_view* base,
                                   const lightblend_view* out, const lightblend_options* options,
                                   lightblend_error** error) {
  return guarded(error, [&] {
    // Merging takes no mask and no opacity from the caller: null skips the mask's checks, and 255
    // is the highest opacity a byte can hold.
    return composite_into_view(plugin, mode, Operation::merge, top, base, nullptr, 255, out,
                               options);
  });
}

}  // extern "C"
