// A game clock with a base time and an increment per move (Fischer: the
// mover gets the increment once the move is made). Plain records and pure
// functions: each call takes the current state and the time now (ms, from
// any monotonic source such as performance.now()) and returns a new state,
// so the page owns the timer and the tests need no waiting.

const SIDES = ['red', 'black'];
const other = (side) => (side === 'red' ? 'black' : 'red');

// "5+3" (minutes + seconds), as on the page's menu: { baseMs, incrementMs }.
// Returns null for a text that is no time control.
export function parseTimeControl(text) {
  const m = String(text ?? '').trim().match(/^(\d+(?:\.\d+)?)\s*\+\s*(\d+(?:\.\d+)?)$/);
  if (!m) return null;
  const baseMs = Math.round(Number(m[1]) * 60000);
  const incrementMs = Math.round(Number(m[2]) * 1000);
  if (baseMs <= 0) return null;
  return { baseMs, incrementMs };
}

// A clock that has not started: both sides have the base time.
// status: 'ready' | 'running' | 'paused' | 'flagged'.
export function createClock({ baseMs, incrementMs = 0, turn = 'red' }) {
  if (!(baseMs > 0) || !(incrementMs >= 0)) throw new Error('a clock needs a positive base time and an increment of 0 or more');
  if (!SIDES.includes(turn)) throw new Error(`no side "${turn}"`);
  return {
    baseMs,
    incrementMs,
    remaining: { red: baseMs, black: baseMs },
    turn,
    status: 'ready',
    since: null, // when the running side's time last started to run
    flagged: null, // the side whose time ran out
  };
}

// The state at `now`: the running side's time counted down, and the flag
// down when it reaches zero. Every other function starts from this.
export function clockAt(state, now) {
  if (state.status !== 'running') return state;
  const left = state.remaining[state.turn] - Math.max(0, now - state.since);
  // A time before the last one (a clock source that stepped back) counts as no time.
  if (left > 0) return { ...state, remaining: { ...state.remaining, [state.turn]: left }, since: Math.max(now, state.since) };
  return { ...state, remaining: { ...state.remaining, [state.turn]: 0 }, status: 'flagged', flagged: state.turn, since: null };
}

export function clockStart(state, now) {
  if (state.status !== 'ready') throw new Error(`cannot start a clock that is ${state.status}`);
  return { ...state, status: 'running', since: now };
}

// The side to move has moved: its time stops, it gets the increment, and
// the other side's time runs. A move that comes after the flag fell does
// not save the game: the state stays flagged.
export function clockMove(state, now) {
  const s = clockAt(state, now);
  if (s.status === 'flagged') return s;
  if (s.status !== 'running') throw new Error(`a move on a clock that is ${s.status}`);
  const mover = s.turn;
  return {
    ...s,
    remaining: { ...s.remaining, [mover]: s.remaining[mover] + s.incrementMs },
    turn: other(mover),
    since: now,
  };
}

export function clockPause(state, now) {
  const s = clockAt(state, now);
  if (s.status !== 'running') return s;
  return { ...s, status: 'paused', since: null };
}

export function clockResume(state, now) {
  if (state.status !== 'paused') return state;
  return { ...state, status: 'running', since: now };
}

// Milliseconds left for each side at `now`, never below zero.
export function clockRemaining(state, now) {
  return { ...clockAt(state, now).remaining };
}

// The side that has lost on time at `now`, or null.
export function clockFlag(state, now) {
  return clockAt(state, now).flagged;
}

// What the engine's "go" needs: { wtime, btime, winc, binc } in whole ms
// (red is "w"), and the words themselves.
export function clockGoParams(state, now) {
  const r = clockAt(state, now).remaining;
  const p = {
    wtime: Math.max(0, Math.floor(r.red)),
    btime: Math.max(0, Math.floor(r.black)),
    winc: state.incrementMs,
    binc: state.incrementMs,
  };
  return { ...p, line: `go wtime ${p.wtime} btime ${p.btime} winc ${p.winc} binc ${p.binc}` };
}

// "4:59", "0:09.5" under ten seconds (tenths matter then), "1:02:03" past an hour.
export function formatClock(ms) {
  const t = Math.max(0, ms);
  if (t < 10000) {
    const tenths = Math.floor(t / 100);
    return `0:0${Math.floor(tenths / 10)}.${tenths % 10}`;
  }
  const total = Math.floor(t / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const sec = String(total % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}
