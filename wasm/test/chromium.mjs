// What the browser tests share in driving headless Chromium.
import fs from 'node:fs';

// Removes a Chromium profile. Its helper processes may still write there for a moment after the
// browser has exited, and a file made after the removal listed the folder leaves it not empty:
// each try lists it afresh.
export async function removeProfile(profile) {
  for (let attempt = 1;; ++attempt) {
    try {
      fs.rmSync(profile, {recursive: true, force: true});
      return;
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || attempt === 50) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
