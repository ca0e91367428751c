#!/usr/bin/node
// Writes the npm package into OUT_DIR from the two WebAssembly modules in WASM_DIR, embedding
// them as base64 so that the package needs neither fetch nor fs. The version is the project's.
//
//     build.mjs WASM_DIR OUT_DIR
//
// Both loaders run the same code. Each file of npm/src is an ES module, and the package holds it
// as it is (for import) beside its CommonJS form (X.js and X.cjs, X.d.ts and X.d.cts, for
// require), which commonJsOf below writes from it. An entry point, the package's own or a subpath
// such as "lightblend/png", follows one pattern:
// - its file in npm/src imports its siblings as `import { a } from "./x.js";` and exports with
//   `export function|class|const|let NAME` or `export { a as b };` alone;
// - if it must load something (a WebAssembly module), it exports `ready()`, which loads it once
//   and returns the promise, and `loadSync()` where a synchronous load makes sense; its last line
//   is `await ready();`, so that an importer finds it loaded, which the CommonJS form leaves out
//   (a require() caller awaits ready() itself);
// - package.json's "exports" maps the subpath's "import" condition to X.js and X.d.ts and its
//   "require" condition to X.cjs and X.d.cts; the build checks that every file named there exists.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Script } from "node:vm";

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

// The CommonJS form of an ES module written as the header describes: its imports become
// require() calls of the siblings' CommonJS forms, its exports properties of module.exports (a
// getter for `export { ... }`, whose bindings may change), and a last `await ready();` goes with
// the comment above it. Any other import or export fails the build rather than ship a file that
// would not load.
function commonJsOf(source, name) {
  const fail = (why) => {
    throw new Error(`build.mjs: cannot make the CommonJS form of ${name}: ${why}`);
  };
  const exported = [];
  let body = source
    .replace(/^import\s*\{([^}]*)\}\s*from\s*"(\.\/[\w.-]+)\.js";$/gm, (_, names, path) => {
      const bindings = names
        .split(",")
        .map((part) => part.trim())
        .filter(Boolean)
        .map((part) => part.replace(/\s+as\s+/, ": "));
      return `const { ${bindings.join(", ")} } = require("${path}.cjs");`;
    })
    .replace(/^export\s+((?:async\s+)?function\*?|class|const|let)\s+([\w$]+)/gm, (_, kind, id) => {
      exported.push(`  ${id},`);
      return `${kind} ${id}`;
    })
    .replace(/^export\s*\{([^}]*)\};$/gm, (_, names) => {
      for (const part of names.split(",").map((p) => p.trim()).filter(Boolean)) {
        const [local, as = local] = part.split(/\s+as\s+/);
        exported.push(`  get ${as}() {\n    return ${local};\n  },`);
      }
      return "";
    });
  const wait = /(?:^\/\/.*\n)*^await ready\(\);\n?(?![\s\S])/m;
  body = body.replace(wait, "");
  const left = body.match(/^\s*(?:import|export)\b.*|\bimport\s*(?:\.\s*meta|\()/m);
  if (left) fail(`it has \`${left[0].trim()}\``);
  const clash = body.match(/^(?:const|let|var|function|class)\s+(module|exports|require)\b/m);
  if (clash) fail(`it declares ${clash[1]}, which CommonJS gives every module`);
  const text =
    `"use strict";\n// Made by build.mjs from ${name}, for require(): the same code.\n` +
    `${body.trimEnd()}\n\nmodule.exports = {\n${exported.join("\n")}\n};\n`;
  try {
    new Script(text, { filename: name.replace(/\.js$/, ".cjs") });
  } catch (error) {
    fail(error.message);
  }
  return text;
}

// Types name their siblings' files, which differ by loader.
const commonJsTypesOf = (source) => source.replace(/(from\s*"\.\/[\w.-]+)\.js"/g, '$1.cjs"');

// The package's README is the project README's section on it, so the two cannot disagree.
function packageReadme() {
  const readme = readFileSync(join(root, "README.md"), "utf8");
  const section = readme.split(/^## /m).find((part) => part.startsWith("In JavaScript"));
  if (!section) throw new Error("README.md has no section on the npm package");
  const body = section.slice(section.indexOf("\n") + 1).replace(/\(#[^)]*\)/g, "");
  return `# lightblend\n\n${manifest.description}.\n\n${body.trim()}\n`;
}

// Every file that package.json's "main", "types" and "exports" name.
function namedFiles(value) {
  if (typeof value === "string") return [value];
  return Object.values(value ?? {}).flatMap(namedFiles);
}

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
manifest.version = project[1];
writeFileSync(join(outDir, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
const sources = { "modules.js": modules };
for (const file of readdirSync(join(here, "src"))) {
  sources[file] = readFileSync(join(here, "src", file), "utf8");
}
for (const [file, source] of Object.entries(sources)) {
  writeFileSync(join(outDir, file), source);
  if (file.endsWith(".d.ts")) {
    writeFileSync(join(outDir, file.replace(/\.d\.ts$/, ".d.cts")), commonJsTypesOf(source));
  } else if (file.endsWith(".js")) {
    writeFileSync(join(outDir, file.replace(/\.js$/, ".cjs")), commonJsOf(source, file));
  }
}
writeFileSync(join(outDir, "README.md"), packageReadme());
copyFileSync(join(root, "LICENSE"), join(outDir, "LICENSE"));
const written = new Set(readdirSync(outDir).map((file) => `./${file}`));
const missing = namedFiles([manifest.main, manifest.types, manifest.exports]).filter(
  (file) => !written.has(file),
);
if (missing.length) {
  throw new Error(`build.mjs: package.json names ${missing.join(", ")}, which the build lacks`);
}
