// Game review on the page: the engine searches every position of the game
// for the time the person chose, one after the other, through the same
// messages as a hint (a "go" whose move is shown, not played); the scores
// fill the graph, and the moves that lost much against the engine's best are
// marked in the move list with the better move, with a summary per side.
// While it runs the page's own engine work waits (main.js asks reviewBusy());
// when it ends or is stopped, the page steers the engine as before.

import { parseFen, applyMove, moveToChinese } from './xiangqi.js';
import { legalMoves } from './rules.js';
import { scoreFromUci, classifyMoves, summary, graphValue, scoreText } from './review.js';

const $ = (id) => document.getElementById(id);
const MARK = { inaccuracy: '?!', mistake: '?', blunder: '??' };

let app = null;

export const reviewBusy = (S) => Boolean(S.review && S.review.running);

// The positions along a line, each with its legal moves (the rules' own,
// so that the engine is not asked about a finished game).
function positionsOf(startFen, moves) {
  const out = [parseFen(startFen)];
  for (const m of moves) out.push(applyMove(out[out.length - 1], m));
  return out;
}

function record(R, k, score, best) {
  const { S, lineKey } = app;
  R.positions[k] = { score, best };
  const key = lineKey(R.startFen, R.moves.slice(0, k));
  if (score && score.rule) S.evals.set(key, { rule: score.rule });
  else if (score) S.evals.set(key, { pawns: graphValue(score) });
  R.done = k + 1;
}

// The next position to search, or the end of the review.
function next(R) {
  const { S } = app;
  while (R.done < R.boards.length) {
    const k = R.done;
    const board = R.boards[k];
    if (legalMoves(board).length === 0) {
      // No move left: the side to move has lost, no search needed.
      record(R, k, { matedNow: board.red ? 'red' : 'black' }, null);
      continue;
    }
    R.id = app.nextId();
    R.last = null;
    R.lineRequest = S.lineRequest;
    R.fenRequest = S.fenRequest && S.fenRequest.id;
    app.send({ type: 'position', fen: R.startFen, moves: R.moves.slice(0, k) });
    app.send({ type: 'go', id: R.id, movetime: R.movetime, skill: 20, hint: true });
    return;
  }
  finish(R);
}

function finish(R) {
  R.running = false;
  R.id = null;
  R.classified = classifyMoves(R.positions, R.moves.slice(0, Math.max(0, R.done - 1)), { startRed: R.boards[0].red });
  R.summary = summary(R.classified);
}

export function initReview(hooks) {
  app = hooks;
  const { S } = app;
  S.review = null;
  $('review-start').onclick = () => {
    if (S.conn !== 'open' || reviewBusy(S) || S.editor) return;
    const moves = app.wholeLine();
    const R = {
      running: true,
      startFen: S.startFen,
      moves,
      boards: positionsOf(S.startFen, moves),
      positions: new Array(moves.length + 1).fill(null),
      done: 0,
      movetime: Number($('review-time').value),
      id: null,
      classified: [],
      summary: null,
      stopped: false,
    };
    S.review = R;
    // The page's own search stops first (steer sees the review running).
    app.update();
    next(R);
    app.update();
  };
  $('review-prev').onclick = () => { const l = markedAround(S).prev; if (l) app.showLine(l); };
  $('review-next').onclick = () => { const l = markedAround(S).next; if (l) app.showLine(l); };
  $('review-stop').onclick = () => {
    const R = S.review;
    if (!reviewBusy(S)) return;
    app.send({ type: 'stop' });
    R.stopped = true;
    finish(R);
    app.update();
  };
}

