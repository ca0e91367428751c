// The corpus (tests/corpus/) held to its expectations: every fixture decoded and every job
// composited by the image library in this process, by both of its paths (PNG files, and images
// decoded first), and the jobs run through lightblend-host, whose files, messages and notes must
// be the expected ones. The bindings hold themselves to the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "platform.h"
#include "plugin_library.h"
#include "png_files.h"
#include "run_program.h"
#include "sha256.h"
#include "tool_files.h"

namespace lightblend::test {
namespace {

namespace fs = std::filesystem;

// The build keeps a copy of tests/corpus beside the test program.
const std::string& corpus_folder() {
  static const std::string folder = tools::executable_directory() + "corpus";
  return folder;
}
const std::string& fixtures() {
  static const std::string folder = corpus_folder() + "/png";
  return folder;
}

const Json& expected() {
  static const Json json = Json::parse(read_text(corpus_folder() + "/expected.json"));
  return json;
}

const lightblend_plugin& plugin() {
  static const tools::PluginLibrary* const library =
      new tools::PluginLibrary(tools::default_plugin_path());
  return library->entry_points();
}

std::map<std::string, DecodeOutcome> expected_images() {
  std::map<std::string, DecodeOutcome> images;
  for (const Json& entry : expected()["images"].items()) {
    images[entry["file"].text()] = decode_outcome_of(entry);
  }
  return images;
}

TEST(Corpus, ListsEveryFixture) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fixtures())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> listed;
  for (const auto& [file, outcome] : expected_images()) {
    listed.push_back(file);
  }
  EXPECT_EQ(files, listed) << "run lightblend-corpus tests/corpus after adding a fixture";
}

TEST(Corpus, ImagesDecodeAsExpected) {
  for (const auto& [file, outcome] : expected_images()) {
    SCOPED_TRACE(file);
    EXPECT_EQ(decode_file(fixtures(), file), outcome);
  }
}

// A binding that decodes the inputs first, to show them, gets the pixels of the PNG path.
TEST(Corpus, CompositesGiveTheExpectedPixelsAndFiles) {
  for (const Json& entry : expected()["composites"].items()) {
    const Job job = job_of(entry);
    const CompositeOutcome outcome = composite_outcome_of(entry);
    SCOPED_TRACE(json_of(job, {}));
    EXPECT_EQ(composite_files(plugin(), fixtures(), job), outcome);
    if (outcome.refusal.empty()) {
      EXPECT_EQ(composite_decoded(plugin(), fixtures(), job), outcome);
    }
  }
}

TEST(Corpus, WeightsAndModeNamesFollowTheRules) {
  for (const Json& row : expected()["weights"].items()) {
    EXPECT_EQ(lightblend_layer_weight(static_cast<std::uint8_t>(row[0].number()),
                                      static_cast<std::uint8_t>(row[1].number()),
                                      static_cast<std::uint8_t>(row[2].number())),
              row[3].number());
  }
  for (const Json& row : expected()["mode_names"].items()) {
    SCOPED_TRACE(row[0].text());
    lightblend_error* error = nullptr;
    EXPECT_EQ(lightblend_mode_index(&plugin(), row[0].text().c_str(), &error), row[1].number());
    lightblend_error_free(error);
  }
}

// The damaged files are those the tool's own tests make from its one good 2×2 file.
TEST(Corpus, HoldsTheToolsTableOfDamage) {
  const Bytes source = tools::encode_png(picture(2, 2, 1, {5, 6, 7, 8}).image());
  EXPECT_EQ(tools::read_file(fixtures() + "/damage-source.png"), source);
  for (const auto& [name, damage] : kDamage) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tools::read_file(fixtures() + "/" + name), damage(source));
  }
}

// One run of the tool: a job alone, or jobs that share their TOP, mask and settings as a batch.
struct ToolRun {
  std::vector<Job> jobs;
  std::vector<CompositeOutcome> outcomes;
};

// A batch refuses every base at once where TOP or the mask is refused, so those jobs run alone.
std::vector<ToolRun> runs_of_the_corpus() {
  const std::map<std::string, DecodeOutcome> images = expected_images();
  const auto refused = [&](const std::optional<std::string>& file) {
    return file && !images.at(*file).refusal.empty();
  };
  std::map<std::string, ToolRun> runs;
  std::vector<std::string> order;
  for (const Json& entry : expected()["composites"].items()) {
    const Job job = job_of(entry);
    std::vector<std::string> shared = job.arguments();
    shared.erase(shared.begin() + 3);  // the base
    std::string key = refused(job.top) || refused(job.mask) ? job.base + '\n' : "";
    for (const std::string& word : shared) {
      key += word + '\n';
    }
    if (runs.count(key) == 0) {
      order.push_back(key);
    }
    runs[key].jobs.push_back(job);
    runs[key].outcomes.push_back(composite_outcome_of(entry));
  }
  std::vector<ToolRun> in_order;
  for (const std::string& key : order) {
    in_order.push_back(runs[key]);
  }
  return in_order;
}

