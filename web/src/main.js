// The browser board. The page keeps one game state (the tree of moves from a
// start FEN with the line shown and the game's own line in it, the settings
// and what the engine is doing); every control, the board and the lists are
// drawn from it, and what the engine should do next is derived from it after
// every change. The server checks each line against the engine and answers
// with the legal moves.

import { Chessground } from 'chessgroundx';
import { START_FEN, lineToChinese, positionsAlong, moveToChinese, boardToPlacement, fenCounters, parseFen, applyMove } from './xiangqi.js';
import { boardLinesSvg, pieceStyles } from './art.js';
import { readStored, writeStored } from './store.js';
import { newTree, addLine, continuation, treeLines, treeFromLines, promote, removeVariation, onMainLine } from './tree.js';
import { exportPgn } from './pgn.js';
import { readMove } from './movebox.js';
import { initRecords, renderRecords } from './records.js';
import { initReview, reviewMessage, renderReview, reviewBusy } from './reviewui.js';
import { initEditor, renderEditor, editorPoint, editorKey, editorRead, editorFen } from './editor.js';
import { initFlow, renderFlow, flowOver, flowGoLimit, flowNewGame, flowDrawInfo, flowDrawAnswer } from './flow.js';

const $ = (id) => document.getElementById(id);
const PV_SHOWN = 8;
const STORE = 'tavrin-board';
// Past this a "cp" score is none of material: it is the engine's verdict by
// the repetition rule (a rule win counts about a thousand pawns).
const RULE_CP = 15000;
const GRAPH_PAWNS = 10;

// chessgroundx names ranks '1'..'9', ':' for a ten-rank board; the engine
// names them 0..9.
const CG_RANKS = '123456789:';
const toCg = (sq) => sq[0] + CG_RANKS[Number(sq[1])];
const fromCg = (key) => key[0] + CG_RANKS.indexOf(key[1]);
const cgColor = (side) => (side === 'red' ? 'white' : 'black');
const lineKey = (startFen, moves) => `${startFen}|${moves.join(' ')}`;
const isPrefix = (a, b) => a.length <= b.length && a.every((m, i) => b[i] === m);

// --- the state ----------------------------------------------------------

const S = {
  conn: 'connecting', // 'connecting', 'open', 'closed' (reconnecting), 'refused'
  refusal: '',
  hello: null,
  // The game: every line tried from the start FEN, the line shown in it,
  // and the game's own line (its end is where play goes on, and the clock
  // runs for its side to move whatever line is shown).
  startFen: START_FEN,
  tree: newTree(),
  moves: [],
  head: [],
  // The settings, kept in the browser's storage with the game.
  mode: 'play',
  side: 'red',
  limit: 'movetime:1000',
  skill: 20,
  lines: 1,
  flipped: false,
  arrow: true, // the best move of the engine's first line drawn on the board
  // The server's word on the line shown (legal moves, check, result), or
  // null while it is being asked.
  pos: null,
  confirmed: null, // the last state that was the line shown, kept over changes
  serverLine: null, // the line of the last state the server sent
  lineSent: null, // the line last sent to the server, null after a new connection
  headPos: null, // the server's last state of the game's own line
  headAsked: null, // the game's own line, when its state was asked for while looking back
  fenRequest: null, // { id, fen } of a FEN being checked by the server
  lineRequest: 0, // the id of the last line sent
  // What the engine does: { kind: 'idle' | 'play' | 'analyse' | 'hint', id, key, multipv }.
  engine: { kind: 'idle' },
  paused: false, // analysis stopped by the person until the next change
  stuck: '', // a line on which the engine found no move to play
  // A game read from a record, at whose end the engine waits until the
  // person has been there: looking through a game loaded is no move of it.
  waitAt: '',
  hint: null, // { key, move } the engine's suggestion for the person
  engineDown: false,
  // The engine's lines for the position `linesKey`; `linesBefore` names the
  // engine's move played from it, when they are its reasons for that move.
  pvs: new Map(),
  linesKey: '',
  linesBefore: '',
  evals: new Map(), // lineKey -> { pawns } or { rule: 'red' | 'black' }, red's view
  error: '',
  note: '',
  fenEditing: false,
  flow: null, // clocks, resigning, draw offers, sounds: flow.js
};
let nextId = 1;

function load() {
  const saved = readStored(STORE);
  if (!saved) return;
  const strings = (v) => Array.isArray(v) && v.every((m) => typeof m === 'string');
  // A page of the version before variations kept its line and the moves
  // taken back (the next one last): one line.
  const tree = Array.isArray(saved.tree) ? saved.tree : strings(saved.moves) && strings(saved.redo) ? [[...saved.moves, ...saved.redo.slice().reverse()]] : null;
  if (typeof saved.startFen === 'string' && strings(saved.moves) && tree && tree.every(strings)) {
    S.startFen = saved.startFen;
    S.tree = treeFromLines(tree);
    S.moves = saved.moves;
    S.head = strings(saved.head) ? saved.head : saved.moves;
    addLine(S.tree, S.head);
    addLine(S.tree, S.moves);
  }
  if (saved.mode === 'play' || saved.mode === 'analyse') S.mode = saved.mode;
  if (saved.side === 'red' || saved.side === 'black') S.side = saved.side;
  if ([...$('limit').options].some((o) => o.value === saved.limit)) S.limit = saved.limit;
  if (Number.isInteger(saved.skill) && saved.skill >= 0 && saved.skill <= 20) S.skill = saved.skill;
  if (Number.isInteger(saved.lines) && saved.lines >= 1 && saved.lines <= 5) S.lines = saved.lines;
  S.flipped = saved.flipped === true;
  S.arrow = saved.arrow !== false;
  if (typeof saved.waitAt === 'string') S.waitAt = saved.waitAt;
}

function save() {
  const { startFen, moves, head, mode, side, limit, skill, lines, flipped, arrow, waitAt } = S;
  writeStored(STORE, { startFen, tree: treeLines(S.tree), moves, head, mode, side, limit, skill, lines, flipped, arrow, waitAt });
}

const currentKey = () => lineKey(S.startFen, S.moves);
const current = () => (S.pos && lineKey(S.pos.startFen, S.pos.moves) === currentKey() ? S.pos : null);
const headKey = () => lineKey(S.startFen, S.head);
const atHead = () => currentKey() === headKey();
// The game's own position as the server last told it, or null.
const headPos = () => (atHead() ? current() : S.headPos && lineKey(S.headPos.startFen, S.headPos.moves) === headKey() ? S.headPos : null);
// The moves ahead of the position shown, along the line last looked at.
const ahead = () => continuation(S.tree, S.moves);

