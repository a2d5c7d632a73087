#!/usr/bin/env python3
"""Writes the table of printable ASCII characters that each keyboard layout a
stick may report cannot type with a plain key (or Shift): those that need
AltGr, those that exist only as dead keys, those on the extra ISO key left
of Z, and those the layout lacks. It is computed from Debian's keyboard data
(xkb-data), compiled with xkbcomp (x11-xkb-utils).

Usage:
  gen-layout-table.py            regenerate ui/layout-table.js and src/typing/layout_table.inc
  gen-layout-table.py --check    exit 1 when the checked-in files differ from a fresh
                                 generation; exit 77 (skip) without xkbcomp
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
JS_OUT = ROOT / "ui" / "layout-table.js"
CPP_OUT = ROOT / "src" / "typing" / "layout_table.inc"

# The ids a stick reports, and the xkb layout (variant in parentheses) each
# one types with. "uk" is the id some firmware uses for the British layout.
STICK_LAYOUTS = {
    "us": "us",
    "us-intl": "us(intl)",
    "gb": "gb",
    "uk": "gb",
    "de": "de",
    "fr": "fr",
    "es": "es",
    "it": "it",
    "ch": "ch",
    "ch-fr": "ch(fr)",
    "se": "se",
    "fi": "fi",
    "dk": "dk",
    "no": "no",
    "be": "be",
    "nl": "nl",
    "pt": "pt",
    "pl": "pl",
    "cz": "cz",
    "hu": "hu",
}

# The keys every ISO and ANSI keyboard has; the extra ISO key is separate.
MAIN_KEYS = (
    ["TLDE", "BKSL", "SPCE"]
    + [f"AE{n:02d}" for n in range(1, 13)]
    + [f"AD{n:02d}" for n in range(1, 13)]
    + [f"AC{n:02d}" for n in range(1, 12)]
    + [f"AB{n:02d}" for n in range(1, 11)]
)
EXTRA_KEY = "LSGT"

ASCII_KEYSYMS = {
    "space": " ", "exclam": "!", "quotedbl": '"', "numbersign": "#", "dollar": "$",
    "percent": "%", "ampersand": "&", "apostrophe": "'", "parenleft": "(",
    "parenright": ")", "asterisk": "*", "plus": "+", "comma": ",", "minus": "-",
    "period": ".", "slash": "/", "colon": ":", "semicolon": ";", "less": "<",
    "equal": "=", "greater": ">", "question": "?", "at": "@", "bracketleft": "[",
    "backslash": "\\", "bracketright": "]", "asciicircum": "^", "underscore": "_",
    "grave": "`", "braceleft": "{", "bar": "|", "braceright": "}", "asciitilde": "~",
}
ASCII_KEYSYMS.update({c: c for c in "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"})
# The ASCII character a dead key gives when followed by a space, as far as
# a user of the layout would type it that way.
DEAD_KEYSYMS = {
    "dead_circumflex": "^", "dead_grave": "`", "dead_tilde": "~",
    "dead_acute": "'", "dead_diaeresis": '"',
}
PRINTABLE = "".join(chr(c) for c in range(0x20, 0x7F))
CATEGORIES = ("altgr", "dead", "extra", "missing")


def compile_layout(xkb: str, workdir: pathlib.Path) -> str:
    layout, _, variant = xkb.partition("(")
    symbols = f"pc+{layout}{'(' + variant if variant else ''}+inet(evdev)"
    source = workdir / "keymap.xkb"
    source.write_text(
        "xkb_keymap {\n"
        '  xkb_keycodes { include "evdev+aliases(qwerty)" };\n'
        '  xkb_types { include "complete" };\n'
        '  xkb_compat { include "complete" };\n'
        f'  xkb_symbols {{ include "{symbols}" }};\n'
        '  xkb_geometry { include "pc(pc105)" };\n'
        "};\n",
        encoding="utf-8",
    )
    out = workdir / "compiled.xkb"
    subprocess.run(["xkbcomp", "-w0", "-xkb", str(source), str(out)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return out.read_text(encoding="utf-8")


def level_kinds(compiled: str) -> dict:
    """Per key type, whether each level is reached plainly (with Shift at
    most) or with AltGr (LevelThree, with Shift at most); other levels
    (LevelFive, Lock only, Control) are left out."""
    kinds = {}
    for name, body in re.findall(r'type "([^"]+)" \{(.*?)\n\s*\};', compiled, re.S):
        levels = {1: "plain"}
        for mods, level in re.findall(r"map\[([^\]]+)\]=\s*Level(\d+);", body):
            parts = set(mods.split("+"))
            kind = None
            if parts <= {"Shift"}:
                kind = "plain"
            elif "LevelThree" in parts and parts <= {"Shift", "LevelThree"}:
                kind = "altgr"
            number = int(level)
            if kind == "plain" or (kind == "altgr" and levels.get(number) != "plain"):
                levels[number] = kind
        kinds[name] = levels
    return kinds


def default_kinds(count: int) -> dict:
    return {1: "plain", 2: "plain", 3: "altgr", 4: "altgr"} if count > 2 else {1: "plain", 2: "plain"}


def keys_of(compiled: str):
    symbols = compiled[compiled.index("xkb_symbols"):]
    for name, body in re.findall(r"key <([A-Z0-9]+)> \{(.*?)\};", symbols, re.S):
        type_match = re.search(r'type(?:\[Group1\])?= "([^"]+)"', body)
        group = re.search(r"symbols\[Group1\]=\s*\[([^\]]*)\]", body) or re.search(r"\[([^\]]*)\]", body)
        if not group:
            continue
        syms = [s.strip() for s in group.group(1).split(",")]
        yield name, (type_match.group(1) if type_match else None), syms


def classify(compiled: str) -> dict:
    kinds = level_kinds(compiled)
    plain, extra, altgr, dead = set(), set(), set(), set()
    for name, type_name, syms in keys_of(compiled):
        if name not in MAIN_KEYS and name != EXTRA_KEY:
            continue
        levels = kinds.get(type_name, default_kinds(len(syms))) if type_name else default_kinds(len(syms))
        for number, sym in enumerate(syms, 1):
            kind = levels.get(number)
            if kind is None:
                continue
            if sym in DEAD_KEYSYMS:
                dead.add(DEAD_KEYSYMS[sym])
            elif sym in ASCII_KEYSYMS:
                char = ASCII_KEYSYMS[sym]
                if kind == "altgr":
                    altgr.add(char)
                elif name == EXTRA_KEY:
                    extra.add(char)
                else:
                    plain.add(char)
    # The easiest way counts: a plain key, then the extra key, then AltGr, then a dead key.
    result = {"plain": plain}
    result["extra"] = extra - plain
    result["altgr"] = altgr - plain - extra
    result["dead"] = dead - plain - extra - altgr
    result["missing"] = set(PRINTABLE) - plain - extra - altgr - dead
    return {k: "".join(sorted(v)) for k, v in result.items()}


def generate() -> dict:
    table = {}
    with tempfile.TemporaryDirectory() as tmp:
        for stick_id, xkb in STICK_LAYOUTS.items():
            table[stick_id] = {"xkb": xkb, **classify(compile_layout(xkb, pathlib.Path(tmp)))}
    everywhere = set(PRINTABLE)
    for row in table.values():
        everywhere &= set(row["plain"])
    return {"layouts": table, "everywhere": "".join(sorted(everywhere))}


HEADER = "Generated by scripts/gen-layout-table.py from Debian's keyboard data (xkb-data, xkbcomp); do not edit."


def render_js(data: dict) -> str:
    lines = [f"// {HEADER}",
             "// Per layout id a stick reports: its xkb layout and the printable ASCII characters",
             "// it reaches only with AltGr, only as a dead key, only on the extra key left of Z,",
             "// or not at all. Every other printable ASCII character is typed with a plain key.",
             "export const LAYOUT_TABLE = Object.freeze({"]
    for stick_id, row in data["layouts"].items():
        fields = ", ".join(f"{k}: {json.dumps(row[k])}" for k in ("xkb", *CATEGORIES))
        lines.append(f"  {json.dumps(stick_id)}: Object.freeze({{ {fields} }}),")
    lines.append("});")
    lines.append("")
    lines.append("// The printable ASCII characters every layout above types with a plain key.")
    lines.append(f"export const TYPED_BY_EVERY_LAYOUT = {json.dumps(data['everywhere'])};")
    return "\n".join(lines) + "\n"


def cpp_literal(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render_cpp(data: dict) -> str:
    lines = [f"// {HEADER}",
             "// {stick id, xkb layout, AltGr, dead key, extra key, missing}",
             "// clang-format off",
             "inline constexpr LayoutRisks kLayoutTable[] = {"]
    for stick_id, row in data["layouts"].items():
        fields = ", ".join(cpp_literal(v) for v in (stick_id, row["xkb"], *(row[k] for k in CATEGORIES)))
        lines.append(f"    {{{fields}}},")
    lines.append("};")
    lines.append(f"inline constexpr std::string_view kTypedByEveryLayout = {cpp_literal(data['everywhere'])};")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def main() -> int:
    check = "--check" in sys.argv[1:]
    if shutil.which("xkbcomp") is None:
        print("xkbcomp is missing (package x11-xkb-utils): the layout table cannot be generated", file=sys.stderr)
        return 77 if check else 1
    data = generate()
    outputs = {JS_OUT: render_js(data), CPP_OUT: render_cpp(data)}
    if check:
        stale = [p for p, text in outputs.items() if not p.exists() or p.read_text(encoding="utf-8") != text]
        for path in stale:
            print(f"{path.relative_to(ROOT)} differs from a fresh generation; run scripts/gen-layout-table.py",
                  file=sys.stderr)
        print(f"layout table: {len(data['layouts'])} layouts, {len(stale)} file(s) stale")
        return 1 if stale else 0
    for path, text in outputs.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
