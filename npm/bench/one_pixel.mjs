// The cost of one call through the wrapper for a single RGBA pixel, against a direct call of the
// module's export with the arguments already in its memory: ns a call, min and median of runs.
//
//     taskset -c 3 node npm/bench/one_pixel.mjs [PACKAGE_DIR]
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const directory = resolve(process.argv[2] ?? "build/npm/package");
const { load } = await import(pathToFileURL(`${directory}/lightblend.js`).href);
const CALLS = 200000;
const RUNS = 15;

function timed(call) {
  const times = [];
  for (let run = 0; run < RUNS; ++run) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < CALLS; ++i) call(i);
    times.push(Number(process.hrtime.bigint() - start) / CALLS);
  }
  times.sort((a, b) => a - b);
  return `min ${times[0].toFixed(0)} ns, median ${times[RUNS >> 1].toFixed(0)} ns`;
}

for (const kind of ["simd128", "scalar"]) {
  const lb = await load({ module: kind });
  const base = new Uint8Array([100, 50, 200, 77]);
  const top = new Uint8Array([200, 128, 0, 5]);
  const mask = new Uint8Array([128]);
  const inMemory = lb.alloc(8);
  console.log(
    `${kind} blend, copied arrays, opacity: ${timed((i) => lb.blend(base, top, { mode: i % 3, opacity: 128 }))}`,
  );
  console.log(
    `${kind} blend, copied arrays, mask:    ${timed((i) => lb.blend(base, top, { mode: i % 3, mask }))}`,
  );
  console.log(
    `${kind} blend, module buffer, opacity: ${timed((i) => lb.blend(inMemory, inMemory, { mode: i % 3, opacity: 128, count: 1 }))}`,
  );
  console.log(
    `${kind} merge, copied arrays:          ${timed((i) => lb.merge(top, base, { mode: i % 3, out: base }))}`,
  );
}
