// One browser connection: its engine process, the game it shows and the
// messages between them. The page sends small JSON messages; everything it
// sends is checked here, and the engine only ever sees positions and moves
// that it has itself called legal.

import { Engine } from './engine.js';
import { START_FEN, isMoveText, parseFen, squareOf, positionProblem, fenCounters } from '../src/xiangqi.js';

export const MAX_MESSAGE_BYTES = 64 * 1024;
export const MAX_MOVES = 1000;
const MAX_TAIL = 400;
const MAX_ID = 2 ** 31 - 1;
const LIMITS = ['movetime', 'depth', 'nodes'];
const CLOCK = ['wtime', 'btime', 'winc', 'binc'];
const MAX_CLOCK_MS = 24 * 3600 * 1000;
const PIECE_NAMES = { r: 'chariot', n: 'horse', b: 'elephant', a: 'advisor', k: 'general', c: 'cannon', p: 'soldier' };

function isInt(v, min, max) {
  return Number.isInteger(v) && v >= min && v <= max;
}

// A value of the page's, short enough to quote in an error.
function quote(v) {
  const text = JSON.stringify(v) ?? String(v);
  return text.length > 40 ? text.slice(0, 40) + '...' : text;
}

// What is wrong with the text of a move, or null for a move like h2e2.
function moveTextProblem(text) {
  if (isMoveText(text)) return null;
  if (typeof text !== 'string' || text.length !== 4) return `${quote(text)} is not a move: a move is four characters like h2e2`;
  const bad = [text.slice(0, 2), text.slice(2, 4)].find((p) => !/^[a-i][0-9]$/.test(p));
  return `${quote(text)} is not a move: ${quote(bad)} is not a point (files a to i, ranks 0 to 9)`;
}

// What is wrong with the text of a FEN, or null. Only its shape is judged
// here (ten ranks of nine points, the side to move); whether the position can
// be played is the engine's word. Nothing else passes, so a FEN cannot carry
// another command to the engine.
export function fenProblem(fen) {
  if (typeof fen !== 'string') return `not a FEN: ${quote(fen)}`;
  const [placement, side, ...rest] = fen.trim().split(' ');
  const letter = /[^rnbakcpRNBAKCP1-9/]/.exec(placement);
  if (letter) return `not a FEN: ${quote(letter[0])} is neither a piece letter (rnbakcp, RNBAKCP) nor a count of empty points`;
  const ranks = placement.split('/');
  if (ranks.length !== 10) return `not a FEN: ${ranks.length} ranks, not 10`;
  for (let i = 0; i < 10; i++) {
    const points = [...ranks[i]].reduce((n, c) => n + (c >= '1' && c <= '9' ? Number(c) : 1), 0);
    if (points !== 9) return `not a FEN: rank ${9 - i} ${quote(ranks[i])} has ${points} points, not 9`;
  }
  if (side !== 'w' && side !== 'b') return `not a FEN: the side to move is ${side === undefined ? 'missing' : quote(side)}, not w or b`;
  if (!/^(?: [-\w]{1,10}){0,2}(?: \d{1,4}){0,2}$/.test(rest.map((f) => ' ' + f).join(''))) {
    return `not a FEN: ${quote(rest.join(' '))} after the side to move`;
  }
  return null;
}