function sideToMove(startFen, moves) {
  const red = startFen.split(' ')[1] !== 'b';
  return (moves.length % 2 === 0) === red ? 'red' : 'black';
}

// --- the board ----------------------------------------------------------

const style = document.createElement('style');
style.textContent = pieceStyles();
document.head.appendChild(style);
$('board').style.setProperty('--board-lines', `url("data:image/svg+xml;utf8,${encodeURIComponent(boardLinesSvg())}")`);

const ground = Chessground($('board'), {
  dimensions: { width: 9, height: 10 },
  fen: START_FEN.split(' ')[0],
  orientation: 'white',
  coordinates: false,
  movable: { free: false, color: undefined, showDests: true, events: { after: onUserMove } },
  draggable: { enabled: true, showGhost: true },
  premovable: { enabled: false },
  highlight: { lastMove: true, check: true },
  animation: { enabled: true, duration: 250 },
  drawable: { enabled: false, visible: true },
  // The position editor reads back what the widget did to its pieces.
  events: {
    change: () => { if (S.editor) { editorRead(S, ground.state.boardState.pieces, fromCg); update(); } },
    select: (key) => { if (editorPoint(S, fromCg(key))) { ground.selectSquare(null); update(); } },
  },
});

// --- the connection -------------------------------------------------------

let ws = null;
let retry = 0;

function connect() {
  const sock = new WebSocket(`ws://${location.host}/ws`);
  ws = sock;
  sock.onmessage = (ev) => {
    let msg;
    try {
      msg = JSON.parse(ev.data);
    } catch {
      return;
    }
    reviewMessage(msg);
    handlers[msg.type]?.(msg);
    update();
  };
  sock.onopen = () => {
    retry = 0;
  };
  sock.onclose = (ev) => {
    if (ws !== sock) return;
    S.pos = null;
    S.serverLine = null;
    S.lineSent = null;
    S.headAsked = null;
    S.engine = { kind: 'idle' };
    S.fenRequest = null;
    if (ev.code === 1013 || S.conn === 'refused') {
      // Refused for too many boards: the server's message stays, and the
      // page asks again now and then, for a board closed elsewhere.
      S.conn = 'refused';
      setTimeout(connect, 3000);
    } else {
      // The server may be restarting: try again, less often as it stays away.
      S.conn = 'closed';
      retry++;
      setTimeout(connect, Math.min(5000, 250 * 2 ** Math.min(retry, 5)));
    }
    update();
  };
}

function send(msg) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
}

// The line shown goes to the server; its state comes back with the legal moves.
function sendLine() {
  S.lineRequest = nextId++;
  S.engine = { kind: 'idle' };
  S.lineSent = currentKey();
  send({ type: 'position', fen: S.startFen, moves: S.moves, id: S.lineRequest });
}

// A line for a search, when the server is on another one.
function sendSearchLine(moves) {
  const key = lineKey(S.startFen, moves);
  if (S.serverLine === key && S.lineSent === key) return;
  S.lineSent = key;
  send({ type: 'position', fen: S.startFen, moves });
}

const handlers = {
  hello(msg) {
    const first = S.conn !== 'open';
    S.hello = msg;
    S.conn = 'open';
    S.engineDown = false;
    document.body.dataset.enginePid = String(msg.pid);
    // A new connection (page opened, server back): the server starts at the
    // initial position, so the kept game is sent (by update()).
    if (first) {
      S.engine = { kind: 'idle' };
      S.lineSent = null;
      S.refusal = '';
    } else {
      // A new engine in place of one that died: the lines of its search go.
      S.pvs = new Map();
      S.linesKey = '';
    }
  },
  state(msg) {
    S.serverLine = lineKey(msg.startFen, msg.moves);
    if (S.fenRequest && msg.id === S.fenRequest.id) {
      // The FEN was accepted: a new game from it (in the mode the editor
      // asked for, when it came from there).
      const mode = S.fenRequest.mode;
      startGame(msg.startFen, []);
      if (mode) S.mode = mode;
      S.editor = null;
      S.moves = [];
      S.lineSent = currentKey();
    }
    if (S.serverLine === currentKey()) {
      S.pos = msg;
      S.confirmed = msg;
      if (msg.id === S.lineRequest) S.error = '';
    }
    if (S.serverLine === headKey()) S.headPos = msg;
  },
  info(msg) {
    if (S.engine.kind === 'idle' || msg.id !== S.engine.id) return;
    if (S.engine.kind === 'draw') return flowDrawInfo(S, msg, redValue(msg));
    const key = S.engine.key;
    if (S.linesKey !== key) {
      S.pvs = new Map();
      S.linesKey = key;
      S.linesBefore = '';
    }
    S.pvs.set(msg.multipv, msg);
    const shown = S.engine.kind === 'analyse' ? S.engine.multipv : 1;
    for (const k of [...S.pvs.keys()]) if (k > shown) S.pvs.delete(k);
    if (msg.multipv === 1 && !msg.bound) S.evals.set(key, redValue(msg));
  },
  bestmove(msg) {
    if (S.engine.kind === 'idle' || msg.id !== S.engine.id) return;
    if (S.engine.kind === 'draw') { flowDrawAnswer(S, S.engine); S.engine = { kind: 'idle' }; return; }
    const { kind, key } = S.engine;
    S.engine = { kind: 'idle' };
    if (kind === 'hint') {
      if (msg.move && key === currentKey()) S.hint = { key, move: msg.move };
    } else if (kind === 'play' && !msg.applied && !msg.move) {
      S.stuck = key;
    } else if (kind === 'play' && msg.applied && key === headKey()) {
      // The engine's move joins the game's line, shown if the game was; its
      // lines stay as its reasons.
      const line = [...S.head, msg.move];
      const watching = atHead();
      S.head = line;
      addLine(S.tree, line);
      if (watching) {
        S.moves = line;
        S.lineSent = currentKey();
      } else {
        addLine(S.tree, S.moves); // the list goes on from the position shown
      }
      S.linesBefore = msg.move;
    } else if (kind === 'analyse') {
      S.paused = true;
    }
  },
  restarted(msg) {
    S.note = msg.message;
    S.error = '';
    // An analysis is lost with its engine (a move search is run again by
    // the server): the page starts it again.
    if (S.engine.kind === 'analyse') S.engine = { kind: 'idle' };
  },
  error(msg) {
    if (msg.fatal && !S.pos && !S.hello) {
      S.conn = 'refused';
      S.refusal = msg.message;
      return;
    }
    if (msg.fatal) {
      // No engine now: what the last one said goes with it.
      S.engineDown = true;
      S.engine = { kind: 'idle' };
      S.note = '';
      S.pvs = new Map();
      S.linesKey = '';
      S.linesBefore = '';
      S.hint = null;
    }
    if (S.fenRequest && msg.id === S.fenRequest.id) {
      // A refused FEN changes nothing but the message (the editor's own,
      // when the position came from there).
      S.fenRequest = null;
      if (S.editor) S.editor.error = `Position refused. ${msg.message}`;
      else S.error = `FEN refused. ${msg.message}`;
      return;
    }
    if (msg.id !== undefined && msg.id === S.lineRequest) {
      // A line the server refused (a game kept from another version of the
      // page, say): back to the last one it accepted, or to a new game.
      const back = S.confirmed;
      S.startFen = back ? back.startFen : START_FEN;
      S.tree = newTree();
      S.moves = back ? back.moves.slice() : [];
      S.head = S.moves;
      addLine(S.tree, S.moves);
      sendLine();
    }
    S.error = msg.message;
  },
};

