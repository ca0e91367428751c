// The WebGPU form's compute shader: webgl_shaders.js's algorithm in WGSL's u32, whose operations
// WGSL defines exactly (wrapping, division truncating), with the same tables. The argument for
// its bytes is that file's; only the way the bytes come and go differs: every argument is a
// storage buffer of the call's bytes as they lie in memory (4 to a word, the first in the low
// byte), so every layout is read where it is, and each invocation writes one word of the call's
// output bytes.
import { BLEND_LAYER, MERGE } from "./webgl_shaders.js";

// Where a per-pixel byte comes from (`planeKind`): a constant, the byte `planeValue` places into
// a pixel of the top or base run, or a buffer of its own `planeStride` apart.
export const PLANE_CONSTANT = 0;
export const PLANE_IN_TOP = 1;
export const PLANE_IN_BASE = 2;
export const PLANE_BUFFER = 3;

// Bytes of the tables buffer: the kernels (256 × 256 a mode, row t), merge's output alpha (row
// ta), the layer weight (row alpha), then merge's doubles, 12 words a pair (ta · 256 + ba).
export function tableLayout(modeCount) {
  const kernels = 0;
  const alphas = kernels + 65536 * modeCount;
  const weights = alphas + 65536;
  const pairs = weights + 65536;
  return { kernels, alphas, weights, pairs, bytes: pairs + 65536 * 48 };
}

export const WORKGROUP = 64;

