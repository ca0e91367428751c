// Writes the WebGL form's proof sets into a directory, each with the native library's bytes:
//
//   blend.bin        every (mode, m, t, b): byte (m << 16 | t << 8 | b) of each mode's 2^24
//   halves.bin       every exact half of each mode's merge, then the near halves (the exact value
//                    1 to 4 steps of 1/den from a half), as records (mode, ta, ba, t, b) ...
//   halves-out.bin   ... and merge's packed grey output (value, alpha) for each
//   images/*.bin     RGBA images, masks and results of blendImages and mergeImages by
//                    lightblend-host's rules: every (alpha, mask) pair at several opacities,
//                    every (ta, ba) pair with a set of colours, random images of odd sizes
//   manifest.json    the image cases and the counts
//
// Kernel values come from the library (blend at mask 255), the layer weight from the tool's
// header, every result from the library's blend and merge.
//
//     webgl_reference DIR
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "layer_weight.h"
#include "lightblend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kModes = 3;

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// xorshift32, the stream the other tests draw from.
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
};

Bytes every_blend() {
  constexpr std::int32_t n = 1 << 24;
  Bytes top(n), mask(n), result(static_cast<std::size_t>(kModes) * n);
  for (std::int32_t i = 0; i < n; ++i) {
    mask[i] = static_cast<std::uint8_t>(i >> 16);
    top[i] = static_cast<std::uint8_t>(i >> 8);
  }
  for (int mode = 0; mode < kModes; ++mode) {
    std::uint8_t* base = result.data() + static_cast<std::size_t>(mode) * n;
    for (std::int32_t i = 0; i < n; ++i) {
      base[i] = static_cast<std::uint8_t>(i);
    }
    blend(base, top.data(), mask.data(), 1, 1, 1, n, mode);
  }
  return result;
}

// kernels[mode][t * 256 + b], from the library's blend at full mask.
std::array<Bytes, kModes> kernel_tables() {
  std::array<Bytes, kModes> tables;
  Bytes top(65536);
  for (int i = 0; i < 65536; ++i) {
    top[i] = static_cast<std::uint8_t>(i >> 8);
  }
  const std::uint8_t full = 255;
  for (int mode = 0; mode < kModes; ++mode) {
    Bytes& base = tables[mode];
    base.resize(65536);
    for (int i = 0; i < 65536; ++i) {
      base[i] = static_cast<std::uint8_t>(i);
    }
    blend(base.data(), top.data(), &full, 1, 0, 1, 65536, mode);
  }
  return tables;
}

struct Record {
  std::uint8_t mode, ta, ba, t, b;
};

// How many steps of 1 / den from a half a near half may be.
constexpr std::uint32_t kBeside = 4;

// The channels of the pairs from `first_ta` on, `step` apart, that can have halves (both alphas
// even, from 2) whose exact mix num / den is a half or within kBeside steps of 1 / den of one, by
// residues so that no division runs per channel.
std::vector<Record> halves_and_beside(const std::array<Bytes, kModes>& kernels, int first_ta,
                                      int step) {
  std::vector<Record> found;
  std::array<std::uint32_t, 256> kernel_residue{}, top_residue{}, base_residue{};
  for (int ta = first_ta; ta < 255; ta += step) {
    for (int ba = 2; ba < 255; ba += 2) {
      const std::uint32_t wk = ta * ba, wt = ta * (255 - ba), wb = (255 - ta) * ba;
      const std::uint32_t den = wk + wt + wb, half = den / 2;
      for (std::uint32_t v = 0; v < 256; ++v) {
        kernel_residue[v] = wk * v % den;
        top_residue[v] = wt * v % den;
        base_residue[v] = wb * v % den;
      }
      for (int t = 0; t < 256; ++t) {
        for (int b = 0; b < 256; ++b) {
          const std::uint32_t partial = top_residue[t] + base_residue[b];
          for (int mode = 0; mode < kModes; ++mode) {
            std::uint32_t r = partial + kernel_residue[kernels[mode][t * 256 + b]];
            r -= r >= den ? den : 0;
            r -= r >= den ? den : 0;
            if (r - (half - kBeside) <= 2 * kBeside) {
              found.push_back({static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(ta),
                               static_cast<std::uint8_t>(ba), static_cast<std::uint8_t>(t),
                               static_cast<std::uint8_t>(b)});
            }
          }
        }
      }
    }
  }
  return found;
}

struct Halves {
  std::vector<Record> halves, near;
};

