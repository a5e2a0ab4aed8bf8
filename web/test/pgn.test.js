// Game records: PGN out and in, in both notations, and every refusal with
// its line and reason. The long games are real ones, played by the engine
// against itself with tavrin-tool match, which checks each move with its own
// move generator.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { START_FEN, parseFen, applyMove, positionsAlong, boardToPlacement } from '../src/xiangqi.js';
import { legalMoves } from '../src/rules.js';
import { exportPgn, importGame, importGames, movesAsText } from '../src/pgn.js';
import { treeFromLines } from '../src/tree.js';

const fixture = (name) => readFileSync(new URL(`fixtures/${name}`, import.meta.url), 'utf8');
const finalPlacement = (game) => boardToPlacement(positionsAlong(game.startFen, game.moves).at(-1).board);

const SHORT = {
  startFen: START_FEN,
  moves: ['h2e2', 'h9g7', 'h0g2', 'i9h9', 'i0h0'],
  result: '*',
  tags: { Event: 'Club night', Site: 'Home', Date: '2026.12.17', Round: '3', Red: 'Li', Black: 'Wang', Annotator: 'me' },
};
const SHORT_HEAD = `[Event "Club night"]
[Site "Home"]
[Date "2026.12.17"]
[Round "3"]
[Red "Li"]
[Black "Wang"]
[Result "*"]
[Annotator "me"]
`;

test('a short game written out by hand in both notations', () => {
  assert.equal(exportPgn(SHORT), `${SHORT_HEAD}\n1. H2-E2 H9-G7 2. H0-G2 I9-H9 3. I0-H0 *\n`);
  assert.equal(exportPgn(SHORT, { notation: 'chinese' }), `${SHORT_HEAD}\n1. 炮二平五 马８进７ 2. 马二进三 车９平８ 3. 车一平二 *\n`);
  assert.equal(movesAsText(SHORT, 'iccs'), '1. h2e2 h9g7\n2. h0g2 i9h9\n3. i0h0');
  assert.equal(movesAsText(SHORT, 'chinese'), '1. 炮二平五 马８进７\n2. 马二进三 车９平８\n3. 车一平二');
  // Unknown roster tags are "?", tag values keep their quotes and backslashes.
  const bare = exportPgn({ startFen: START_FEN, moves: [], result: '1-0', tags: { Event: 'say "hi" \\o/' } });
  assert.equal(bare, '[Event "say \\"hi\\" \\\\o/"]\n[Site "?"]\n[Date "????.??.??"]\n[Round "?"]\n[Red "?"]\n[Black "?"]\n[Result "1-0"]\n\n1-0\n');
  assert.deepEqual(importGame(bare).game.tags, { Event: 'say "hi" \\o/' });
});

test('a 121-ply engine game: read, replayed to the engine\'s final position, and round trips in both notations', () => {
  const read = importGame(fixture('match-game.pgn'));
  assert.equal(read.ok, true, read.reason);
  const g = read.game;
  assert.equal(g.moves.length, Number(g.tags.PlyCount));
  assert.equal(g.result, '1-0');
  assert.equal(g.startFen, START_FEN);
  // tavrin-tool fen START_FEN <the moves>, and black mated there as the record's termination says.
  assert.equal(finalPlacement(g), '3k5/4RR3/9/9/9/9/4P4/B3B4/4A4/4KA3');
  assert.deepEqual(legalMoves(positionsAlong(g.startFen, g.moves).at(-1)), []);
  for (const notation of ['iccs', 'chinese']) {
    const text = exportPgn(g, { notation });
    assert.deepEqual(importGame(text), { ok: true, game: g }, notation);
    assert.equal(text.split('\n').every((l) => l.length <= 80), true);
    assert.deepEqual(importGame(movesAsText(g, notation)).game.moves, g.moves, notation);
  }
});

test('a game from a set-up position, black first, round trips with its FEN', () => {
  const read = importGame(fixture('setup-game.pgn'));
  assert.equal(read.ok, true, read.reason);
  const g = read.game;
  const fen = '2bak4/4a4/4b4/9/2P6/2n3n2/9/4C4/4A4/3AK4 b - - 0 1';
  assert.equal(g.startFen, fen);
  assert.equal(g.moves.length, 242);
  assert.equal(g.result, '1/2-1/2');
  assert.equal(finalPlacement(g), '4k1b2/2P6/4b4/2n6/9/9/1n7/3A5/4A4/5K3'); // tavrin-tool fen
  for (const notation of ['iccs', 'chinese']) {
    const text = exportPgn(g, { notation });
    assert.match(text, new RegExp(`\\[SetUp "1"\\]\\n\\[FEN "${fen.replace(/\//g, '\\/')}"\\]`));
    assert.deepEqual(importGame(text), { ok: true, game: g }, notation);
  }
  assert.match(exportPgn(g), /\n1\.\.\. C4-E5 2\. C5-D5 E5-F3 3\. /);
  assert.match(movesAsText(g), /^1\.\.\. c4e5\n2\. c5d5 e5f3\n/);
  // The initial position needs no FEN tag.
  assert.doesNotMatch(exportPgn(SHORT), /FEN|SetUp/);
});

