// The browser board. The page keeps one game state (the line of moves from a
// start FEN, the moves taken back, the settings and what the engine is
// doing); every control, the board and the lists are drawn from it, and what
// the engine should do next is derived from it after every change. The server
// checks each line against the engine and answers with the legal moves.

import { Chessground } from 'chessgroundx';
import { START_FEN, lineToChinese, positionsAlong, moveToChinese, boardToPlacement, fenCounters } from './xiangqi.js';
import { boardLinesSvg, pieceStyles } from './art.js';
import { readStored, writeStored } from './store.js';
import { initRecords, renderRecords } from './records.js';
import { initReview, reviewMessage, renderReview, reviewBusy } from './reviewui.js';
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

// --- the state ----------------------------------------------------------

const S = {
  conn: 'connecting', // 'connecting', 'open', 'closed' (reconnecting), 'refused'
  refusal: '',
  hello: null,
  // The game: the line shown, and the moves taken back (the next one last).
  startFen: START_FEN,
  moves: [],
  redo: [],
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
  fenRequest: null, // { id, fen } of a FEN being checked by the server
  lineRequest: 0, // the id of the last line sent
  // What the engine does: { kind: 'idle' | 'play' | 'analyse' | 'hint', id, key, multipv }.
  engine: { kind: 'idle' },
  paused: false, // analysis stopped by the person until the next change
  stuck: '', // a line on which the engine found no move to play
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
  if (typeof saved.startFen === 'string' && strings(saved.moves) && strings(saved.redo)) {
    S.startFen = saved.startFen;
    S.moves = saved.moves;
    S.redo = saved.redo;
  }
  if (saved.mode === 'play' || saved.mode === 'analyse') S.mode = saved.mode;
  if (saved.side === 'red' || saved.side === 'black') S.side = saved.side;
  if ([...$('limit').options].some((o) => o.value === saved.limit)) S.limit = saved.limit;
  if (Number.isInteger(saved.skill) && saved.skill >= 0 && saved.skill <= 20) S.skill = saved.skill;
  if (Number.isInteger(saved.lines) && saved.lines >= 1 && saved.lines <= 5) S.lines = saved.lines;
  S.flipped = saved.flipped === true;
  S.arrow = saved.arrow !== false;
}

function save() {
  const { startFen, moves, redo, mode, side, limit, skill, lines, flipped, arrow } = S;
  writeStored(STORE, { startFen, moves, redo, mode, side, limit, skill, lines, flipped, arrow });
}

const currentKey = () => lineKey(S.startFen, S.moves);
const current = () => (S.pos && lineKey(S.pos.startFen, S.pos.moves) === currentKey() ? S.pos : null);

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
    S.engine = { kind: 'idle' };
    S.fenRequest = null;
    // Refused for too many boards: the server's message stays, no retry.
    if (ev.code === 1013 || S.conn === 'refused') {
      S.conn = 'refused';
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
  send({ type: 'position', fen: S.startFen, moves: S.moves, id: S.lineRequest });
}

