#!/usr/bin/env python3
"""The man pages name every command and option the programs' own help names,
with the same arguments: a command or option added or renamed without its
page fails here. The German pages (de/) are held to the German help, the
English ones to the English help; a program whose help is German only has
its English page checked by the option names alone.

Usage: check_man_options.py MAN_SOURCE_DIR SORVIK_CLI SORVIK_STICK_SIM PC_APP
"""

import os
import re
import subprocess
import sys
from pathlib import Path

# The help's first column ends where a run of two or more spaces starts.
COLUMN_GAP = re.compile(r"\s{2,}")
# Where the help of sorvik-cli puts its descriptions.
CLI_HELP_COLUMN = 30


# The headings of the help's and the page's sections, per language.
HEADINGS = {
    "de": {"commands": "Befehle", "options": "Optionen", "man_commands": "BEFEHLE", "man_options": "OPTIONEN"},
    "en": {"commands": "Commands", "options": "Options", "man_commands": "COMMANDS", "man_options": "OPTIONS"},
}
# An environment that asks for each language, whatever the caller's locale.
LOCALES = {"de": "de_DE.UTF-8", "en": "C.UTF-8"}


def help_text(program, lang, options=()):
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env["LANG"] = LOCALES[lang]
    command = [program, *options, "--help"]
    result = subprocess.run(command, capture_output=True, text=True, check=False, env=env)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} exited with {result.returncode}: {result.stderr}")
    return result.stdout


def first_column(line):
    return COLUMN_GAP.split(line.strip(), maxsplit=1)[0]


def option_entries(lines):
    """'--port PORT', '-h, --help': the first column of each option line."""
    return [first_column(line) for line in lines if re.match(r"^  -", line)]


def option_names(entries):
    """'--port', '-h', '--help': the option words of each entry, without their values."""
    return [word.rstrip(",") for entry in entries for word in entry.split() if word.startswith("-")]


def cli_help(text, lang):
    """The rows of sorvik-cli --help: ('name synopsis' per command, option entries)."""
    commands_heading = HEADINGS[lang]["commands"]
    options_heading = HEADINGS[lang]["options"]
    sections = {}
    current = None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.rstrip(":") if line.endswith(":") else None
            sections.setdefault(current, [])
        elif current:
            sections[current].append(line)
    if commands_heading not in sections or options_heading not in sections:
        sys.exit(f"sorvik-cli --help has no '{commands_heading}:' or '{options_heading}:' section:\n" + text)
    commands = []
    for line in sections[commands_heading]:
        indent = len(line) - len(line.lstrip(" "))
        if not line.strip() or indent >= CLI_HELP_COLUMN:
            continue  # a description line
        if indent == 2:
            commands.append(first_column(line))
        else:  # a synopsis continued on the next line
            commands[-1] += " " + first_column(line)
    return commands, option_entries(sections[options_heading])


def man_entries(path, heading):
    """The terms of the definitions under '# heading', with scdoc's markup taken off."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    entries = []
    inside = False
    for i, line in enumerate(lines):
        if line.startswith("# "):
            inside = line[2:].strip() == heading
        elif inside and line and not line[0].isspace() and i + 1 < len(lines) and lines[i + 1].startswith("\t"):
            entries.append(" ".join(re.sub(r"\\?[*_]", "", line).split()))
    return entries


def main():
    man_dir, cli, sim, app = (Path(arg) for arg in sys.argv[1:5])
    failures = []

    def expect(page, heading, wanted, entries, what):
        for item in wanted:
            if item not in entries:
                failures.append(f"{page}, {heading}: no entry for {what} '{item}'")

    for lang, page_dir in (("de", man_dir / "de"), ("en", man_dir)):
        headings = HEADINGS[lang]
        # sorvik-cli: --lang chooses the help's language.
        commands, cli_options = cli_help(help_text(cli, lang, ("--lang", lang)), lang)
        if not commands or not cli_options:
            sys.exit(f"no commands or options found in sorvik-cli --lang {lang} --help")
        page = page_dir / "sorvik-cli.1.scd"
        for heading, wanted, what in ((headings["man_commands"], commands, "the command"),
                                      (headings["man_options"], cli_options, "the option")):
            expect(f"{lang}/{page.name}", heading, wanted, man_entries(page, heading), what)

        # The simulator and the window take their help's language from the
        # environment, if they have more than one. The window answers --help
        # before it opens anything: no display needed.
        for program, name in ((sim, "sorvik-stick-sim"), (app, "pc_app")):
            text = help_text(program, lang)
            options = option_entries(text.splitlines())
            if not options:
                sys.exit(f"no options found in {name} --help")
            page = page_dir / f"{name}.1.scd"
            heading = headings["man_options"]
            entries = man_entries(page, heading)
            if lang != "de" and text == help_text(program, "de"):
                # German help only: its placeholders (DATEI) are not the page's (FILE).
                options, entries = option_names(options), option_names(entries)
            expect(f"{lang}/{page.name}", heading, options, entries, "the option")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
