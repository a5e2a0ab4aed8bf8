// What the page keeps over a reload, each part under its own key as JSON in the
// browser's storage. The storage may be full, refused or hold something else:
// then nothing is kept, and what is read is null.

export function readStored(key) {
  try {
    const value = JSON.parse(localStorage.getItem(key) || 'null');
    return value && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

export function writeStored(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Not kept: the next page starts from the defaults.
  }
}