export function computeShader(modeCount) {
  const layout = tableLayout(modeCount);
  return /* wgsl */ `
// What a pipeline is made for, so that the compiler folds the choices it makes.
override operation: u32;
override channels: u32;
override outStride: u32;

struct Call {
  mode: u32,
  outWords: u32,
  outBytes: u32,
  pixelStride: u32,
  rowWords: u32,
  spare0: u32,
  spare1: u32,
  spare2: u32,
  planeKind: vec4<u32>,
  planeValue: vec4<u32>,
  planeStride: vec4<u32>,
}

@group(0) @binding(0) var<uniform> params: Call;
@group(0) @binding(1) var<storage, read> tables: array<u32>;
@group(0) @binding(2) var<storage, read> topRun: array<u32>;
@group(0) @binding(3) var<storage, read> baseRun: array<u32>;
@group(0) @binding(4) var<storage, read> plane0: array<u32>;
@group(0) @binding(5) var<storage, read> plane1: array<u32>;
@group(0) @binding(6) var<storage, read> plane2: array<u32>;
@group(0) @binding(7) var<storage, read_write> outWords: array<u32>;

fn byteOfWord(word: u32, i: u32) -> u32 { return (word >> ((i & 3u) * 8u)) & 255u; }
fn tableByte(i: u32) -> u32 { return byteOfWord(tables[i >> 2u], i); }
fn topByte(i: u32) -> u32 { return byteOfWord(topRun[i >> 2u], i); }
fn baseByte(i: u32) -> u32 { return byteOfWord(baseRun[i >> 2u], i); }

fn planeByte(p: u32, pixel: u32) -> u32 {
  let kind = params.planeKind[p];
  let value = params.planeValue[p];
  if (kind == ${PLANE_CONSTANT}u) { return value; }
  if (kind == ${PLANE_IN_TOP}u) { return topByte(pixel * params.pixelStride + value); }
  if (kind == ${PLANE_IN_BASE}u) { return baseByte(pixel * params.pixelStride + value); }
  let i = pixel * params.planeStride[p];
  if (p == 0u) { return byteOfWord(plane0[i >> 2u], i); }
  if (p == 1u) { return byteOfWord(plane1[i >> 2u], i); }
  return byteOfWord(plane2[i >> 2u], i);
}

fn add3(a: vec3<u32>, b: vec3<u32>) -> vec3<u32> {
  let x = a.x + b.x;
  let carry = select(0u, 1u, x < a.x);
  var y = a.y + b.y;
  var carryOut = select(0u, 1u, y < a.y);
  y += carry;
  carryOut += select(0u, 1u, y < carry);
  return vec3<u32>(x, y, a.z + b.z + carryOut);
}

fn sub3(a: vec3<u32>, b: vec3<u32>) -> vec3<u32> {
  let x = a.x - b.x;
  let borrow = select(0u, 1u, a.x < b.x);
  var y = a.y - b.y;
  var borrowOut = select(0u, 1u, a.y < b.y);
  borrowOut += select(0u, 1u, y < borrow);
  y -= borrow;
  return vec3<u32>(x, y, a.z - b.z - borrowOut);
}

fn atLeast3(a: vec3<u32>, b: vec3<u32>) -> bool {
  if (a.z != b.z) { return a.z > b.z; }
  if (a.y != b.y) { return a.y > b.y; }
  return a.x >= b.x;
}

fn mul3(a: vec3<u32>, c: u32) -> vec3<u32> {
  var low = (a.x & 0xFFFFu) * c;
  var high = (a.x >> 16u) * c;
  let x = low + (high << 16u);
  let carry = (high >> 16u) + select(0u, 1u, x < low);
  low = (a.y & 0xFFFFu) * c;
  high = (a.y >> 16u) * c;
  var y = low + (high << 16u);
  var carryOut = (high >> 16u) + select(0u, 1u, y < low);
  y += carry;
  carryOut += select(0u, 1u, y < carry);
  return vec3<u32>(x, y, a.z * c + carryOut);
}

fn bitLength(v: u32) -> u32 {
  var n = 0u;
  var w = v;
  if (w >= 0x10000u) { n += 16u; w >>= 16u; }
  if (w >= 0x100u) { n += 8u; w >>= 8u; }
  if (w >= 0x10u) { n += 4u; w >>= 4u; }
  if (w >= 0x4u) { n += 2u; w >>= 2u; }
  if (w >= 0x2u) { n += 1u; w >>= 1u; }
  return n + w;
}

fn round53(value: vec3<u32>) -> vec3<u32> {
  var a = value;
  var bits = bitLength(a.x);
  if (a.z != 0u) { bits = 64u + bitLength(a.z); } else if (a.y != 0u) { bits = 32u + bitLength(a.y); }
  if (bits <= 53u) { return a; }
  let dropped = bits - 53u;
  let rest = a.x & ((1u << dropped) - 1u);
  let midpoint = 1u << (dropped - 1u);
  a.x -= rest;
  if (rest > midpoint || (rest == midpoint && ((a.x >> dropped) & 1u) == 1u)) {
    a = add3(a, vec3<u32>(1u << dropped, 0u, 0u));
  }
  return a;
}

fn shiftedDown(a: vec3<u32>, s: u32) -> u32 {
  return (a.y >> (s - 32u)) | (a.z << (64u - s));
}

fn halfRoundsUp(ta: u32, ba: u32, k: u32, t: u32, b: u32, n: u32) -> bool {
  let place = ${layout.pairs / 4}u + (ta * 256u + ba) * 12u;
  let kernelWeight = vec3<u32>(tables[place], tables[place + 1u], tables[place + 8u] & 0xFFFFu);
  let topWeight = vec3<u32>(tables[place + 2u], tables[place + 3u], tables[place + 8u] >> 16u);
  let baseWeight = vec3<u32>(tables[place + 4u], tables[place + 5u], tables[place + 9u] & 0xFFFFu);
  let coverage = vec3<u32>(tables[place + 6u], tables[place + 7u], tables[place + 9u] >> 16u);
  var s = round53(add3(round53(mul3(kernelWeight, k)), round53(mul3(topWeight, t))));
  s = round53(add3(s, round53(mul3(baseWeight, b))));
  let twice = add3(s, s);
  let goal = mul3(coverage, 2u * n + 1u);
  if (atLeast3(twice, goal)) { return true; }
  let deficit = sub3(goal, twice);
  if (deficit.z != 0u || deficit.y != 0u || deficit.x >= 0x1000000u) { return false; }
  if (n == 0u) {
    return shiftedDown(sub3(mul3(coverage, 3u), vec3<u32>(1u, 0u, 0u)), 54u) >= deficit.x;
  }
  return shiftedDown(coverage, 53u - bitLength(n)) >= deficit.x;
}

fn kernelValue(t: u32, b: u32) -> u32 {
  return tableByte(${layout.kernels}u + params.mode * 65536u + t * 256u + b);
}

fn blendByte(j: u32) -> u32 {
  let pixel = j / outStride;
  let c = j - pixel * outStride;
  let b = baseByte(j);
  if (c >= channels) { return b; }
  let t = topByte(j);
  var m = planeByte(0u, pixel);
  if (operation == ${BLEND_LAYER}u) {
    m = tableByte(${layout.weights}u + planeByte(1u, pixel) * 256u + m);
  }
  let k = kernelValue(t, b);
  return ((m * k + (255u - m) * b + 127u) * 0x8081u) >> 23u;
}

fn mergeByte(j: u32) -> u32 {
  let pixel = j / outStride;
  let c = j - pixel * outStride;
  let ta = planeByte(1u, pixel);
  let ba = planeByte(2u, pixel);
  if (c >= channels) {
    if (ta == 0u) { return ba; }
    return tableByte(${layout.alphas}u + ta * 256u + ba);
  }
  let place = pixel * params.pixelStride + c;
  let b = baseByte(place);
  if (ta == 0u) { return b; }
  let t = topByte(place);
  let k = kernelValue(t, b);
  let kernelWeight = ta * ba;
  let topWeight = ta * (255u - ba);
  let baseWeight = (255u - ta) * ba;
  let den = kernelWeight + topWeight + baseWeight;
  let num = kernelWeight * k + topWeight * t + baseWeight * b;
  let q = num / den;
  let twiceRest = 2u * (num - q * den);
  if (twiceRest == den) { return q + select(0u, 1u, halfRoundsUp(ta, ba, k, t, b, q)); }
  return q + select(0u, 1u, twiceRest > den);
}

@compute @workgroup_size(${WORKGROUP})
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let word = id.y * params.rowWords + id.x;
  if (word >= params.outWords) { return; }
  var result = 0u;
  for (var i = 0u; i < 4u; i++) {
    let j = word * 4u + i;
    if (j >= params.outBytes) { break; }
    var outByte: u32;
    if (operation == ${MERGE}u) { outByte = mergeByte(j); } else { outByte = blendByte(j); }
    result |= outByte << (i * 8u);
  }
  outWords[word] = result;
}
`;
}