// --- what the engine does next --------------------------------------------

function engineLimit() {
  const clock = flowGoLimit(S, Date.now());
  if (clock) return clock;
  const [kind, value] = S.limit.split(':');
  return { [kind]: Number(value) };
}

// What the engine should be doing for the state as it is now. In play it
// searches the game's own position, whatever position the person is looking
// at: looking back stops neither its search nor the clock.
function wanted() {
  if (S.editor || S.conn !== 'open' || S.engineDown || S.fenRequest || reviewBusy(S) || flowOver(S)) return { kind: 'idle' };
  if (S.mode === 'play') {
    const game = headPos();
    if (game && !game.result && game.turn !== S.side && S.stuck !== headKey() && S.waitAt !== headKey()) {
      // A new clock chosen meanwhile starts the search again on it.
      return { kind: 'play', key: headKey(), limit: S.flow.control };
    }
    const pos = current();
    return pos && !pos.result && (S.engine.kind === 'hint' || S.engine.kind === 'draw') && S.engine.key === currentKey() ? S.engine : { kind: 'idle' };
  }
  const pos = current();
  if (S.paused || !pos || pos.result) return { kind: 'idle' };
  return { kind: 'analyse', key: currentKey(), multipv: S.lines };
}

function steer() {
  const want = wanted();
  const now = S.engine;
  if (want.kind === now.kind && want.key === now.key && want.multipv === now.multipv && want.limit === now.limit) return;
  if (want.kind === 'idle') {
    if (now.kind !== 'idle') send({ type: 'stop' });
    S.engine = { kind: 'idle' };
    return;
  }
  // The server may be on another line (an engine move that came as the
  // person changed the line, or the person looking back in play).
  sendSearchLine(want.kind === 'play' ? S.head : S.moves);
  const id = nextId++;
  S.engine = { ...want, id };
  S.note = S.note && S.note.startsWith('The engine stopped') ? S.note : '';
  if (want.kind === 'play') send({ type: 'go', id, skill: S.skill, ...engineLimit() });
  else send({ type: 'analyse', id, multipv: want.multipv });
}

// Every change ends here: the line shown is checked by the server (unless
// the engine is busy with the game's own), the engine steered, the state
// kept and drawn.
function update() {
  // The person has reached the end of a loaded game: it is played from there.
  if (S.waitAt && (S.waitAt !== headKey() || atHead())) S.waitAt = '';
  // In play, looking back with the game's own position not yet known (a
  // reload, say): it is asked for first, so that the engine can go on.
  const unknownGame = S.mode === 'play' && !atHead() && !headPos() && S.headAsked !== headKey();
  if (S.conn === 'open' && !S.fenRequest && S.engine.kind !== 'play' && unknownGame) {
    S.headAsked = headKey();
    sendSearchLine(S.head);
  }
  const sync = () => S.conn === 'open' && !S.fenRequest && S.engine.kind !== 'play' && S.lineSent !== currentKey();
  if (sync()) sendLine();
  steer();
  // A search just stopped (a move taken back while the engine thought): the
  // line shown goes now.
  if (sync()) sendLine();
  // Lines of another position than the one shown (and not the engine's
  // reasons for the move just played) go at once.
  const before = S.moves.length ? lineKey(S.startFen, S.moves.slice(0, -1)) : null;
  const reasons = S.linesBefore && before === S.linesKey && S.moves[S.moves.length - 1] === S.linesBefore;
  if (S.linesKey !== currentKey() && !reasons) {
    S.pvs = new Map();
    S.linesKey = '';
    S.linesBefore = '';
  }
  if (S.hint && S.hint.key !== currentKey()) S.hint = null;
  save();
  render();
}

// A change of the line shown by the person; `game` when it is also the
// game's own line (a move made, a move taken back or replayed).
function setLine(moves, game = false) {
  // A typed move refused at the position left is no word on the next one.
  if (moves.join(' ') !== S.moves.join(' ')) S.moveError = '';
  addLine(S.tree, moves);
  S.moves = moves;
  if (game) S.head = moves;
  S.paused = false;
  S.pos = current();
  S.lineSent = null;
  update();
}

// --- the person's actions ---------------------------------------------------

function onUserMove(orig, dest) {
  // In the editor a piece moved is no move of the game (the change event reads it).
  if (S.editor) return false;
  const move = fromCg(orig) + fromCg(dest);
  const pos = current();
  if (!pos || !pos.legal.includes(move) || !movableColor()) {
    lastBoard = ''; // the piece goes back where it stood
    render();
    return false;
  }
  S.fenEditing = false;
  // A move the line already has follows it; another starts a variation.
  setLine([...S.moves, move], true);
  return true;
}

// Undo and redo take moves back and play them again in the game itself. In
// play the person takes back to their own turn, so that the engine does not
// answer at once.
function undo() {
  if (S.moves.length === 0) return;
  const moves = S.moves.slice();
  do {
    moves.pop();
  } while (S.mode === 'play' && moves.length > 0 && sideToMove(S.startFen, moves) !== S.side);
  setLine(moves, true);
}

function redo() {
  const next = ahead();
  if (next.length === 0) return;
  const moves = S.moves.slice();
  do {
    moves.push(next.shift());
  } while (S.mode === 'play' && next.length > 0 && sideToMove(S.startFen, moves) !== S.side);
  setLine(moves, true);
}

// The whole line: the moves to the position shown and the moves ahead.
const wholeLine = () => [...S.moves, ...ahead()];

// Shows the position after `ply` moves of the whole line, only looking: the
// game's own line stays where it is.
function goTo(ply) {
  const line = wholeLine();
  const k = Math.max(0, Math.min(line.length, ply));
  if (k === S.moves.length) return;
  setLine(line.slice(0, k));
}

