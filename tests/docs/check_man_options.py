#!/usr/bin/env python3
"""The man pages name every command and option the programs' own help names,
with the same arguments: a command or option added or renamed without its
page fails here.

Usage: check_man_options.py MAN_SOURCE_DIR SORVIK_CLI SORVIK_STICK_SIM PC_APP
"""

import re
import subprocess
import sys
from pathlib import Path

# The help's first column ends where a run of two or more spaces starts.
COLUMN_GAP = re.compile(r"\s{2,}")
# Where the help of sorvik-cli puts its descriptions.
CLI_HELP_COLUMN = 30


def help_text(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{program} --help exited with {result.returncode}: {result.stderr}")
    return result.stdout


def first_column(line):
    return COLUMN_GAP.split(line.strip(), maxsplit=1)[0]


def option_entries(lines):
    """'--port PORT', '-h, --help': the first column of each option line."""
    return [first_column(line) for line in lines if re.match(r"^  -", line)]


def cli_help(text):
    """The rows of sorvik-cli --help: ('name synopsis' per command, option entries)."""
    sections = {}
    current = None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.rstrip(":") if line.endswith(":") else None
            sections.setdefault(current, [])
        elif current:
            sections[current].append(line)
    if "Befehle" not in sections or "Optionen" not in sections:
        sys.exit("sorvik-cli --help has no 'Befehle:' or 'Optionen:' section:\n" + text)
    commands = []
    for line in sections["Befehle"]:
        indent = len(line) - len(line.lstrip(" "))
        if not line.strip() or indent >= CLI_HELP_COLUMN:
            continue  # a description line
        if indent == 2:
            commands.append(first_column(line))
        else:  # a synopsis continued on the next line
            commands[-1] += " " + first_column(line)
    return commands, option_entries(sections["Optionen"])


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

    commands, cli_options = cli_help(help_text(cli))
    if not commands or not cli_options:
        sys.exit("no commands or options found in sorvik-cli --help")
    cli_page = man_dir / "sorvik-cli.1.scd"
    expect(cli_page.name, "BEFEHLE", commands, man_entries(cli_page, "BEFEHLE"), "the command")
    expect(cli_page.name, "OPTIONEN", cli_options, man_entries(cli_page, "OPTIONEN"), "the option")

    sim_options = option_entries(help_text(sim).splitlines())
    if not sim_options:
        sys.exit("no options found in sorvik-stick-sim --help")
    sim_page = man_dir / "sorvik-stick-sim.1.scd"
    expect(sim_page.name, "OPTIONEN", sim_options, man_entries(sim_page, "OPTIONEN"), "the option")

    # The window answers --help before it opens anything: no display needed.
    app_options = option_entries(help_text(app).splitlines())
    if not app_options:
        sys.exit("no options found in pc_app --help")
    app_page = man_dir / "pc_app.1.scd"
    expect(app_page.name, "OPTIONEN", app_options, man_entries(app_page, "OPTIONEN"), "the option")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
