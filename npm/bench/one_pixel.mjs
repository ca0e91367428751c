// The cost of one call through the wrapper for a single RGBA pixel, against a direct call of the
// module's export with the arguments already in its memory: ns a call, min and median of runs.
// Given several package directories (a build before and after a change), it loads each in this
// process and alternates between them run by run, so that they share the machine's state, and
// gives each one's medians as a ratio to the first's.
//
//     taskset -c 3 node npm/bench/one_pixel.mjs [PACKAGE_DIR...]
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const directories = (process.argv.length > 2 ? process.argv.slice(2) : ["build/npm/package"]).map(
  (directory) => resolve(directory),
);
const CALLS = 200000;
const RUNS = 15;

// The calls of one package and module, by name.
async function callsOf(directory, kind) {
  const { load } = await import(pathToFileURL(`${directory}/lightblend.js`).href);
  const lb = await load({ module: kind });
  const base = new Uint8Array([100, 50, 200, 77]);
  const top = new Uint8Array([200, 128, 0, 5]);
  const mask = new Uint8Array([128]);
  const inMemory = lb.alloc(8);
  return {
    "blend, copied arrays, opacity": (i) => lb.blend(base, top, { mode: i % 3, opacity: 128 }),
    "blend, copied arrays, mask": (i) => lb.blend(base, top, { mode: i % 3, mask }),
    "blend, module buffer, opacity": (i) =>
      lb.blend(inMemory, inMemory, { mode: i % 3, opacity: 128, count: 1 }),
    "merge, copied arrays": (i) => lb.merge(top, base, { mode: i % 3, out: base }),
  };
}

function timeOnce(call) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < CALLS; ++i) call(i);
  return Number(process.hrtime.bigint() - start) / CALLS;
}

const sorted = (times) => [...times].sort((a, b) => a - b);
const median = (times) => sorted(times)[times.length >> 1];

for (const kind of ["simd128", "scalar"]) {
  const packages = await Promise.all(directories.map((directory) => callsOf(directory, kind)));
  for (const name of Object.keys(packages[0])) {
    const times = packages.map(() => []);
    for (let run = 0; run < RUNS; ++run) {
      packages.forEach((calls, p) => times[p].push(timeOnce(calls[name])));
    }
    times.forEach((runs, p) => {
      const which = directories.length > 1 ? ` [${directories[p]}]` : "";
      const ratio =
        p > 0 ? `, median ${(median(runs) / median(times[0])).toFixed(3)}× the first's` : "";
      console.log(
        `${kind} ${`${name}:`.padEnd(31)} min ${sorted(runs)[0].toFixed(0)} ns, median ${median(runs).toFixed(0)} ns${ratio}${which}`,
      );
    });
  }
}