// A new game on the board (New game, a FEN set, a record loaded): every
// word about the last one goes with it (its errors and notes, its record's
// players and list of games, its review, a move refused in it, its ending),
// in the same change, so that the next drawing shows none of it.
function startGame(startFen, lines) {
  S.startFen = startFen;
  S.tree = treeFromLines(lines);
  S.head = lines.length ? lines[0] : [];
  S.review = null;
  S.evals = new Map();
  S.fenRequest = null;
  S.fenEditing = false;
  S.error = '';
  S.note = '';
  S.moveError = '';
  S.loadError = '';
  S.loaded = null;
  S.games = [];
  S.hint = null;
  S.stuck = '';
  S.waitAt = lines.length ? lineKey(startFen, S.head) : '';
  flowNewGame(S);
}

function newGame() {
  startGame(START_FEN, []);
  setLine([], true);
}

async function copy(text) {
  let done = false;
  try {
    await navigator.clipboard.writeText(text);
    done = true;
  } catch {
    // Without the clipboard API (or its permission) the older way often works.
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    try {
      done = document.execCommand('copy');
    } catch {
      done = false;
    }
    area.remove();
  }
  $('copied').textContent = done ? 'copied' : 'the browser refused to copy';
  setTimeout(() => { $('copied').textContent = ''; }, 2000);
}

// The game as the Load box reads it back: its start, every line of the
// tree, in the move list's notation.
function movesText() {
  return exportPgn({ startFen: S.startFen, tree: S.tree, moves: [], result: '*', tags: {} }, { notation: S.notation, bare: true });
}

// The FEN of the position shown, with its move number and plies without
// capture counted from the start FEN.
function shownFen() {
  const pos = current();
  if (pos) return pos.fen;
  const positions = positionsAlong(S.startFen, S.moves);
  const last = positions[positions.length - 1];
  if (!last) return S.startFen;
  let counters = fenCounters(S.startFen);
  S.moves.forEach((m, i) => {
    const c = fenCounters(`${boardToPlacement(positions[i].board)} ${positions[i].red ? 'w' : 'b'} - - ${counters.quiet} ${counters.number}`, m);
    counters = c;
  });
  return `${boardToPlacement(last.board)} ${last.red ? 'w' : 'b'} - - ${counters.quiet} ${counters.number}`;
}

$('new').onclick = () => newGame();
$('undo').onclick = undo;
$('redo').onclick = redo;
$('stop').onclick = () => {
  if (S.engine.kind === 'play' || S.engine.kind === 'hint') {
    // Move now: the engine plays the best move it has found so far.
    send({ type: 'stop', movenow: true });
  } else if (S.engine.kind === 'analyse') {
    send({ type: 'stop' });
    S.engine = { kind: 'idle' };
    S.paused = true;
  }
  update();
};
// A move of an engine line pressed: the game follows the line up to it, and the
// line's next moves wait as the redo line. On the press, not the click: the lines
// are drawn anew as the search reports, and a click's release may find another.
$('pv-lines').addEventListener('mousedown', (e) => {
  const el = e.target.closest('[data-step]');
  const info = el && S.pvs.get(Number(el.dataset.line));
  if (!info || S.conn !== 'open' || S.mode !== 'analyse' || S.linesKey !== currentKey()) return;
  const line = [...S.moves, ...info.pv.slice(0, Number(el.dataset.step) + 1)];
  // The line's later moves are kept in the tree as the way on.
  addLine(S.tree, [...S.moves, ...info.pv.slice(0, PV_SHOWN)]);
  setLine(line);
});
// On the press, as for the engine's lines: the list is drawn anew at every
// report of an analysis, and a click whose release finds a new list is lost.
$('moves').addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const el = e.target.closest('[data-path]');
  if (el && S.conn === 'open' && !S.editor) setLine(el.dataset.path ? el.dataset.path.split(' ') : []);
});
// Keys that lead through the game, from anywhere but a box being typed in.
const NAV_KEYS = { ArrowLeft: 'back', ArrowRight: 'forward', Home: 'first', End: 'last' };
function navigate(where) {
  if (S.conn !== 'open' || S.editor) return;
  if (where === 'back') goTo(S.moves.length - 1);
  else if (where === 'forward') goTo(S.moves.length + 1);
  else if (where === 'first') goTo(0);
  else goTo(wholeLine().length);
}
document.addEventListener('keydown', (e) => {
  if (e.target.closest && e.target.closest('input, textarea')) return;
  if (cursor.keyboard && e.target.closest && e.target.closest('#board')) return;
  if (e.altKey || e.ctrlKey || e.metaKey || !NAV_KEYS[e.key]) return;
  // A drop-down keeps its own arrow keys while it has the focus.
  if (e.target.closest && e.target.closest('select') && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) return;
  e.preventDefault();
  navigate(NAV_KEYS[e.key]);
});
// A drop-down chosen with the mouse gives the arrow keys back to the game.
for (const el of document.querySelectorAll('select')) {
  el.addEventListener('change', () => { if (el.matches(':focus') && !el.dataset.keyed) el.blur(); delete el.dataset.keyed; });
  el.addEventListener('keydown', () => { el.dataset.keyed = '1'; });
}
$('nav-first').onclick = () => navigate('first');
$('nav-back').onclick = () => navigate('back');
$('nav-forward').onclick = () => navigate('forward');
$('nav-last').onclick = () => navigate('last');
$('var-promote').onclick = () => {
  if (promote(S.tree, S.moves)) update();
};
$('var-delete').onclick = () => {
  const gone = S.moves.slice();
  const back = removeVariation(S.tree, gone);
  if (back === null) return;
  // The game's own line, when it was in the variation, comes back with it.
  if (isPrefix(gone.slice(0, back.length + 1), S.head)) S.head = back;
  setLine(back);
};

// --- moving without a mouse ---------------------------------------------------

