// The board lines and the pieces, drawn as small SVG images: a disc with
// the traditional character, red or black.

const RED = { r: '车', n: '马', b: '相', a: '仕', k: '帅', c: '炮', p: '兵' };
const BLACK = { r: '车', n: '马', b: '象', a: '士', k: '将', c: '炮', p: '卒' };

export function pieceSvg(char, red) {
  const ink = red ? '#c0171b' : '#1d1d1d';
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">`
    + `<circle cx="50" cy="50" r="45" fill="#f7e3b5" stroke="#7a5626" stroke-width="4"/>`
    + `<circle cx="50" cy="50" r="37" fill="none" stroke="${ink}" stroke-width="3"/>`
    + `<text x="50" y="52" text-anchor="middle" dominant-baseline="central" font-size="46" font-weight="700" `
    + `font-family="'WenQuanYi Micro Hei','Noto Sans CJK SC','Noto Serif CJK SC','PingFang SC','Microsoft YaHei',KaiTi,serif" fill="${ink}">${char}</text></svg>`;
}

const dataUrl = (svg) => `url("data:image/svg+xml;utf8,${encodeURIComponent(svg)}")`;

export function pieceStyles() {
  let css = '';
  for (const [letter, char] of Object.entries(RED)) css += `.cg-wrap piece.white.${letter}-piece{background-image:${dataUrl(pieceSvg(char, true))}}\n`;
  for (const [letter, char] of Object.entries(BLACK)) css += `.cg-wrap piece.black.${letter}-piece{background-image:${dataUrl(pieceSvg(char, false))}}\n`;
  return css;
}

// Nine files, ten ranks, the lines through the centres of the cells; the
// river cuts the inner files; crosses in the two palaces.
export function boardLinesSvg() {
  const x = (f) => 50 + f * 100;
  const y = (r) => 50 + r * 100;
  let d = '';
  for (let r = 0; r < 10; r++) d += `M${x(0)} ${y(r)}H${x(8)}`;
  for (let f = 0; f < 9; f++) {
    if (f === 0 || f === 8) d += `M${x(f)} ${y(0)}V${y(9)}`;
    else d += `M${x(f)} ${y(0)}V${y(4)}M${x(f)} ${y(5)}V${y(9)}`;
  }
  d += `M${x(3)} ${y(0)}L${x(5)} ${y(2)}M${x(5)} ${y(0)}L${x(3)} ${y(2)}`;
  d += `M${x(3)} ${y(7)}L${x(5)} ${y(9)}M${x(5)} ${y(7)}L${x(3)} ${y(9)}`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 900 1000" preserveAspectRatio="none">`
    + `<path d="${d}" stroke="#6b4a1e" stroke-width="3" fill="none"/>`
    + `<rect x="${x(0)}" y="${y(0)}" width="800" height="900" fill="none" stroke="#6b4a1e" stroke-width="7"/>`
    + `<text x="450" y="${y(4) + 50}" text-anchor="middle" dominant-baseline="central" font-size="56" fill="#8a6a3a" `
    + `font-family="'WenQuanYi Micro Hei','Noto Sans CJK SC','PingFang SC','Microsoft YaHei',serif">楚 河　　　　漢 界</text></svg>`;
}
