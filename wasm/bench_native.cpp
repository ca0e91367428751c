// The native side of the WebAssembly benchmark (wasm/bench.mjs): times the rows it is given on
// each native vector path, a batch at a time as the benchmark asks, so that the native and the
// WebAssembly batches take turns in one run.
//
// Reads the rows from argv[1], in the format of the tests' cases (wasm/reference.cpp), and prints
// the names of the paths it times on one line. Then for each line "ROW CALLS" on its input it
// makes the row's call CALLS times on each path and prints the nanoseconds per pixel of each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "compositing/paths.h"

namespace {

struct Row {
  std::vector<std::uint8_t> buffer;
  std::int32_t call[12];
};

bool read_rows(const char* file, std::vector<Row>& rows) {
  std::FILE* in = std::fopen(file, "rb");
  if (in == nullptr) {
    return false;
  }
  std::int32_t length = 0, calls = 0;
  while (std::fread(&length, 4, 1, in) == 1) {
    Row row;
    row.buffer.resize(static_cast<std::size_t>(length));
    if (std::fread(row.buffer.data(), 1, row.buffer.size(), in) != row.buffer.size() ||
        std::fread(&calls, 4, 1, in) != 1 || calls != 1 || std::fread(row.call, 4, 12, in) != 12) {
      return false;
    }
    rows.push_back(std::move(row));
  }
  return std::fclose(in) == 0;
}

double nanoseconds_per_pixel(const lightblend::Path& path, Row& row, long calls) {
  std::uint8_t* b = row.buffer.data();
  const std::int32_t* c = row.call;
  const auto start = std::chrono::steady_clock::now();
  if (c[0] == 0) {
    const lightblend::BlendRun run{b + c[1], b + c[2], b + c[3], c[4], c[5], c[7]};
    for (long i = 0; i < calls; ++i) {
      lightblend::blend_on(path, run, c[6], c[8]);
    }
  } else {
    const lightblend::MergeRun run{b + c[1], b + c[2], b + c[3], b + c[4], b + c[5],
                                   c[6],     c[7],     c[8],     c[10]};
    for (long i = 0; i < calls; ++i) {
      lightblend::merge_on(path, run, c[9], c[11]);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  const std::int32_t pixels = c[0] == 0 ? c[7] : c[10];
  return elapsed.count() / static_cast<double>(calls) / pixels;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Row> rows;
  if (argc != 2 || !read_rows(argv[1], rows)) {
    std::fputs("usage: wasm_bench_native ROWS (rows of one call each)\n", stderr);
    return 2;
  }
  std::vector<const lightblend::Path*> timed;
  for (const lightblend::Path* path : lightblend::paths()) {
    if (path->isa != lightblend::Isa::scalar && path->supported()) {
      timed.push_back(path);
      std::printf("%s%s", timed.size() > 1 ? " " : "", path->name);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  long row = 0, calls = 0;
  while (std::scanf("%ld %ld", &row, &calls) == 2) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || calls < 1) {
      return 2;
    }
    for (std::size_t i = 0; i < timed.size(); ++i) {
      std::printf("%s%.4f", i > 0 ? " " : "",
                  nanoseconds_per_pixel(*timed[i], rows[static_cast<std::size_t>(row)], calls));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