// The board takes the keyboard when reached by it (Tab): the arrows move a
// cursor from point to point, Enter or Space picks up the piece under it and
// puts it down. Focused by a click, the arrows still lead through the game.
const cursor = { square: null, picked: null, keyboard: false, pointer: false };
$('board').tabIndex = 0;
$('board').setAttribute('role', 'application');
$('board').setAttribute('aria-label', 'board: arrows move between points, Enter picks up a piece and puts it down');
// The board widget keeps the focus where it was on a press (a box typed in
// would keep the arrow keys): the board takes it.
$('board').addEventListener('pointerdown', () => {
  cursor.pointer = true;
  cursor.keyboard = false;
  if (document.activeElement !== $('board')) $('board').focus({ preventScroll: true });
  cursor.pointer = false;
  renderCursor();
}, true);
$('board').addEventListener('focus', () => {
  cursor.keyboard = !cursor.pointer;
  cursor.pointer = false;
  if (!cursor.square) cursor.square = S.side === 'black' && !S.flipped ? 'e9' : 'e0';
  renderCursor();
});
$('board').addEventListener('blur', () => { cursor.keyboard = false; cursor.pointer = false; renderCursor(); });
$('board').addEventListener('keydown', (e) => {
  if (e.altKey || e.ctrlKey || e.metaKey || !cursor.keyboard) return;
  const bottomBlack = $('board').querySelector('.cg-wrap')?.classList.contains('orientation-black') || $('board').classList.contains('orientation-black');
  const step = { ArrowUp: [0, 1], ArrowDown: [0, -1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] }[e.key];
  if (step) {
    e.preventDefault();
    const sign = bottomBlack ? -1 : 1;
    const sq = cursor.square || 'e0';
    const file = Math.max(0, Math.min(8, sq.charCodeAt(0) - 97 + sign * step[0]));
    const rank = Math.max(0, Math.min(9, Number(sq[1]) + sign * step[1]));
    cursor.square = String.fromCharCode(97 + file) + rank;
    renderCursor();
    return;
  }
  if (e.key === 'Escape') {
    cursor.picked = null;
    renderCursor();
    return;
  }
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  const pos = current();
  const sq = cursor.square;
  if (S.editor && sq) {
    editorKey(S, sq);
    update();
    renderCursor();
    return;
  }
  if (!sq || !pos || !movableColor()) return;
  if (cursor.picked && pos.legal.includes(cursor.picked + sq)) {
    const from = cursor.picked;
    cursor.picked = null;
    onUserMove(toCg(from), toCg(sq));
    return;
  }
  cursor.picked = pos.legal.some((m) => m.startsWith(sq)) && cursor.picked !== sq ? sq : null;
  renderCursor();
});

function renderCursor() {
  const focused = document.activeElement === $('board') && cursor.keyboard;
  const pos = current();
  const shapes = [];
  if (focused && cursor.square) shapes.push({ orig: toCg(cursor.square), brush: 'blue' });
  // The piece picked up: the game's, or the editor's (which may go anywhere).
  const picked = S.editor ? S.editor.picked : cursor.picked;
  if (focused && picked) {
    shapes.push({ orig: toCg(picked), brush: 'yellow' });
    for (const m of pos && !S.editor ? pos.legal : []) if (m.startsWith(picked)) shapes.push({ orig: toCg(m.slice(2, 4)), brush: 'paleGreen' });
  }
  $('board').dataset.cursor = focused && cursor.square ? cursor.square : '';
  $('board').dataset.picked = focused && picked ? picked : '';
  cursorShapes = shapes;
  lastShapes = '';
  drawShapes();
}

// A move typed: ICCS (h2e2, H2-E2), Chinese (炮二平五) or WXF (C2.5).
function typedMove() {
  const text = $('move-input').value.trim();
  if (!text) return;
  const pos = current();
  if (!pos || !movableColor()) {
    S.moveError = 'No move can be made now: ' + ($('status').textContent || 'wait');
    update();
    return;
  }
  const read = readMove(positionsAlong(S.startFen, S.moves).at(-1), pos.legal, text);
  if (!read.move) {
    S.moveError = read.reason;
    update();
    return;
  }
  S.moveError = '';
  $('move-input').value = '';
  const m = read.move;
  onUserMove(toCg(m.slice(0, 2)), toCg(m.slice(2, 4)));
}
$('move-go').onclick = typedMove;
$('move-input').addEventListener('keydown', (e) => { if (e.key === 'Enter') typedMove(); });
$('move-input').addEventListener('input', () => { if (S.moveError) { S.moveError = ''; update(); } });

// A search of the person's position whose move is shown, not played.
$('hint').onclick = () => {
  const pos = current();
  if (!pos || pos.result || flowOver(S) || S.mode !== 'play' || pos.turn !== S.side || S.engine.kind !== 'idle') return;
  sendSearchLine(S.moves);
  const id = nextId++;
  S.engine = { kind: 'hint', key: currentKey(), id };
  send({ type: 'go', id, skill: S.skill, ...engineLimit(), hint: true });
  update();
};
$('movenow').onclick = () => {
  if (S.engine.kind === 'play') send({ type: 'stop', movenow: true });
};
$('arrow').onchange = () => {
  S.arrow = $('arrow').checked;
  update();
};
$('flip').onclick = () => {
  S.flipped = !S.flipped;
  update();
};
// A FEN sent to the server for a new game from it; `mode`, from the editor,
// is the mode the game starts in once the FEN is accepted.
function setFen(fen, mode) {
  // The last refusal is no word on this FEN.
  S.error = '';
  S.fenRequest = { id: nextId++, fen, mode };
  S.engine = { kind: 'idle' };
  send({ type: 'newgame', fen, id: S.fenRequest.id });
  update();
}
$('set-fen').onclick = () => {
  // Fields apart by any run of blanks, as people type them.
  const fen = $('fen').value.trim().split(/\s+/).join(' ');
  if (!fen || S.conn !== 'open') return;
  setFen(fen);
};
$('fen').addEventListener('keydown', (e) => { if (e.key === 'Enter') $('set-fen').click(); });
$('fen').addEventListener('input', () => { S.fenEditing = true; });
$('copy-fen').onclick = () => copy(shownFen());
$('copy-moves').onclick = () => copy(movesText());
$('mode').onchange = () => {
  S.mode = $('mode').value;
  S.paused = false;
  update();
};
$('side').onchange = () => {
  S.side = $('side').value;
  // The lines were searched for the other player.
  S.pvs = new Map();
  S.linesKey = '';
  S.flipped = false;
  S.paused = false;
  update();
};
$('limit').onchange = () => {
  S.limit = $('limit').value;
  if (S.engine.kind === 'play') S.note = 'The engine is thinking with the old setting: the new one applies from its next move.';
  update();
};
$('skill').onchange = () => {
  const text = $('skill').value.trim();
  const n = Number(text);
  const fixed = text === '' || !Number.isFinite(n) ? S.skill : Math.max(0, Math.min(20, Math.round(n)));
  S.note = String(fixed) !== text ? `Skill is a whole number from 0 to 20: ${text === '' ? 'nothing' : `"${text}"`} became ${fixed}.` : '';
  S.skill = fixed;
  $('skill').value = String(fixed);
  update();
};
$('lines').onchange = () => {
  S.lines = Number($('lines').value);
  S.paused = false;
  update();
};