// What is wrong with a parsed message, or null when its shape is right.
// Legality is judged later, against the engine.
export function checkMessage(msg) {
  if (msg === null || typeof msg !== 'object' || Array.isArray(msg)) {
    return `a message is a JSON object, not ${Array.isArray(msg) ? 'a list' : msg === null ? 'null' : 'a ' + typeof msg}`;
  }
  if (msg.id !== undefined && !isInt(msg.id, 0, MAX_ID)) return `"id" is a whole number 0 to ${MAX_ID}, not ${quote(msg.id)}`;
  const fen = () => (msg.fen === undefined ? null : fenProblem(msg.fen));
  switch (msg.type) {
    case undefined:
      return '"type" is missing';
    case 'newgame':
      return fen();
    case 'position': {
      const problem = fen();
      if (problem) return problem;
      if (!Array.isArray(msg.moves)) return msg.moves === undefined ? '"moves" is missing' : `"moves" is a list of moves, not ${quote(msg.moves)}`;
      if (msg.moves.length > MAX_MOVES) return `"moves" has ${msg.moves.length} moves, at most ${MAX_MOVES}`;
      const bad = msg.moves.findIndex((m) => !isMoveText(m));
      return bad < 0 ? null : `"moves" item ${bad + 1}: ${moveTextProblem(msg.moves[bad])}`;
    }
    case 'move':
      if (msg.move === undefined) return '"move" is missing';
      return isMoveText(msg.move) ? null : `"move": ${moveTextProblem(msg.move)}`;
    case 'go': {
      const limits = Object.keys(msg).filter((k) => LIMITS.includes(k) && msg[k] !== undefined);
      // A game on the clock: the engine shares out the time left itself.
      const clock = CLOCK.filter((k) => msg[k] !== undefined);
      if (clock.length > 0) {
        if (limits.length > 0) return `"go" takes one limit, not a clock and ${limits.join(' and ')}`;
        if (msg.wtime === undefined || msg.btime === undefined) return '"go" on a clock needs both "wtime" and "btime"';
        const bad = clock.find((k) => !isInt(msg[k], 0, MAX_CLOCK_MS));
        if (bad) return `"${bad}" is 0 to ${MAX_CLOCK_MS} ms, not ${quote(msg[bad])}`;
        if (msg.skill !== undefined && !isInt(msg.skill, 0, 20)) return `"skill" is 0 to 20, not ${quote(msg.skill)}`;
        return null;
      }
      if (limits.length === 0) return '"go" needs a limit: movetime, depth or nodes';
      if (limits.length > 1) return `"go" takes one limit, not ${limits.join(' and ')}`;
      if (msg.movetime !== undefined && !isInt(msg.movetime, 10, 600000)) return `"movetime" is 10 to 600000 ms, not ${quote(msg.movetime)}`;
      if (msg.depth !== undefined && !isInt(msg.depth, 1, 64)) return `"depth" is 1 to 64, not ${quote(msg.depth)}`;
      if (msg.nodes !== undefined && !isInt(msg.nodes, 1, 1e9)) return `"nodes" is 1 to 1000000000, not ${quote(msg.nodes)}`;
      if (msg.skill !== undefined && !isInt(msg.skill, 0, 20)) return `"skill" is 0 to 20, not ${quote(msg.skill)}`;
      return null;
    }
    case 'analyse':
      return msg.multipv === undefined || isInt(msg.multipv, 1, 5) ? null : `"multipv" is 1 to 5, not ${quote(msg.multipv)}`;
    case 'stop':
      return null;
    default:
      return `unknown message type ${quote(msg.type)}`;
  }
}

// Why `move` (four characters, like h2e2) is not among the legal moves of
// the position in `state`.
function illegalBecause(state, move) {
  const pos = parseFen(state.fen);
  const from = squareOf(move.slice(0, 2));
  const letter = pos?.board[from.rank][from.file];
  if (!letter) return `no piece on ${move.slice(0, 2)}`;
  const red = letter === letter.toUpperCase();
  const name = `${PIECE_NAMES[letter.toLowerCase()]} on ${move.slice(0, 2)}`;
  if (red !== pos.red) return `${pos.red ? 'red' : 'black'} is to move and the ${name} is ${red ? 'red' : 'black'}`;
  return `the ${red ? 'red' : 'black'} ${name} cannot go to ${move.slice(2, 4)}`;
}

function sideName(red) {
  return red ? 'Red' : 'Black';
}

// The end of the game in the last position of `states`, or null. A
// position reached a third time is a draw, unless one side gave check with
// every one of its moves since the position first stood on the board: that
// side loses (both checking throughout: a draw). The engine's search and the
// match tool judge repetitions the same way.
export function outcome(states) {
  const last = states[states.length - 1];
  const red = last.fen.split(' ')[1] !== 'b';
  if (last.legal.length === 0) {
    const mate = last.checkers.length > 0;
    return {
      kind: mate ? 'checkmate' : 'stalemate',
      winner: red ? 'black' : 'red',
      text: `${sideName(red)} is ${mate ? 'checkmated' : 'stalemated'}: ${sideName(!red)} wins`,
    };
  }
  const now = states.length - 1;
  const first = states.findIndex((s) => s.key === last.key);
  const seen = states.filter((s) => s.key === last.key).length;
  if (seen < 3) return null;
  // states[i + 1].checkers: the move that led from states[i] gave check.
  const always = { red: true, black: true };
  for (let i = first; i < now; i++) {
    const mover = states[i].fen.split(' ')[1] === 'b' ? 'black' : 'red';
    if (states[i + 1].checkers.length === 0) always[mover] = false;
  }
  if (always.red !== always.black) {
    const loser = always.red ? 'red' : 'black';
    const winner = always.red ? 'black' : 'red';
    return {
      kind: 'perpetual-check',
      winner,
      text: `${sideName(loser === 'red')} loses by the repetition rule: the same position a third time, and ${sideName(loser === 'red')} gave check with every move since it first stood (${sideName(winner === 'red')} wins)`,
    };
  }
  const both = always.red && always.black ? ' (both sides checking throughout)' : '';
  return { kind: 'repetition', winner: null, text: `Draw by repetition (the same position a third time)${both}` };
}

