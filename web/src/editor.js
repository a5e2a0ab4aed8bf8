// The position editor: pieces dragged on the board, dragged from a palette
// onto it or off it, or placed by choosing a piece (or Remove) in the
// palette and then a point, by click, tap or the board's keyboard cursor.
// Its state is S.editor of the page's one game state; main.js draws the
// board from it and sends the position as the FEN box does, so that the
// server refuses the same positions with the same reasons.

import { parseFen, boardToPlacement, START_FEN } from './xiangqi.js';
import { pieceSvg } from './art.js';
import { reviewBusy } from './reviewui.js';

const $ = (id) => document.getElementById(id);
const NAMES = { r: 'chariot', n: 'horse', b: 'elephant', a: 'advisor', k: 'general', c: 'cannon', p: 'soldier' };
const RED = { r: '车', n: '马', b: '相', a: '仕', k: '帅', c: '炮', p: '兵' };
const BLACK = { r: '车', n: '马', b: '象', a: '士', k: '将', c: '炮', p: '卒' };
const emptyBoard = () => Array.from({ length: 10 }, () => Array(9).fill(''));

let app = null;

// The editor's FEN: its placement and side to move, no counters of a game.
export const editorFen = (E) => `${boardToPlacement(E.board)} ${E.red ? 'w' : 'b'} - - 0 1`;

// The editor opened on a position (parsed, as parseFen gives it).
function openEditor(S, shown) {
  S.editor = { board: shown.board.map((row) => row.slice()), red: shown.red, tool: 'move', picked: null, error: '' };
}

// A piece put on a point (or taken off, for Remove) by the tool chosen.
function place(E, square, letter) {
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]);
  E.board[rank][file] = letter === 'x' ? '' : letter;
  E.error = '';
}

// A point pressed on the board (click, tap) or chosen with the keyboard:
// the tool chosen puts its piece there. Returns whether it was used.
export function editorPoint(S, square) {
  const E = S.editor;
  if (!E || E.tool === 'move') return false;
  place(E, square, E.tool);
  return true;
}

// Enter on the board's cursor: the tool's piece goes there; with "Move
// pieces" the first Enter picks up the piece under the cursor and the second
// puts it down.
export function editorKey(S, square) {
  const E = S.editor;
  if (editorPoint(S, square)) return;
  const at = (sq) => E.board[Number(sq[1])][sq.charCodeAt(0) - 97];
  if (E.picked && E.picked !== square) {
    const piece = at(E.picked);
    place(E, E.picked, 'x');
    place(E, square, piece);
    E.picked = null;
  } else {
    E.picked = E.picked === square || !at(square) ? null : square;
  }
}

// The board after the board widget moved, dropped or took off a piece: read
// back from its pieces (keys like "e1", ranks '1'..':' for 0..9).
export function editorRead(S, pieces, fromKey) {
  const E = S.editor;
  if (!E) return;
  const board = emptyBoard();
  for (const [key, piece] of pieces) {
    const sq = fromKey(key);
    const rank = Number(sq[1]);
    const file = sq.charCodeAt(0) - 97;
    if (!(rank >= 0 && rank <= 9 && file >= 0 && file <= 8)) continue;
    const letter = piece.role[0];
    board[rank][file] = piece.color === 'white' ? letter.toUpperCase() : letter;
  }
  E.board = board;
  E.error = '';
}

export function initEditor(hooks) {
  app = hooks;
  const { S } = app;
  S.editor = null;
  // The palette: red's seven pieces, black's, then "Move pieces" and Remove.
  const tools = [];
  for (const letter of 'rnbakcp') tools.push([letter.toUpperCase(), `red ${NAMES[letter]}`, pieceSvg(RED[letter], true)]);
  for (const letter of 'rnbakcp') tools.push([letter, `black ${NAMES[letter]}`, pieceSvg(BLACK[letter], false)]);
  tools.push(['move', 'Move pieces', null], ['x', 'Remove', null]);
  $('palette').replaceChildren(...tools.map(([tool, name, svg]) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.tool = tool;
    b.title = name;
    b.setAttribute('aria-label', name);
    if (svg) {
      const img = document.createElement('img');
      img.alt = '';
      img.draggable = false;
      img.src = `data:image/svg+xml;utf8,${encodeURIComponent(svg)}`;
      b.append(img);
    } else b.textContent = name;
    return b;
  }));
  const choose = (tool) => {
    if (!S.editor) return;
    S.editor.tool = tool;
    S.editor.picked = null;
    app.update();
  };
  $('palette').addEventListener('click', (e) => {
    const b = e.target.closest('[data-tool]');
    if (b) choose(b.dataset.tool);
  });
  // A piece pressed in the palette may also be dragged straight onto a point.
  // A touch is chosen at once: the drag's own handling leaves the touch no
  // click.
  const drag = (e) => {
    const b = e.target.closest('[data-tool]');
    if (!b || !S.editor) return;
    if (e.type === 'touchstart') choose(b.dataset.tool);
    if (b.dataset.tool.length !== 1 || b.dataset.tool === 'x') return;
    const letter = b.dataset.tool;
    const red = letter === letter.toUpperCase();
    app.dragNewPiece({ role: `${letter.toLowerCase()}-piece`, color: red ? 'white' : 'black' }, e);
  };
  $('palette').addEventListener('mousedown', drag);
  $('palette').addEventListener('touchstart', drag, { passive: true });

  $('edit-open').onclick = () => {
    if (S.editor || S.conn !== 'open') return;
    openEditor(S, app.shownPosition());
    app.update();
  };
  $('edit-side').onchange = () => {
    if (!S.editor) return;
    S.editor.red = $('edit-side').value === 'w';
    S.editor.error = '';
    app.update();
  };
  $('edit-empty').onclick = () => {
    if (!S.editor) return;
    S.editor.board = emptyBoard();
    S.editor.picked = null;
    S.editor.error = '';
    app.update();
  };
  $('edit-start').onclick = () => {
    if (!S.editor) return;
    const start = parseFen(START_FEN);
    S.editor.board = start.board;
    S.editor.red = true;
    S.editor.picked = null;
    S.editor.error = '';
    app.update();
  };
  $('edit-cancel').onclick = () => {
    S.editor = null;
    app.update();
  };
  // Play or Analyse: the position goes to the server as a FEN; accepted, it
  // is a new game in that mode, refused, the editor stays with the reason.
  const start = (mode) => {
    if (!S.editor || S.conn !== 'open' || S.fenRequest) return;
    S.editor.error = '';
    app.setFen(editorFen(S.editor), mode);
  };
  $('edit-play').onclick = () => start('play');
  $('edit-analyse').onclick = () => start('analyse');
}

// The editor's own controls, drawn from its state.
export function renderEditor() {
  const E = app.S.editor;
  $('editor').hidden = !E;
  $('edit-open').disabled = Boolean(E) || app.S.conn !== 'open' || reviewBusy(app.S);
  if (!E) return;
  for (const b of $('palette').children) b.setAttribute('aria-pressed', String(b.dataset.tool === E.tool));
  $('edit-side').value = E.red ? 'w' : 'b';
  $('editor-error').hidden = !E.error;
  $('editor-error').textContent = E.error;
  const busy = Boolean(app.S.fenRequest) || app.S.conn !== 'open';
  $('edit-play').disabled = busy;
  $('edit-analyse').disabled = busy;
  // The position on its way to the server becomes the game: no way back meanwhile.
  $('edit-cancel').disabled = Boolean(app.S.fenRequest);
}
