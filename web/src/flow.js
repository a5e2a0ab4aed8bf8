// The flow of a game on the board: clocks, resigning, a draw offer, sounds
// and the side to move in the tab title. It keeps its state in `S.flow` of
// the page's one game state and draws it from there; main.js calls it at a
// few points (the engine's limit, what it should do, its answers, drawing).

import { parseTimeControl, createClock, clockStart, clockMove, clockPause, clockResume, clockAt, clockGoParams, formatClock } from './clock.js';
import { positionsAlong } from './xiangqi.js';
import { inCheck } from './rules.js';
import { readStored, writeStored } from './store.js';

const STORE = 'tavrin-flow';
const PRESETS = ['5+3', '10+5', '30+0'];
// The engine takes a draw when it is no better than this, in pawns for itself.
export const DRAW_MARGIN = 0.5;
// A short search decides on a draw offer: the person's clock runs meanwhile.
const DRAW_SEARCH_MS = 500;
const TICK_MS = 100;

const $ = (id) => document.getElementById(id);
const other = (side) => (side === 'red' ? 'black' : 'red');
const Side = (side) => (side === 'red' ? 'Red' : 'Black');

export function sideToMove(startFen, moves) {
  const red = startFen.split(' ')[1] !== 'b';
  return (moves.length % 2 === 0) === red ? 'red' : 'black';
}

export function flowState() {
  return {
    control: '', // the time control as "5+3", or '' for none (the engine's own limit)
    clock: null, // the clock's state (clock.js), null without a control
    confirmResign: false, // Resign clicked once: the next click resigns
    choosing: false, // "custom" chosen, its box not yet filled in
    line: null, // the moves the clock has seen, to tell a move from a jump along the line
    over: null, // { kind: 'flag' | 'resign' | 'draw', winner, text }: an ending the server does not see
    muted: false,
    heard: null, // the line the last sound was for
    heardEnd: false, // whether the game was over then
    ended: false, // the server's word: the game is over on the board
    sounds: 0,
  };
}

// The sound a move makes: 'check' over 'capture' over 'move'.
export function soundOf(startFen, moves) {
  const positions = positionsAlong(startFen, moves);
  const before = positions[moves.length - 1];
  const after = positions[moves.length];
  if (!before || !after) return 'move';
  if (inCheck(after)) return 'check';
  const to = moves[moves.length - 1].slice(2, 4);
  return before.board[Number(to[1])][to.charCodeAt(0) - 97] ? 'capture' : 'move';
}

// Whether the engine, playing `engineSide`, takes a draw at a score from
// red's view ({ pawns } or { rule: winner }).
export function acceptsDraw(value, engineSide) {
  if (!value) return false;
  if (value.rule) return value.rule !== engineSide;
  const own = engineSide === 'red' ? value.pawns : -value.pawns;
  return own <= DRAW_MARGIN;
}

export const flowOver = (S) => Boolean(S.flow.over);

// The engine's limit on a clock, or null to use the page's own setting.
export function flowGoLimit(S, now) {
  const c = S.flow.clock;
  if (!c || S.mode !== 'play' || c.status === 'flagged') return null;
  const { wtime, btime, winc, binc } = clockGoParams(c, now);
  return { wtime, btime, winc, binc };
}

// --- the clock follows the game ---------------------------------------------

function newClock(S) {
  const tc = parseTimeControl(S.flow.control);
  S.flow.clock = tc ? createClock({ ...tc, turn: sideToMove(S.startFen, S.head) }) : null;
  S.flow.line = S.head.join(' ');
}

// A new game (or a new start position): the clocks start again, the ending goes.
export function flowNewGame(S) {
  S.flow.over = null;
  // The board's word on the last game goes too, until the server's on this one.
  S.flow.ended = false;
  newClock(S);
}

// The clock follows the game's own line, not the position shown: looking
// back does not stop it. It starts at the first move made on it (the mover
// gets the increment, as after every move) and runs only in play with the
// game going on. Any other change of the game's line (undo, redo, a move
// made at an earlier position) keeps both clocks' times and hands the clock
// to the side to move.
function syncClock(S, now) {
  const f = S.flow;
  if (!f.clock) return;
  let c = clockAt(f.clock, now);
  const line = S.head.join(' ');
  const turn = sideToMove(S.startFen, S.head);
  const run = S.mode === 'play' && !f.over && !f.ended && S.conn === 'open';
  if (c.status !== 'flagged' && line !== f.line) {
    const oneMore = f.line !== null && S.head.length > 0 && S.head.slice(0, -1).join(' ') === f.line;
    if (oneMore && run && c.status === 'ready') c = clockMove({ ...clockStart(c, now), turn: other(turn) }, now);
    else if (oneMore && c.status === 'running' && c.turn !== turn) c = clockMove(c, now);
    else c = { ...c, turn, since: c.status === 'running' ? now : c.since };
  }
  f.line = line;
  if (c.status !== 'flagged') {
    if (run && c.status === 'paused') c = clockResume(c, now);
    else if (!run) c = clockPause(c, now);
  }
  if (c.status === 'flagged' && !f.over && !f.ended) {
    f.over = { kind: 'flag', winner: other(c.flagged), text: `${Side(c.flagged)}'s time is up: ${Side(other(c.flagged))} wins.` };
  }
  f.clock = c;
}

