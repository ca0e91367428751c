// What the npm package's WebGL form tabulates from the library rather than restating it: the
// four alpha weights of merge's definition for a pair of alpha bytes, and lightblend-host's
// layer weight. (The kernels it tabulates through blend at full mask, and the output alpha
// through merge.)
#include <cstdint>

#include "compositing/mixes.h"
#include "layer_weight.h"

extern "C" {

// Writes the weights of the kernel value, the top and the base channel and the coverage, as
// merge computes them for (ta, ba), to out[0..3]. Bytes outside 0..255 write nothing.
void lightblend_alpha_weights(std::int32_t ta, std::int32_t ba, double* out) {
  if (ta < 0 || ta > 255 || ba < 0 || ba > 255) {
    return;
  }
  const lightblend::AlphaWeights<double> w =
      lightblend::alpha_weights(static_cast<double>(ta), static_cast<double>(ba));
  out[0] = w.kernel;
  out[1] = w.top;
  out[2] = w.base;
  out[3] = w.coverage;
}

// The weight of a layer at a pixel from its alpha, the opacity and the mask byte, each taken as
// its low byte.
std::int32_t lightblend_layer_weight(std::int32_t alpha, std::int32_t opacity, std::int32_t mask) {
  return lightblend::tools::layer_weight(static_cast<std::uint8_t>(alpha),
                                         static_cast<std::uint8_t>(opacity),
                                         static_cast<std::uint8_t>(mask));
}

}  // extern "C"