// Restarts of a crashing engine allowed in a minute before the session
// gives up on it: an engine that dies on start would otherwise be restarted
// for ever.
const MAX_RESTARTS_A_MINUTE = 3;

function stamp() {
  return new Date().toISOString();
}

export class Session {
  constructor(enginePath, send, log = (line) => console.log(line)) {
    this.enginePath = enginePath;
    this.send = send; // (object) => void
    this.log = log;
    this.chain = Promise.resolve();
    this.search = null; // { token, mode, promise }
    this.game = null; // { startFen, moves, states }
    this.skill = null; // as last set in the engine
    this.multipv = 1;
    this.wanted = { skill: undefined, multipv: 1 }; // the page's, kept over a restart
    this.restarts = []; // times of the restarts
    this.closed = false;
    this.engine = null;
  }

  async open() {
    await this.startEngine();
    await this.setGame(START_FEN, []);
  }

  async startEngine() {
    if (this.engine) this.engine.kill();
    const engine = new Engine(this.enginePath);
    this.engine = engine;
    this.skill = null;
    this.multipv = 1;
    engine.on('exit', (reason) => {
      this.log(`${stamp()} engine ${engine.pid} ended (${reason})${this.closed || engine !== this.engine ? ', closed by the server' : ''}`);
      if (this.closed || engine !== this.engine) return;
      // With nothing else queued the page learns of it now; a job that was
      // using the engine restarts it itself and runs again.
      this.chain = this.chain.then(() => this.restartIfDead()).catch((err) => this.fail(err));
    });
    await engine.start();
    this.send({
      type: 'hello',
      engine: engine.name,
      pid: engine.pid,
      multipv: engine.hasOption('MultiPV'),
      skill: engine.hasOption('Skill Level'),
    });
  }

  // A new engine in place of a dead one, told the page's settings and the
  // game's position; the page is told once.
  async restartIfDead() {
    const dead = this.engine;
    if (this.closed || !dead.exited) return;
    const now = Date.now();
    this.restarts = this.restarts.filter((t) => now - t < 60000);
    if (this.restarts.length >= MAX_RESTARTS_A_MINUTE) {
      if (!this.gaveUp) this.send({ type: 'error', fatal: true, message: `The engine stopped (${dead.exitReason}) ${this.restarts.length + 1} times in a minute: it is not started again. Reload the page to try once more.` });
      this.gaveUp = true;
      throw Object.assign(new Error('The engine is not running: reload the page.'), { quiet: true });
    }
    this.restarts.push(now);
    await this.startEngine();
    this.send({ type: 'restarted', message: `The engine stopped (${dead.exitReason}); a new one was started with the game and your settings, and the game goes on.` });
    await this.setOptions(this.wanted.skill, this.wanted.multipv);
    if (this.game) await this.syncPosition();
  }

  close() {
    this.closed = true;
    if (this.search) this.engine.cancel(this.search.token);
    if (this.engine) this.engine.kill();
  }

  fail(err, id) {
    if (this.closed || err.quiet) return;
    this.send(id === undefined ? { type: 'error', message: err.message } : { type: 'error', id, message: err.message });
  }

  // Entry for each text frame from the page.
  receive(text) {
    const bytes = Buffer.byteLength(text);
    if (bytes > MAX_MESSAGE_BYTES) {
      this.send({ type: 'error', message: `message too long (${bytes} bytes, at most ${MAX_MESSAGE_BYTES})` });
      return;
    }
    let msg;
    try {
      msg = JSON.parse(text);
    } catch {
      this.send({ type: 'error', message: 'not JSON' });
      return;
    }
    const problem = checkMessage(msg);
    if (problem) {
      this.send(msg && isInt(msg.id, 0, MAX_ID) ? { type: 'error', id: msg.id, message: problem } : { type: 'error', message: problem });
      return;
    }
    if (msg.type === 'move' && this.search && this.search.mode === 'play') {
      this.fail(new Error('the engine is thinking: wait for its move or stop it'), msg.id);
      return;
    }
    // "stop" with "movenow" while the engine chooses its move: it plays the
    // best move found so far. A plain "stop" drops the search.
    if (msg.type === 'stop' && msg.movenow === true && this.search && this.search.mode === 'play') {
      this.engine.moveNow(this.search.token);
      return;
    }
    // Every other command changes what the engine should be doing: the
    // current search ends first.
    if (this.search) this.engine.cancel(this.search.token);
    this.chain = this.chain.then(() => this.handle(msg)).catch(async (err) => {
      // The engine died under this job: once more on a new one.
      if (!err.engineStopped || this.closed) throw err;
      await this.restartIfDead();
      return this.handle(msg);
    }).catch((err) => this.fail(err, msg.id));
  }

