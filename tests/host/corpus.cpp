/*
 * Runs fixtures and jobs through the image library's C interface, turns the results into plain
 * values that can be compared, and converts those values to and from the JSON entries of the
 * expectations. Files are opened first, then decoded or composited, and the resulting pixels are
 * kept as SHA-256 digests. A refused file or job is an ordinary outcome, while an unknown mode or
 * a failed encoding throws std::runtime_error. Library handles sit in owning wrappers, so an early
 * return releases what was opened.
 */
#include "corpus.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform.h"
#include "sha256.h"

namespace lightblend::test {
namespace {

// The bytes are declared before the handle and so destroyed after it: the handle does not outlive
// the buffer it was opened on.
struct Png {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<lightblend_png, decltype(&lightblend_png_free)> handle{nullptr,
                                                                         &lightblend_png_free};
};

struct Image {
  std::unique_ptr<lightblend_image, decltype(&lightblend_image_free)> handle{
      nullptr, &lightblend_image_free};
};

// An error's message or problem, the error freed.
std::string taken(lightblend_error* error, bool whole) {
  const std::string text =
      whole ? lightblend_error_message(error) : lightblend_error_problem(error);
  // The text has to be copied before this, since its pointer came from the error being freed.
  lightblend_error_free(error);
  return text;
}

// Opens the file, or gives the error.
lightblend_error* open(const std::string& folder, const std::string& name, Png& png) {
  png.bytes = tools::read_file(folder + "/" + name);
  lightblend_png* handle = nullptr;
  lightblend_error* error = nullptr;
  // The bare name, not the path, goes to the library, so its messages do not depend on where the
  // folder lies. The status is not looked at: a null error means the file opened, and the caller
  // must free any other.
  lightblend_png_open(png.bytes.data(), png.bytes.size(), name.c_str(), &handle, &error);
  png.handle.reset(handle);
  return error;
}

std::string digest(const lightblend_view& view) {
  // Rows are hashed as one block without padding: 13 × 11 at 4 components is 572 bytes. The casts
  // come first so that the product is not formed in int.
  return sha256(
      {view.pixels, static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height) *
                        static_cast<std::size_t>(view.components)});
}

std::string encoded_digest(const lightblend_image& image) {
  std::uint8_t* png = nullptr;
  std::size_t size = 0;
  lightblend_error* error = nullptr;
  // The kept chunks are encoded with the pixels, so a changed chunk shows in this digest even
  // where the pixel digest stays the same.
  if (lightblend_png_encode(&image.view, image.chunks, image.chunk_count, nullptr, &png, &size,
                            &error) != LIGHTBLEND_OK) {
    throw std::runtime_error("cannot encode: " + taken(error, true));
  }
  const std::string text = sha256({png, size});
  lightblend_free(png);
  return text;
}

CompositeOutcome refused(std::string message) {
  // Sizes stay 0 and digests empty, so two refusals are equal exactly when their messages are.
  CompositeOutcome outcome;
  outcome.refusal = std::move(message);
  return outcome;
}

CompositeOutcome outcome_of(const lightblend_image& image) {
  // Values meet fields by position, so a reordering of CompositeOutcome must be followed here and
  // in composite_outcome_of.
  return {"",
          image.view.width,
          image.view.height,
          image.view.components,
          digest(image.view),
          encoded_digest(image)};
}

std::int32_t operation_of(const Job& job) {
  return job.operation == "merge" ? LIGHTBLEND_MERGE : LIGHTBLEND_BLEND;
}

// The job's files opened in the tool's order, TOP, BASE, the mask; the first refusal if any.
std::optional<std::string> open_all(const std::string& folder, const Job& job, Png& top, Png& base,
                                    Png& mask) {
  // The pairs hold pointers so that the loop fills the caller's objects. Opening stops at the
  // first refusal: where both TOP and BASE are damaged, only TOP's message is reported.
  for (auto [name, png] : {std::pair{&job.top, &top}, std::pair{&job.base, &base}}) {
    if (lightblend_error* error = open(folder, *name, *png)) {
      return taken(error, true);
    }
  }
  if (job.mask) {
    if (lightblend_error* error = open(folder, *job.mask, mask)) {
      return taken(error, true);
    }
  }
  return std::nullopt;
}

std::int32_t mode_of(const lightblend_plugin& plugin, const Job& job) {
  lightblend_error* error = nullptr;
  const std::int32_t mode = lightblend_mode_index(&plugin, job.mode.c_str(), &error);
  if (mode < 0) {
    throw std::runtime_error(taken(error, true));
  }
  return mode;
}

std::string field(const std::string& name, const std::string& value) {
  return json_string(name) + ": " + json_string(value);
}
std::string field(const std::string& name, long long value) {
  return json_string(name) + ": " + std::to_string(value);
}

}  // namespace

