#include "png_filtering.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lightblend::image {
namespace {

// The five filters, as PNG numbers them: none, sub, up, average, Paeth.
constexpr int kFilters = 5;

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

int magnitude(std::uint8_t residual) { return std::abs(static_cast<std::int8_t>(residual)); }

// One row's bytes filtered each of the five ways, and for each the sum of its differences' sizes
// as signed bytes: the estimate by which the smallest wins.
struct Candidates {
  std::array<std::uint8_t*, kFilters> rows{};
  std::array<std::uint64_t, kFilters> sums{};
};

// Bytes [from, to) of a row, one at a time: `left` is the byte a pixel to the left, or 0 before
// the first pixel; `above` is the row above, all zeros for the first row.
void filter_bytes(const std::uint8_t* row, const std::uint8_t* above, std::size_t pixel_bytes,
                  std::size_t from, std::size_t to, Candidates& out) {
  for (std::size_t i = from; i < to; ++i) {
    const int x = row[i];
    const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
    const int b = above[i];
    const int c = i >= pixel_bytes ? above[i - pixel_bytes] : 0;
    const std::uint8_t residuals[kFilters] = {
        static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x - a),
        static_cast<std::uint8_t>(x - b), static_cast<std::uint8_t>(x - ((a + b) >> 1)),
        static_cast<std::uint8_t>(x - paeth(a, b, c))};
    for (int f = 0; f < kFilters; ++f) {
      out.rows[f][i] = residuals[f];
      out.sums[f] += static_cast<std::uint64_t>(magnitude(residuals[f]));
    }
  }
}

#if defined(__SSE2__)
// Sixteen bytes at a time from the second pixel on, every input known in advance: encoding has
// none of decoding's dependence on the byte just made.
__m128i magnitudes(__m128i residual) {
  // |r| as a signed byte, as an unsigned one: the smaller of r and -r (128 for -128).
  return _mm_min_epu8(residual, _mm_sub_epi8(_mm_setzero_si128(), residual));
}

__m128i absolute(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

__m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Paeth's predictor for eight pixels' bytes held as 16-bit lanes.
__m128i paeth_lanes(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = absolute(_mm_sub_epi16(b, c));
  const __m128i pb = absolute(_mm_sub_epi16(a, c));
  const __m128i pc = absolute(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i b_or_c = select(_mm_cmpgt_epi16(pb, pc), c, b);
  return select(not_a, b_or_c, a);
}

__m128i paeth_bytes(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = paeth_lanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                  _mm_unpacklo_epi8(c, zero));
  const __m128i high = paeth_lanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                   _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// Returns where the scalar tail starts.
std::size_t filter_blocks(const std::uint8_t* row, const std::uint8_t* above,
                          std::size_t pixel_bytes, std::size_t from, std::size_t to,
                          Candidates& out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums[kFilters] = {zero, zero, zero, zero, zero};
  std::size_t i = from;
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  for (; i + 16 <= to; i += 16) {
    const __m128i x = load(row + i);
    const __m128i a = load(row + i - pixel_bytes);
    const __m128i b = load(above + i);
    const __m128i c = load(above + i - pixel_bytes);
    // floor((a + b) / 2): the rounded-up average less the bit it rounded.
    const __m128i average =
        _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    const __m128i residuals[kFilters] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b),
                                         _mm_sub_epi8(x, average),
                                         _mm_sub_epi8(x, paeth_bytes(a, b, c))};
    for (int f = 0; f < kFilters; ++f) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.rows[f] + i), residuals[f]);
      sums[f] = _mm_add_epi64(sums[f], _mm_sad_epu8(magnitudes(residuals[f]), zero));
    }
  }
  for (int f = 0; f < kFilters; ++f) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums[f]);
    out.sums[f] += lanes[0] + lanes[1];
  }
  return i;
}
#endif

// The row's bytes under each filter; the first pixel, which has nothing to its left, and the
// bytes past the last whole block go one at a time.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                std::size_t pixel_bytes, Candidates& out) {
  out.sums = {};
  const std::size_t first = std::min(pixel_bytes, row_bytes);
  filter_bytes(row, above, pixel_bytes, 0, first, out);
  std::size_t rest = first;
