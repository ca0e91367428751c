// lightblend-corpus: writes the corpus's damaged files, from the tool's table of damage
// (tool_files.h), and expected.json, what the image library makes of every file and job, for the
// tool's test and every binding's to hold themselves to.
//
//   lightblend-corpus DIR    DIR is tests/corpus: its png/ holds the fixtures
//
// A change in expected.json is a change in what the tool does; the diff shows which.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "image.h"
#include "lightblend_image.h"
#include "plugin_library.h"
#include "png_files.h"
#include "tool_error.h"
#include "tool_files.h"

namespace lightblend::test {
namespace {

namespace fs = std::filesystem;

// jobs_for picks from these by index modulo 3, so a change in their number has to be made there
// too.
const char* const kKeys[] = {"vLit", "lLit", "pLit"};

// TOP over every BASE of the 13×11 files: grey, grey with alpha, colour, colour with alpha.
const char* const kLayers[] = {"im-grey8-n.png", "im-greya8-n.png", "im-rgb8-n.png",
                               "im-rgba8-n.png"};

// Masks the tool takes (grey without alpha at every depth) and those it refuses.
const char* const kMasks[] = {"mask1.png",      "mask2-interlaced.png",    "mask8.png",
                              "mask16.png",     "grey4-interlaced.png",    "im-grey16-n.png",
                              "grey8-trns.png", "im-greya8-n.png",         "im-rgb8-n.png",
                              "im-pal4-n.png",  "palette2-interlaced.png", "im-rgba8-n.png"};

// Edges of the weight: the products just below and above a half (127 × 16 × 16 = 32512 gives 0,
// 13 × 41 × 61 = 32513 gives 1), each factor alone at 255, and some between.
const int kWeights[][3] = {{0, 0, 0},       {255, 255, 255}, {127, 16, 16},   {13, 41, 61},
                           {255, 255, 1},   {1, 255, 255},   {255, 1, 255},   {1, 1, 1},
                           {128, 255, 255}, {255, 128, 255}, {255, 255, 128}, {200, 200, 200},
                           {254, 254, 254}, {17, 85, 255},   {127, 128, 255}, {255, 127, 128}};

// These are only what is typed. write_corpus records the index the library returns for each, so a
// spelling it does not recognise belongs here as much as one it does. 256 is 0 in its low eight
// bits and would pass for index 0 if cut to a byte.
const char* const kModeNames[] = {"vLit",
                                  "0",
                                  "vivid-light",
                                  "Vivid Light",
                                  "VIVID_LIGHT",
                                  "VividLight",
                                  "vividlight",
                                  "vivid light",
                                  "1",
                                  "lLit",
                                  "LINEAR_LIGHT",
                                  "LinearLight",
                                  "2",
                                  "pin-light",
                                  "PinLight",
                                  "ビビットライト",
                                  "リニアライト",
                                  "ピンライト",
                                  "VLIT",
                                  "vlit",
                                  "00",
                                  "-1",
                                  "+1",
                                  "3",
                                  "256",
                                  "vivid--light",
                                  "vivid-_light",
                                  "vivid light ",
                                  "viv-idlight",
                                  "ビビット",
                                  "sepia",
                                  ""};

// The order built here is the order of the entries in expected.json. A file's sorted position
// chooses its keys, so a new fixture shifts the modes of the files sorted after it and changes
// their entries too.
std::vector<Job> jobs_for(const std::vector<std::string>& files,
                          const std::vector<std::string>& group,
                          const std::vector<std::string>& damaged) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    // Each file is both TOP and BASE, so the sizes match. With i = 2 the merge takes kKeys[2],
    // pLit, and the blend kKeys[0], vLit.
    jobs.push_back({"merge", kKeys[i % 3], file, file, std::nullopt, std::nullopt});
    jobs.push_back({"blend", kKeys[(i + 1) % 3], file, file, std::nullopt, 100});
  }
  for (std::size_t l = 0; l < std::size(kLayers); ++l) {
    for (const std::string& base : group) {
      // Each base gets two jobs per layer, eight in all; layer 3 blends with kKeys[0] and merges
      // with kKeys[1].
      jobs.push_back({"blend", kKeys[l % 3], kLayers[l], base, std::nullopt, 128});
      jobs.push_back({"merge", kKeys[(l + 1) % 3], kLayers[l], base, std::nullopt, std::nullopt});
    }
  }
  for (const char* mask : kMasks) {
    // Only the mask differs between these jobs, so a difference in outcome comes from the mask.
    jobs.push_back({"blend", "pLit", "im-rgba8-n.png", "im-rgb8-n.png", mask, 200});
  }
  for (const std::string& file : damaged) {
    // The other file is the good one in both jobs, so a refusal to open comes from the damaged
    // one, first as BASE and then as TOP.
    jobs.push_back({"merge", "pLit", "damage-source.png", file, std::nullopt, std::nullopt});
    jobs.push_back({"merge", "lLit", file, "damage-source.png", std::nullopt, std::nullopt});
  }
  jobs.push_back({"blend", "vLit", "im-rgb8-n.png", "rose.png", std::nullopt, std::nullopt});
  jobs.push_back({"blend", "vLit", "im-rgba8-n.png", "im-rgb8-n.png", "rose-grey4.png", 64});
  // A layer over its own file is also that file's own job: each job once.
  std::vector<Job> once;
  for (const Job& job : jobs) {
    // Mode, files, mask and opacity all count in the comparison. Own-file and layer jobs coincide
    // only as merges, where i % 3 equals (l + 1) % 3; their blends differ in opacity, 100 against
    // 128. The first of two equals keeps its place, which sorting would not ensure.
    if (std::none_of(once.begin(), once.end(),
                     [&](const Job& kept) { return kept.arguments() == job.arguments(); })) {
      once.push_back(job);
    }
  }
  return once;
}

