#include "timing.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace lightblend::bench {
namespace {

// Something to time: `repeat(n)` makes the call n times, the call inlined into the loop, so that
// timing a call of one pixel measures the call and not the benchmark.
class Timed {
 public:
  virtual ~Timed() = default;
  virtual void repeat(long n) const = 0;
};

template <class Call>
class TimedCall final : public Timed {
 public:
  explicit TimedCall(Call call) : call_(call) {}
  void repeat(long n) const override {
    for (long i = 0; i < n; ++i) {
      call_();
    }
  }

 private:
  Call call_;
};

template <class Call>
std::unique_ptr<Timed> timed(Call call) {
  return std::make_unique<TimedCall<Call>>(call);
}

// For each call, the best and the median over several rounds of the mean time of one call, a
// round at least `budget` long per call. The calls take turns round by round, so that a slow
// spell of a shared machine weighs on all of them alike.
std::vector<Seconds> seconds_per_call(const std::vector<std::unique_ptr<Timed>>& calls,
                                      double budget, int rounds) {
  using Clock = std::chrono::steady_clock;
  const auto time_batch = [](const Timed& call, long count) {
    const auto start = Clock::now();
    call.repeat(count);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<long> batches;
  for (const auto& call : calls) {
    long batch = 1;
    while (time_batch(*call, batch) < budget / 20 && batch < (1L << 24)) {
      batch *= 2;
    }
    batches.push_back(batch);
  }
  std::vector<std::vector<double>> samples(calls.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      long count = 0;
      double elapsed = 0;
      do {
        elapsed += time_batch(*calls[c], batches[c]);
        count += batches[c];
      } while (elapsed < budget);
      samples[c].push_back(elapsed / static_cast<double>(count));
    }
  }
  std::vector<Seconds> seconds;
  for (auto& s : samples) {
    std::sort(s.begin(), s.end());
    seconds.push_back({s.front(), s[s.size() / 2]});
  }
  return seconds;
}

std::unique_ptr<Timed> entry_call(const EntryPoints& host, const Row& row, const Inputs& in) {
  const int channels = row.layout->pixels.channels;
  const int mode = row.mode;
  if (row.op == Operation::blend) {
    return timed([fn = host.blend, r = in.blend, channels, mode] {
      fn(r.base, r.top, r.mask, r.pixel_stride, r.mask_stride, channels, r.count, mode);
    });
  }
  return timed([fn = host.merge, r = in.merge, channels, mode] {
    fn(r.out, r.top, r.base, r.top_alpha, r.base_alpha, r.pixel_stride, r.top_alpha_stride,
       r.base_alpha_stride, channels, r.count, mode);
  });
}

// The definition itself, pixel by pixel, as the plain loop a host could write: no checks of
// overlap and no floating-point environment (which a host would need to set for it to give the
// defined bytes). Called as the entry points are, through a function of their signature that is
// never inlined, so that a short call's figures compare the calls themselves.
[[gnu::noinline]] void LIGHTBLEND_CALL
blend_by_reference(std::uint8_t* base, const std::uint8_t* top, const std::uint8_t* mask,
                   std::int32_t pixel_stride, std::int32_t mask_stride, std::int32_t channels,
                   std::int32_t count, std::int32_t mode) {
  blend_reference({base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

[[gnu::noinline]] void LIGHTBLEND_CALL merge_by_reference(
    std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* base,
    const std::uint8_t* top_alpha, const std::uint8_t* base_alpha, std::int32_t pixel_stride,
    std::int32_t top_alpha_stride, std::int32_t base_alpha_stride, std::int32_t channels,
    std::int32_t count, std::int32_t mode) {
  merge_reference({out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                   base_alpha_stride, count},
                  channels, mode);
}

const EntryPoints kReference = {"the scalar reference", blend_by_reference, merge_by_reference};

std::unique_ptr<Timed> path_call(const Path& path, const Row& row, const Inputs& in) {
  const int channels = row.layout->pixels.channels;
  const int mode = row.mode;
  if (row.op == Operation::blend) {
    return timed([&path, r = in.blend, channels, mode] { blend_on(path, r, channels, mode); });
  }
  return timed([&path, r = in.merge, channels, mode] { merge_on(path, r, channels, mode); });
}

}  // namespace

std::vector<const Path*> forced_paths() {
  std::vector<const Path*> forced;
  for (const Path* path : paths()) {
    if (path->isa != Isa::scalar && path != &fastest_path() && path->supported()) {
      forced.push_back(path);
    }
  }
  return forced;
}

Figures measure(const Row& row, const EntryPoints& host, const EntryPoints* baseline,
                const Options& options) {
  const auto in = make_inputs(*row.layout, row.count, row.typical);
  std::vector<std::unique_ptr<Timed>> calls;
  calls.push_back(entry_call(host, row, *in));
  calls.push_back(entry_call(kReference, row, *in));
  if (baseline != nullptr) {
    calls.push_back(entry_call(*baseline, row, *in));
  }
  const std::vector<const Path*> forced = forced_paths();
  for (const Path* path : forced) {
    calls.push_back(path_call(*path, row, *in));
  }
  const std::vector<Seconds> seconds = seconds_per_call(calls, options.smoke ? 0.0 : options.budget,
                                                        options.smoke ? 1 : options.rounds);
  const double per_pixel = 1e9 / row.count;
  const auto ns = [&](const Seconds& s) {
    return Seconds{s.best * per_pixel, s.median * per_pixel};
  };
  Figures figures{ns(seconds[0]), ns(seconds[1]), std::nullopt, {}};
  std::size_t next = 2;
  if (baseline != nullptr) {
    figures.baseline = ns(seconds[next++]);
  }
  for (std::size_t i = 0; i < forced.size(); ++i) {
    figures.forced.push_back(ns(seconds[next++]));
  }
  return figures;
}

}  // namespace lightblend::bench