std::vector<std::string> Job::arguments() const {
  // BASE must stay the fourth word, because the corpus test takes out the word at index 3 to form
  // batches. No opacity and an opacity of 255 give different words, though both composite at 255.
  std::vector<std::string> words = {operation, mode, top, base};
  if (mask) {
    words.insert(words.end(), {"--mask", *mask});
  }
  if (opacity) {
    words.insert(words.end(), {"--opacity", std::to_string(*opacity)});
  }
  return words;
}

std::string read_text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = tools::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

DecodeOutcome decode_file(const std::string& folder, const std::string& name) {
  DecodeOutcome outcome;
  Png png;
  if (lightblend_error* error = open(folder, name, png)) {
    outcome.refusal = taken(error, false);
    outcome.stage = "open";
    return outcome;
  }
  Image own;
  Image rgba;
  lightblend_image* made = nullptr;
  lightblend_error* error = nullptr;
  // Zero asks for the file's own number of components.
  if (lightblend_png_decode(png.handle.get(), 0, nullptr, &made, &error) != LIGHTBLEND_OK) {
    outcome.refusal = taken(error, false);
    outcome.stage = "decode";
    return outcome;
  }
  // Ownership is taken before the second decode reuses the pointer, or the first image would leak.
  own.handle.reset(made);
  if (lightblend_png_decode(png.handle.get(), 4, nullptr, &made, &error) != LIGHTBLEND_OK) {
    // An outcome has no place for a file that decodes at its own components but not at four, so
    // this throws.
    throw std::runtime_error(name +
                             " decodes at its own components, not at 4: " + taken(error, true));
  }
  rgba.handle.reset(made);
  const lightblend_view& view = own.handle->view;
  outcome.width = view.width;
  outcome.height = view.height;
  outcome.components = view.components;
  outcome.pixels = digest(view);
  outcome.rgba = digest(rgba.handle->view);
  outcome.notes = lightblend_png_notes(png.handle.get());
  for (std::size_t i = 0; i < own.handle->chunk_count; ++i) {
    outcome.chunks.emplace_back(own.handle->chunks[i].type, 4);
  }
  return outcome;
}

CompositeOutcome composite_files(const lightblend_plugin& plugin, const std::string& folder,
                                 const Job& job) {
  Png top, base, mask;
  if (const std::optional<std::string> refusal = open_all(folder, job, top, base, mask)) {
    return refused(*refusal);
  }
  lightblend_image* made = nullptr;
  lightblend_error* error = nullptr;
  // The mode is looked up only after the files open, so a refused file is reported even if the
  // mode is unknown. A given opacity must lie in 0 to 255, as the cast would turn 256 into 0.
  if (lightblend_png_composite(&plugin, operation_of(job), mode_of(plugin, job), top.handle.get(),
                               base.handle.get(), job.mask ? mask.handle.get() : nullptr,
                               static_cast<std::uint8_t>(job.opacity.value_or(255)), nullptr, &made,
                               &error) != LIGHTBLEND_OK) {
    return refused(taken(error, true));
  }
  Image result;
  // From here the image is freed even if outcome_of throws.
  result.handle.reset(made);
  return outcome_of(*made);
}

