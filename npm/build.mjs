#!/usr/bin/node
// Writes the npm package into OUT_DIR from the two WebAssembly modules in WASM_DIR, embedding
// them as base64 so that the package needs neither fetch nor fs. The version is the project's.
//
//     build.mjs WASM_DIR OUT_DIR
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = dirname(here);
const [wasmDir, outDir] = process.argv.slice(2);
if (!wasmDir || !outDir) {
  console.error("usage: build.mjs WASM_DIR OUT_DIR");
  process.exit(2);
}

const project = readFileSync(join(root, "CMakeLists.txt"), "utf8").match(
  /project\(lightblend VERSION (\S+)/,
);
if (!project) throw new Error("no project version in CMakeLists.txt");

const embedded = (name) => readFileSync(join(wasmDir, name)).toString("base64");
const modules =
  "// Made by build.mjs from the WebAssembly build: the two modules as base64.\n" +
  `export const scalarModule = "${embedded("lightblend-scalar.wasm")}";\n` +
  `export const simd128Module = "${embedded("lightblend-simd128.wasm")}";\n`;

// The package's README is the project README's section on it, so the two cannot disagree.
function packageReadme() {
  const readme = readFileSync(join(root, "README.md"), "utf8");
  const section = readme.split(/^## /m).find((part) => part.startsWith("In JavaScript"));
  if (!section) throw new Error("README.md has no section on the npm package");
  const body = section.slice(section.indexOf("\n") + 1).replace(/\(#[^)]*\)/g, "");
  return `# lightblend\n\n${manifest.description}.\n\n${body.trim()}\n`;
}

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
manifest.version = project[1];
writeFileSync(join(outDir, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
writeFileSync(join(outDir, "modules.js"), modules);
for (const file of [
  "lightblend.js",
  "lightblend.d.ts",
  "gpu_common.js",
  "webgl.js",
  "webgl.d.ts",
  "webgl_shaders.js",
  "webgpu.js",
  "webgpu.d.ts",
  "webgpu_shaders.js",
]) {
  copyFileSync(join(here, "src", file), join(outDir, file));
}
writeFileSync(join(outDir, "README.md"), packageReadme());
copyFileSync(join(root, "LICENSE"), join(outDir, "LICENSE"));
