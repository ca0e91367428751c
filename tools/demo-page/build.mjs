#!/usr/bin/node
// Bundles the page's script with the npm package and the PNG codec into one ES module, to be
// inlined into the page (a page opened from the file system may not load module files).
//
//     build.mjs PACKAGE_DIR OUT_FILE
import { build } from "esbuild";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [packageDir, outFile] = process.argv.slice(2);
if (!packageDir || !outFile) {
  console.error("usage: build.mjs PACKAGE_DIR OUT_FILE");
  process.exit(2);
}
await build({
  entryPoints: [join(here, "compose.js")],
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  legalComments: "inline",
  alias: { lightblend: resolve(packageDir, "lightblend.js") },
  outfile: outFile,
  logLevel: "warning",
});