// --- drawing ---------------------------------------------------------------

// The colour the person may move now, or undefined.
function movableColor() {
  const pos = current();
  if (S.editor || !pos || pos.result || S.engineDown || S.conn !== 'open' || S.fenRequest || flowOver(S)) return undefined;
  if (S.mode === 'play' && (pos.turn !== S.side || S.engine.kind === 'play')) return undefined;
  return cgColor(pos.turn);
}

let lastBoard = '';
let lastShapes = '';
let cursorShapes = [];
let lastShownLine = null; // the move list keeps its scroll until the line shown changes

// The arrow (the hint asked for, else the best move of the engine's first
// line when it is for the position shown) and the keyboard's cursor.
function drawShapes() {
  const top = S.pvs.get(1);
  const best = S.hint ? S.hint.move : top && S.linesKey === currentKey() ? top.pv[0] : null;
  const shapes = S.arrow && best ? [{ orig: toCg(best.slice(0, 2)), dest: toCg(best.slice(2, 4)), brush: 'green' }] : [];
  shapes.push(...cursorShapes);
  if (JSON.stringify(shapes) !== lastShapes) {
    lastShapes = JSON.stringify(shapes);
    ground.setAutoShapes(shapes);
  }
}

function render() {
  const pos = current();
  // The connection and the engine's work, for the person's tools and the tests.
  document.body.dataset.conn = S.conn;
  document.body.dataset.engine = S.engine.kind;
  const color = movableColor();
  const dests = new Map();
  if (color && pos) {
    for (const m of pos.legal) {
      const from = toCg(m.slice(0, 2));
      if (!dests.has(from)) dests.set(from, []);
      dests.get(from).push(toCg(m.slice(2, 4)));
    }
  }
  const positions = positionsAlong(S.startFen, S.moves);
  const shown = positions[positions.length - 1];
  const last = S.moves[S.moves.length - 1];
  const turn = sideToMove(S.startFen, S.moves);
  const bottom = S.flipped ? (S.side === 'red' ? 'black' : 'red') : S.side;
  // The editor's board: pieces moved freely (off the board to take them
  // away) with "Move pieces", placed by a press with a piece chosen.
  const E = S.editor;
  const moving = Boolean(E) && E.tool === 'move';
  const board = E ? {
    fen: boardToPlacement(E.board),
    orientation: cgColor(bottom),
    turnColor: E.red ? 'white' : 'black',
    check: false,
    lastMove: undefined,
    movable: { free: moving, color: moving ? 'both' : undefined, dests },
    draggable: { enabled: moving, deleteOnDropOff: true },
  } : {
    fen: shown ? boardToPlacement(shown.board) : ground.getFen(),
    orientation: cgColor(bottom),
    turnColor: cgColor(turn),
    check: pos && pos.checkers.length > 0 ? cgColor(pos.turn) : false,
    lastMove: last ? [toCg(last.slice(0, 2)), toCg(last.slice(2, 4))] : undefined,
    movable: { free: false, color, dests },
    draggable: { enabled: true, deleteOnDropOff: false },
  };
  // The board is set again only when it changes: a set in the middle of a
  // drag (analysis lines arrive many times a second) would drop the piece.
  const signature = JSON.stringify({ ...board, movable: { color, dests: [...dests] } });
  if (signature !== lastBoard) {
    lastBoard = signature;
    ground.set(board);
    if (!color && !moving) ground.cancelMove();
    drawFileNumbers(bottom);
  }
  drawShapes();
  $('hint-text').textContent = S.hint
    ? `Hint: ${moveToChinese(positions[positions.length - 1], S.hint.move) || S.hint.move} (${S.hint.move})`
    : S.engine.kind === 'hint' ? 'Hint: the engine is looking…' : '';
  drawFileNumbers(bottom);

  // The controls show the state.
  $('mode').value = S.mode;
  $('side').value = S.side;
  $('limit').value = S.limit;
  if (document.activeElement !== $('skill')) $('skill').value = String(S.skill);
  $('lines').value = String(S.lines);
  // While a position is set up the box shows it, to copy or to read.
  if (!S.fenEditing) $('fen').value = S.editor ? editorFen(S.editor) : shownFen();

  const status = $('status');
  const ended = !S.editor && pos && pos.result;
  status.classList.toggle('over', Boolean(ended));
  status.dataset.result = ended ? pos.result.kind : '';
  if (S.conn === 'refused') status.textContent = S.refusal || 'The server refused this board.';
  else if (S.conn === 'closed') status.textContent = 'The connection to the server is lost: reconnecting…';
  else if (S.conn === 'connecting' || !S.hello) status.textContent = 'Connecting…';
  else if (S.editor) {
    status.textContent = S.fenRequest ? 'Checking the position…'
      : `Setting up a position, ${S.editor.red ? 'Red' : 'Black'} to move: drag the pieces, or choose one below and then a point`;
  } else if (S.fenRequest) status.textContent = 'Checking the FEN…';
  else if (S.mode === 'play' && !atHead()) {
    // Looking back in play: the game goes on meanwhile, and says so.
    const game = headPos();
    const turn = sideToMove(S.startFen, S.head);
    const who = game && game.result ? game.result.text
      : `in the game ${turn === 'red' ? 'Red' : 'Black'} is to move${S.engine.kind === 'play' ? ' and the engine is thinking'
        : turn === S.side ? ' (you)' : S.waitAt === headKey() ? ' (the engine plays on once you are at the end)' : ''}`;
    status.textContent = `You are looking back at move ${S.moves.length} of ${S.head.length} (⏭ or End goes on); ${who}`;
  } else if (!pos) status.textContent = 'Checking the position…';
  else if (pos.result) status.textContent = pos.result.text;
  else {
    const side = pos.turn === 'red' ? 'Red' : 'Black';
    const check = pos.checkers.length ? ' (in check)' : '';
    const who = S.engineDown ? ''
      : S.engine.kind === 'play' ? ': the engine is thinking'
        : S.mode === 'play' && pos.turn === S.side ? ': your move'
          : S.engine.kind === 'analyse' ? ': analysing' : '';
    status.textContent = `${side} to move${check}${who}`;
  }
  $('error').hidden = !S.error;
  $('error').textContent = S.error;
  $('note').hidden = !S.note;
  $('note').textContent = S.note;
  $('engine-name').textContent = S.hello ? S.hello.engine + (S.hello.multipv ? '' : ' (one line only: no MultiPV)') : '';

  // While a position is set up, the game's controls wait.
  const open = S.conn === 'open' && !S.editor;
  $('undo').disabled = !open || S.moves.length === 0;
  $('redo').disabled = !open || ahead().length === 0;
  $('nav-first').disabled = $('nav-back').disabled = !open || S.moves.length === 0;
  $('nav-forward').disabled = $('nav-last').disabled = !open || ahead().length === 0;
  const inVariation = !onMainLine(S.tree, S.moves);
  $('var-promote').disabled = !inVariation;
  $('var-delete').disabled = !inVariation;
  $('move-error').hidden = !S.moveError;
  $('move-error').textContent = S.moveError || '';
  $('move-input').disabled = !open;
  $('move-go').disabled = !open;
  $('stop').disabled = S.engine.kind === 'idle';
  $('movenow').disabled = S.engine.kind !== 'play';
  $('hint').disabled = Boolean(S.editor) || !pos || Boolean(pos.result) || flowOver(S) || S.mode !== 'play' || pos.turn !== S.side || S.engine.kind !== 'idle' || S.engineDown;
  $('arrow').checked = S.arrow;
  $('lines').disabled = S.mode !== 'analyse';
  $('new').disabled = !open;
  $('set-fen').disabled = !open;

  drawMoves();
  showThinking();
  drawGraph();
  renderRecords(bottom);
  renderReview();
  renderEditor();
  renderFlow(S, pos, Date.now(), headPos());
}

