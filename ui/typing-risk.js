// Which characters the stick may type wrong with its keyboard layout, and
// the warning that names them. The stick types as a USB keyboard: what a
// layout reaches only with AltGr, only as a dead key or only on the extra
// key beside the left Shift key often comes out wrong at the other end, and
// anything beyond ASCII may not come out at all. Pure: Node imports it.
import { LAYOUT_TABLE, TYPED_BY_EVERY_LAYOUT } from './layout-table.js';

const PRINTABLE_ASCII = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i)).join('');

// The stick's layout ids are compared without regard to ASCII case (as the
// CLI does; a full Unicode lower case would let the Kelvin sign pass for k).
export function layoutEntry(layoutId) {
  if (typeof layoutId !== 'string') return null;
  const key = layoutId.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  return Object.hasOwn(LAYOUT_TABLE, key) ? LAYOUT_TABLE[key] : null;
}

export function isKnownLayout(layoutId) {
  return layoutEntry(layoutId) !== null;
}

// The printable ASCII characters at risk with the layout; with an unknown
// layout (or none yet) those that not every layout in the table types
// directly.
export function atRiskCharacters(layoutId) {
  const entry = layoutEntry(layoutId);
  if (entry) return entry.altgr + entry.dead + entry.extra + entry.missing;
  return [...PRINTABLE_ASCII].filter((ch) => !TYPED_BY_EVERY_LAYOUT.includes(ch)).join('');
}

function isPrintableAscii(ch) {
  return ch >= ' ' && ch <= '~';
}

// Each character once, in the order of its first appearance, by category:
// altgr, dead, extra, missing (known layout) or unknown (unknown layout),
// and other (anything not printable ASCII).
export function typingRisk(text, layoutId) {
  const entry = layoutEntry(layoutId);
  const risk = { known: entry !== null, altgr: [], dead: [], extra: [], missing: [], unknown: [], other: [] };
  const seen = new Set();
  for (const ch of String(text ?? '')) {
    if (seen.has(ch)) continue;
    seen.add(ch);
    if (!isPrintableAscii(ch)) risk.other.push(ch);
    else if (!entry) {
      if (!TYPED_BY_EVERY_LAYOUT.includes(ch)) risk.unknown.push(ch);
    } else {
      for (const category of ['altgr', 'dead', 'extra', 'missing']) {
        if (entry[category].includes(ch)) risk[category].push(ch);
      }
    }
  }
  return risk;
}

export function hasRisk(risk) {
  return ['altgr', 'dead', 'extra', 'missing', 'unknown', 'other'].some((category) => risk[category].length > 0);
}

// Characters that would vanish or mislead between quotes (controls, spaces
// other than the plain one, joiners, combining marks) are named by code.
function invisible(codePoint) {
  return (
    codePoint < 0x20 ||
    (codePoint >= 0x7f && codePoint <= 0xa0) ||
    codePoint === 0xad ||
    (codePoint >= 0x300 && codePoint <= 0x36f) ||
    (codePoint >= 0x2000 && codePoint <= 0x200f) ||
    (codePoint >= 0x2028 && codePoint <= 0x202f) ||
    (codePoint >= 0x205f && codePoint <= 0x206f) ||
    codePoint === 0xfeff
  );
}

export function showCharacter(ch, lang) {
  const codePoint = ch.codePointAt(0);
  if (invisible(codePoint)) return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
  return lang === 'de' ? `„${ch}“` : `“${ch}”`;
}

// The catalogue keys of each part, one and other, in the order shown.
export const WARNING_PARTS = [
  ['unknown', 'typingRiskUnknown'],
  ['altgr', 'typingRiskAltgr'],
  ['dead', 'typingRiskDead'],
  ['extra', 'typingRiskExtra'],
  ['missing', 'typingRiskMissing'],
  ['other', 'typingRiskOther'],
];

// The warning in one line, or '' when nothing is at risk. `t` is the
// catalogue lookup; it names characters, never the typed text.
export function riskWarning(risk, layoutId, t, lang) {
  const parts = [];
  for (const [category, key] of WARNING_PARTS) {
    const chars = risk[category];
    if (chars.length === 0) continue;
    const shown = chars.map((ch) => showCharacter(ch, lang)).join(' ');
    parts.push(t(`${key}${chars.length === 1 ? 'One' : 'Other'}`, { chars: shown, layout: layoutId }));
  }
  if (parts.length === 0) return '';
  const line = `${parts.join('; ')}.`;
  return line.charAt(0).toUpperCase() + line.slice(1);
}
