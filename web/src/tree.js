// The game as a tree of moves: a node's first child continues its main
// line, the others are variations. A line is named by its moves from the
// start, so a node is found by its path. Each node remembers the child last
// shown (`sel`), so that going forward after going back retraces the line
// that was being looked at, a variation included.

export function newTree() {
  return { move: null, children: [], sel: 0 };
}

export function nodeAt(root, path) {
  let node = root;
  for (const m of path) {
    node = node.children.find((c) => c.move === m);
    if (!node) return null;
  }
  return node;
}

// Makes the line exist (a new move at a node that has moves already starts a
// variation, after the others) and marks it as the one shown.
export function addLine(root, path) {
  let node = root;
  for (const m of path) {
    let i = node.children.findIndex((c) => c.move === m);
    if (i < 0) {
      node.children.push({ move: m, children: [], sel: 0 });
      i = node.children.length - 1;
    }
    node.sel = i;
    node = node.children[i];
  }
  return node;
}

// The moves after `path` along the children last shown (the main line where
// none was).
export function continuation(root, path) {
  const out = [];
  let node = nodeAt(root, path);
  while (node && node.children.length) {
    node = node.children[Math.min(node.sel, node.children.length - 1)];
    out.push(node.move);
  }
  return out;
}

export function mainLine(root) {
  const out = [];
  for (let node = root; node.children.length; node = node.children[0]) out.push(node.children[0].move);
  return out;
}

// The length of the path's part before the variation it ends in: the last
// point where it leaves its parent's main line, or -1 on the main line.
function branchPoint(root, path) {
  let at = -1;
  let node = root;
  path.forEach((m, i) => {
    const k = node.children.findIndex((c) => c.move === m);
    if (k > 0) at = i;
    node = node.children[k];
  });
  return at;
}

export const onMainLine = (root, path) => nodeAt(root, path) !== null && branchPoint(root, path) < 0;

// The variation the path ends in becomes its parent's main line.
export function promote(root, path) {
  const at = branchPoint(root, path);
  if (at < 0) return false;
  const parent = nodeAt(root, path.slice(0, at));
  const k = parent.children.findIndex((c) => c.move === path[at]);
  const [child] = parent.children.splice(k, 1);
  parent.children.unshift(child);
  parent.sel = 0;
  return true;
}

// Deletes the variation the path ends in; returns the path of the position
// it branched from, or null on the main line.
export function removeVariation(root, path) {
  const at = branchPoint(root, path);
  if (at < 0) return null;
  const parent = nodeAt(root, path.slice(0, at));
  parent.children = parent.children.filter((c) => c.move !== path[at]);
  parent.sel = 0;
  return path.slice(0, at);
}

// Every line from the start to a last move, the main line first: the tree
// kept as plain lists, and built again from them.
export function treeLines(root) {
  const out = [];
  const walk = (node, path) => {
    if (!node.children.length) {
      if (path.length) out.push(path);
      return;
    }
    for (const c of node.children) walk(c, [...path, c.move]);
  };
  walk(root, []);
  return out;
}

export function treeFromLines(lines) {
  const root = newTree();
  for (const line of lines) addLine(root, line);
  for (const reset = [root]; reset.length;) {
    const node = reset.pop();
    node.sel = 0;
    reset.push(...node.children);
  }
  return root;
}