test('move lists in the ways people write them', () => {
  const want = ['h2e2', 'h9g7', 'h0g2'];
  const texts = [
    'h2e2 h9g7 h0g2',
    'h2e2\nh9g7\n\nh0g2\n',
    '1. h2e2 h9g7 2. h0g2',
    '1.h2e2 h9g7 2.h0g2 *',
    '1. H2-E2 H9-G7 2. H0-G2',
    '1. h2-e2 H9g7 2. h0-G2',
    '1. 炮二平五 马８进７ 2. 马二进三',
    // Traditional characters and plain digits for black.
    '1. 炮二平五 馬8進7 2. 馬二進三',
    '1. h2e2 {a comment\nover two lines} h9g7 ; the rest of the line\n2. h0g2 (2. b0c2) *',
    '\uFEFF[Event "x"]\r\n\r\n1. h2e2 h9g7 2. h0g2 *\r\n',
    // Readers' marks and annotation glyphs.
    '1. h2e2! h9g7?! $6 2. h0g2+',
    // WXF: piece, file from the mover's right, + forward, - back, . or = across.
    '1. C2.5 H8+7 2. H2+3',
    '1. c2=5 n8+7 2. N2+3',
  ];
  for (const text of texts) {
    const r = importGame(text);
    assert.equal(r.ok, true, `${JSON.stringify(text)}: ${r.reason}`);
    assert.deepEqual(r.game.moves, want, JSON.stringify(text));
    assert.equal(r.game.startFen, START_FEN);
  }
  assert.equal(importGame('h2e2 h9g7 1-0').game.result, '1-0');
  assert.equal(importGame('[Result "0-1"]\nh2e2').game.result, '0-1');
  assert.equal(importGame('h2e2').game.result, '*');
});

test('refused texts say where and why, and give no game', () => {
  const mated = '[FEN "3k5/9/9/9/4r4/9/9/3n5/9/3AKA3 w - - 0 1"]';
  const cases = [
    // The red cannon has gone from h2: nothing to move there.
    ['h2e2 h9g7\nh2e3', 2, 'move 2 (h2e3): not a legal move for red here'],
    ['1. h2e2 h9g7\n2. h0g2 g6g4', 2, 'move 2... (g6g4): not a legal move for black here'],
    // The cannon stepped back onto the horse's leg.
    ['1. h2h1 h9g7\n2. h0g2', 2, 'move 2 (h0g2): not a legal move for red here'],
    ['[Event "x"]\n[Red "a"\n\nh2e2', 2, 'unknown tag line'],
    ['[FEN "rnbakabnr/9/9 w"]\nh2e2', 1, /^bad FEN: /],
    ['[Event "x"]\n[FEN "4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1"]', 2, 'bad FEN: the kings face each other'],
    ['[Result "2-0"]\nh2e2', 1, /^bad result/],
    ['h2e2 h9g7\nh0g2 xyz', 2, /^move 2\.\.\. \(xyz\): not a move/],
    // h0 to f1: the elephant on g0 stands on the horse's leg.
    ['1. 马二进四', 1, 'move 1 (马二进四): no legal move of red here has this name'],
    // Black's digits may be plain too; b9 to d8 is blocked by the elephant on c9.
    ['1. 炮二平五 马２进４', 1, 'move 1... (马２进４): no legal move of black here has this name'],
    ['[Result "1-0"]\n\nh2e2 h9g7\n0-1', 4, 'the moves end with 0-1 but the Result tag says 1-0'],
    ['h2e2 1-0 h9g7', 1, '"h9g7" after the result'],
    ['h2e2\n[Event "x"]', 2, 'a tag line among the moves'],
    ['h2e2 h9g7\nh0g2 {a note\nh2e3', 2, 'a comment "{" that is never closed'],
    [`${mated}\n1. e0d0`, 2, 'move 1 (e0d0): red has no moves left, the game is over'],
    ['', 1, /no game/],
  ];
  for (const [text, line, reason] of cases) {
    const r = importGame(text);
    assert.equal(r.ok, false, JSON.stringify(text));
    assert.equal(r.game, undefined);
    assert.equal(r.line, line, JSON.stringify(text));
    if (typeof reason === 'string') assert.equal(r.reason, reason);
    else assert.match(r.reason, reason);
  }
});

