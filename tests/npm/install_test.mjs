#!/usr/bin/node
// The npm package as a user gets it: installs the tarball into a scratch project without the
// network, runs the README's example there and compares what it prints with the README's text.
//
//     install_test.mjs TARBALL README WORK_DIR
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [tarball, readme, work] = process.argv.slice(2).map((path) => path && resolve(path));
if (!work) {
  console.error("usage: install_test.mjs TARBALL README WORK_DIR");
  process.exit(2);
}

// The first js block of the package's section and the text block after it.
function readmeExample(text) {
  const section = text.split(/^## /m).find((part) => part.startsWith("In JavaScript"));
  assert.ok(section, "README has no section on the npm package");
  const example = section.match(/```js\n([\s\S]*?)```[\s\S]*?```text\n([\s\S]*?)```/);
  assert.ok(example, "the npm section has no js example followed by its output");
  return { code: example[1], output: example[2] };
}

const { code, output } = readmeExample(readFileSync(readme, "utf8"));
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
writeFileSync(join(work, "example.mjs"), code);
const printed = execFileSync(process.execPath, ["example.mjs"], { cwd: work, encoding: "utf8" });
assert.equal(printed, output, "the README example prints something else");
console.log(
  `npm package: ${installed.name} ${installed.version} installs offline and runs its example`,
);
