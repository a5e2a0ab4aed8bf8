// Game records on the page: saving the game as PGN (a download), copying the
// moves as text, loading a PGN or a list of moves (a file or pasted text), and
// the display options (the board's labels in the move list's notation, the
// glyphs of black's pieces). The text work is pgn.js's; this wires it to the
// page's one game state, which main.js hands over with its update function.

import { exportPgn, importGame, importGames, movesAsText } from './pgn.js';
import { mainLine } from './tree.js';
import { pieceSvg } from './art.js';
import { readStored, writeStored } from './store.js';

const $ = (id) => document.getElementById(id);
const FILES = 'abcdefghi';
const RED_FILES = ['九', '八', '七', '六', '五', '四', '三', '二', '一'];
const BLACK_FILES = ['１', '２', '３', '４', '５', '６', '７', '８', '９'];
// Black's pieces whose traditional glyph differs from the simplified one.
const TRADITIONAL = { r: '車', n: '馬', c: '砲', k: '將' };
const OPTIONS = 'tavrin-display';

let app = null;
let pickerFor = null; // the games the picker's options were made for

const TERMINATION = {
  flag: 'time forfeit', resign: 'resignation', draw: 'draw agreed',
  checkmate: 'checkmate', stalemate: 'stalemate', repetition: 'repetition', 'perpetual-check': 'perpetual check',
};
const resultOf = (winner) => (winner === 'red' ? '1-0' : winner === 'black' ? '0-1' : '1/2-1/2');

// What goes into a record: every line of the game, and the result (with how
// the game ended) when the game's own line is the main line and has ended:
// on the clock, by resigning or agreement, or on the board. Otherwise the
// loaded file's result for this very line.
function gameRecord() {
  const { S, headPos } = app;
  const moves = mainLine(S.tree);
  const gameIsMain = S.head.join(' ') === moves.join(' ');
  const board = headPos();
  const end = S.flow.over || (board && board.result);
  let result = '*';
  let ending = null;
  if (gameIsMain && end) {
    result = resultOf(end.winner);
    ending = { termination: TERMINATION[end.kind] || 'normal', text: end.text };
  } else if (S.loaded && S.loaded.startFen === S.startFen && S.loaded.moves.join(' ') === moves.join(' ')) result = S.loaded.result;
  // The loaded file's tags stay with its game until a new game (below).
  const tags = S.loaded && S.loaded.startFen === S.startFen ? { ...S.loaded.tags } : {};
  if (!tags.Date) {
    const d = new Date();
    tags.Date = `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`;
  }
  return { startFen: S.startFen, moves, tree: S.tree, result, ending, tags };
}

