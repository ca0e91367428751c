// Images and PNG files for the tool's tests: pictures from bytes, PNG files assembled chunk by
// chunk (any size, depth or ancillary chunk, checksums right), and the damage a file may
// suffer on a disk or in a download.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace lightblend::test {

using Bytes = std::vector<std::uint8_t>;

// A small image given by its bytes, which a table of cases can copy.
struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;
  Bytes bytes;

  tools::Image image() const {
    tools::Image image(width, height, components);
    std::copy(bytes.begin(), bytes.end(), image.bytes().begin());
    return image;
  }
};

inline Picture picture(int width, int height, int components, Bytes bytes) {
  return {width, height, components, std::move(bytes)};
}

inline Bytes pixels(const tools::Image& image) {
  return {image.bytes().begin(), image.bytes().end()};
}

// Smooth colour waves with a little noise, as a photograph has: the kind of image whose
// compression tells a real deflate from a simple one.
// An image of random bytes: incompressible, so writing it takes a while and fills its buffers.
inline tools::Image noise(int width, int height, int components, std::uint32_t seed) {
  tools::Image image(width, height, components);
  for (std::uint8_t& byte : image.bytes()) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return image;
}

inline tools::Image photo_like(int width, int height) {
  tools::Image image(width, height, 3);
  std::uint32_t state = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        const double wave = 60.0 * std::sin(x / (31.0 + 7 * c)) * std::cos(y / (23.0 + 5 * c));
        const double noise = static_cast<double>(state >> 30) - 1.5;
        image.pixel(x, y)[c] = static_cast<std::uint8_t>(std::lround(120.0 + wave + noise));
      }
    }
  }
  return image;
}

inline void put_big_endian(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

struct Chunk {
  std::string type;
  Bytes data;
};

inline Chunk chunk(const std::string& type, Bytes data) { return {type, std::move(data)}; }

inline Bytes assemble(const std::vector<Chunk>& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Chunk& piece : chunks) {
    put_big_endian(png, static_cast<std::uint32_t>(piece.data.size()));
    Bytes typed(piece.type.begin(), piece.type.end());
    typed.insert(typed.end(), piece.data.begin(), piece.data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put_big_endian(
        png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  }
  return png;
}

inline std::vector<Chunk> chunks_of(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

inline Bytes deflated(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// A PNG with this header and these filtered rows as its image data, the chunks in `extra`
// between the header and the data.
inline Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                      const Bytes& raw_rows, const std::vector<Chunk>& extra = {}) {
  Bytes header;
  put_big_endian(header, width);
  put_big_endian(header, height);
  header.insert(header.end(), {static_cast<std::uint8_t>(depth),
                               static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  std::vector<Chunk> chunks = {chunk("IHDR", header)};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back(chunk("IDAT", deflated(raw_rows)));
  chunks.push_back(chunk("IEND", {}));
  return assemble(chunks);
}

// The damaged files the bad-input cases use, each made from a good 2×2 grey PNG.
inline Bytes with_image_data(const Bytes& png, const std::function<void(Bytes&)>& change) {
  std::vector<Chunk> chunks = chunks_of(png);
  for (Chunk& piece : chunks) {
    if (piece.type == "IDAT") {
      change(piece.data);
    }
  }
  return assemble(chunks);
}

inline const std::vector<std::pair<std::string, std::function<Bytes(Bytes)>>> kDamage = {
    {"cut-short.png", [](Bytes png) { return Bytes(png.begin(), png.end() - 20); }},
    {"cut-at-40.png", [](Bytes png) { return Bytes(png.begin(), png.begin() + 40); }},
    {"without-end.png", [](Bytes png) { return Bytes(png.begin(), png.end() - 12); }},
    // Past the signature (8), the header chunk (25) and the data chunk's length and type (8).
    {"flipped.png",
     [](Bytes png) {
       png[8 + 25 + 8 + 4] ^= 0x10;
       return png;
     }},
    {"bad-header.png",
     [](Bytes png) {
       png[8 + 8 + 13] ^= 1;
       return png;
     }},
    // The last byte of the stream is its Adler-32 checksum's.
    {"damaged.png",
     [](const Bytes& png) { return with_image_data(png, [](Bytes& data) { data.back() ^= 1; }); }},
    {"bad-zlib-header.png",
     [](const Bytes& png) { return with_image_data(png, [](Bytes& data) { data[0] ^= 1; }); }},
    // The first block's header: final, of the block type deflate does not define.
    {"bad-deflate.png",
     [](const Bytes& png) { return with_image_data(png, [](Bytes& data) { data[2] = 0x07; }); }},
    {"stream-cut.png",
     [](const Bytes& png) {
       return with_image_data(png, [](Bytes& data) { data.resize(data.size() - 4); });
     }},
    {"short-data.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6});
     }},
    {"one-byte-short.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6, 0, 7});
     }},
    // The data chunk's length, just past the signature and the header chunk, made larger than
    // the whole file.
    {"length-past-end.png",
     [](Bytes png) {
       png[8 + 25 + 1] = 0x10;
       return png;
     }},
    // Two bytes into the data chunk's CRC.
    {"cut-in-crc.png",
     [](const Bytes& png) {
       const std::size_t data = chunks_of(png)[1].data.size();
       return Bytes(png.begin(), png.begin() + 8 + 25 + 8 + data + 2);
     }},
    {"no-data.png",
     [](const Bytes& png) {
       std::vector<Chunk> chunks = chunks_of(png);
       std::erase_if(chunks, [](const Chunk& piece) { return piece.type == "IDAT"; });
       return assemble(chunks);
     }},
    {"bad-filter.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6, 5, 7, 8});
     }},
    {"two-headers.png",
     [](const Bytes& png) {
       std::vector<Chunk> chunks = chunks_of(png);
       chunks.insert(chunks.begin() + 1, chunks.front());
       return assemble(chunks);
     }},
    {"unknown-critical.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8}, {chunk("QUUX", {1})});
     }},
    {"odd-chunk-type.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8}, {chunk("a1b2", {1})});
     }},
    // Indices 0 and 1 have colours, 255 does not.
    {"index-past-palette.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 3, {0, 0, 1, 0, 255, 1}, {chunk("PLTE", {1, 2, 3, 4, 5, 6})});
     }},
    {"no-palette.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 3, {0, 0, 1, 0, 1, 0});
     }},
    {"grey-with-palette.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8}, {chunk("PLTE", {1, 2, 3})});
     }},
    // The data chunk's length, just past the signature and the header chunk, one past the
    // largest PNG allows.
    {"impossible-length.png",
     [](Bytes png) {
       png[8 + 25] = 0x80;
       png[8 + 25 + 1] = png[8 + 25 + 2] = png[8 + 25 + 3] = 0;
       return png;
     }},
    {"transparency-after-data.png",
     [](const Bytes& png) {
       std::vector<Chunk> chunks = chunks_of(png);
       chunks.insert(chunks.end() - 1, chunk("tRNS", {0, 9}));
       return assemble(chunks);
     }},
    // Two entries, and an index of 2: the first past the palette's end.
    {"index-at-palette-end.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 3, {0, 0, 1, 0, 2, 1}, {chunk("PLTE", {1, 2, 3, 4, 5, 6})});
     }},
    {"long-transparency.png",
     [](const Bytes&) {
       return png_file(2, 2, 8, 3, {0, 0, 1, 0, 1, 0},
                       {chunk("PLTE", {1, 2, 3, 4, 5, 6}), chunk("tRNS", {0, 9, 99})});
     }},
};

}  // namespace lightblend::test
