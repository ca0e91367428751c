// Runs the WebAssembly tests' cases through the native library and writes what they leave in
// their buffers: the bytes every module must give. Reads the cases from argv[1], writes the
// buffers one after the other to argv[2].
//
// A case is its buffer's length (int32), the buffer, its number of calls (int32), and for each
// call 12 int32: 0 for blend or 1 for merge, then the call's arguments with offsets into the
// buffer for its pointers (blend's 8, merge's 11, padded to 11). Little-endian, as the tests
// write it.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lightblend.h"

namespace {

bool read_ints(std::FILE* in, std::int32_t* ints, std::size_t n) {
  return std::fread(ints, sizeof *ints, n, in) == n;
}

void run_call(std::uint8_t* b, const std::int32_t (&c)[12]) {
  if (c[0] == 0) {
    blend(b + c[1], b + c[2], b + c[3], c[4], c[5], c[6], c[7], c[8]);
  } else {
    merge(b + c[1], b + c[2], b + c[3], b + c[4], b + c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: wasm_reference CASES EXPECTED\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) {
    std::perror("wasm_reference");
    return 1;
  }
  std::int32_t length = 0;
  std::vector<std::uint8_t> buffer;
  while (read_ints(in, &length, 1)) {
    buffer.resize(static_cast<std::size_t>(length));
    std::int32_t call_count = 0;
    if (std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size() ||
        !read_ints(in, &call_count, 1)) {
      std::fputs("wasm_reference: a case is cut short\n", stderr);
      return 1;
    }
    for (std::int32_t i = 0; i < call_count; ++i) {
      std::int32_t call[12];
      if (!read_ints(in, call, 12)) {
        std::fputs("wasm_reference: a call is cut short\n", stderr);
        return 1;
      }
      run_call(buffer.data(), call);
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