CompositeOutcome composite_decoded(const lightblend_plugin& plugin, const std::string& folder,
                                   const Job& job) {
  // Slots 0, 1 and 2 are TOP, BASE and the mask here and in the images below; without a mask the
  // third stays null.
  Png files[3];
  if (const std::optional<std::string> refusal =
          open_all(folder, job, files[0], files[1], files[2])) {
    return refused(*refusal);
  }
  Image images[3];
  for (int i = 0; i < (job.mask ? 3 : 2); ++i) {
    lightblend_image* made = nullptr;
    lightblend_error* error = nullptr;
    if (lightblend_png_decode(files[i].handle.get(), 0, nullptr, &made, &error) != LIGHTBLEND_OK) {
      return refused(taken(error, true));
    }
    images[i].handle.reset(made);
  }
  lightblend_image* made = nullptr;
  lightblend_error* error = nullptr;
  if (lightblend_image_composite(&plugin, operation_of(job), mode_of(plugin, job),
                                 images[0].handle.get(), images[1].handle.get(),
                                 job.mask ? images[2].handle.get() : nullptr,
                                 static_cast<std::uint8_t>(job.opacity.value_or(255)), nullptr,
                                 &made, &error) != LIGHTBLEND_OK) {
    return refused(taken(error, true));
  }
  Image result;
  result.handle.reset(made);
  return outcome_of(*made);
}

DecodeOutcome decode_outcome_of(const Json& entry) {
  DecodeOutcome outcome;
  // The presence of the key marks a refusal. Such an entry holds no sizes or digests, so reading
  // stops there.
  if (entry.has("refusal")) {
    outcome.refusal = entry["refusal"].text();
    outcome.stage = entry["stage"].text();
    return outcome;
  }
  outcome.width = static_cast<int>(entry["width"].number());
  outcome.height = static_cast<int>(entry["height"].number());
  outcome.components = static_cast<int>(entry["components"].number());
  outcome.pixels = entry["pixels"].text();
  outcome.rgba = entry["rgba"].text();
  outcome.notes = entry["notes"].text();
  for (const Json& type : entry["chunks"].items()) {
    outcome.chunks.push_back(type.text());
  }
  return outcome;
}

Job job_of(const Json& entry) {
  Job job{entry["operation"].text(), entry["mode"].text(), entry["top"].text(),
          entry["base"].text(),      std::nullopt,         std::nullopt};
  if (entry.has("mask")) {
    job.mask = entry["mask"].text();
  }
  if (entry.has("opacity")) {
    job.opacity = static_cast<int>(entry["opacity"].number());
  }
  return job;
}

CompositeOutcome composite_outcome_of(const Json& entry) {
  if (entry.has("refusal")) {
    return refused(entry["refusal"].text());
  }
  return {"",
          static_cast<int>(entry["width"].number()),
          static_cast<int>(entry["height"].number()),
          static_cast<int>(entry["components"].number()),
          entry["pixels"].text(),
          entry["png"].text()};
}

std::string json_of(const std::string& file, const DecodeOutcome& outcome) {
  std::string text = "{" + field("file", file);
  if (!outcome.refusal.empty()) {
    return text + ", " + field("stage", outcome.stage) + ", " + field("refusal", outcome.refusal) +
           "}";
  }
  // Notes are written even when empty, because decode_outcome_of reads that key from every entry
  // that decodes.
  text += ", " + field("width", outcome.width) + ", " + field("height", outcome.height) + ", " +
          field("components", outcome.components) + ", " + field("pixels", outcome.pixels) + ", " +
          field("rgba", outcome.rgba) + ", " + field("notes", outcome.notes) + ", \"chunks\": [";
  for (std::size_t i = 0; i < outcome.chunks.size(); ++i) {
    text += (i > 0 ? ", " : "") + json_string(outcome.chunks[i]);
  }
  return text + "]}";
}

std::string json_of(const Job& job, const CompositeOutcome& outcome) {
  // The corpus test also passes an empty outcome to label a trace, which then shows sizes of 0 and
  // empty digests.
  std::string text = "{" + field("operation", job.operation) + ", " + field("mode", job.mode) +
                     ", " + field("top", job.top) + ", " + field("base", job.base);
  if (job.mask) {
    text += ", " + field("mask", *job.mask);
  }
  if (job.opacity) {
    text += ", " + field("opacity", *job.opacity);
  }
  if (!outcome.refusal.empty()) {
    return text + ", " + field("refusal", outcome.refusal) + "}";
  }
  return text + ", " + field("width", outcome.width) + ", " + field("height", outcome.height) +
         ", " + field("components", outcome.components) + ", " + field("pixels", outcome.pixels) +
         ", " + field("png", outcome.png) + "}";
}

}  // namespace lightblend::test