Halves every_half() {
  const auto kernels = kernel_tables();
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::vector<Record>> parts(threads);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      parts[i] = halves_and_beside(kernels, 2 + 2 * static_cast<int>(i), 2 * threads);
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  Halves all;
  for (const auto& part : parts) {
    for (const Record& r : part) {
      const std::uint32_t den = 255 * (r.ta + r.ba) - r.ta * r.ba;
      const std::uint32_t num = r.ta * r.ba * kernels[r.mode][r.t * 256 + r.b] +
                                r.ta * (255 - r.ba) * r.t + (255 - r.ta) * r.ba * r.b;
      (2 * (num % den) == den ? all.halves : all.near).push_back(r);
    }
  }
  return all;
}

// Records as 5 bytes each, and merge's output for each: grey, every plane apart.
void records_and_results(const std::vector<Record>& records, Bytes& inputs, Bytes& outputs) {
  const auto count = static_cast<std::int32_t>(records.size());
  Bytes ta(count), ba(count), t(count), b(count), out(2 * static_cast<std::size_t>(count));
  for (int mode = 0; mode < kModes; ++mode) {
    std::int32_t n = 0;
    std::vector<std::int32_t> index;
    for (std::int32_t i = 0; i < count; ++i) {
      const Record& r = records[i];
      if (r.mode != mode) {
        continue;
      }
      ta[n] = r.ta;
      ba[n] = r.ba;
      t[n] = r.t;
      b[n] = r.b;
      index.push_back(i);
      ++n;
    }
    merge(out.data(), t.data(), b.data(), ta.data(), ba.data(), 1, 1, 1, 1, n, mode);
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int32_t i = index[j];
      outputs[2 * static_cast<std::size_t>(i)] = out[2 * static_cast<std::size_t>(j)];
      outputs[2 * static_cast<std::size_t>(i) + 1] = out[2 * static_cast<std::size_t>(j) + 1];
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const Record& r = records[i];
    inputs.insert(inputs.end(), {r.mode, r.ta, r.ba, r.t, r.b});
  }
}

// An RGBA image and what the tool's rules make of it with another.
struct Image {
  int width, height;
  Bytes pixels;
};

// lightblend-host's blend of RGBA images: the layer weight of TOP's alpha, the opacity and the
// mask, BASE's alpha passed through (the fourth byte, which blend leaves alone).
Bytes blend_images(int mode, const Image& top, const Image& base, const Bytes* mask,
                   std::uint8_t opacity) {
  const std::int32_t count = top.width * top.height;
  Bytes weights(count), result = base.pixels;
  for (std::int32_t i = 0; i < count; ++i) {
    weights[i] = lightblend::tools::layer_weight(top.pixels[4 * static_cast<std::size_t>(i) + 3],
                                                 opacity, mask ? (*mask)[i] : 255);
  }
  blend(result.data(), top.pixels.data(), weights.data(), 4, 1, 3, count, mode);
  return result;
}

Bytes merge_images(int mode, const Image& top, const Image& base) {
  Bytes result = base.pixels;
  merge(result.data(), top.pixels.data(), result.data(), top.pixels.data() + 3, result.data() + 3,
        4, 4, 4, 3, top.width * top.height, mode);
  return result;
}

Image random_image(Random& random, int width, int height) {
  Image image{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
  for (std::uint8_t& byte : image.pixels) {
    byte = random.byte();
  }
  // Alpha at its ends often, where the rules have their own cases.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    const std::uint32_t pick = random.next() % 8;
    image.pixels[i] = pick == 0 ? 0 : pick == 1 ? 255 : image.pixels[i];
  }
  return image;
}

class ImageCases {
 public:
  explicit ImageCases(std::string dir) : dir_(std::move(dir)) {}

  std::string file(const std::string& name, const Bytes& bytes) {
    ok_ = write_file(dir_ + "/images/" + name + ".bin", bytes) && ok_;
    return "\"images/" + name + ".bin\"";
  }

  void add(const std::string& name, const char* operation, int mode, int width, int height,
           int opacity, const std::string& top, const std::string& base, const std::string& mask,
           const Bytes& expected) {
    if (!json_.empty()) {
      json_ += ",\n";
    }
    json_ += "{\"name\": \"" + name + "\", \"operation\": \"" + operation +
             "\", \"mode\": " + std::to_string(mode) + ", \"width\": " + std::to_string(width) +
             ", \"height\": " + std::to_string(height) +
             ", \"opacity\": " + std::to_string(opacity) + ", \"top\": " + top +
             ", \"base\": " + base + ", \"mask\": " + (mask.empty() ? "null" : mask) +
             ", \"expected\": " + file(name + "-expected", expected) + "}";
  }