test('like pieces with the same goal are told apart by their files', () => {
  // Two red advisors on d0 and f0 can both step to e1: 仕六进五 is the one
  // on file six (d), 仕四进五 the one on file four (f).
  const fen = '[FEN "3k5/9/9/9/9/9/9/9/9/3AKA3 w - - 0 1"]';
  assert.deepEqual(importGame(`${fen}\n1. 仕六进五`).game.moves, ['d0e1']);
  assert.deepEqual(importGame(`${fen}\n1. 仕四进五`).game.moves, ['f0e1']);
});

test('of a file of games the first is read, and more are announced', () => {
  const one = importGame(fixture('match-game.pgn'));
  const both = importGame(`${fixture('match-game.pgn')}\n${fixture('setup-game.pgn')}`);
  assert.deepEqual(both, { ...one, more: true });
  assert.equal(one.more, undefined);
});

test('random games round trip through the Chinese names: every legal move has a name of its own', () => {
  // A small seeded generator, so that a failure can be replayed.
  let seed = 12345;
  const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
  const starts = [
    START_FEN,
    // Pawns stacked on two files for both sides, chariots and horses sharing files.
    '2bak4/4a4/2P6/2P1P4/4P4/2p1p4/4p4/1R5n1/1R2A2n1/3AK1B2 w - - 0 1',
  ];
  for (const startFen of starts) {
    for (let k = 0; k < 10; k++) {
      let pos = parseFen(startFen);
      const moves = [];
      for (let ply = 0; ply < 80; ply++) {
        const legal = legalMoves(pos);
        if (!legal.length) break;
        const m = legal[next() % legal.length];
        moves.push(m);
        pos = applyMove(pos, m);
      }
      const g = { startFen, moves, result: '*', tags: {} };
      assert.deepEqual(importGame(exportPgn(g, { notation: 'chinese' })), { ok: true, game: g }, movesAsText(g));
    }
  }
});

// Variations: each in brackets after the move it stands for, read from the
// position before that move; the expected lines are worked out by hand.
test('variations are read as whole lines from the start, nested ones too, and written back the same', () => {
  const text = '1. h2e2 (1. b2e2 h9g7 (1... b9c7 {a comment}) 2. h0g2) h9g7 2. h0g2 *';
  const read = importGame(text);
  assert.equal(read.ok, true, JSON.stringify(read));
  assert.deepEqual(read.game.moves, ['h2e2', 'h9g7', 'h0g2']);
  assert.deepEqual(read.game.lines, [['h2e2', 'h9g7', 'h0g2'], ['b2e2', 'h9g7', 'h0g2'], ['b2e2', 'b9c7']]);
  for (const notation of ['iccs', 'chinese']) {
    const again = importGame(exportPgn({ ...read.game, tree: treeFromLines(read.game.lines) }, { notation }));
    assert.deepEqual(again.game.lines, read.game.lines, notation);
  }
  assert.match(exportPgn({ ...read.game, tree: treeFromLines(read.game.lines) }), /^1\. H2-E2 \( 1\. B2-E2 H9-G7 \( 1\.\.\. B9-C7 \) 2\. H0-G2 \) 1\.\.\. H9-G7 2\. H0-G2 \*$/m);
  const refused = [
    ['( h2e2 )', 1, /before any move/],
    ['1. h2e2\n(1. b2e2', 2, /never closed/],
    ['1. h2e2 ) h9g7', 1, /closes no variation/],
    // A variation's move is checked in its own position: b9c7 is black's, not red's.
    ['1. h2e2 (1. b9c7) h9g7', 1, /not a legal move for red/],
  ];
  for (const [bad, line, reason] of refused) {
    const r = importGame(bad);
    assert.equal(r.ok, false, bad);
    assert.equal(r.line, line, bad);
    assert.match(r.reason, reason, bad);
  }
});

test('a file of games is read game by game, each as it reads alone', () => {
  const a = fixture('match-game.pgn');
  const b = fixture('setup-game.pgn');
  const all = importGames(`${a}\n${b}\n${a}`);
  assert.deepEqual(all, [importGame(a), importGame(b), importGame(a)]);
  // A game that does not read is said so, in its own lines, the others stand.
  const broken = importGames(`${b}\n[Event "bad"]\n\n1. h2e9 *\n`);
  assert.equal(broken[0].ok, true);
  assert.equal(broken[1].ok, false);
  assert.equal(broken[1].line, 3);
});
