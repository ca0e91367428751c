#!/usr/bin/node
// The npm package as a user gets it: installs the tarball into a scratch project without the
// network, runs the README's example there through import and through require(), and compares
// what each prints with the README's text. With --types, TypeScript also checks a program of
// each loader against the package's types, as package.json's "exports" hands them out.
//
//     install_test.mjs TARBALL README WORK_DIR [--types]
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [tarball, readme, work] = process.argv.slice(2, 5).map((path) => path && resolve(path));
const checkTypes = process.argv[5] === "--types";
if (!work || (process.argv[5] !== undefined && !checkTypes)) {
  console.error("usage: install_test.mjs TARBALL README WORK_DIR [--types]");
  process.exit(2);
}

// The package section's js blocks: the first, with the text block after it, and the one that
// loads the package with require(), which prints the same.
function readmeExamples(text) {
  const section = text.split(/^## /m).find((part) => part.startsWith("In JavaScript"));
  assert.ok(section, "README has no section on the npm package");
  const example = section.match(/```js\n([\s\S]*?)```[\s\S]*?```text\n([\s\S]*?)```/);
  assert.ok(example, "the npm section has no js example followed by its output");
  const blocks = [...section.matchAll(/```js\n([\s\S]*?)```/g)].map((match) => match[1]);
  const required = blocks.find((code) => code.includes('require("lightblend")'));
  assert.ok(required, 'the npm section has no example with require("lightblend")');
  return { imported: example[1], required, output: example[2] };
}

// A program of each loader that TypeScript must accept, and a misspelt option it must refuse.
const TYPED_CALLS = `
  const base = new Uint8Array(8);
  const same: Uint8Array = lightblend.blend(base, base, { mode: "vLit", opacity: 128 });
  // @ts-expect-error: blend has no option opacty
  lightblend.blend(base, base, { mode: 0, opacty: 3 });
  const packed: Uint8ClampedArray = lightblend.merge(base, new Uint8ClampedArray(8), { mode: 2 });
  const instance: lightblend.Lightblend = lightblend.loadSync({ module: "scalar" });
  const later: Promise<lightblend.Lightblend> = lightblend.load();
  const kind: "simd128" | "scalar" = lightblend.module;
  const names: string[] = instance.modes().map((mode) => mode.name);
  export { same, packed, later, kind, names };
`;
const TYPED = {
  "imported.mts": `import * as lightblend from "lightblend";\nawait lightblend.ready();\n${TYPED_CALLS}`,
  "required.cts": `import lightblend = require("lightblend");\nlightblend.ready();\n${TYPED_CALLS}`,
};

const { imported, required, output } = readmeExamples(readFileSync(readme, "utf8"));
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
writeFileSync(
  join(work, "package.json"),
  JSON.stringify({ name: "scratch", private: true, type: "module" }),
);
const npm = (...args) =>
  execFileSync("npm", args, { cwd: work, encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] });
npm("install", "--offline", "--no-audit", "--no-fund", "--ignore-scripts", tarball);
const installed = JSON.parse(
  readFileSync(join(work, "node_modules/lightblend/package.json"), "utf8"),
);
assert.deepEqual(installed.dependencies ?? {}, {}, "the package has run-time dependencies");
for (const [file, code] of [
  ["example.mjs", imported],
  ["example.cjs", required],
]) {
  writeFileSync(join(work, file), code);
  const printed = execFileSync(process.execPath, [file], { cwd: work, encoding: "utf8" });
  assert.equal(printed, output, `the README example run as ${file} prints something else`);
}
let loaders = "import and require()";
if (checkTypes) {
  for (const [file, code] of Object.entries(TYPED)) writeFileSync(join(work, file), code);
  const options = { module: "node16", strict: true, noEmit: true, lib: ["es2022"], types: [] };
  const config = { compilerOptions: { ...options, target: "es2022" }, files: Object.keys(TYPED) };
  writeFileSync(join(work, "tsconfig.json"), JSON.stringify(config));
  execFileSync("tsc", ["-p", work], { cwd: work, stdio: "inherit" });
  loaders += ", and TypeScript takes its types for both";
}
console.log(
  `npm package: ${installed.name} ${installed.version} installs offline and runs its example through ${loaders}`,
);