const handlers = {
  hello(msg) {
    const first = S.conn !== 'open';
    S.hello = msg;
    S.conn = 'open';
    S.engineDown = false;
    document.body.dataset.enginePid = String(msg.pid);
    // A new connection (page opened, server back): the server starts at the
    // initial position, so the kept game is sent.
    if (first) {
      S.engine = { kind: 'idle' };
      sendLine();
    } else {
      // A new engine in place of one that died: the lines of its search go.
      S.pvs = new Map();
      S.linesKey = '';
    }
  },
  state(msg) {
    S.serverLine = lineKey(msg.startFen, msg.moves);
    if (S.fenRequest && msg.id === S.fenRequest.id) {
      // The FEN was accepted: a new game from it.
      S.startFen = msg.startFen;
      S.moves = [];
      S.redo = [];
      S.evals = new Map();
      S.fenRequest = null;
      S.fenEditing = false;
      S.error = '';
      flowNewGame(S);
    }
    if (S.serverLine === currentKey()) {
      S.pos = msg;
      S.confirmed = msg;
      if (msg.id === S.lineRequest) S.error = '';
    }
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
    } else if (kind === 'play' && msg.applied && key === currentKey()) {
      // The engine's move joins the line; its lines stay as its reasons.
      if (S.redo.length && S.redo[S.redo.length - 1] === msg.move) S.redo.pop();
      else S.redo = [];
      S.moves = [...S.moves, msg.move];
      S.linesBefore = msg.move;
    } else if (kind === 'analyse') {
      S.paused = true;
    }
  },
  restarted(msg) {
    S.note = msg.message;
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
      S.engineDown = true;
      S.engine = { kind: 'idle' };
    }
    if (S.fenRequest && msg.id === S.fenRequest.id) {
      // A refused FEN changes nothing but the message.
      S.fenRequest = null;
      S.error = `FEN refused. ${msg.message}`;
      return;
    }
    if (msg.id !== undefined && msg.id === S.lineRequest) {
      // A line the server refused (a game kept from another version of the
      // page, say): back to the last one it accepted, or to a new game.
      const back = S.confirmed;
      S.startFen = back ? back.startFen : START_FEN;
      S.moves = back ? back.moves.slice() : [];
      S.redo = [];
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

// What the engine should be doing for the state as it is now.
function wanted() {
  const pos = current();
  if (S.conn !== 'open' || !pos || pos.result || S.engineDown || S.fenRequest || reviewBusy(S) || flowOver(S)) return { kind: 'idle' };
  if (S.mode === 'play') {
    // Looking back along the line (moves ahead to redo), the engine waits.
    if (pos.turn === S.side || S.redo.length > 0 || S.stuck === currentKey()) {
      return (S.engine.kind === 'hint' || S.engine.kind === 'draw') && S.engine.key === currentKey() ? S.engine : { kind: 'idle' };
    }
    return { kind: 'play', key: currentKey() };
  }
  if (S.paused) return { kind: 'idle' };
  return { kind: 'analyse', key: currentKey(), multipv: S.lines };
}

function steer() {
  const want = wanted();
  const now = S.engine;
  if (want.kind === now.kind && want.key === now.key && want.multipv === now.multipv) return;
  if (want.kind === 'idle') {
    if (now.kind !== 'idle') send({ type: 'stop' });
    S.engine = { kind: 'idle' };
    return;
  }
  // The server may be on another line (an engine move that came as the
  // person changed the line): the search is for the line shown.
  if (S.serverLine !== want.key) send({ type: 'position', fen: S.startFen, moves: S.moves });
  const id = nextId++;
  S.engine = { ...want, id };
  S.note = S.note && S.note.startsWith('The engine stopped') ? S.note : '';
  if (want.kind === 'play') send({ type: 'go', id, skill: S.skill, ...engineLimit() });
  else send({ type: 'analyse', id, multipv: want.multipv });
}

// Every change ends here: the engine is steered, the state kept and drawn.
function update() {
  steer();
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

// A change of the line by the person.
function setLine(moves) {
  S.moves = moves;
  S.paused = false;
  S.pos = current();
  sendLine();
  update();
}

// --- the person's actions ---------------------------------------------------

function onUserMove(orig, dest) {
  const move = fromCg(orig) + fromCg(dest);
  const pos = current();
  if (!pos || !pos.legal.includes(move) || !movableColor()) {
    lastBoard = ''; // the piece goes back where it stood
    render();
    return;
  }
  if (S.redo.length && S.redo[S.redo.length - 1] === move) S.redo.pop();
  else S.redo = [];
  S.fenEditing = false;
  setLine([...S.moves, move]);
}

// In play the person takes back to their own turn, so that the engine does
// not answer at once.
function undo() {
  if (S.moves.length === 0) return;
  const moves = S.moves.slice();
  const redo = S.redo.slice();
  do {
    redo.push(moves.pop());
  } while (S.mode === 'play' && moves.length > 0 && sideToMove(S.startFen, moves) !== S.side);
  S.redo = redo;
  setLine(moves);
}

function redo() {
  if (S.redo.length === 0) return;
  const moves = S.moves.slice();
  const redo = S.redo.slice();
  do {
    moves.push(redo.pop());
  } while (S.mode === 'play' && redo.length > 0 && sideToMove(S.startFen, moves) !== S.side);
  S.redo = redo;
  setLine(moves);
}

// The whole line: the moves played and the moves ahead to redo.
const wholeLine = () => [...S.moves, ...S.redo.slice().reverse()];

// Shows the position after `ply` moves of the whole line; the moves after it
// wait as the redo line.
function goTo(ply) {
  const line = wholeLine();
  const k = Math.max(0, Math.min(line.length, ply));
  if (k === S.moves.length) return;
  S.redo = line.slice(k).reverse();
  setLine(line.slice(0, k));
}

function newGame() {
  S.startFen = START_FEN;
  S.redo = [];
  S.evals = new Map();
  S.fenRequest = null;
  S.fenEditing = false;
  S.error = '';
  S.note = '';
  flowNewGame(S);
  setLine([]);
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

function movesText() {
  const cn = lineToChinese(S.startFen, S.moves);
  const out = [`FEN ${S.startFen}`];
  const red = S.startFen.split(' ')[1] !== 'b';
  const first = fenCounters(S.startFen).number;
  for (let i = 0; i < S.moves.length; i++) {
    const ply = i + (red ? 0 : 1);
    const num = Math.floor(ply / 2) + first;
    const prefix = ply % 2 === 0 ? `${num}. ` : i === 0 ? `${num}. ... ` : '';
    out.push(`${prefix}${cn[i] || ''} (${S.moves[i]})`);
  }
  out.push(`moves ${S.moves.join(' ')}`);
  return out.join('\n');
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
  const line = info.pv.slice(0, Number(el.dataset.step) + 1);
  S.redo = info.pv.slice(line.length, PV_SHOWN).reverse();
  setLine([...S.moves, ...line]);
});
$('moves').addEventListener('click', (e) => {
  const el = e.target.closest('[data-ply]');
  if (el && S.conn === 'open') goTo(Number(el.dataset.ply));
});
document.addEventListener('keydown', (e) => {
  if (e.target.closest && e.target.closest('input, select, textarea')) return;
  if (S.conn !== 'open' || e.altKey || e.ctrlKey || e.metaKey) return;
  const to = { ArrowLeft: S.moves.length - 1, ArrowRight: S.moves.length + 1, Home: 0, End: wholeLine().length }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  goTo(to);
});
// A search of the person's position whose move is shown, not played.
$('hint').onclick = () => {
  const pos = current();
  if (!pos || pos.result || S.mode !== 'play' || pos.turn !== S.side || S.engine.kind !== 'idle') return;
  if (S.serverLine !== currentKey()) send({ type: 'position', fen: S.startFen, moves: S.moves });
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
$('set-fen').onclick = () => {
  const fen = $('fen').value.trim();
  if (!fen || S.conn !== 'open') return;
  S.fenRequest = { id: nextId++, fen };
  S.engine = { kind: 'idle' };
  send({ type: 'newgame', fen, id: S.fenRequest.id });
  update();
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
  if (!pos || pos.result || S.engineDown || S.conn !== 'open' || S.fenRequest || flowOver(S)) return undefined;
  if (S.mode === 'play' && (pos.turn !== S.side || S.engine.kind === 'play')) return undefined;
  return cgColor(pos.turn);
}

let lastBoard = '';
let lastShapes = '';

function render() {
  const pos = current();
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
  const board = {
    fen: shown ? boardToPlacement(shown.board) : ground.getFen(),
    orientation: cgColor(bottom),
    turnColor: cgColor(turn),
    check: pos && pos.checkers.length > 0 ? cgColor(pos.turn) : false,
    lastMove: last ? [toCg(last.slice(0, 2)), toCg(last.slice(2, 4))] : undefined,
    movable: { color, dests },
  };
  // The board is set again only when it changes: a set in the middle of a
  // drag (analysis lines arrive many times a second) would drop the piece.
  const signature = JSON.stringify({ ...board, movable: { color, dests: [...dests] } });
  if (signature !== lastBoard) {
    lastBoard = signature;
    ground.set(board);
    if (!color) ground.cancelMove();
    drawFileNumbers(bottom);
  }
  // The arrow: the hint asked for, else the best move of the engine's first
  // line when it is for the position shown.
  const top = S.pvs.get(1);
  const best = S.hint ? S.hint.move : top && S.linesKey === currentKey() ? top.pv[0] : null;
  const shapes = S.arrow && best ? [{ orig: toCg(best.slice(0, 2)), dest: toCg(best.slice(2, 4)), brush: 'green' }] : [];
  if (JSON.stringify(shapes) !== lastShapes) {
    lastShapes = JSON.stringify(shapes);
    ground.setAutoShapes(shapes);
  }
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
  if (!S.fenEditing) $('fen').value = shownFen();

  const status = $('status');
  status.classList.toggle('over', Boolean(pos && pos.result));
  status.dataset.result = pos && pos.result ? pos.result.kind : '';
  if (S.conn === 'refused') status.textContent = S.refusal || 'The server refused this board.';
  else if (S.conn === 'closed') status.textContent = 'The connection to the server is lost: reconnecting…';
  else if (S.conn === 'connecting' || !S.hello) status.textContent = 'Connecting…';
  else if (S.fenRequest) status.textContent = 'Checking the FEN…';
  else if (!pos) status.textContent = 'Checking the position…';
  else if (pos.result) status.textContent = pos.result.text;
  else {
    const side = pos.turn === 'red' ? 'Red' : 'Black';
    const check = pos.checkers.length ? ' (in check)' : '';
    const who = S.engineDown ? ''
      : S.engine.kind === 'play' ? ': the engine is thinking'
        : S.mode === 'play' && pos.turn === S.side ? ': your move'
          : S.mode === 'play' && S.redo.length ? ': looking back (Redo or End goes on)'
          : S.engine.kind === 'analyse' ? ': analysing' : '';
    status.textContent = `${side} to move${check}${who}`;
  }
  $('error').hidden = !S.error;
  $('error').textContent = S.error;
  $('note').hidden = !S.note;
  $('note').textContent = S.note;
  $('engine-name').textContent = S.hello ? S.hello.engine + (S.hello.multipv ? '' : ' (one line only: no MultiPV)') : '';

  const open = S.conn === 'open';
  $('undo').disabled = !open || S.moves.length === 0;
  $('redo').disabled = !open || S.redo.length === 0;
  $('stop').disabled = S.engine.kind === 'idle';
  $('movenow').disabled = S.engine.kind !== 'play';
  $('hint').disabled = !pos || Boolean(pos.result) || S.mode !== 'play' || pos.turn !== S.side || S.engine.kind !== 'idle' || S.engineDown;
  $('arrow').checked = S.arrow;
  $('lines').disabled = S.mode !== 'analyse';
  $('new').disabled = !open;
  $('set-fen').disabled = !open;

  drawMoves();
  showThinking();
  drawGraph();
  renderRecords(bottom);
  renderReview();
  renderFlow(S, pos, Date.now());
}

// A score in pawns from red's view, or the side that wins by the rule.
function redValue(info) {
  const sign = info.fen.split(' ')[1] === 'b' ? -1 : 1;
  if (info.score.mate !== undefined) return { pawns: sign * (info.score.mate > 0 ? 2 : -2) * GRAPH_PAWNS };
  const cp = sign * info.score.cp;
  if (Math.abs(cp) >= RULE_CP) return { rule: cp > 0 ? 'red' : 'black' };
  return { pawns: cp / 100 };
}

function scoreText(info) {
  const v = redValue(info);
  if (v.rule) return `${v.rule === 'red' ? 'Red' : 'Black'} wins by the repetition rule`;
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
    ? `depth ${top.depth}/${top.seldepth ?? top.depth}  ·  ${scoreText(top)} (red's view)  ·  ${speed(top)}  ·  ${(top.nodes || 0).toLocaleString('en')} nodes`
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
    li.append(score, words('pv', shown), words('cn', lineToChinese(info.fen, shown)));
    list.append(li);
  }
}

function drawMoves() {
  const list = $('moves');
  list.replaceChildren();
  const line = wholeLine();
  const positions = positionsAlong(S.startFen, line);
  const redFirst = S.startFen.split(' ')[1] !== 'b';
  const first = fenCounters(S.startFen).number;
  let li = null;
  line.forEach((m, i) => {
    const ply = i + (redFirst ? 0 : 1);
    if (!li || ply % 2 === 0) {
      li = document.createElement('li');
      li.value = Math.floor(ply / 2) + first;
      list.append(li);
    }
    const span = document.createElement('span');
    // Moves ahead (to redo) are shown apart from the moves played.
    span.className = i < S.moves.length ? 'ply' : 'ahead';
    if (i === S.moves.length - 1) span.classList.add('current');
    span.dataset.move = m;
    span.dataset.ply = String(i + 1);
    span.textContent = moveToChinese(positions[i], m) || m;
    const coord = document.createElement('span');
    coord.className = 'coord';
    coord.textContent = m;
    span.append(coord);
    if (i === 0 && ply % 2 === 1) li.className = 'black-first';
    li.append(span);
  });
  list.scrollTop = list.scrollHeight;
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
  const n = Math.max(S.moves.length, 10);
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
  for (let ply = 0; ply <= S.moves.length; ply++) {
    const v = S.evals.get(lineKey(S.startFen, S.moves.slice(0, ply)));
    if (!v) continue;
    const pawns = v.rule ? last : v.pawns;
    last = pawns;
    pts.push({ ply, pawns, rule: v.rule });
  }
  if (pts.length) parts.push(`<polyline class="line" points="${pts.map((p) => `${x(p.ply).toFixed(1)},${y(p.pawns).toFixed(1)}`).join(' ')}"/>`);
  for (const p of pts) {
    parts.push(`<circle class="pt${p.rule ? ' rule' : ''}" data-ply="${p.ply}" data-pawns="${p.pawns}"${p.rule ? ` data-rule="${p.rule}"` : ''} cx="${x(p.ply).toFixed(1)}" cy="${y(p.pawns).toFixed(1)}" r="${p.rule ? 3 : 1.6}"/>`);
  }
  $('graph').innerHTML = parts.join('');
}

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

// A game read from a record: its start, every move ahead to redo.
function replaceGame(startFen, moves) {
  S.startFen = startFen;
  S.redo = moves.slice().reverse();
  S.evals = new Map();
  S.fenRequest = null;
  S.fenEditing = false;
  S.error = '';
  flowNewGame(S);
  setLine([]);
}
const hooks = { S, send, update, copy, wholeLine, current, lineKey, replaceGame, nextId: () => nextId++ };
initRecords(hooks);
initReview(hooks);

load();
initFlow(S, { update, send, nextId: () => nextId++, currentKey });
update();
connect();
