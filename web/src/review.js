// Game review: which played moves lost much against the engine's best, and
// how engine scores are shown. Scores here are records from red's view:
//   { cp: N }            centipawns
//   { mate: N }          red mates in N moves (N > 0) or is mated in -N (N < 0)
//   { rule: 'red' | 'black' }   the game is decided by a repetition rule
//   { matedNow: 'red' | 'black' } that side is mated in this position
// scoreFromUci turns a UCI "score" (side to move's view) into one.

// The engine reports a win by the repetition rules (perpetual check, and a
// chase it counts as decisive) as a cp score far beyond any material count:
// the whole army is worth about 75 pawns to it, the rule scores are 166 and
// 990 pawns. Anything past 150 pawns is such a verdict, never an evaluation.
export const RULE_CP = 15000;

export const DEFAULT_THRESHOLDS = { inaccuracy: 50, mistake: 100, blunder: 300 };
// Mates and rule wins count as this many centipawns when losses are measured:
// large enough that throwing one away is a blunder, finite so that averages
// stay meaningful, and a winning score past it is no better.
export const DEFAULT_CAP = 1000;

// A UCI score ({ cp } or { mate }, the side to move's view) as a red-view record.
export function scoreFromUci(score, redToMove) {
  if (!score) return null;
  const sign = redToMove ? 1 : -1;
  if (Number.isFinite(score.mate)) {
    // "mate 0" is a side already mated: the side to move lost.
    if (score.mate === 0) return { matedNow: redToMove ? 'red' : 'black' };
    return { mate: sign * score.mate };
  }
  if (Number.isFinite(score.cp)) {
    if (Math.abs(score.cp) >= RULE_CP) return { rule: score.cp * sign > 0 ? 'red' : 'black' };
    return { cp: sign * score.cp };
  }
  return null;
}

// Which side a decisive score names as the winner, or null.
function winner(s) {
  if (!s) return null;
  if (s.rule) return s.rule;
  if (s.matedNow) return s.matedNow === 'red' ? 'black' : 'red';
  if (Number.isFinite(s.mate)) return s.mate > 0 ? 'red' : 'black';
  return null;
}

// A score as centipawns from red's view, clamped to ±cap.
export function scoreValue(s, cap = DEFAULT_CAP) {
  const w = winner(s);
  if (w) return w === 'red' ? cap : -cap;
  if (!s || !Number.isFinite(s.cp)) return null;
  return Math.max(-cap, Math.min(cap, s.cp));
}

// The text shown for a score: "+1.25", "-0.40", "+M5" (red mates in 5),
// "-M3" (black mates in 3), "Red wins by the repetition rule". Never hundreds of pawns.
export function scoreText(s) {
  if (!s) return '';
  if (s.rule) return `${s.rule === 'red' ? 'Red' : 'Black'} wins by the repetition rule`;
  if (s.matedNow) return `${s.matedNow === 'red' ? 'Red' : 'Black'} is mated`;
  if (Number.isFinite(s.mate)) return `${s.mate > 0 ? '+' : '-'}M${Math.abs(s.mate)}`;
  const p = s.cp / 100;
  return (p > 0 ? '+' : '') + p.toFixed(2);
}

// The score on the evaluation graph in pawns from red's view, within
// ±scale; decisive scores sit at the edge. null when there is no score.
export function graphValue(s, scale = 10) {
  const w = winner(s);
  if (w) return w === 'red' ? scale : -scale;
  if (!s || !Number.isFinite(s.cp)) return null;
  return Math.max(-scale, Math.min(scale, s.cp / 100));
}

function sideAt(startRed, ply) {
  return (ply % 2 === 0) === startRed ? 'red' : 'black';
}

// positions: for each position of the game (moves.length + 1 of them, the
// start first) { score: red-view record, best: engine's best move } or null
// where the engine said nothing. moves: the played moves.
// options: { startRed (default true), thresholds, cap }.
// Returns one record per move: { ply, move, side, loss, kind, better }, loss
// in centipawns from the mover's view (null without both scores), kind
// 'inaccuracy' | 'mistake' | 'blunder' | null, better the engine's move
// when the played one was marked.
export function classifyMoves(positions, moves, options = {}) {
  const startRed = options.startRed ?? true;
  const t = { ...DEFAULT_THRESHOLDS, ...(options.thresholds || {}) };
  const cap = options.cap ?? DEFAULT_CAP;
  if (!(t.inaccuracy <= t.mistake && t.mistake <= t.blunder)) throw new Error('thresholds must rise: inaccuracy <= mistake <= blunder');
  return moves.map((move, ply) => {
    const side = sideAt(startRed, ply);
    const before = positions[ply];
    const after = positions[ply + 1];
    const v0 = scoreValue(before?.score, cap);
    const v1 = scoreValue(after?.score, cap);
    let loss = null;
    if (v0 !== null && v1 !== null) {
      // The engine's own move loses nothing, whatever a deeper look at the
      // next position says.
      loss = before.best === move ? 0 : Math.max(0, side === 'red' ? v0 - v1 : v1 - v0);
    }
    let kind = null;
    if (loss !== null) {
      if (loss >= t.blunder) kind = 'blunder';
      else if (loss >= t.mistake) kind = 'mistake';
      else if (loss >= t.inaccuracy) kind = 'inaccuracy';
    }
    const better = kind && before?.best && before.best !== move ? before.best : null;
    return { ply, move, side, loss, kind, better };
  });
}

// Per side: the number of moves, of each kind, and the average loss in
// centipawns over the moves that have one (null when none has).
export function summary(classified) {
  const out = {};
  for (const side of ['red', 'black']) {
    const mine = classified.filter((c) => c.side === side);
    const scored = mine.filter((c) => c.loss !== null);
    out[side] = {
      moves: mine.length,
      inaccuracy: mine.filter((c) => c.kind === 'inaccuracy').length,
      mistake: mine.filter((c) => c.kind === 'mistake').length,
      blunder: mine.filter((c) => c.kind === 'blunder').length,
      averageLoss: scored.length ? scored.reduce((a, c) => a + c.loss, 0) / scored.length : null,
    };
  }
  return out;
}