void write_damaged(const std::string& folder) {
  // The corpus test builds the same picture and compares the bytes, so the two must change
  // together.
  const Bytes source = tools::encode_png(picture(2, 2, 1, {5, 6, 7, 8}).image());
  tools::replace_file(folder + "/damage-source.png", source);
  for (const auto& [name, damage] : kDamage) {
    // Each damage starts from the undamaged source, so the files do not build on one another.
    tools::replace_file(folder + "/" + name, damage(source));
  }
}

int write_corpus(const std::string& corpus) {
  const std::string folder = corpus + "/png";
  // This has to come before the folder is listed, or newly added damaged files would be missing
  // from the entries.
  write_damaged(folder);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") {
      files.push_back(entry.path().filename().string());
    }
  }
  // Directory order is unspecified; sorting keeps the output the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> damaged;
  for (const auto& [name, damage] : kDamage) {
    damaged.push_back(name);
  }

  const tools::PluginLibrary plugin(tools::default_plugin_path());
  // The JSON is assembled in memory and written once at the end, so an exception on the way leaves
  // the old expected.json in place, though the damaged files are already rewritten.
  std::string text =
      "{\n\"format\": 1,\n\"about\": [\n"
      "  \"What lightblend-host and every binding make of each PNG in png/ (images) and of "
      "each\",\n"
      "  \"job on them (composites), or their exact refusal. pixels and rgba are the SHA-256 "
      "of\",\n"
      "  \"the packed rows (each pixel's components in order) at the file's own components and\",\n"
      "  \"at four; png is the SHA-256 of the file the tool writes. A refusal of an image is "
      "the\",\n"
      "  \"problem alone, and stage says whether opening (the chunks) or decoding refuses it; "
      "a\",\n"
      "  \"refusal of a job is the whole message, the files named as given. weights are\",\n"
      "  \"[alpha, opacity, mask, weight]; mode_names are [typed, index], -1 for none.\"\n],\n";
  text += "\"images\": [\n";
  std::vector<std::string> group;
  // One pass writes the entries and collects the group, which must be complete before jobs_for is
  // called.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const DecodeOutcome outcome = decode_file(folder, files[i]);
    text += "  " + json_of(files[i], outcome) + (i + 1 < files.size() ? ",\n" : "\n");
    try {
      // The size is not taken from the outcome, whose width and height stay 0 where decoding is
      // refused. Such a file still joins the group if it opens as 13×11.
      const tools::PngFile file = tools::PngFile::read(folder + "/" + files[i]);
      if (file.width() == 13 && file.height() == 11) {
        group.push_back(files[i]);
      }
    } catch (const tools::ToolError&) {
      // A file that cannot be opened is in no group; its own jobs show its refusal.
    }
  }
  text += "],\n\"composites\": [\n";
  const std::vector<Job> jobs = jobs_for(files, group, damaged);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    text += "  " + json_of(jobs[i], composite_files(plugin.entry_points(), folder, jobs[i])) +
            (i + 1 < jobs.size() ? ",\n" : "\n");
  }
  text += "],\n\"weights\": [\n";
  for (std::size_t i = 0; i < std::size(kWeights); ++i) {
    const int* w = kWeights[i];
    // The fourth number is whatever the library computes, so this records its rounding and does
    // not check it. The corpus test reads the row by position.
    text += "  [" + std::to_string(w[0]) + ", " + std::to_string(w[1]) + ", " +
            std::to_string(w[2]) + ", " +
            std::to_string(lightblend_layer_weight(static_cast<std::uint8_t>(w[0]),
                                                   static_cast<std::uint8_t>(w[1]),
                                                   static_cast<std::uint8_t>(w[2]))) +
            (i + 1 < std::size(kWeights) ? "],\n" : "]\n");
  }
  text += "],\n\"mode_names\": [\n";
  for (std::size_t i = 0; i < std::size(kModeNames); ++i) {
    // Null again on each turn, so that an error freed for one name is not freed again for the
    // next.
    lightblend_error* error = nullptr;
    const std::int32_t index = lightblend_mode_index(&plugin.entry_points(), kModeNames[i], &error);
    lightblend_error_free(error);
    text += "  [" + json_string(kModeNames[i]) + ", " + std::to_string(index) +
            (i + 1 < std::size(kModeNames) ? "],\n" : "]\n");
  }
  text += "]\n}\n";
  tools::replace_file(corpus + "/expected.json",
                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  std::printf("%zu images, %zu composites written to %s/expected.json\n", files.size(), jobs.size(),
              corpus.c_str());
  return 0;
}

}  // namespace
}  // namespace lightblend::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lightblend-corpus DIR (tests/corpus)\n");
    // 2 means the wrong number of arguments, 1 that the run ended in an exception.
    return 2;
  }
  try {
    return lightblend::test::write_corpus(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lightblend-corpus: %s\n", error.what());
    return 1;
  }
}
