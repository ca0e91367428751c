// The WebGL2 form's shaders: blend and merge in 32-bit unsigned integers, which GLSL ES 3.00
// defines exactly (wrapping at 2^32, division truncating), so the bytes do not depend on the
// GPU. No floating-point value takes part in a result.
//
// Why the bytes are the library's:
//
// Kernels. A kernel value is read from a table that blend itself made (blend at mask 255 writes
// the kernel value), so no kernel is restated here.
//
// Blend. The exact mix (m·k + (255 − m)·b) / 255 is never halfway between two integers, and the
// double sequence never crosses a rounding boundary, so the byte is the rounded quotient
// (m·k + (255 − m)·b + 127) div 255, found as (sum · 0x8081) >> 23 (sum < 65535, product < 2^31).
// This is the library's own integer form of the mix; the browser test holds it to the native
// library for every (mode, m, t, b), which gives every kernel value the mix can meet.
//
// Merge. With the weights times 255·255, the exact mix is num / den with kernel weight ta·ba,
// top weight ta·(255 − ba), base weight (255 − ta)·ba, den their sum (255..65025 for ta ≥ 1) and
// num = the weighted sum of k, t, b (< 2^24): uint division gives q and r. Where 2r ≠ den the
// nearest integer, q + (2r > den), is the double sequence's byte: its error (below 1e-11) is far
// below the distance, at least 1 / (2·den), of num / den from every half. This is the library's
// integer merge, which finds bytes the same way. The output alpha comes from a table that merge
// itself made.
//
// Halves (2r = den, so the exact value is n + 1/2 with n = q). These need both alpha bytes even,
// ta ≥ 2 and ba ≥ 2 (otherwise den is odd, or the result is t exactly), and the double sequence
// decides them. It is emulated exactly from the four doubles merge computes for the pair — the
// weights wk = u·v, wt = u·(1 − v), wb = (1 − u)·v and the coverage D — which the package takes
// from the library's WebAssembly build and stores as integers in units of 2^-68 (three words, 80
// bits). For such pairs every weight is at least 2^-15 and D at least 2^-7, so each weight, each
// nonzero product of a weight and a channel byte, and every sum of them is a multiple of 2^-67:
// every value below is an integer in these units, below 2^77, and rounding one to a double is
// rounding that integer to 53 significant bits, ties to even (round53), with no subnormal or
// overflow in reach. The sequence's roundings before the division are then done exactly:
//     P = round53(wk·k), Q = round53(wt·t), S = round53(P + Q), R = round53(wb·b),
//     S' = round53(S + R).
// The division and the final x + 0.5 are decided by one exact comparison. For n ≥ 1, n + 1/2
// lies in [2^e, 2^(e+1)) with e = bitlength(n) − 1, has an even significand, and x + 0.5 is exact
// below 2^(e+1); so the byte is n + 1 iff x = fl(S' / D) ≥ n + 1/2, iff S' / D ≥ n + 1/2 − 2^(e−53)
// (the midpoint below it, whose tie goes to n + 1/2), iff 2S' − (2n + 1)·D ≥ −D·2^(e−52). For
// n = 0, x + 0.5 rounds to 1.0 from x = 0.5 − 2^-54 up but not from 0.5 − 2^-53, so the byte is 1
// iff S' / D > 0.5 − 3·2^-55 (the tie goes to the even 0.5 − 2^-53), iff 2S' − D > −3·D·2^-54.
// Both sides are integers in units of 2^-68, compared exactly. The browser test runs every half
// of the three kernels through this and holds it to the native library.
//
// The input layouts: pixel i of a run is texel (i mod width, i div width) of an integer texture
// whose texel holds the pixel's bytes (R8UI, RG8UI, RGB8UI or RGBA8UI by the pixel stride). The
// output is the call's output bytes in order, 16 to a texel of an RGBA32UI target (4 to a word,
// the first in the low byte), so that one always-supported integer read gives them back.