  const std::string& json() const { return json_; }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  std::string json_;
  bool ok_ = true;
};

void image_cases(ImageCases& cases) {
  Random random{2027};
  // Every (alpha, mask) pair of the layer weight: TOP's alpha down, the mask across.
  {
    Image top = random_image(random, 256, 256);
    const Image base = random_image(random, 256, 256);
    Bytes mask(65536);
    for (int i = 0; i < 65536; ++i) {
      top.pixels[4 * static_cast<std::size_t>(i) + 3] = static_cast<std::uint8_t>(i >> 8);
      mask[i] = static_cast<std::uint8_t>(i);
    }
    const std::string top_file = cases.file("weights-top", top.pixels);
    const std::string base_file = cases.file("weights-base", base.pixels);
    const std::string mask_file = cases.file("weights-mask", mask);
    for (const int opacity : {255, 200, 128, 1}) {
      for (int mode = 0; mode < kModes; ++mode) {
        cases.add("weights-" + std::to_string(opacity) + "-" + std::to_string(mode), "blend", mode,
                  256, 256, opacity, top_file, base_file, mask_file,
                  blend_images(mode, top, base, &mask, static_cast<std::uint8_t>(opacity)));
      }
    }
  }
  // Every (ta, ba) pair, with four sets of colours: pixel (ba, 256 j + ta).
  {
    Image top = random_image(random, 256, 1024);
    Image base = random_image(random, 256, 1024);
    for (int i = 0; i < 256 * 1024; ++i) {
      top.pixels[4 * static_cast<std::size_t>(i) + 3] = static_cast<std::uint8_t>(i >> 8);
      base.pixels[4 * static_cast<std::size_t>(i) + 3] = static_cast<std::uint8_t>(i);
    }
    const std::string top_file = cases.file("pairs-top", top.pixels);
    const std::string base_file = cases.file("pairs-base", base.pixels);
    for (int mode = 0; mode < kModes; ++mode) {
      cases.add("pairs-" + std::to_string(mode), "merge", mode, 256, 1024, 255, top_file, base_file,
                "", merge_images(mode, top, base));
    }
  }
  // Random images of odd sizes.
  const int sizes[][2] = {{1, 1}, {3, 5}, {17, 13}, {61, 7}, {257, 3}, {999, 37}, {1, 1031}};
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    const std::string label = std::to_string(width) + "x" + std::to_string(height);
    const Image top = random_image(random, width, height);
    const Image base = random_image(random, width, height);
    Bytes mask(static_cast<std::size_t>(width) * height);
    for (std::uint8_t& byte : mask) {
      byte = random.byte();
    }
    const std::string top_file = cases.file(label + "-top", top.pixels);
    const std::string base_file = cases.file(label + "-base", base.pixels);
    const std::string mask_file = cases.file(label + "-mask", mask);
    for (int mode = 0; mode < kModes; ++mode) {
      const std::string m = "-" + std::to_string(mode);
      const auto opacity = static_cast<std::uint8_t>(random.next() % 256);
      cases.add(label + "-blend" + m, "blend", mode, width, height, opacity, top_file, base_file,
                "", blend_images(mode, top, base, nullptr, opacity));
      cases.add(label + "-masked" + m, "blend", mode, width, height, opacity, top_file, base_file,
                mask_file, blend_images(mode, top, base, &mask, opacity));
      cases.add(label + "-merge" + m, "merge", mode, width, height, 255, top_file, base_file, "",
                merge_images(mode, top, base));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: webgl_reference DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir + "/images", error);
  if (!write_file(dir + "/blend.bin", every_blend())) {
    return 1;
  }
  const Halves halves = every_half();
  std::vector<Record> records = halves.halves;
  records.insert(records.end(), halves.near.begin(), halves.near.end());
  Bytes inputs, outputs(2 * records.size());
  records_and_results(records, inputs, outputs);
  if (!write_file(dir + "/halves.bin", inputs) || !write_file(dir + "/halves-out.bin", outputs)) {
    return 1;
  }
  ImageCases cases(dir);
  image_cases(cases);
  const std::string manifest = "{\"halves\": " + std::to_string(halves.halves.size()) +
                               ", \"nearHalves\": " + std::to_string(halves.near.size()) +
                               ", \"images\": [\n" + cases.json() + "\n]}\n";
  if (!cases.ok() || !write_file(dir + "/manifest.json", Bytes(manifest.begin(), manifest.end()))) {
    return 1;
  }
  return 0;
}