  async handle(msg) {
    if (this.closed) return;
    // A stop that came before the search it is meant for had started.
    if (msg.type === 'stop') {
      if (this.search && this.search.mode === 'play' && msg.movenow === true) this.engine.moveNow(this.search.token);
      else if (this.search) this.engine.cancel(this.search.token);
      return;
    }
    // A search started after this message was received (an analysis still
    // being set up then) is ended here: it would never end by itself.
    if (this.search) {
      this.engine.cancel(this.search.token);
      await this.search.promise.catch(() => {});
    }
    if (this.engine.exited) await this.restartIfDead();
    switch (msg.type) {
      case 'newgame':
        await this.engine.command(['ucinewgame']);
        return this.setGame(msg.fen ? msg.fen.trim() : START_FEN, [], msg.id);
      case 'position':
        return this.setGame(msg.fen ? msg.fen.trim() : START_FEN, msg.moves, msg.id);
      case 'move':
        await this.play(msg.move);
        return this.sendState(msg.id);
      case 'go':
        return this.go(msg);
      case 'analyse':
        return this.analyse(msg.multipv || 1, msg.id);
    }
    return undefined;
  }

  // The engine reads lines of at most 4095 bytes, so a long game is sent
  // from the position before its last capture (earlier positions cannot come
  // back, so repetitions are still seen), and never more than MAX_TAIL moves.
  // states[i] is the position before moves[i].
  positionCommand(startFen, moves, states) {
    let base = Math.max(0, moves.length - MAX_TAIL);
    for (let i = moves.length - 1; i > base; i--) {
      const pos = parseFen(states[i].fen);
      const to = squareOf(moves[i].slice(2, 4));
      if (pos && pos.board[to.rank][to.file]) { base = i; break; }
    }
    const fen = base === 0 ? startFen : states[base].fen;
    const tail = moves.slice(base);
    return `position fen ${fen}` + (tail.length ? ' moves ' + tail.join(' ') : '');
  }

  // The engine's FEN carries no counters of the game: the move number and
  // the plies without capture are counted here from the start FEN's.
  async describe(startFen, moves, states) {
    const d = await this.engine.describe(this.positionCommand(startFen, moves, states));
    const key = d.fen.split(' ').slice(0, 2).join(' ');
    const prev = moves.length ? states[moves.length - 1].fen : startFen;
    const counters = moves.length ? fenCounters(prev, moves[moves.length - 1]) : fenCounters(startFen);
    // Repetition compares the placement and the side to move only.
    return { ...d, fen: `${key} - - ${counters.quiet} ${counters.number}`, key };
  }

  // The engine's position may be another line's (after an undo nothing is
  // sent): a search sets it first.
  syncPosition() {
    const g = this.game;
    return this.engine.command([this.positionCommand(g.startFen, g.moves, g.states)]);
  }

  // Sets the game from a FEN and a line of moves, each checked against the
  // engine's legal moves. The part shared with the current game is reused.
  // A refused position leaves the game as it was.
  async setGame(startFen, moves, id) {
    const old = this.game;
    let states;
    let shared = 0;
    if (old && old.startFen === startFen) {
      while (shared < moves.length && shared < old.moves.length && moves[shared] === old.moves[shared]) shared++;
      states = old.states.slice(0, shared + 1);
    } else {
      const problem = positionProblem(startFen);
      if (problem) throw new Error(`This position cannot be set up: ${problem}.`);
      try {
        states = [await this.describe(startFen, [], [])];
      } catch (err) {
        if (!err.refused) throw err;
        // "position: impossible position: position fen ...": the words
        // without the command they quote.
        const words = err.message.replace(/^position:\s*/, '').replace(/:\s*position\b.*$/, '');
        throw new Error(`This position cannot be set up: the engine calls it ${/^impossible/.test(words) ? 'an ' + words : `impossible (${words})`}, for example because the side that has just moved is left in check.`);
      }
    }
    for (let i = shared; i < moves.length; i++) {
      if (!states[i].legal.includes(moves[i])) throw new Error(`illegal move ${moves[i]} at ply ${i + 1}: ${illegalBecause(states[i], moves[i])}`);
      states.push(await this.describe(startFen, moves.slice(0, i + 1), states));
    }
    this.game = { startFen, moves: moves.slice(), states };
    this.sendState(id);
  }