function download(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/x-chess-pgn;charset=utf-8' }));
  const a = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A text is loaded only when all of it reads: otherwise the reason, with its
// line, is shown and the game on the board stays as it was.
function loadText(text) {
  const { S } = app;
  const read = importGame(text);
  if (!read.ok) {
    S.loadError = `line ${read.line}: ${read.reason}`;
    // The last load's word goes with it.
    if (S.note.startsWith('The file holds')) S.note = '';
    app.update();
    return false;
  }
  // A file of games: the first is loaded, a list picks another.
  const games = read.more ? importGames(text) : [];
  S.gamePicked = 0;
  loadGame(read.game, games, read.more ? `The file holds more than one game (${games.length}): the first is loaded; the list under Load picks another.` : '');
  return true;
}

// The game starts at its first position with every move ahead, so that in
// play the engine waits rather than answering the last move. The last
// game's words go (app.startGame); the file's list and `note` come with it.
function loadGame(game, games, note) {
  const { S } = app;
  app.startGame(game.startFen, game.lines || [game.moves]);
  S.loaded = { ...game };
  S.games = games;
  S.note = note;
  app.showLine([]);
}

// "Red – Black, event, date, result" of a game's tags, with "?" for a name
// not given.
function gameTitle(game) {
  const t = game.tags || {};
  return [`${t.Red ?? '?'} – ${t.Black ?? '?'}`, t.Event, t.Date, game.result !== '*' ? game.result : null].filter(Boolean).join(', ');
}

export function initRecords(hooks) {
  app = hooks;
  const { S } = app;
  S.loaded = null;
  S.loadError = '';
  S.games = [];
  S.gamePicked = 0;
  const saved = readStored(OPTIONS) || {};
  S.notation = saved.notation === 'iccs' ? 'iccs' : 'chinese';
  S.glyphs = saved.glyphs === 'traditional' ? 'traditional' : 'simplified';
  const style = document.createElement('style');
  style.textContent = Object.entries(TRADITIONAL)
    .map(([letter, char]) => `body[data-glyphs="traditional"] .cg-wrap piece.black.${letter}-piece{background-image:url("data:image/svg+xml;utf8,${encodeURIComponent(pieceSvg(char, false))}")}`)
    .join('\n');
  document.head.append(style);
  const ranks = document.createElement('div');
  ranks.id = 'ranks';
  ranks.className = 'ranks';
  $('board').before(ranks);

  $('save-pgn').onclick = () => {
    const notation = $('pgn-notation').value;
    download(`tavrin-game${notation === 'chinese' ? '-cn' : ''}.pgn`, exportPgn(gameRecord(), { notation }));
  };
  $('copy-text').onclick = () => app.copy(movesAsText(gameRecord(), $('pgn-notation').value));
  $('load-file').onchange = async () => {
    const file = $('load-file').files[0];
    $('load-file').value = '';
    if (file) loadText(await file.text());
  };
  $('game-pick').onchange = () => {
    const k = Number($('game-pick').value);
    const read = S.games[k];
    if (!read || !read.ok) {
      S.loadError = read ? `game ${k + 1}, line ${read.line}: ${read.reason}` : '';
      app.update();
      return;
    }
    S.gamePicked = k;
    // Another game of the same file: its list stays, the note naming the first goes.
    loadGame(read.game, S.games, '');
  };
  $('load-paste').onclick = () => {
    if (loadText($('paste-box').value)) $('paste-box').value = '';
  };
  $('notation').onchange = () => {
    S.notation = $('notation').value;
    app.update();
  };
  $('glyphs').onchange = () => {
    S.glyphs = $('glyphs').value;
    app.update();
  };
}

// Drawn after the page's own render: the labels, the move list's notation
// and the load message.
export function renderRecords(bottom) {
  const { S } = app;
  writeStored(OPTIONS, { notation: S.notation, glyphs: S.glyphs });
  document.body.dataset.notation = S.notation;
  document.body.dataset.glyphs = S.glyphs;
  $('notation').value = S.notation;
  $('glyphs').value = S.glyphs;
  $('load-error').hidden = !S.loadError;
  $('load-error').textContent = S.loadError;
  // The games of the file loaded last, while one of them is on the board.
  const picking = S.games.length > 1 && S.loaded !== null;
  $('game-pick').hidden = !picking;
  if (picking && pickerFor !== S.games) {
    pickerFor = S.games;
    $('game-pick').replaceChildren(...S.games.map((r, k) => Object.assign(document.createElement('option'), {
      value: String(k),
      textContent: `${k + 1}. ${r.ok ? gameTitle(r.game) : `does not read (line ${r.line})`}`,
    })));
  }
  if (picking) $('game-pick').value = String(S.gamePicked);
  // Who played the loaded game, where, when and how it ended.
  const named = S.loaded && S.loaded.startFen === S.startFen && ['Red', 'Black', 'Event', 'Date'].some((t) => S.loaded.tags[t]);
  const info = named ? gameTitle(S.loaded) : '';
  $('game-info').hidden = !info;
  $('game-info').textContent = info;
  const flipped = bottom === 'black';
  const fill = (el, labels) => el.replaceChildren(...labels.map((t) => Object.assign(document.createElement('span'), { textContent: t })));
  if (S.notation === 'iccs') {
    const files = flipped ? [...FILES].reverse() : [...FILES];
    fill($('files-top'), files);
    fill($('files-bottom'), files);
    const ranks = [...'9876543210'];
    fill($('ranks'), flipped ? ranks.reverse() : ranks);
  } else {
    fill($('files-top'), flipped ? RED_FILES.slice().reverse() : BLACK_FILES);
    fill($('files-bottom'), flipped ? BLACK_FILES.slice().reverse() : RED_FILES);
    fill($('ranks'), []);
  }
  // The move list reads in the chosen notation; the other stays as a tip.
  if (S.notation === 'iccs') {
    for (const el of document.querySelectorAll('#moves [data-move]')) {
      const first = el.firstChild;
      if (first && first.nodeType === Node.TEXT_NODE) {
        el.title = first.textContent;
        first.textContent = el.dataset.move;
      }
    }
  }
}
