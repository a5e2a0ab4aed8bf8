// A move typed by a person, read against the legal moves of the position:
// in coordinates (h2e2, H2-E2), in Chinese notation (炮二平五, 马８进７) or in
// WXF (C2.5, H8+7, R1=2; +C.5 or C+.5 for the front one of two on a file).

import { moveToChinese } from './xiangqi.js';
import { chineseKey, wxfKey } from './pgn.js';

const ICCS_RE = /^([a-i][0-9])\s*-?\s*([a-i][0-9])$/i;
// { move } for a text that names one legal move, else { reason }.
export function readMove(pos, legal, text) {
  const t = text.trim();
  const iccs = ICCS_RE.exec(t);
  if (iccs) {
    const move = (iccs[1] + iccs[2]).toLowerCase();
    return legal.includes(move) ? { move } : { reason: `${move} is not a legal move here` };
  }
  const key = chineseKey(t) ?? wxfKey(t);
  if (!key) return { reason: `"${t}" is not a move: type it as h2e2, H2-E2, 炮二平五 or C2.5` };
  const named = legal.filter((m) => chineseKey(moveToChinese(pos, m) || '') === key);
  if (named.length === 1) return { move: named[0] };
  if (named.length === 0) return { reason: `no legal move here is "${t}"` };
  return { reason: `"${t}" fits more than one move (${named.join(', ')})` };
}