export const vertexShader = `#version 300 es
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
`;

// The operations of `uOperation`.
export const BLEND = 0;
export const MERGE = 1;
// Blend weighted by the layer weight of the top's alpha (plane 1) and the mask (plane 0).
export const BLEND_LAYER = 2;

// Where a per-pixel byte comes from (`uPlaneKind`): a constant, a byte of the pixel's top or base
// texel, or a texture of its own.
export const PLANE_CONSTANT = 0;
export const PLANE_IN_TOP = 1;
export const PLANE_IN_BASE = 2;
export const PLANE_TEXTURE = 3;

export const compositeShader = `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;

uniform usampler2D uKernels;  // R8UI: texel (b, mode * 256 + t) is the kernel value
uniform usampler2D uAlphas;   // R8UI: texel (ba, ta) is merge's output alpha
uniform usampler2D uPairs;    // RGBA32UI: texels (3 ba + 0..2, ta), merge's four doubles
uniform usampler2D uWeights;  // R8UI: texel (mask, alpha) is the layer weight at this opacity
uniform usampler2D uTop;
uniform usampler2D uBase;
uniform usampler2D uPlane0;   // blend's mask
uniform usampler2D uPlane1;   // the top alpha
uniform usampler2D uPlane2;   // the base alpha
uniform int uTopWidth;
uniform int uBaseWidth;
uniform ivec3 uPlaneWidth;
uniform ivec3 uPlaneKind;
uniform uvec3 uPlaneValue;    // a constant's value, or the byte of the texel
uniform int uOperation;
uniform int uMode;
uniform uint uChannels;
uniform uint uOutStride;      // output bytes a pixel
uniform uint uOutBytes;       // output bytes of this draw
uniform int uOutWidth;        // texels a row of the target

out uvec4 outWords;

uvec4 texelOf(usampler2D s, int width, int i) {
  return texelFetch(s, ivec2(i % width, i / width), 0);
}

uint planeByte(int plane, usampler2D s, int i, uvec4 top, uvec4 base) {
  int kind = uPlaneKind[plane];
  uint value = uPlaneValue[plane];
  if (kind == ${PLANE_CONSTANT}) return value;
  if (kind == ${PLANE_IN_TOP}) return top[int(value)];
  if (kind == ${PLANE_IN_BASE}) return base[int(value)];
  return texelOf(s, uPlaneWidth[plane], i).r;
}

// Numbers of up to 96 bits as three words, least significant first.
uvec3 add3(uvec3 a, uvec3 b) {
  uint x = a.x + b.x;
  uint carry = x < a.x ? 1u : 0u;
  uint y = a.y + b.y;
  uint carryOut = y < a.y ? 1u : 0u;
  y += carry;
  carryOut += y < carry ? 1u : 0u;
  return uvec3(x, y, a.z + b.z + carryOut);
}

// a - b for a >= b.
uvec3 sub3(uvec3 a, uvec3 b) {
  uint x = a.x - b.x;
  uint borrow = a.x < b.x ? 1u : 0u;
  uint y = a.y - b.y;
  uint borrowOut = a.y < b.y ? 1u : 0u;
  borrowOut += y < borrow ? 1u : 0u;
  y -= borrow;
  return uvec3(x, y, a.z - b.z - borrowOut);
}

bool atLeast3(uvec3 a, uvec3 b) {
  if (a.z != b.z) return a.z > b.z;
  if (a.y != b.y) return a.y > b.y;
  return a.x >= b.x;
}

// a * c for c below 2^16, in 16-bit halves of each word so that no product passes 32 bits.
uvec3 mul3(uvec3 a, uint c) {
  uint low = (a.x & 0xFFFFu) * c;
  uint high = (a.x >> 16) * c;
  uint x = low + (high << 16);
  uint carry = (high >> 16) + (x < low ? 1u : 0u);
  low = (a.y & 0xFFFFu) * c;
  high = (a.y >> 16) * c;
  uint y = low + (high << 16);
  uint carryOut = (high >> 16) + (y < low ? 1u : 0u);
  y += carry;
  carryOut += y < carry ? 1u : 0u;
  return uvec3(x, y, a.z * c + carryOut);
}

uint bitLength(uint v) {
  uint n = 0u;
  if (v >= 0x10000u) { n += 16u; v >>= 16u; }
  if (v >= 0x100u) { n += 8u; v >>= 8u; }
  if (v >= 0x10u) { n += 4u; v >>= 4u; }
  if (v >= 0x4u) { n += 2u; v >>= 2u; }
  if (v >= 0x2u) { n += 1u; v >>= 1u; }
  return n + v;
}

// a to 53 significant bits, ties to even; a is below 2^80, so at most 27 bits go.
uvec3 round53(uvec3 a) {
  uint bits = a.z != 0u ? 64u + bitLength(a.z) : a.y != 0u ? 32u + bitLength(a.y) : bitLength(a.x);
  if (bits <= 53u) return a;
  uint dropped = bits - 53u;
  uint rest = a.x & ((1u << dropped) - 1u);
  uint midpoint = 1u << (dropped - 1u);
  a.x -= rest;
  if (rest > midpoint || (rest == midpoint && ((a.x >> dropped) & 1u) == 1u)) {
    a = add3(a, uvec3(1u << dropped, 0u, 0u));
  }
  return a;
}

// floor(a / 2^s) for 32 < s < 64, where it is below 2^32.
uint shiftedDown(uvec3 a, uint s) {
  return (a.y >> (s - 32u)) | (a.z << (64u - s));
}

// Whether the double sequence rounds the exact half n + 1/2 up (see the argument above).
bool halfRoundsUp(uint ta, uint ba, uint k, uint t, uint b, uint n) {
  ivec2 at = ivec2(3 * int(ba), int(ta));
  uvec4 first = texelFetch(uPairs, at, 0);
  uvec4 second = texelFetch(uPairs, at + ivec2(1, 0), 0);
  uvec4 tops = texelFetch(uPairs, at + ivec2(2, 0), 0);
  uvec3 kernelWeight = uvec3(first.xy, tops.x & 0xFFFFu);
  uvec3 topWeight = uvec3(first.zw, tops.x >> 16);
  uvec3 baseWeight = uvec3(second.xy, tops.y & 0xFFFFu);
  uvec3 coverage = uvec3(second.zw, tops.y >> 16);
  uvec3 s = round53(add3(round53(mul3(kernelWeight, k)), round53(mul3(topWeight, t))));
  s = round53(add3(s, round53(mul3(baseWeight, b))));
  uvec3 twice = add3(s, s);
  uvec3 target = mul3(coverage, 2u * n + 1u);
  if (atLeast3(twice, target)) return true;
  uvec3 deficit = sub3(target, twice);
  // From 2^24 units on the deficit outweighs either allowance (D·2^(e−52) and 3·D·2^-54 are both
  // below 2^24 units).
  if (deficit.z != 0u || deficit.y != 0u || deficit.x >= 0x1000000u) return false;
  if (n == 0u) {
    // 3·D > deficit · 2^54, as floor((3·D − 1) / 2^54) >= deficit.
    return shiftedDown(sub3(mul3(coverage, 3u), uvec3(1u, 0u, 0u)), 54u) >= deficit.x;
  }
  return shiftedDown(coverage, 53u - bitLength(n)) >= deficit.x;
}

void main() {
  int texel = int(gl_FragCoord.y) * uOutWidth + int(gl_FragCoord.x);
  uint first = uint(texel) * 16u;
  uint pixel = first / uOutStride;
  uint component = first - pixel * uOutStride;
  bool merging = uOperation == ${MERGE};
  uint words[4] = uint[4](0u, 0u, 0u, 0u);
  // A half's inputs, kept for after the loop so that its long path is written once.
  uint halfInputs[16];
  uint halfPlaces[16];
  int halves = 0;
  uvec4 top = uvec4(0u);
  uvec4 base = uvec4(0u);
  uint mask = 0u, ta = 0u, ba = 0u, alpha = 0u;
  uint kernelWeight = 0u, topWeight = 0u, baseWeight = 0u, den = 1u;
  for (uint j = 0u; j < 16u; ++j) {
    if (first + j >= uOutBytes) break;
    if (j == 0u || component == 0u) {
      int i = int(pixel);
      top = texelOf(uTop, uTopWidth, i);
      base = texelOf(uBase, uBaseWidth, i);
      if (merging) {
        ta = planeByte(1, uPlane1, i, top, base);
        ba = planeByte(2, uPlane2, i, top, base);
        alpha = texelFetch(uAlphas, ivec2(ba, ta), 0).r;
        kernelWeight = ta * ba;
        topWeight = ta * (255u - ba);
        baseWeight = (255u - ta) * ba;
        den = max(kernelWeight + topWeight + baseWeight, 1u);
      } else {
        mask = planeByte(0, uPlane0, i, top, base);
        if (uOperation == ${BLEND_LAYER}) {
          mask = texelFetch(uWeights, ivec2(mask, planeByte(1, uPlane1, i, top, base)), 0).r;
        }
      }
    }
    uint byte;
    if (component >= uChannels) {
      byte = merging ? (ta == 0u ? ba : alpha) : base[int(component)];
    } else {
      uint t = top[int(component)];
      uint b = base[int(component)];
      uint k = texelFetch(uKernels, ivec2(b, uMode * 256 + int(t)), 0).r;
      if (!merging) {
        byte = ((mask * k + (255u - mask) * b + 127u) * 0x8081u) >> 23;
      } else if (ta == 0u) {
        byte = b;
      } else {
        uint num = kernelWeight * k + topWeight * t + baseWeight * b;
        uint q = num / den;
        uint twiceRest = 2u * (num - q * den);
        byte = q + (twiceRest > den ? 1u : 0u);
        if (twiceRest == den) {
          halfInputs[halves] = ta | (ba << 8) | (k << 16) | (t << 24);
          halfPlaces[halves] = b | (q << 8) | (j << 16);
          ++halves;
        }
      }
    }
    words[j >> 2] |= byte << ((j & 3u) * 8u);
    if (++component == uOutStride) {
      component = 0u;
      ++pixel;
    }
  }
  for (int h = 0; h < halves; ++h) {
    uint inputs = halfInputs[h];
    uint place = halfPlaces[h];
    uint j = place >> 16;
    if (halfRoundsUp(inputs & 255u, (inputs >> 8) & 255u, (inputs >> 16) & 255u, inputs >> 24,
                     place & 255u, (place >> 8) & 255u)) {
      words[j >> 2] += 1u << ((j & 3u) * 8u);
    }
  }
  outWords = uvec4(words[0], words[1], words[2], words[3]);
}
`;

// The result of a call whose output is RGBA pixels, from its output texels: to a canvas (rows
// from the bottom, as a canvas counts them, and colour as fractions for its RGBA8 buffer) or to
// an RGBA8UI texture.
export function presentShader(toCanvas) {
  return `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;

uniform usampler2D uStream;
uniform int uStreamWidth;
uniform int uImageWidth;
uniform int uImageHeight;
out ${toCanvas ? "vec4" : "uvec4"} outColour;

void main() {
  int y = int(gl_FragCoord.y);
  int i = ${toCanvas ? "(uImageHeight - 1 - y)" : "y"} * uImageWidth + int(gl_FragCoord.x);
  int texel = i >> 2;
  uint word = texelFetch(uStream, ivec2(texel % uStreamWidth, texel / uStreamWidth), 0)[i & 3];
  uvec4 rgba = (uvec4(word) >> uvec4(0u, 8u, 16u, 24u)) & 255u;
  outColour = ${toCanvas ? "vec4(rgba) / 255.0" : "rgba"};
}
`;
}