// A score in pawns from red's view, or the side that wins by the rule.
function redValue(info) {
  const sign = info.fen.split(' ')[1] === 'b' ? -1 : 1;
  if (info.score.mate !== undefined) return { pawns: sign * (info.score.mate > 0 ? 2 : -2) * GRAPH_PAWNS };
  const cp = sign * info.score.cp;
  if (Math.abs(cp) >= RULE_CP) return { rule: cp > 0 ? 'red' : 'black' };
  return { pawns: cp / 100 };
}

// An engine line's score. A rule score is what the engine expects at the
// end of its line, not the game's result: it is said as such.
function scoreText(info) {
  const v = redValue(info);
  if (v.rule) return `this line repeats: ${v.rule === 'red' ? 'Red' : 'Black'} would win by the repetition rule`;
  if (info.score.mate !== undefined) {
    const sign = info.fen.split(' ')[1] === 'b' ? -1 : 1;
    const m = sign * info.score.mate;
    return `${m >= 0 ? '+' : '-'}M${Math.abs(m)}`;
  }
  return (v.pawns > 0 ? '+' : '') + v.pawns.toFixed(2);
}

// Early iterations end within a millisecond and report no speed yet.
function speed(info) {
  const nps = info.nps || (info.time > 0 ? (info.nodes * 1000) / info.time : 0);
  return nps ? `${Math.round(nps / 1000).toLocaleString('en')} kN/s` : '– kN/s';
}

function showThinking() {
  const list = $('pv-lines');
  list.replaceChildren();
  const top = S.pvs.get(1);
  $('pv-caption').textContent = top && S.linesKey !== currentKey() && S.linesBefore
    ? `The engine's search before its move ${moveToChinese(positionsAlong(S.startFen, S.moves.slice(0, -1)).at(-1), S.linesBefore) || S.linesBefore}:`
    : '';
  $('search-stats').textContent = top
    ? `depth ${top.depth}/${top.seldepth ?? top.depth}  ·  ${scoreText(top)}${redValue(top).rule ? '' : " (red's view)"}  ·  ${speed(top)}  ·  ${(top.nodes || 0).toLocaleString('en')} nodes`
    : '';
  for (const k of [...S.pvs.keys()].sort((a, b) => a - b)) {
    const info = S.pvs.get(k);
    const li = document.createElement('li');
    li.dataset.firstMove = info.pv[0] || '';
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(info);
    // The first moves of the line are the ones worth reading; in analysis each
    // is a step into the line (a click follows it up to that move).
    const shown = info.pv.slice(0, PV_SHOWN);
    const more = info.pv.length > PV_SHOWN ? ' …' : '';
    const steps = S.mode === 'analyse' && S.linesKey === currentKey();
    const words = (className, texts) => {
      const span = document.createElement('span');
      span.className = className;
      texts.forEach((text, j) => {
        const w = document.createElement('span');
        w.textContent = text;
        if (steps) Object.assign(w.dataset, { line: String(k), step: String(j) });
        span.append(...(j ? [' ', w] : [w]));
      });
      span.append(more);
      return span;
    };
    li.append(score, ' ', words('pv', shown), words('cn', lineToChinese(info.fen, shown)));
    list.append(li);
  }
}

// The move list: the main line in numbered pairs, each variation after the
// move it stands for, indented and in brackets, its own variations nested.
// The moves to the position shown are "ply", the moves ahead of it "ahead";
// each names its line in data-path, so that a click goes there.
function drawMoves() {
  const list = $('moves');
  const scrolled = list.scrollTop;
  list.replaceChildren();
  const redFirst = S.startFen.split(' ')[1] !== 'b';
  const first = fenCounters(S.startFen).number;
  const shown = S.moves.join(' ');
  const aheadLine = [...S.moves, ...ahead()].join(' ');
  const numberOf = (ply) => Math.floor((ply + (redFirst ? 0 : 1)) / 2) + first;
  const redMoves = (ply) => (ply % 2 === 0) === redFirst;
  const moveEl = (path, board) => {
    const m = path[path.length - 1];
    const key = path.join(' ');
    const span = document.createElement('span');
    span.className = shown === key || shown.startsWith(key + ' ') ? 'ply' : aheadLine === key || aheadLine.startsWith(key + ' ') ? 'ahead' : 'other';
    if (key === shown) span.classList.add('current');
    if (key === S.head.join(' ') && S.mode === 'play') span.classList.add('game-end');
    span.dataset.move = m;
    span.dataset.ply = String(path.length);
    span.dataset.path = key;
    span.textContent = moveToChinese(board, m) || m;
    const coord = document.createElement('span');
    coord.className = 'coord';
    coord.textContent = m;
    span.append(coord);
    return span;
  };
  // A variation: its moves inline, numbered as PGN numbers them.
  const variation = (node, path, board, depth) => {
    const box = document.createElement('div');
    box.className = 'variation';
    box.style.marginLeft = `${Math.min(depth, 6)}em`;
    box.append('( ');
    let lead = true;
    for (;;) {
      const ply = path.length;
      const num = document.createElement('span');
      num.className = 'no';
      if (redMoves(ply)) num.textContent = `${numberOf(ply)}.`;
      else if (lead) num.textContent = `${numberOf(ply)}…`;
      if (num.textContent) box.append(num, ' ');
      const next = [...path, node.move];
      box.append(moveEl(next, board), ' ');
      const after = applyMove(board, node.move);
      for (const alt of node.children.slice(1)) box.append(variation(alt, next, after, depth + 1));
      lead = node.children.length > 1;
      if (!node.children.length) break;
      path = next;
      board = after;
      node = node.children[0];
    }
    box.append(')');
    return box;
  };
  // The main line, a row a move number; a variation closes its row.
  let board = parseFen(S.startFen);
  let node = S.tree;
  let path = [];
  let row = null;
  while (node.children.length) {
    const main = node.children[0];
    const ply = path.length;
    if (!row || redMoves(ply)) {
      row = document.createElement('div');
      row.className = 'row-moves';
      const num = document.createElement('span');
      num.className = 'no';
      num.textContent = `${numberOf(ply)}.`;
      row.append(num);
      if (!redMoves(ply)) {
        const gap = document.createElement('span');
        gap.className = 'gap';
        gap.textContent = '…';
        row.append(gap);
      }
      list.append(row);
    }
    const next = [...path, main.move];
    row.append(moveEl(next, board));
    const alts = node.children.slice(1);
    for (const alt of alts) list.append(variation(alt, path, board, 1));
    if (alts.length) row = null;
    board = applyMove(board, main.move);
    path = next;
    node = main;
  }
  // The move shown is kept in sight inside the list; the page itself never
  // scrolls for it (the board would move under the pointer).
  list.scrollTop = scrolled;
  const cur = list.querySelector('.current');
  if (cur && S.moves.join(' ') !== lastShownLine) {
    const top = cur.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + cur.offsetHeight > list.scrollTop + list.clientHeight) list.scrollTop = top + cur.offsetHeight - list.clientHeight;
  }
  lastShownLine = S.moves.join(' ');
}

