// The browser board: shows the game the server keeps, lets the person move
// only where the engine says a move is legal, and shows the engine's search.

import { Chessground } from 'chessgroundx';
import { START_FEN, lineToChinese, positionsAlong, moveToChinese } from './xiangqi.js';
import { boardLinesSvg, pieceStyles } from './art.js';

const $ = (id) => document.getElementById(id);
const PV_SHOWN = 8;

// chessgroundx names ranks '1'..'9', ':' for a ten-rank board; the engine
// names them 0..9.
const CG_RANKS = '123456789:';
const toCg = (sq) => sq[0] + CG_RANKS[Number(sq[1])];
const fromCg = (key) => key[0] + CG_RANKS.indexOf(key[1]);
const cgColor = (side) => (side === 'red' ? 'white' : 'black');

const ui = {
  ws: null,
  hello: null,
  game: null, // the last "state" from the server
  redo: [], // moves taken back, the next one last
  evals: [], // score in pawns from red's view, by ply
  lines: new Map(), // multipv -> info, for the position shown
  thinking: false, // the engine is choosing a move to play
  analysing: false,
  engineDown: false,
  orientation: 'red',
  pendingMove: null,
  searchId: 0, // the search whose lines are shown; older ones are ignored
};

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
  drawable: { enabled: false },
});

const settings = () => ({
  mode: $('mode').value,
  side: $('side').value,
  limit: $('limit').value,
  skill: Math.max(0, Math.min(20, Math.round(Number($('skill').value) || 0))),
  lines: Number($('lines').value),
});

// --- connection -------------------------------------------------------

function connect() {
  const ws = new WebSocket(`ws://${location.host}/ws`);
  ui.ws = ws;
  ws.onmessage = (ev) => {
    let msg;
    try {
      msg = JSON.parse(ev.data);
    } catch {
      return;
    }
    handlers[msg.type]?.(msg);
  };
  ws.onclose = () => {
    if (ui.ws !== ws) return;
    showError('The connection to the server is closed. Reload the page to reconnect.');
    ui.thinking = false;
    ui.analysing = false;
    refresh();
  };
}

function send(msg) {
  if (ui.ws && ui.ws.readyState === WebSocket.OPEN) ui.ws.send(JSON.stringify(msg));
}

const handlers = {
  hello(msg) {
    ui.hello = msg;
    ui.engineDown = false;
    $('engine-name').textContent = msg.engine + (msg.multipv ? '' : ' (one line only: no MultiPV)');
    document.body.dataset.enginePid = String(msg.pid);
  },
  state(msg) {
    const prev = ui.game;
    ui.game = msg;
    ui.pendingMove = null;
    // A new position without a search of its own keeps showing the last
    // search (the engine's reasons for the move it just played).
    if (prev && prev.fen !== msg.fen && settings().mode === 'analyse') ui.lines = new Map();
    if (ui.evals.length > msg.moves.length + 1) ui.evals.length = msg.moves.length + 1;
    hideError();
    showPosition();
    refresh();
    next();
  },
  info(msg) {
    if (!ui.game || msg.id !== ui.searchId) return;
    ui.lines.set(msg.multipv, msg);
    for (const k of [...ui.lines.keys()]) if (k > (msg.mode === 'analyse' ? settings().lines : 1)) ui.lines.delete(k);
    if (msg.multipv === 1 && !msg.bound) ui.evals[msg.ply] = redPawns(msg);
    showThinking();
    drawGraph();
  },
  bestmove(msg) {
    if (msg.id !== ui.searchId) return;
    if (msg.mode === 'play') ui.thinking = false;
    if (msg.mode === 'analyse') ui.analysing = false;
    refresh();
  },
  error(msg) {
    showError(msg.message);
    if (msg.fatal) {
      ui.engineDown = true;
      ui.thinking = false;
      ui.analysing = false;
    }
    // A refused move snaps back.
    if (ui.pendingMove && ui.game) {
      ui.pendingMove = null;
      showPosition();
    }
    refresh();
  },
};

// --- what the engine does next ----------------------------------------

function engineLimit() {
  const [kind, value] = settings().limit.split(':');
  return { [kind]: Number(value) };
}

// After every change: the engine plays when it is its turn, or analyses.
function next() {
  const g = ui.game;
  if (!g || ui.engineDown || g.result) return;
  const s = settings();
  if (s.mode === 'play' && g.turn !== s.side && !ui.thinking) {
    ui.thinking = true;
    ui.lines = new Map();
    send({ type: 'go', id: ++ui.searchId, skill: s.skill, ...engineLimit() });
  } else if (s.mode === 'analyse') {
    ui.analysing = true;
    ui.lines = new Map();
    send({ type: 'analyse', id: ++ui.searchId, multipv: s.lines });
  }
  refresh();
}

function stopEngine() {
  if (ui.thinking || ui.analysing) send({ type: 'stop' });
  ui.thinking = false;
  ui.analysing = false;
}

