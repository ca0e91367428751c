// The WebAssembly module's memory as the wrapper hands it out: a first-fit heap above the
// module's own data, and the buffers in it that blend and merge take without copies.
export const ALIGNMENT = 16;
const PAGE_BYTES = 65536;

// First-fit allocation of the module's memory above its own data; the plug-in allocates
// nothing, so everything past __heap_base belongs to this wrapper.
export class Heap {
  constructor(memory, start) {
    this.memory = memory;
    this.free = [{ start, end: memory.buffer.byteLength }];
  }

  allocate(size) {
    const bytes = Math.max(ALIGNMENT, Math.ceil(size / ALIGNMENT) * ALIGNMENT);
    let index = this.free.findIndex((block) => block.end - block.start >= bytes);
    if (index < 0) index = this.grow(bytes);
    const block = this.free[index];
    const start = block.start;
    block.start += bytes;
    if (block.start === block.end) this.free.splice(index, 1);
    return { start, bytes };
  }

  release({ start, bytes }) {
    const end = start + bytes;
    let index = this.free.findIndex((block) => block.start >= end);
    if (index < 0) index = this.free.length;
    const before = this.free[index - 1];
    const after = this.free[index];
    if (before && before.end === start) {
      before.end = end;
      if (after && after.start === end) {
        before.end = after.end;
        this.free.splice(index, 1);
      }
    } else if (after && after.start === end) {
      after.start = start;
    } else {
      this.free.splice(index, 0, { start, end });
    }
  }

  // Grows memory so that the last free block (or a new one) holds `bytes`; returns its index.
  grow(bytes) {
    const top = this.memory.buffer.byteLength;
    const last = this.free[this.free.length - 1];
    const reachesTop = last !== undefined && last.end === top;
    const tail = reachesTop ? last.end - last.start : 0;
    const pages = Math.ceil((bytes - tail) / PAGE_BYTES);
    try {
      this.memory.grow(pages);
    } catch {
      throw new RangeError(
        `lightblend: cannot grow WebAssembly memory by ${pages * PAGE_BYTES} bytes`,
      );
    }
    const newTop = this.memory.buffer.byteLength;
    if (reachesTop) {
      last.end = newTop;
    } else {
      this.free.push({ start: top, end: newTop });
    }
    return this.free.length - 1;
  }
}

/**
 * Bytes in the module's memory: arrays built on `bytes` go to the plug-in without a copy. The
 * view is made again whenever memory has grown (which replaces the memory's ArrayBuffer), so
 * take `bytes` afresh after any call that may allocate rather than keeping an old view.
 */
export class ModuleBuffer {
  #owner;
  #block;
  #view = null;

  constructor(owner, block, length) {
    this.#owner = owner;
    this.#block = block;
    this.length = length;
  }

  get byteOffset() {
    this.#requireLive();
    return this.#block.start;
  }

  get bytes() {
    this.#requireLive();
    const buffer = this.#owner.memory.buffer;
    if (this.#view === null || this.#view.buffer !== buffer) {
      this.#view = new Uint8Array(buffer, this.#block.start, this.length);
    }
    return this.#view;
  }

  free() {
    this.#requireLive();
    this.#owner.heap.release(this.#block);
    this.#block = null;
    this.#view = null;
  }

  #requireLive() {
    if (this.#block === null) throw new TypeError("lightblend: this buffer has been freed");
  }
}

export function isModuleBuffer(value) {
  return value instanceof ModuleBuffer;
}