// One point per ply of the line shown that has a search: pawns from red's
// view on the left, move numbers below. A rule verdict has no size in pawns:
// its point stays at the ply before's value, marked.
function drawGraph() {
  const W = 320;
  const H = 130;
  const left = 34;
  const right = W - 8;
  const top = 8;
  const bottomY = H - 22;
  // The whole line, moves ahead included, so that a click can go forward.
  const line = wholeLine();
  const n = Math.max(line.length, 10);
  const x = (ply) => left + ((right - left) * ply) / n;
  const y = (p) => top + ((bottomY - top) * (GRAPH_PAWNS - Math.max(-GRAPH_PAWNS, Math.min(GRAPH_PAWNS, p)))) / (2 * GRAPH_PAWNS);
  const parts = [];
  for (const p of [10, 5, 0, -5, -10]) {
    parts.push(`<line class="${p === 0 ? 'zero' : 'grid'}" x1="${left}" y1="${y(p)}" x2="${right}" y2="${y(p)}"/>`);
    parts.push(`<text class="scale" x="${left - 4}" y="${y(p) + 3}" text-anchor="end">${p > 0 ? '+' : ''}${p}</text>`);
  }
  parts.push(`<text class="scale" x="${left}" y="${top - 1}">pawns, red's view</text>`);
  const redFirst = S.startFen.split(' ')[1] !== 'b';
  const firstNumber = fenCounters(S.startFen).number;
  const step = Math.max(1, Math.ceil(n / 2 / 8));
  for (let k = 0; (k * 2) <= n; k += step) {
    // The ply before which red makes move number firstNumber + k.
    const ply = k * 2 + (redFirst ? 0 : 1);
    if (ply > n) break;
    parts.push(`<text class="moveno" x="${x(ply)}" y="${H - 6}" text-anchor="middle">${firstNumber + k}</text>`);
  }
  const pts = [];
  let last = 0;
  for (let ply = 0; ply <= line.length; ply++) {
    const v = S.evals.get(lineKey(S.startFen, line.slice(0, ply)));
    if (!v) continue;
    const pawns = v.rule ? last : v.pawns;
    last = pawns;
    pts.push({ ply, pawns, rule: v.rule });
  }
  if (pts.length) parts.push(`<polyline class="line" points="${pts.map((p) => `${x(p.ply).toFixed(1)},${y(p.pawns).toFixed(1)}`).join(' ')}"/>`);
  for (const p of pts) {
    parts.push(`<circle class="pt${p.rule ? ' rule' : ''}" data-ply="${p.ply}" data-pawns="${p.pawns}"${p.rule ? ` data-rule="${p.rule}"` : ''} cx="${x(p.ply).toFixed(1)}" cy="${y(p.pawns).toFixed(1)}" r="${p.rule ? 3 : 1.6}"/>`);
  }
  // The position shown.
  parts.push(`<line class="now" x1="${x(S.moves.length)}" y1="${top}" x2="${x(S.moves.length)}" y2="${bottomY}"/>`);
  $('graph').innerHTML = parts.join('');
  graphScale = { left, right, n };
}

// A click on the graph goes to the position of the nearest ply.
let graphScale = null;
$('graph').addEventListener('click', (e) => {
  const svg = $('graph');
  if (!graphScale || S.conn !== 'open' || S.editor) return;
  const box = svg.getBoundingClientRect();
  const vx = ((e.clientX - box.left) * svg.viewBox.baseVal.width) / box.width;
  const ply = Math.round(((vx - graphScale.left) * graphScale.n) / (graphScale.right - graphScale.left));
  goTo(Math.max(0, Math.min(wholeLine().length, ply)));
});

// File numbers as players read them: red's from its right (九..一 left to
// right under red), black's from its right (１..９ left to right above).
function drawFileNumbers(bottom) {
  const red = ['九', '八', '七', '六', '五', '四', '三', '二', '一'];
  const black = ['１', '２', '３', '４', '５', '６', '７', '８', '９'];
  const flipped = bottom === 'black';
  const fill = (el, labels) => el.replaceChildren(...labels.map((t) => Object.assign(document.createElement('span'), { textContent: t })));
  fill($('files-top'), flipped ? red.slice().reverse() : black);
  fill($('files-bottom'), flipped ? black.slice().reverse() : red);
}

// A game read from a record starts with startGame() (the game's own line at
// the end of its main line) and is shown from its start with showLine([]).
const hooks = { S, send, update, copy, wholeLine, current, lineKey, startGame, headPos, atHead, showLine: (moves) => setLine(moves), nextId: () => nextId++ };
initRecords(hooks);
initReview(hooks);
initEditor({
  S,
  update,
  setFen,
  shownPosition: () => parseFen(shownFen()),
  dragNewPiece: (piece, e) => ground.dragNewPiece(piece, false, e, true),
});

load();
initFlow(S, { update, send, nextId: () => nextId++, currentKey, atHead });
update();
connect();