// --- the person's actions ------------------------------------------------------

function resign(S) {
  if (S.mode !== 'play' || S.flow.over || S.flow.ended) return;
  S.flow.over = { kind: 'resign', winner: other(S.side), text: `${Side(S.side)} resigns: ${Side(other(S.side))} wins.` };
}

// The offer is weighed by a short search of the position, the person to move.
function offerDraw(S, hooks) {
  const key = hooks.currentKey();
  if (S.mode !== 'play' || S.flow.over || S.flow.ended || S.engine.kind !== 'idle' || !hooks.atHead()) return;
  if (sideToMove(S.startFen, S.moves) !== S.side) return;
  const id = hooks.nextId();
  S.engine = { kind: 'draw', key, id, value: null };
  hooks.send({ type: 'position', fen: S.startFen, moves: S.moves });
  hooks.send({ type: 'go', id, skill: 20, movetime: DRAW_SEARCH_MS, hint: true });
  S.note = 'Draw offered: the engine is thinking about it…';
}

// A line of the search on the draw: kept for the answer, not shown (it would
// be a hint).
export function flowDrawInfo(S, msg, value) {
  if (msg.multipv === 1 && !msg.bound) S.engine.value = value;
}

export function flowDrawAnswer(S, engine) {
  if (engine.key !== `${S.startFen}|${S.head.join(' ')}` || S.flow.over) {
    S.note = '';
    return;
  }
  const v = engine.value;
  if (acceptsDraw(v, other(S.side))) {
    S.note = '';
    S.flow.over = { kind: 'draw', winner: null, text: 'Draw agreed: the engine accepted your offer.' };
  } else {
    const own = v && !v.rule ? (other(S.side) === 'red' ? v.pawns : -v.pawns) : null;
    S.note = own === null ? 'The engine declines the draw.' : `The engine declines the draw: it counts itself ${own >= 0 ? '+' : ''}${own.toFixed(2)} pawns.`;
  }
}

// --- sounds (made with the Web Audio API) --------------------------------------

const TONES = {
  move: [[520, 0.05]],
  capture: [[300, 0.07], [220, 0.09]],
  check: [[880, 0.08], [700, 0.1]],
  end: [[523, 0.14], [392, 0.14], [262, 0.3]],
};
let audio = null;

function play(S, kind) {
  if (S.flow.muted) return;
  // What was played is on the page, for the person's tools and the tests.
  S.flow.sounds++;
  document.body.dataset.sounds = String(S.flow.sounds);
  document.body.dataset.lastSound = kind;
  try {
    audio = audio || new AudioContext();
    // A context made before the person touched the page starts suspended.
    if (audio.state === 'suspended') audio.resume().catch(() => {});
    let t = audio.currentTime;
    for (const [hz, len] of TONES[kind]) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'triangle';
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0.2, t);
      gain.gain.exponentialRampToValueAtTime(0.001, t + len);
      osc.connect(gain).connect(audio.destination);
      osc.start(t);
      osc.stop(t + len);
      t += len;
    }
  } catch {
    // A browser without sound: the game goes on in silence.
  }
}

// A sound for each move added to the line and for the game's end; none for
// moves taken back, jumps along the line or the game found on opening.
function sounds(S, pos) {
  const f = S.flow;
  const line = `${S.startFen}|${S.moves.join(' ')}`;
  const ended = Boolean(f.over || (pos && pos.result));
  if (f.heard === null) {
    // The game as the page opens on it, once the server has checked it.
    if (!pos) return;
    f.heard = line;
    f.heardEnd = ended;
    return;
  }
  if (line !== f.heard) {
    const prev = `${S.startFen}|${S.moves.slice(0, -1).join(' ')}`;
    if (S.moves.length && prev === f.heard && !ended) play(S, soundOf(S.startFen, S.moves));
    f.heard = line;
  }
  if (ended && !f.heardEnd && (pos || f.over)) play(S, 'end');
  f.heardEnd = ended;
}

// --- keeping and drawing --------------------------------------------------------

function save(S, now) {
  const f = S.flow;
  // A running clock is kept paused: the time the page is away does not count.
  const clock = f.clock ? clockPause(f.clock, now) : null;
  writeStored(STORE, { control: f.control, clock, line: f.line, over: f.over, muted: f.muted });
}

function load(S) {
  const saved = readStored(STORE);
  if (!saved) return;
  const f = S.flow;
  f.muted = saved.muted === true;
  if (typeof saved.control === 'string' && parseTimeControl(saved.control)) {
    f.control = saved.control;
    const c = saved.clock;
    const ok = c && typeof c === 'object' && c.remaining && ['red', 'black'].every((s) => Number.isFinite(c.remaining[s]) && c.remaining[s] >= 0)
      && ['paused', 'ready', 'flagged'].includes(c.status) && (c.turn === 'red' || c.turn === 'black');
    if (ok) {
      f.clock = { ...c, since: null };
      f.line = typeof saved.line === 'string' ? saved.line : null;
    } else newClock(S);
  }
  const o = saved.over;
  if (o && typeof o === 'object' && ['flag', 'resign', 'draw'].includes(o.kind) && typeof o.text === 'string') f.over = o;
}

