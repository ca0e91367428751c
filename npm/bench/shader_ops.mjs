// The WebGL form's cost in integer operations, from the compiled shader: the composite shader
// specialised for an image call (its uniforms that choose the operation and the layout made
// constants, and a whole fragment of 4 RGBA pixels), compiled to SPIR-V by glslang, optimised by
// spirv-opt (everything inlined, the byte loop unrolled, the branches the constants decide
// removed) and its instructions counted by kind; and the half path alone, as a shader that runs
// it once. Branches whose side depends on the pixel keep both sides in the count.
//
//     node npm/bench/shader_ops.mjs      (needs Debian's glslang-tools and spirv-tools)
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import {
  BLEND_LAYER,
  MERGE,
  PLANE_IN_BASE,
  PLANE_IN_TOP,
  PLANE_TEXTURE,
  compositeShader,
} from "../src/webgl_shaders.js";

const KINDS = {
  integer:
    /^Op(IAdd|ISub|IMul|UDiv|SDiv|UMod|SMod|SRem|SNegate|Not|ShiftLeftLogical|ShiftRightLogical|ShiftRightArithmetic|BitwiseAnd|BitwiseOr|BitwiseXor|IEqual|INotEqual|ULessThan|ULessThanEqual|UGreaterThan|UGreaterThanEqual|SLessThan|SLessThanEqual|SGreaterThan|SGreaterThanEqual|Select|UMin|UMax|SMin|SMax)$/,
  logical: /^OpLogical(And|Or|Not|Equal|NotEqual)$/,
  fetches: /^OpImageFetch$/,
  branches: /^OpBranchConditional$/,
  float: /^Op(F[A-Z]\w*|ConvertUToF|ConvertSToF|ConvertFToU|ConvertFToS)$/,
};

// GLSL ES 3.10 for glslang's OpenGL SPIR-V, which takes uniforms outside blocks.
function forGlslang(source) {
  return source
    .replace(
      "#version 300 es",
      "#version 310 es\n#extension GL_EXT_control_flow_attributes : require",
    )
    .replace("out uvec4 outWords;", "layout(location = 0) out uvec4 outWords;");
}

function specialised(constants) {
  let source = compositeShader;
  for (const [name, [type, value]] of Object.entries(constants)) {
    const declaration = new RegExp(`uniform ${type} ${name};`);
    if (!declaration.test(source)) throw new Error(`no uniform ${name}`);
    source = source.replace(declaration, `const ${type} ${name} = ${value};`);
  }
  const edits = [
    // A whole fragment from its first pixel on, the loop unrolled.
    ["uint component = first - pixel * uOutStride;", "uint component = 0u;"],
    ["    if (first + j >= uOutBytes) break;\n", ""],
    ["for (uint j = 0u; j < 16u; ++j)", "[[unroll]] for (uint j = 0u; j < 16u; ++j)"],
    // The common path alone: no half to finish.
    ["for (int h = 0; h < halves; ++h)", "for (int h = 0; h < 0; ++h)"],
  ];
  for (const [from, to] of edits) {
    if (!source.includes(from)) throw new Error(`the shader has no ${JSON.stringify(from)}`);
    source = source.replace(from, to);
  }
  return source;
}

// The half path once, on inputs the compiler cannot know.
function halfPathOnly() {
  const main = compositeShader.indexOf("void main()");
  return `${compositeShader.slice(0, main)}uniform uvec4 uHalf;
uniform uvec2 uHalfRest;
void main() {
  outWords = uvec4(halfRoundsUp(uHalf.x, uHalf.y, uHalf.z, uHalf.w, uHalfRest.x, uHalfRest.y) ? 1u : 0u);
}
`;
}

function counts(source, dir, name) {
  const frag = join(dir, `${name}.frag`);
  writeFileSync(frag, forGlslang(source));
  const spirv = join(dir, `${name}.spv`);
  execFileSync(
    "glslangValidator",
    [
      "-G",
      "--auto-map-locations",
      "--auto-map-bindings",
      "-S",
      "frag",
      "-o",
      join(dir, "raw.spv"),
      frag,
    ],
    { stdio: "ignore" },
  );
  execFileSync("spirv-opt", ["-O", "--loop-unroll", "-O", join(dir, "raw.spv"), "-o", spirv]);
  const text = execFileSync("spirv-dis", ["--raw-id", spirv], { encoding: "utf8" });
  const found = Object.fromEntries(Object.keys(KINDS).map((kind) => [kind, 0]));
  let loops = 0;
  for (const line of text.split("\n")) {
    const op = line.match(/\b(Op\w+)/)?.[1];
    if (!op) continue;
    if (op === "OpLoopMerge") ++loops;
    for (const [kind, pattern] of Object.entries(KINDS)) if (pattern.test(op)) ++found[kind];
  }
  return { ...found, loops };
}

const image = {
  uChannels: ["uint", "3u"],
  uOutStride: ["uint", "4u"],
};
const variants = {
  "blendImages, RGBA with a mask (4 pixels)": specialised({
    ...image,
    uOperation: ["int", BLEND_LAYER],
    uPlaneKind: ["ivec3", `ivec3(${PLANE_TEXTURE}, ${PLANE_IN_TOP}, 0)`],
    uPlaneValue: ["uvec3", "uvec3(0u, 3u, 0u)"],
  }),
  "mergeImages, RGBA (4 pixels)": specialised({
    ...image,
    uOperation: ["int", MERGE],
    uPlaneKind: ["ivec3", `ivec3(0, ${PLANE_IN_TOP}, ${PLANE_IN_BASE})`],
    uPlaneValue: ["uvec3", "uvec3(0u, 3u, 3u)"],
  }),
  "a half (one channel)": halfPathOnly(),
};

const dir = mkdtempSync(join(tmpdir(), "lightblend-shader-"));
try {
  console.log("path\tinteger\tlogical\tfetches\tbranches\tfloat\tloops left");
  for (const [name, source] of Object.entries(variants)) {
    const c = counts(source, dir, name.replace(/\W+/g, "-"));
    console.log(
      `${name}\t${c.integer}\t${c.logical}\t${c.fetches}\t${c.branches}\t${c.float}\t${c.loops}`,
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
