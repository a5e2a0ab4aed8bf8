// Game records: writing a game as PGN text (moves in coordinates or in the
// traditional notation), and reading one back, or a bare list of moves, with
// every move replayed and checked, so that a refused text never leaves half
// a game on the board.
//
// A game is { startFen, moves: ['h2e2', ...], result: '1-0'|'0-1'|'1/2-1/2'|'*',
// tags: { Event: ..., Red: ..., ... } }. tags holds every tag but Result, FEN
// and SetUp, which live in the other fields.

import { START_FEN, parseFen, applyMove, moveToChinese } from './xiangqi.js';
import { legalMoves, fenProblem } from './rules.js';

export const RESULTS = ['1-0', '0-1', '1/2-1/2', '*'];
// The tags every record carries, in this order; "?" stands for unknown.
const ROSTER = ['Event', 'Site', 'Date', 'Round', 'Red', 'Black'];
const UNKNOWN = { Date: '????.??.??' };
const OWN_FIELDS = new Set(['Result', 'FEN', 'SetUp']);

const quote = (value) => `"${String(value).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

function sameFen(a, b) {
  // Move counters aside, two FENs name the same start when placement and side agree.
  const key = (f) => String(f).trim().split(/\s+/).slice(0, 2).map((x) => (x === 'r' ? 'w' : x)).join(' ');
  return key(a) === key(b);
}

// The full move number and side of the first move, from the FEN's counters.
function firstMove(fen) {
  const fields = String(fen).trim().split(/\s+/);
  const n = Number(fields[5]);
  return { number: Number.isInteger(n) && n > 0 ? n : 1, red: fields[1] !== 'b' };
}

// Each move in the chosen notation, with its move number and side.
function notated(game, notation) {
  if (notation !== 'iccs' && notation !== 'chinese') throw new Error(`unknown notation "${notation}"`);
  let pos = parseFen(game.startFen);
  let { number, red } = firstMove(game.startFen);
  const out = [];
  for (const move of game.moves) {
    let text;
    if (notation === 'chinese') {
      text = moveToChinese(pos, move);
      if (!text) throw new Error(`move ${move} does not fit the position`);
    } else {
      text = move.slice(0, 2).toUpperCase() + '-' + move.slice(2).toUpperCase();
    }
    out.push({ number, red, text });
    pos = applyMove(pos, move);
    if (!red) number++;
    red = !red;
  }
  return out;
}

// The words of a tree of moves (tree.js): its main line numbered as
// numberedWords does, each variation in brackets after the move it stands
// for, numbered afresh.
function treeWords(root, startFen, notation) {
  const words = [];
  const name = (pos, move) => {
    if (notation === 'iccs') return move.slice(0, 2).toUpperCase() + '-' + move.slice(2).toUpperCase();
    const text = moveToChinese(pos, move);
    if (!text) throw new Error(`move ${move} does not fit the position`);
    return text;
  };
  const number = (n, red, lead) => (red ? [`${n}.`] : lead ? [`${n}...`] : []);
  const walk = (node, pos, n, red, lead) => {
    while (node.children.length) {
      const [main, ...alts] = node.children;
      words.push(...number(n, red, lead), name(pos, main.move));
      for (const alt of alts) {
        words.push('(', ...number(n, red, true), name(pos, alt.move));
        walk(alt, applyMove(pos, alt.move), red ? n : n + 1, !red, false);
        words.push(')');
      }
      lead = alts.length > 0;
      pos = applyMove(pos, main.move);
      if (!red) n++;
      red = !red;
      node = main;
    }
  };
  const { number: n, red } = firstMove(startFen);
  walk(root, parseFen(startFen), n, red, true);
  return words;
}

// "1. A B 2. C D ..." pieces, black's first move after a set-up as "1... B".
function numberedWords(list) {
  const words = [];
  list.forEach((m, i) => {
    if (m.red) words.push(`${m.number}.`);
    else if (i === 0) words.push(`${m.number}...`);
    words.push(m.text);
  });
  return words;
}

// A xiangqi PGN text of the game. options.notation: 'iccs' (default, "H2-E2")
// or 'chinese' ("炮二平五"); options.bare: no tags but a FEN, for pasting
// back. game.tree (tree.js), when given, holds the moves with their
// variations; game.ending, how the game ended, goes into a Termination tag
// and a comment before the result. Throws when a move does not fit the
// position (the game was not checked; importGame's games always are).
export function exportPgn(game, options = {}) {
  const notation = options.notation ?? 'iccs';
  const startFen = game.startFen || START_FEN;
  const result = RESULTS.includes(game.result) ? game.result : '*';
  const tags = game.tags || {};
  const lines = [];
  if (!options.bare) {
    for (const name of ROSTER) lines.push(`[${name} ${quote(tags[name] ?? UNKNOWN[name] ?? '?')}]`);
    lines.push(`[Result ${quote(result)}]`);
  }
  if (!sameFen(startFen, START_FEN)) {
    if (!options.bare) lines.push('[SetUp "1"]');
    lines.push(`[FEN ${quote(startFen)}]`);
  }
  if (!options.bare) {
    if (game.ending) lines.push(`[Termination ${quote(game.ending.termination)}]`);
    for (const [name, value] of Object.entries(tags)) {
      if (!ROSTER.includes(name) && !OWN_FIELDS.has(name) && !(game.ending && name === 'Termination')) lines.push(`[${name} ${quote(value)}]`);
    }
  }
  if (lines.length) lines.push('');
  const moveWords = game.tree ? treeWords(game.tree, startFen, notation) : numberedWords(notated({ ...game, startFen }, notation));
  const ending = game.ending ? [`{${game.ending.text.replace(/[{}]/g, '')}}`] : [];
  const words = [...moveWords, ...ending, ...(options.bare && result === '*' ? [] : [result])];
  // Lines of at most 80 characters, as PGN readers expect.
  let line = '';
  for (const w of words) {
    if (line && line.length + 1 + w.length > 80) { lines.push(line); line = w; } else line = line ? `${line} ${w}` : w;
  }
  lines.push(line);
  return lines.join('\n') + '\n';
}

// The move list as plain text, one numbered line per move pair:
// "1. h2e2 h9g7" or "1. 炮二平五 马８进７". importGame reads it back.
export function movesAsText(game, notation = 'iccs') {
  const list = notated({ ...game, startFen: game.startFen || START_FEN }, notation);
  const lines = [];
  list.forEach((m, i) => {
    const text = notation === 'iccs' ? m.text.replace('-', '').toLowerCase() : m.text;
    if (m.red) lines.push(`${m.number}. ${text}`);
    else if (i === 0) lines.push(`${m.number}... ${text}`);
    else lines[lines.length - 1] += ` ${text}`;
  });
  return lines.join('\n');
}

// Chinese move texts compared by meaning: simplified or traditional
// characters, red's or black's piece names, and any way of writing the
// digits all come to one key.
const CHINESE_KEY = new Map(Object.entries({
  车: 'R', 車: 'R', 俥: 'R', 马: 'N', 馬: 'N', 傌: 'N', 相: 'B', 象: 'B', 仕: 'A', 士: 'A',
  帅: 'K', 帥: 'K', 将: 'K', 將: 'K', 炮: 'C', 砲: 'C', 包: 'C', 兵: 'P', 卒: 'P',
  进: '+', 進: '+', 退: '-', 平: '=', 前: 'f', 中: 'm', 后: 'b', 後: 'b',
}));
'一二三四五六七八九'.split('').forEach((c, i) => CHINESE_KEY.set(c, String(i + 1)));
'１２３４５６７８９'.split('').forEach((c, i) => CHINESE_KEY.set(c, String(i + 1)));
'123456789'.split('').forEach((c, i) => CHINESE_KEY.set(c, String(i + 1)));

export function chineseKey(text) {
  let key = '';
  for (const c of text) {
    const k = CHINESE_KEY.get(c);
    if (k === undefined) return null;
    key += k;
  }
  return key.length === 4 ? key : null;
}

// WXF piece letters as the Chinese keys name them.
const WXF_PIECE = { K: 'K', A: 'A', B: 'B', E: 'B', N: 'N', H: 'N', R: 'R', C: 'C', P: 'P' };

// The Chinese key of a WXF move, or null when the text is not one.
export function wxfKey(text) {
  const m = /^([+-]?)([KABENHRCP])([+-]?)(\d)?([+\-.=])(\d)$/i.exec(text);
  if (!m) return null;
  const [, before, letter, after, file, op, to] = m;
  const tandem = before || after;
  if (tandem ? file !== undefined : file === undefined) return null;
  const piece = WXF_PIECE[letter.toUpperCase()];
  const how = op === '.' ? '=' : op;
  return tandem ? `${tandem === '+' ? 'f' : 'b'}${piece}${how}${to}` : `${piece}${file}${how}${to}`;
}

const RESULT_WORDS = new Set(RESULTS);
const TAG_RE = /^\[\s*([A-Za-z0-9_]+)\s+"((?:[^"\\]|\\.)*)"\s*\]$/;
const NUMBER_RE = /^(\d+)\.(?:\.\.)?$/;
const GLUED_NUMBER_RE = /^(\d+\.(?:\.\.)?)(.+)$/;
const ICCS_RE = /^([a-i][0-9])-?([a-i][0-9])$/i;

// The words of the move text with their line numbers; comments in braces
// (which may span lines) and after ';' are dropped; the brackets of a
// variation are words of their own.
function movetextWords(lines, firstLine) {
  const words = [];
  let braces = 0; // the line of an open comment's "{"
  for (let i = firstLine; i < lines.length; i++) {
    let text = lines[i];
    if (braces === 0 && text.startsWith('%')) continue;
    let kept = '';
    for (let k = 0; k < text.length; k++) {
      const c = text[k];
      if (braces) { if (c === '}') braces = 0; continue; }
      if (c === '{') { braces = i + 1; kept += ' '; continue; }
      if (c === ';') break;
      kept += c === '(' || c === ')' ? ` ${c} ` : c;
    }
    for (let w of kept.split(/\s+/).filter(Boolean)) {
      // "12.h2e2" is read as "12." and "h2e2".
      const glued = !NUMBER_RE.test(w) && w.match(GLUED_NUMBER_RE);
      if (glued) { words.push({ text: glued[1], line: i + 1 }); w = glued[2]; }
      words.push({ text: w, line: i + 1 });
    }
  }
  // A comment never closed would hide the rest of the game.
  return { words, openComment: braces };
}

const fail = (line, reason) => ({ ok: false, line, reason });

// Reads a PGN (moves in coordinates, "H2-E2" or "h2e2" in any case, in
// the traditional notation or in WXF, "C2.5") or a bare list of coordinate
// moves, with or without move numbers. Returns { ok: true, game } or
// { ok: false, line, reason }, line being the 1-based line of the text.
// Of a file of several games the first is read, and the answer has more: true.
export function importGame(text) {
  const lines = String(text ?? '').replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const tags = {};
  let i = 0;
  let tagResult = null;
  let fen = null;
  for (; i < lines.length; i++) {
    const line = lines[i].trim();
    if (!line) continue;
    if (!line.startsWith('[')) break;
    const m = line.match(TAG_RE);
    if (!m) return fail(i + 1, 'unknown tag line');
    const name = m[1];
    const value = m[2].replace(/\\(.)/g, '$1');
    if (name === 'Result') {
      if (!RESULT_WORDS.has(value)) return fail(i + 1, `bad result "${value}" (1-0, 0-1, 1/2-1/2 or *)`);
      tagResult = { value, line: i + 1 };
    } else if (name === 'FEN') {
      const problem = fenProblem(value);
      if (problem) return fail(i + 1, `bad FEN: ${problem}`);
      fen = value.trim();
    } else if (name === 'SetUp') {
      // Implied by a FEN tag; nothing to keep.
    } else if (value !== '?' && value !== UNKNOWN[name]) {
      tags[name] = value;
    }
  }

  const startFen = fen ?? START_FEN;
  // The line being read: its position, the moves to it and the number and
  // side of its next move; a variation reads from the position before the
  // move it stands for, and the line it left waits on the stack.
  let cur = { pos: parseFen(startFen), ...firstMove(startFen), moves: [], before: null };
  const stack = [];
  const variations = [];
  let result = null;
  let lastLine = lines.length;
  let more = false;
  const { words, openComment } = movetextWords(lines, i);
  if (openComment) return fail(openComment, 'a comment "{" that is never closed');
  for (const w of words) {
    // A tag line after the result starts the next game of the file.
    if (result !== null && w.text.startsWith('[')) { more = true; break; }
    lastLine = w.line;
    if (result !== null) return fail(w.line, `"${w.text}" after the result`);
    if (w.text === '(') {
      if (!cur.before) return fail(w.line, 'a variation "(" before any move it could stand for');
      stack.push(cur);
      // Its place is kept before the variations inside it: a line goes into
      // the tree before the lines that branch from it.
      cur = { ...cur.before, moves: cur.moves.slice(0, -1), before: null, slot: variations.push(null) - 1 };
      continue;
    }
    if (w.text === ')') {
      if (!stack.length) return fail(w.line, 'a ")" that closes no variation');
      variations[cur.slot] = cur.moves;
      cur = stack.pop();
      continue;
    }
    const { number, red } = cur;
    const pos = cur.pos;
    if (NUMBER_RE.test(w.text)) continue;
    // Numeric annotation glyphs ("$1") say nothing about the moves.
    if (/^\$\d+$/.test(w.text)) continue;
    if (RESULT_WORDS.has(w.text)) {
      if (stack.length) return fail(w.line, `the result ${w.text} inside a variation`);
      result = w.text;
      continue;
    }
    if (w.text.startsWith('[')) return fail(w.line, 'a tag line among the moves');
    const label = `move ${number}${red ? '' : '...'} (${w.text})`;
    const side = red ? 'red' : 'black';
    const legal = legalMoves(pos);
    let move = null;
    // "h2e2+" or "h2e2!?": the marks are a reader's, the move is the same.
    const iccs = w.text.replace(/[+#!?]+$/, '').match(ICCS_RE);
    if (iccs) {
      move = (iccs[1] + iccs[2]).toLowerCase();
      if (!legal.includes(move)) {
        return fail(w.line, legal.length ? `${label}: not a legal move for ${side} here` : `${label}: ${side} has no moves left, the game is over`);
      }
    } else {
      const key = chineseKey(w.text) ?? wxfKey(w.text.replace(/[!?]+$/, ''));
      if (key === null) return fail(w.line, `${label}: not a move in coordinates (h2e2), in Chinese notation (炮二平五) or in WXF (C2.5)`);
      const named = legal.filter((m) => chineseKey(moveToChinese(pos, m)) === key);
      if (!named.length) {
        return fail(w.line, legal.length ? `${label}: no legal move of ${side} here has this name` : `${label}: ${side} has no moves left, the game is over`);
      }
      if (named.length > 1) return fail(w.line, `${label}: the name fits more than one move (${named.join(', ')})`);
      move = named[0];
    }
    cur = { pos: applyMove(pos, move), number: red ? number : number + 1, red: !red, moves: [...cur.moves, move], before: { pos, number, red }, slot: cur.slot };
  }
  if (stack.length) return fail(lastLine, 'a variation "(" that is never closed');
  const moves = cur.moves;
  if (!moves.length && result === null && !tagResult && !fen && !Object.keys(tags).length) {
    return fail(1, 'no game in the text: neither tags nor moves');
  }
  if (tagResult && result !== null && tagResult.value !== result) {
    return fail(lastLine, `the moves end with ${result} but the Result tag says ${tagResult.value}`);
  }
  const game = { startFen, moves, result: result ?? tagResult?.value ?? '*', tags };
  // With variations, lines: the main line and each variation's whole line from the start.
  const tried = variations.filter((v) => v.length > 0);
  if (tried.length) game.lines = [moves, ...tried];
  return more ? { ok: true, game, more: true } : { ok: true, game };
}

// The games of a file, each read as importGame reads one: a tag line that
// comes after move text starts the next game.
export function importGames(text) {
  const lines = String(text ?? '').replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const games = [];
  let start = 0;
  let moved = false;
  lines.forEach((raw, i) => {
    const line = raw.trim();
    if (line.startsWith('[') && moved) {
      games.push(lines.slice(start, i).join('\n'));
      start = i;
      moved = false;
    } else if (line && !line.startsWith('[') && !line.startsWith('%')) moved = true;
  });
  games.push(lines.slice(start).join('\n'));
  return games.filter((g) => g.trim()).map((g) => importGame(g));
}