function drawClocks(S, now) {
  const c = S.flow.clock;
  $('flow-clocks').hidden = !c;
  if (!c) return;
  const shown = clockAt(c, now);
  const bottom = S.flipped ? other(S.side) : S.side;
  // The clock of the side at the bottom of the board is the lower one.
  $('flow-clocks').classList.toggle('red-bottom', bottom === 'red');
  for (const side of ['red', 'black']) {
    const el = $(`clock-${side}`);
    el.querySelector('.time').textContent = formatClock(shown.remaining[side]);
    el.dataset.ms = String(Math.round(shown.remaining[side]));
    el.classList.toggle('running', shown.status === 'running' && shown.turn === side);
    el.classList.toggle('flagged', shown.flagged === side);
  }
}

// Called at the end of the page's render: the clocks, the ending in the
// status, the controls, the sounds and the title.
export function renderFlow(S, pos, now, game) {
  const f = S.flow;
  // The board's own ending of the game's line (mate, repetition).
  if (game) f.ended = Boolean(game.result);
  syncClock(S, now);
  sounds(S, pos);
  const status = $('status');
  if (f.over) {
    status.textContent = f.over.text;
    status.classList.add('over');
    status.dataset.result = f.over.kind;
  }
  drawClocks(S, now);
  const control = $('flow-control');
  control.value = f.choosing || (f.control && !PRESETS.includes(f.control)) ? 'custom' : f.control;
  $('flow-custom').hidden = control.value !== 'custom';
  if (control.value === 'custom' && document.activeElement !== $('flow-custom') && !f.choosing) $('flow-custom').value = f.control;
  const live = S.mode === 'play' && S.conn === 'open' && !f.over && !f.ended;
  $('flow-resign').disabled = !live;
  if (!live) f.confirmResign = false;
  $('flow-resign').textContent = f.confirmResign ? 'Resign? Click again' : 'Resign';
  $('flow-draw').disabled = !live || S.engine.kind !== 'idle' || pos !== game || !pos || pos.turn !== S.side;
  // On the clock the engine shares out its own time: its limit waits.
  $('limit').disabled = Boolean(f.clock) && S.mode === 'play';
  $('limit').title = $('limit').disabled ? 'The engine plays on the clock; this limit is for games without one.' : '';
  $('flow-mute').setAttribute('aria-pressed', String(f.muted));
  $('flow-mute').textContent = f.muted ? 'Sound off' : 'Sound on';
  const turn = sideToMove(S.startFen, S.head);
  document.title = f.over || f.ended ? `Game over · Tavrin` : `${Side(turn)} to move · Tavrin`;
  save(S, now);
}

// Reads the kept state and binds the controls. `hooks`: update() (every
// change ends there), send(msg), nextId(), currentKey().
export function initFlow(S, hooks) {
  S.flow = flowState();
  load(S);
  const changed = () => hooks.update();
  $('flow-control').onchange = () => {
    const v = $('flow-control').value;
    if (v === 'custom') {
      // The box stays open while the engine's reports redraw the page.
      S.flow.choosing = true;
      changed();
      $('flow-custom').focus();
      return;
    }
    S.flow.choosing = false;
    S.flow.control = v;
    newClock(S);
    changed();
  };
  const setCustom = () => {
    const text = $('flow-custom').value.trim();
    if (!parseTimeControl(text)) {
      S.note = `"${text}" is no time control: minutes + seconds added a move, like 5+3 or 0.5+0.`;
    } else {
      S.flow.control = text.replace(/\s+/g, '');
      S.flow.choosing = false;
      S.note = '';
      newClock(S);
    }
    changed();
  };
  $('flow-custom').addEventListener('keydown', (e) => { if (e.key === 'Enter') setCustom(); });
  $('flow-custom').addEventListener('change', setCustom);
  // Resigning asks once more: a stray click does not end the game.
  let asking = null;
  $('flow-resign').onclick = () => {
    clearTimeout(asking);
    if (!S.flow.confirmResign) {
      S.flow.confirmResign = true;
      asking = setTimeout(() => { S.flow.confirmResign = false; changed(); }, 5000);
    } else {
      S.flow.confirmResign = false;
      resign(S);
    }
    changed();
  };
  $('flow-draw').onclick = () => { offerDraw(S, hooks); changed(); };
  $('flow-mute').onclick = () => { S.flow.muted = !S.flow.muted; changed(); };
  // The running clock is drawn often, the rest of the page only when the
  // flag falls.
  setInterval(() => {
    if (!S.flow.clock) return;
    const now = Date.now();
    const was = S.flow.over;
    syncClock(S, now);
    if (S.flow.over !== was) changed();
    else drawClocks(S, now);
  }, TICK_MS);
}