// Every message from the server passes here before the page's handlers.
export function reviewMessage(msg) {
  const R = app.S.review;
  if (!R || !R.running || msg.id === undefined || msg.id !== R.id) return;
  const { S } = app;
  if (msg.type === 'info') {
    if ((msg.multipv ?? 1) === 1 && !msg.bound && msg.score) R.last = scoreFromUci(msg.score, msg.fen.split(' ')[1] !== 'b');
  } else if (msg.type === 'bestmove' || msg.type === 'error') {
    // A search cut short by the person (a move clicked, a new game or FEN)
    // is searched again.
    const cut = S.lineRequest !== R.lineRequest || (S.fenRequest && S.fenRequest.id) !== R.fenRequest || S.engine.kind !== 'idle';
    if (!cut) record(R, R.done, msg.type === 'bestmove' ? R.last : null, msg.move || null);
    next(R);
  }
}

// The lines to the marked moves of the review before and after the position
// shown (from the start when it is off the reviewed game).
function markedAround(S) {
  const R = S.review;
  if (!R || R.running || !R.classified.length) return {};
  const lines = R.classified.filter((c) => c.kind).map((c) => R.moves.slice(0, c.ply + 1));
  const on = R.startFen === S.startFen && S.moves.every((m, i) => R.moves[i] === m);
  const at = on ? S.moves.length : 0;
  return { prev: on ? lines.filter((l) => l.length < at).at(-1) : undefined, next: lines.find((l) => l.length > at) };
}

export function renderReview() {
  const { S } = app;
  const R = S.review;
  if (R && R.running && S.conn !== 'open') {
    // The connection went with the searches: what was done stays.
    R.stopped = true;
    finish(R);
  }
  const running = reviewBusy(S);
  $('review-start').disabled = running || S.conn !== 'open' || Boolean(S.editor);
  $('review-stop').disabled = !running;
  const around = markedAround(S);
  $('review-prev').disabled = !around.prev;
  $('review-next').disabled = !around.next;
  $('review-time').disabled = running;
  // A hint would stop the review's search.
  if (running) $('hint').disabled = true;
  const bar = $('review-progress');
  bar.hidden = !R;
  if (R) {
    bar.max = R.boards.length;
    bar.value = R.done;
  }
  $('review-status').textContent = !R ? ''
    : running ? `Reviewing: position ${Math.min(R.done + 1, R.boards.length)} of ${R.boards.length}…`
      : R.stopped ? `Review stopped after ${R.done} of ${R.boards.length} positions.`
        : `Review done: ${R.boards.length} positions.`;
  const box = $('review-summary');
  box.replaceChildren();
  if (R && R.summary) {
    for (const side of ['red', 'black']) {
      const s = R.summary[side];
      const row = document.createElement('div');
      row.className = 'rv-side';
      row.dataset.side = side;
      for (const kind of ['inaccuracy', 'mistake', 'blunder']) row.dataset[kind] = String(s[kind]);
      const avg = s.averageLoss === null ? '–' : Math.round(s.averageLoss);
      row.textContent = `${side === 'red' ? 'Red' : 'Black'}: ${s.moves} moves, ${s.inaccuracy} inaccuracies, ${s.mistake} mistakes, ${s.blunder} blunders, average loss ${avg} cp`;
      box.append(row);
    }
  }
  // The marks go on the moves of the list that are the reviewed game's.
  if (!R || !R.classified.length || R.startFen !== S.startFen) return;
  for (const c of R.classified) {
    if (!c.kind) continue;
    const el = document.querySelector(`#moves [data-path="${R.moves.slice(0, c.ply + 1).join(' ')}"]`);
    if (!el) continue;
    el.classList.add('rv', `rv-${c.kind}`);
    el.dataset.kind = c.kind;
    const mark = document.createElement('span');
    mark.className = 'rv-mark';
    mark.textContent = MARK[c.kind];
    el.append(mark);
    if (c.better) {
      const better = document.createElement('span');
      better.className = 'rv-better';
      better.dataset.better = c.better;
      const name = S.notation === 'iccs' ? c.better : moveToChinese(R.boards[c.ply], c.better) || c.better;
      const after = R.positions[c.ply]?.score;
      better.textContent = `better ${name}${after ? ` (${scoreText(after)})` : ''}`;
      el.append(better);
    }
  }
}