#if defined(__SSE2__)
  rest = filter_blocks(row, above, pixel_bytes, rest, row_bytes, out);
#endif
  filter_bytes(row, above, pixel_bytes, rest, row_bytes, out);
}

// The first filter with the smallest estimate, as stb_image_write chooses.
int best_filter(const Candidates& candidates) {
  return static_cast<int>(std::min_element(candidates.sums.begin(), candidates.sums.end()) -
                          candidates.sums.begin());
}

constexpr std::size_t kBandBytes = std::size_t{1} << 18;

std::size_t rows_per_band(std::size_t row_bytes) {
  return std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, row_bytes));
}

bool is_packed(const View& image) { return image.pixel_stride == image.components; }

// The view's rows as the filters read them: packed, straight from the view where its pixels
// already are, else copied into a row of the band's own.
class PackedRows {
 public:
  PackedRows(const View& image, std::uint8_t* spare)
      : image_(image), spare_(spare), direct_(is_packed(image)) {}

  const std::uint8_t* row(std::size_t y, int slot) const {
    const std::uint8_t* first = image_.pixels + static_cast<std::ptrdiff_t>(y) * image_.row_stride;
    if (direct_) {
      return first;
    }
    const std::size_t components = static_cast<std::size_t>(image_.components);
    std::uint8_t* to = spare_ + static_cast<std::size_t>(slot) * components *
                                    static_cast<std::size_t>(image_.width);
    for (int x = 0; x < image_.width; ++x) {
      std::memcpy(to + static_cast<std::size_t>(x) * components, first + x * image_.pixel_stride,
                  components);
    }
    return to;
  }

 private:
  const View& image_;
  std::uint8_t* spare_;
  bool direct_;
};

}  // namespace

Status filter_png_rows(const View& image, std::span<std::uint8_t> filtered,
                       const Parallel& parallel) {
  const std::size_t row_bytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.components);
  const std::size_t band_rows = rows_per_band(row_bytes);
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t bands = (height + band_rows - 1) / band_rows;
  const std::size_t pixel_bytes = static_cast<std::size_t>(image.components);
  // The row above the first: zeros, which turn up into none, and average and Paeth into their
  // forms for a first row.
  Buffer zeros;
  LIGHTBLEND_TRY(zeros.allocate_zeroed(row_bytes));
  // Each band allocates its own candidates, and two packed rows where the view is not packed.
  const std::uint64_t scratch_rows = kFilters + (is_packed(image) ? 0 : 2);
  return parallel.for_each(bands, [&](std::size_t band) {
    Buffer scratch;
    LIGHTBLEND_TRY(scratch.allocate(scratch_rows * row_bytes));
    Candidates candidates;
    for (int f = 0; f < kFilters; ++f) {
      candidates.rows[f] = scratch.data() + static_cast<std::size_t>(f) * row_bytes;
    }
    const PackedRows rows(image, scratch.data() + kFilters * row_bytes);
    const std::size_t first = band * band_rows;
    const std::size_t last = std::min(first + band_rows, height);
    for (std::size_t y = first; y < last; ++y) {
      // The slots alternate, so that the row above stays packed while this one is.
      const std::uint8_t* above = y == 0 ? zeros.data() : rows.row(y - 1, static_cast<int>(y % 2));
      const std::uint8_t* row = rows.row(y, static_cast<int>((y + 1) % 2));
      filter_row(row, above, row_bytes, pixel_bytes, candidates);
      const int filter = best_filter(candidates);
      std::uint8_t* out = filtered.data() + y * (1 + row_bytes);
      out[0] = static_cast<std::uint8_t>(filter);
      std::memcpy(out + 1, candidates.rows[filter], row_bytes);
    }
    return Status();
  });
}

std::uint64_t filtering_working_bytes(int width, int components, bool packed,
                                      const Parallel& parallel) {
  // A row of zeros, and each thread's five candidate rows (and two packed ones).
  const std::uint64_t row = std::uint64_t(width) * std::uint64_t(components);
  return row + parallel.threads() * (kFilters + (packed ? 0 : 2)) * row;
}

}  // namespace lightblend::image