class CorpusTool : public ::testing::Test {
 protected:
  CorpusTool() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; directory_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() /
          ("lightblend-corpus-" + std::to_string(stamp) + "-" + std::to_string(attempt));
      if (fs::create_directory(candidate)) {
        directory_ = candidate;
      }
    }
  }
  ~CorpusTool() override { fs::remove_all(directory_); }

  std::string scratch(const std::string& name) const {
    return directory_.string() + static_cast<char>(fs::path::preferred_separator) + name;
  }

  // What the tool says, the corpus's folder taken out of the paths, so that its messages name
  // the files as the expectations do.
  ProgramResult run(std::vector<std::string> arguments) const {
    for (std::string& word : arguments) {
      if (word.ends_with(".png") && !word.starts_with(directory_.string())) {
        word = fixtures() + "/" + word;
      }
    }
    // A cross build's programs start through its emulator (qemu-aarch64), as the tool's tests
    // start them.
    std::vector<std::string> words = {LIGHTBLEND_PROGRAM_EMULATOR};
    words.push_back(tool_);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string program = words.front();
    words.erase(words.begin());
    ProgramResult result = run_program(program, words, directory_.string());
    const std::string prefix = fixtures() + "/";
    for (std::size_t at; (at = result.err.find(prefix)) != std::string::npos;) {
      result.err.erase(at, prefix.size());
    }
    return result;
  }

  // The lines the tool writes before its result or refusal: a note for each input it reads, up
  // to one it refuses when reading it.
  std::vector<std::string> reading_lines(const std::vector<std::string>& inputs) const {
    std::vector<std::string> lines;
    for (const std::string& input : inputs) {
      const DecodeOutcome& outcome = images_.at(input);
      if (outcome.stage == "open") {
        break;
      }
      if (!outcome.notes.empty()) {
        lines.push_back("lightblend-host: " + input + ": note: " + outcome.notes);
      }
    }
    return lines;
  }

  void check_single(const Job& job, const CompositeOutcome& outcome) const {
    SCOPED_TRACE(json_of(job, {}));
    const std::string out = scratch("out.png");
    std::vector<std::string> arguments = job.arguments();
    arguments.push_back(out);
    const ProgramResult result = run(arguments);
    std::vector<std::string> inputs = {job.top, job.base};
    if (job.mask) {
      inputs.push_back(*job.mask);
    }
    std::string err;
    for (const std::string& line : reading_lines(inputs)) {
      err += line + "\n";
    }
    if (!outcome.refusal.empty()) {
      err += "lightblend-host: " + outcome.refusal + "\n";
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exit_code, outcome.refusal.empty() ? 0 : 2);
    if (outcome.refusal.empty()) {
      EXPECT_EQ(sha256(tools::read_file(out)), outcome.png);
    }
    fs::remove(out);
  }

  void check_batch(const ToolRun& batch) const {
    const Job& first = batch.jobs.front();
    SCOPED_TRACE("batch " + json_of(first, {}));
    const std::string into = scratch("batch");
    fs::create_directory(into);
    std::vector<std::string> arguments = first.arguments();
    std::vector<std::string> bases;
    for (const Job& job : batch.jobs) {
      bases.push_back(job.base);
    }
    arguments.erase(arguments.begin() + 3);
    arguments.insert(arguments.begin() + 3, bases.begin(), bases.end());
    arguments.insert(arguments.end(), {"--into", into});
    const ProgramResult result = run(arguments);

    // The mask and TOP are read first, once; then each BASE, in any order.
    std::vector<std::string> expected_lines =
        first.mask ? reading_lines({*first.mask, first.top}) : reading_lines({first.top});
    std::size_t failed = 0;
    for (std::size_t i = 0; i < batch.jobs.size(); ++i) {
      const std::vector<std::string> lines = reading_lines({batch.jobs[i].base});
      expected_lines.insert(expected_lines.end(), lines.begin(), lines.end());
      if (!batch.outcomes[i].refusal.empty()) {
        expected_lines.push_back("lightblend-host: " + batch.outcomes[i].refusal);
        ++failed;
      }
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = result.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(result.err.substr(start, end - start));
    }
    ASSERT_FALSE(lines.empty());
    const std::size_t count = batch.jobs.size();
    EXPECT_EQ(lines.back(), "lightblend-host: " + std::to_string(count - failed) + " of " +
                                std::to_string(count) + " files written into " + into +
                                (failed > 0 ? "; " + std::to_string(failed) + " failed" : ""));
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    std::sort(expected_lines.begin(), expected_lines.end());
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(result.exit_code, failed > 0 ? 2 : 0);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(batch.jobs[i].base);
      const std::string out = into + "/" + batch.jobs[i].base;
      EXPECT_EQ(fs::exists(out), batch.outcomes[i].refusal.empty());
      if (fs::exists(out)) {
        EXPECT_EQ(sha256(tools::read_file(out)), batch.outcomes[i].png);
      }
    }
    fs::remove_all(into);
  }

  fs::path directory_;
  std::string tool_ = tools::executable_directory() + LIGHTBLEND_HOST;
  std::map<std::string, DecodeOutcome> images_ = expected_images();
};

// Natively every job; under Wine or an emulator, where each start of the tool takes a fifth of a
// second, every batch and every eighth job alone.
TEST_F(CorpusTool, WritesTheExpectedFilesAndMessages) {
#ifdef _WIN32
  constexpr bool kStartsSlowly = true;
#else
  const bool kStartsSlowly = !std::vector<std::string>{LIGHTBLEND_PROGRAM_EMULATOR}.empty();
#endif
  const std::size_t every = kStartsSlowly ? 8 : 1;
  std::size_t alone = 0;
  for (const ToolRun& run : runs_of_the_corpus()) {
    if (run.jobs.size() > 1) {
      check_batch(run);
    } else if (alone++ % every == 0) {
      check_single(run.jobs.front(), run.outcomes.front());
    }
  }
}

}  // namespace
}  // namespace lightblend::test
