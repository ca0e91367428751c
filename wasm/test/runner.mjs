// Runs a case (cases.mjs) in a module: its buffer copied above the module's static data, its
// calls made through the entry points or on one path of the module's path table.
import {BLEND, CALL_INTS} from './cases.mjs';

export const ENTRY_POINTS = -1;

export async function instantiate(bytes) {
  const {instance} = await WebAssembly.instantiate(bytes, {});
  return instance.exports;
}

export function pathNames(module) {
  const names = [];
  for (let i = 0; i < module.lightblend_path_count(); ++i) {
    const bytes = new Uint8Array(module.memory.buffer);
    let p = module.lightblend_path_name(i), name = '';
    while (bytes[p]) name += String.fromCharCode(bytes[p++]);
    names.push(name);
  }
  return names;
}

// The buffer after the case's calls on `path` (ENTRY_POINTS or an index of the path table).
export function runCase(module, kase, path) {
  const at = (module.__heap_base.value + 63) & ~63;
  const needed = at + kase.buffer.length;
  const pages = Math.ceil((needed - module.memory.buffer.byteLength) / 65536);
  if (pages > 0) module.memory.grow(pages);
  new Uint8Array(module.memory.buffer, at, kase.buffer.length).set(kase.buffer);
  const c = kase.calls;
  for (let i = 0; i < c.length; i += CALL_INTS) {
    if (c[i] === BLEND) {
      const args = [at + c[i + 1], at + c[i + 2], at + c[i + 3], c[i + 4], c[i + 5], c[i + 6],
                    c[i + 7], c[i + 8]];
      if (path === ENTRY_POINTS) module.blend(...args);
      else module.lightblend_blend_on_path(path, ...args);
    } else {
      const args = [at + c[i + 1], at + c[i + 2], at + c[i + 3], at + c[i + 4], at + c[i + 5],
                    c[i + 6], c[i + 7], c[i + 8], c[i + 9], c[i + 10], c[i + 11]];
      if (path === ENTRY_POINTS) module.merge(...args);
      else module.lightblend_merge_on_path(path, ...args);
    }
  }
  return new Uint8Array(module.memory.buffer, at, kase.buffer.length);
}

// Every way a module can run a case: each path of its table, forced, and the entry points.
export function waysToRun(module) {
  return [...pathNames(module).map((name, index) => ({name, path: index})),
          {name: 'entry points', path: ENTRY_POINTS}];
}
