// lightblend-samples DIR: writes the demo's input images, all computed, nothing downloaded.
//
//   across.png, down.png  256x256 grey ramps, 0 to 255 left to right and top to bottom; blended
//                         at full strength they chart a kernel: top across, base down
//   base.png              a smooth colour gradient that fades out at its right edge
//   top.png               a marble texture, dark and light, under a round alpha fall-off
//   over.png              top.png over base.png composited plainly ("normal"), to compare the
//                         modes with
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform.h"
#include "png_files.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 256;

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// 0 below edge0, 1 above edge1, smooth between.
double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

Image ramp(bool across) {
  Image image(256, 256, 1);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      *image.pixel(x, y) = static_cast<std::uint8_t>(across ? x : y);
    }
  }
  return image;
}

struct Colour {
  double r, g, b;
};

Colour mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Four corner colours mixed across the image.
Image gradient_base() {
  const Colour top_left{0.95, 0.35, 0.20};
  const Colour top_right{0.98, 0.85, 0.30};
  const Colour bottom_left{0.10, 0.25, 0.55};
  const Colour bottom_right{0.20, 0.70, 0.60};
  Image image(kWidth, kHeight, 4);
  for (int y = 0; y < kHeight; ++y) {
    const double v = y / (kHeight - 1.0);
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / (kWidth - 1.0);
      const Colour c = mix(mix(top_left, top_right, u), mix(bottom_left, bottom_right, u), v);
      std::uint8_t* p = image.pixel(x, y);
      p[0] = to_byte(c.r);
      p[1] = to_byte(c.g);
      p[2] = to_byte(c.b);
      p[3] = to_byte(1.0 - smoothstep(0.75, 1.0, u));
    }
  }
  return image;
}

// A lattice value in 0..1 that looks random but is the same on every run.
double lattice(int x, int y) {
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFFu) / 65535.0;
}

// Smoothly interpolated lattice values: soft blotches one cell across.
double value_noise(double x, double y) {
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double u = smoothstep(0.0, 1.0, x - x0);
  const double v = smoothstep(0.0, 1.0, y - y0);
  const double top = lattice(x0, y0) + (lattice(x0 + 1, y0) - lattice(x0, y0)) * u;
  const double bottom = lattice(x0, y0 + 1) + (lattice(x0 + 1, y0 + 1) - lattice(x0, y0 + 1)) * u;
  return top + (bottom - top) * v;
}

// Octaves of noise, finer and fainter: about 0..1.
double turbulence(double x, double y) {
  double sum = 0.0;
  double scale = 1.0;
  for (int octave = 0; octave < 5; ++octave) {
    sum += value_noise(x / scale, y / scale) * scale;
    scale *= 0.5;
  }
  return sum / 1.9375;
}

// Marble veins: light and dark bands on both sides of mid-grey, where the three modes turn from
// darkening to lightening.
double marble(double x, double y) {
  return 0.5 + 0.3 * std::sin((x + 1.6 * y) / 19.0 + 6.0 * turbulence(x / 48.0, y / 48.0));
}

Image textured_top() {
  Image image(kWidth, kHeight, 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double radius =
          std::hypot((x - kWidth / 2.0) / (kWidth / 2.0), (y - kHeight / 2.0) / (kHeight / 2.0));
      // A faint warm and cool tint that wanders with the veins.
      const double grey = marble(x, y);
      const double tint = 0.08 * (turbulence(x / 90.0 + 7.0, y / 90.0) - 0.5);
      std::uint8_t* p = image.pixel(x, y);
      p[0] = to_byte(grey + tint);
      p[1] = to_byte(grey);
      p[2] = to_byte(grey - tint);
      p[3] = to_byte(1.0 - smoothstep(0.45, 0.95, radius));
    }
  }
  return image;
}

// Straight-alpha "over": what an editor's normal mode shows for TOP over BASE.
Image normal_over(const Image& top, const Image& base) {
  Image image(kWidth, kHeight, 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* t = top.row(y) + 4 * x;
      const std::uint8_t* b = base.row(y) + 4 * x;
      const double top_alpha = t[3] / 255.0;
      const double base_alpha = b[3] / 255.0 * (1.0 - top_alpha);
      const double alpha = top_alpha + base_alpha;
      std::uint8_t* p = image.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        p[c] = alpha > 0.0 ? to_byte((t[c] * top_alpha + b[c] * base_alpha) / (255.0 * alpha)) : 0;
      }
      p[3] = to_byte(alpha);
    }
  }
  return image;
}

void write_samples(const std::string& directory) {
  const std::string prefix = directory + "/";
  write_png(prefix + "across.png", ramp(true));
  write_png(prefix + "down.png", ramp(false));
  const Image base = gradient_base();
  const Image top = textured_top();
  write_png(prefix + "base.png", base);
  write_png(prefix + "top.png", top);
  write_png(prefix + "over.png", normal_over(top, base));
}

}  // namespace
}  // namespace lightblend::tools

int main(int argc, char** argv) {
  using namespace lightblend::tools;
  use_binary_output();
  const std::vector<std::string> arguments = utf8_arguments(argc, argv);
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: lightblend-samples DIR\n");
    return 2;
  }
  try {
    write_samples(arguments[1]);
  } catch (const ToolError& error) {
    std::fprintf(stderr, "lightblend-samples: %s\n", error.what());
    return 2;
  }
  return 0;
}
