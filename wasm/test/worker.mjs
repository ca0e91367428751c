// The npm package as a module worker imports it: one blend and one merge of the manifest's
// pixels, their bytes posted back. (It fetches them itself: a message posted to it could arrive
// while the package's import still waits for its module, before it listens.)
import {blend, merge, module} from '/package/lightblend.js';

try {
  const {top, base, opacity} = await (await fetch('/manifest.json')).json();
  const blended = Uint8Array.from(base);
  blend(blended, Uint8Array.from(top), {mode: 'Vivid Light', opacity});
  const merged = merge(Uint8Array.from(top), Uint8Array.from(base), {mode: 'vLit'});
  self.postMessage({module, blended: [...blended], merged: [...merged]});
} catch (error) {
  self.postMessage({failures: [`the worker threw: ${error}`]});
}
