// The corpus of PNG fixtures (tests/corpus/) as the image library sees it: what each file decodes
// to and what each job composites to, or the exact refusal, in the terms of expected.json. The
// corpus test holds the library and the tool to the file; lightblend-corpus writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "lightblend_image.h"

namespace lightblend::test {

// One file decoded at its own components, and at four.
struct DecodeOutcome {
  std::string refusal;  // the problem, without the file's name; empty if it decodes
  std::string stage;    // "open" where the chunks are refused, "decode" where the pixels are
  int width = 0;
  int height = 0;
  int components = 0;
  std::string pixels;  // SHA-256 of the packed rows
  std::string rgba;    // the same at four components
  std::string notes;
  std::vector<std::string> chunks;  // the types of the chunks a PNG of it carries

  bool operator==(const DecodeOutcome&) const = default;
};

struct Job {
  std::string operation;  // "blend" or "merge"
  std::string mode;       // as typed: the key
  std::string top;
  std::string base;
  std::optional<std::string> mask;
  std::optional<int> opacity;  // blend only

  // The tool's arguments after the command, without OUT.
  std::vector<std::string> arguments() const;
};

struct CompositeOutcome {
  std::string refusal;  // the whole message, the files named as given; empty if it composites
  int width = 0;
  int height = 0;
  int components = 0;
  std::string pixels;
  std::string png;  // SHA-256 of the PNG file the tool writes

  bool operator==(const CompositeOutcome&) const = default;
};

// What the library makes of the file `name` in `folder`, named by its file name.
DecodeOutcome decode_file(const std::string& folder, const std::string& name);

// What the library makes of the job's files in `folder`, through `plugin`.
CompositeOutcome composite_files(const lightblend_plugin& plugin, const std::string& folder,
                                 const Job& job);

// The same job from the inputs decoded first, as a binding that shows them does: the pixels of
// the PNG path, or its refusal.
CompositeOutcome composite_decoded(const lightblend_plugin& plugin, const std::string& folder,
                                   const Job& job);

// Reading and writing expected.json's entries.
DecodeOutcome decode_outcome_of(const Json& entry);
Job job_of(const Json& entry);
CompositeOutcome composite_outcome_of(const Json& entry);
std::string json_of(const std::string& file, const DecodeOutcome& outcome);
std::string json_of(const Job& job, const CompositeOutcome& outcome);

// The whole file as text.
std::string read_text(const std::string& path);

}  // namespace lightblend::test