  async play(move) {
    const g = this.game;
    const last = g.states[g.states.length - 1];
    if (!last.legal.includes(move)) throw new Error(`illegal move ${move}: ${illegalBecause(last, move)}`);
    const moves = [...g.moves, move];
    const state = await this.describe(g.startFen, moves, g.states);
    this.game = { startFen: g.startFen, moves, states: [...g.states, state] };
  }

  // `id` names the page's message that led to this state.
  sendState(id) {
    const g = this.game;
    const last = g.states[g.states.length - 1];
    const msg = {
      type: 'state',
      startFen: g.startFen,
      moves: g.moves,
      fen: last.fen,
      turn: last.fen.split(' ')[1] === 'b' ? 'black' : 'red',
      legal: last.legal,
      checkers: last.checkers,
      result: outcome(g.states),
    };
    if (id !== undefined) msg.id = id;
    this.send(msg);
  }

  async setOptions(skill, multipv) {
    if (skill !== undefined) this.wanted.skill = skill;
    this.wanted.multipv = multipv;
    const lines = [];
    if (skill !== undefined && skill !== this.skill && this.engine.hasOption('Skill Level')) {
      lines.push(`setoption name Skill Level value ${skill}`);
      this.skill = skill;
    }
    if (multipv !== this.multipv && this.engine.hasOption('MultiPV')) {
      lines.push(`setoption name MultiPV value ${multipv}`);
      this.multipv = multipv;
    }
    if (lines.length) await this.engine.command(lines);
  }

  // `id` is the page's name for the search, returned with its info lines and
  // its bestmove so that the page can tell them from an older search's.
  runSearch(mode, goCommand, id) {
    const ply = this.game.moves.length;
    const fen = this.game.states[ply].fen;
    const token = { cancelled: false };
    const promise = this.engine.search(goCommand, (info) => {
      if (!this.closed && !token.cancelled) this.send({ type: 'info', mode, id, ply, fen, ...info });
    }, token);
    const search = { token, mode, promise };
    this.search = search;
    return promise.finally(() => {
      if (this.search === search) this.search = null;
    }).then((best) => ({ ...best, cancelled: token.cancelled }));
  }

  // The engine plays the side to move; its move is added to the game.
  async go(msg) {
    if (this.game.states[this.game.moves.length].legal.length === 0) throw new Error('no legal move: the game is over');
    await this.setOptions(msg.skill, 1);
    await this.syncPosition();
    const limit = msg.wtime !== undefined ? `wtime ${msg.wtime} btime ${msg.btime} winc ${msg.winc ?? 0} binc ${msg.binc ?? 0}`
      : msg.movetime !== undefined ? `movetime ${msg.movetime}` : msg.depth !== undefined ? `depth ${msg.depth}` : `nodes ${msg.nodes}`;
    const best = await this.runSearch('play', `go ${limit}`, msg.id);
    if (this.closed) return;
    // A hint shows the move without playing it.
    if (best.cancelled || !best.move || msg.hint === true) {
      this.send({ type: 'bestmove', mode: 'play', id: msg.id, move: best.move, applied: false });
      return;
    }
    await this.play(best.move);
    this.send({ type: 'bestmove', mode: 'play', id: msg.id, move: best.move, ponder: best.ponder, applied: true });
    this.sendState(msg.id);
  }

  // Searches the shown position until told otherwise; the chain stays free
  // so that the next message can stop it.
  async analyse(multipv, id) {
    if (multipv > 1 && !this.engine.hasOption('MultiPV')) {
      this.send({ type: 'error', message: 'this engine has no MultiPV option: analysing one line' });
      multipv = 1;
    }
    await this.setOptions(undefined, multipv);
    if (this.game.states[this.game.moves.length].legal.length === 0) return;
    await this.syncPosition();
    const done = this.runSearch('analyse', 'go infinite', id);
    // A search lost with its engine is started again by the page when it
    // hears of the restart.
    done.then((best) => {
      if (!this.closed) this.send({ type: 'bestmove', mode: 'analyse', id, move: best.move, applied: false });
    }).catch(() => {});
  }
}