function setLine(moves) {
  stopEngine();
  send({ type: 'position', fen: ui.game.startFen, moves });
}

// --- the person's actions ---------------------------------------------

function onUserMove(orig, dest) {
  const move = fromCg(orig) + fromCg(dest);
  if (!ui.game || !ui.game.legal.includes(move)) {
    showPosition();
    return;
  }
  if (ui.redo.length && ui.redo[ui.redo.length - 1] === move) ui.redo.pop();
  else ui.redo = [];
  ui.pendingMove = move;
  ground.set({ movable: { color: undefined, dests: new Map() } });
  stopEngine();
  send({ type: 'move', move });
}

// In play the person takes back to their own turn, so the engine does not
// answer at once.
function undo() {
  const g = ui.game;
  if (!g || g.moves.length === 0) return;
  const moves = g.moves.slice();
  const s = settings();
  do {
    ui.redo.push(moves.pop());
  } while (s.mode === 'play' && moves.length > 0 && sideToMoveAfter(moves) !== s.side);
  setLine(moves);
}

function redo() {
  const g = ui.game;
  if (!g || ui.redo.length === 0) return;
  const moves = g.moves.slice();
  const s = settings();
  do {
    moves.push(ui.redo.pop());
  } while (s.mode === 'play' && ui.redo.length > 0 && sideToMoveAfter(moves) !== s.side);
  setLine(moves);
}

function sideToMoveAfter(moves) {
  const red = ui.game.startFen.split(' ')[1] !== 'b';
  return (moves.length % 2 === 0) === red ? 'red' : 'black';
}

function newGame(fen) {
  stopEngine();
  ui.redo = [];
  ui.evals = [];
  ui.lines = new Map();
  hideError();
  send(fen ? { type: 'newgame', fen } : { type: 'newgame' });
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
  const g = ui.game;
  const cn = lineToChinese(g.startFen, g.moves);
  const out = [`FEN ${g.startFen}`];
  const red = g.startFen.split(' ')[1] !== 'b';
  for (let i = 0; i < g.moves.length; i++) {
    const ply = i + (red ? 0 : 1);
    const num = Math.floor(ply / 2) + 1;
    const prefix = ply % 2 === 0 ? `${num}. ` : i === 0 ? `${num}. ... ` : '';
    out.push(`${prefix}${cn[i] || ''} (${g.moves[i]})`);
  }
  out.push(`moves ${g.moves.join(' ')}`);
  return out.join('\n');
}

$('new').onclick = () => newGame();
$('undo').onclick = undo;
$('redo').onclick = redo;
$('stop').onclick = () => { stopEngine(); refresh(); };
$('flip').onclick = () => {
  ui.orientation = ui.orientation === 'red' ? 'black' : 'red';
  ground.set({ orientation: cgColor(ui.orientation) });
  drawFileNumbers();
};
$('set-fen').onclick = () => {
  const fen = $('fen').value.trim();
  if (fen) newGame(fen);
};
$('fen').addEventListener('keydown', (e) => { if (e.key === 'Enter') $('set-fen').click(); });
$('copy-fen').onclick = () => ui.game && copy(ui.game.fen);
$('copy-moves').onclick = () => ui.game && copy(movesText());
$('mode').onchange = () => {
  stopEngine();
  ui.lines = new Map();
  showThinking();
  next();
};
$('side').onchange = () => {
  const s = settings();
  if (s.mode === 'play' && ui.game && ui.game.turn === s.side) stopEngine();
  // Playing black: the board is seen from black's side.
  ui.orientation = s.side;
  ground.set({ orientation: cgColor(ui.orientation) });
  drawFileNumbers();
  next();
};
$('lines').onchange = () => {
  if (settings().mode === 'analyse') {
    stopEngine();
    ui.lines = new Map();
    next();
  }
};

// --- drawing ----------------------------------------------------------

function showPosition() {
  const g = ui.game;
  const s = settings();
  const dests = new Map();
  const yourTurn = !g.result && !ui.engineDown && (s.mode === 'analyse' || g.turn === s.side);
  if (yourTurn) {
    for (const m of g.legal) {
      const from = toCg(m.slice(0, 2));
      if (!dests.has(from)) dests.set(from, []);
      dests.get(from).push(toCg(m.slice(2, 4)));
    }
  }
  const last = g.moves[g.moves.length - 1];
  ground.set({
    fen: g.fen.split(' ')[0],
    turnColor: cgColor(g.turn),
    check: g.checkers.length > 0 ? cgColor(g.turn) : false,
    lastMove: last ? [toCg(last.slice(0, 2)), toCg(last.slice(2, 4))] : undefined,
    movable: { color: yourTurn ? cgColor(g.turn) : undefined, dests },
  });
  $('fen').value = g.fen;
  drawMoves();
  drawGraph();
  showThinking();
}

