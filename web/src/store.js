// What the page keeps over a reload, each part under its own key as JSON in the
// browser's storage. The storage may be full, refused or hold something else:
// then nothing is kept, and what is read is null.
//
// Each tab keeps its own (sessionStorage: a reload finds the tab's game, not
// another tab's); the last one written is also kept for the whole browser
// (localStorage), and a new tab starts from it.

function storage(name) {
  try {
    return globalThis[name] || null;
  } catch {
    return null; // refused by the browser's settings
  }
}

function read(store, key) {
  try {
    const value = JSON.parse((store && store.getItem(key)) || 'null');
    return value && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

export function readStored(key) {
  return read(storage('sessionStorage'), key) || read(storage('localStorage'), key);
}

// What this tab last wrote under each key: an unchanged value is not
// written again, so that a tab only redrawing does not take the place of
// the last game changed in another.
const written = new Map();

export function writeStored(key, value) {
  const text = JSON.stringify(value);
  if (written.get(key) === text) return;
  written.set(key, text);
  for (const name of ['sessionStorage', 'localStorage']) {
    try {
      storage(name).setItem(key, text);
    } catch {
      // Not kept: the next page starts from the defaults.
    }
  }
}