function refresh() {
  const g = ui.game;
  const s = settings();
  const status = $('status');
  status.classList.toggle('over', Boolean(g && g.result));
  if (!g) status.textContent = 'Connecting…';
  else if (g.result) status.textContent = g.result.text;
  else {
    const side = g.turn === 'red' ? 'Red' : 'Black';
    const check = g.checkers.length ? ' (in check)' : '';
    const who = ui.engineDown ? '' : ui.thinking ? ': the engine is thinking'
      : s.mode === 'play' && g.turn === s.side ? ': your move' : ui.analysing ? ': analysing' : '';
    status.textContent = `${side} to move${check}${who}`;
  }
  status.dataset.result = g && g.result ? g.result.kind : '';
  $('undo').disabled = !g || g.moves.length === 0;
  $('redo').disabled = ui.redo.length === 0;
  $('stop').disabled = !(ui.thinking || ui.analysing);
  $('lines').disabled = s.mode !== 'analyse';
}

function showError(text) {
  $('error').hidden = false;
  $('error').textContent = text;
}

function hideError() {
  if (!ui.engineDown) $('error').hidden = true;
}

function redPawns(info) {
  const sign = info.fen.split(' ')[1] === 'b' ? -1 : 1;
  if (info.score.mate !== undefined) return sign * (info.score.mate > 0 ? 20 : -20);
  return (sign * info.score.cp) / 100;
}

function scoreText(info) {
  const sign = info.fen.split(' ')[1] === 'b' ? -1 : 1;
  if (info.score.mate !== undefined) {
    const m = sign * info.score.mate;
    return `${m >= 0 ? '+' : '-'}M${Math.abs(m)}`;
  }
  const p = (sign * info.score.cp) / 100;
  return (p > 0 ? '+' : '') + p.toFixed(2);
}

// Early iterations end within a millisecond and report no speed yet.
function speed(info) {
  const nps = info.nps || (info.time > 0 ? (info.nodes * 1000) / info.time : 0);
  return nps ? `${Math.round(nps / 1000).toLocaleString('en')} kN/s` : '– kN/s';
}

function showThinking() {
  const list = $('pv-lines');
  list.replaceChildren();
  const top = ui.lines.get(1);
  $('search-stats').textContent = top
    ? `depth ${top.depth}/${top.seldepth ?? top.depth}  ·  ${scoreText(top)} (red's view)  ·  ${speed(top)}  ·  ${(top.nodes || 0).toLocaleString('en')} nodes`
    : '';
  for (const k of [...ui.lines.keys()].sort((a, b) => a - b)) {
    const info = ui.lines.get(k);
    const li = document.createElement('li');
    li.dataset.firstMove = info.pv[0] || '';
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(info);
    const pv = document.createElement('span');
    pv.className = 'pv';
    // The first moves of the line are the ones worth reading.
    const shown = info.pv.slice(0, PV_SHOWN);
    const more = info.pv.length > PV_SHOWN ? ' …' : '';
    pv.textContent = shown.join(' ') + more;
    const cn = document.createElement('span');
    cn.className = 'cn';
    cn.textContent = lineToChinese(info.fen, shown).join(' ') + more;
    li.append(score, pv, cn);
    list.append(li);
  }
}

function drawMoves() {
  const g = ui.game;
  const list = $('moves');
  list.replaceChildren();
  const positions = positionsAlong(g.startFen, g.moves);
  const redFirst = g.startFen.split(' ')[1] !== 'b';
  let li = null;
  g.moves.forEach((m, i) => {
    const ply = i + (redFirst ? 0 : 1);
    if (!li || ply % 2 === 0) {
      li = document.createElement('li');
      li.value = Math.floor(ply / 2) + 1;
      list.append(li);
    }
    const span = document.createElement('span');
    span.className = 'ply';
    span.dataset.move = m;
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

function drawGraph() {
  const svg = $('graph');
  const g = ui.game;
  const n = Math.max(g ? g.moves.length : 0, 10);
  const y = (p) => 50 - (Math.max(-10, Math.min(10, p)) * 48) / 10;
  const pts = [];
  ui.evals.forEach((v, ply) => {
    if (v !== undefined) pts.push(`${((ply / n) * 300).toFixed(1)},${y(v).toFixed(1)}`);
  });
  svg.innerHTML = `<line class="zero" x1="0" y1="50" x2="300" y2="50"/>` + (pts.length ? `<polyline class="line" points="${pts.join(' ')}"/>` : '');
}

// File numbers as players read them: red's from its right (九..一 left to
// right under red), black's from its right (１..９ left to right above).
function drawFileNumbers() {
  const red = ['九', '八', '七', '六', '五', '四', '三', '二', '一'];
  const black = ['１', '２', '３', '４', '５', '６', '７', '８', '９'];
  const flipped = ui.orientation === 'black';
  const fill = (el, labels) => el.replaceChildren(...labels.map((t) => Object.assign(document.createElement('span'), { textContent: t })));
  fill($('files-top'), flipped ? red.slice().reverse() : black);
  fill($('files-bottom'), flipped ? black.slice().reverse() : red);
}

drawFileNumbers();
refresh();
connect();
