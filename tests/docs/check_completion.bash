#!/bin/bash
# The bash completion of sorvik-cli and sorvik-stick-sim, driven as readline
# drives it: each case sets the command line with the cursor at its end, runs
# the command's completion function and compares COMPREPLY. A stand-in
# sorvik-cli first on PATH answers `--json ports` with three known ports (one
# whose label differs from its path, one with a blank, one holding "$(...)")
# and hands everything else, --help above all, to the real program, in the
# language SORVIK_LOCALE asks for: the cases run in a German and an English
# environment.
#
# Usage: check_completion.bash COMPLETION_DIR SORVIK_CLI SORVIK_STICK_SIM

completions=$(realpath "$1")
real_cli=$(realpath "$2")
real_sim=$(realpath "$3")
helpers=/usr/share/bash-completion/bash_completion
if [[ ! -r $helpers ]]; then
    echo "bash-completion is not installed ($helpers)" >&2
    exit 77
fi
# shellcheck source=/dev/null
source "$helpers"
# shellcheck source=/dev/null
source "$completions/sorvik-cli.bash"
# shellcheck source=/dev/null
source "$completions/sorvik-stick-sim.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/files/sub" "$work/no-uf2/sub"
touch "$work/files/konten.csv" "$work/files/fw.uf2" "$work/no-uf2/notes.txt"
cat >"$work/ports.json" <<'EOF'
[
  {
    "port_name": "/dev/ttyACM0",
    "label": "/dev/ttyACM0 (Sorvik Stick)"
  },
  {
    "port_name": "/dev/serial/by-id/usb-Sorvik Stick-if00",
    "label": "/dev/serial/by-id/usb-Sorvik Stick-if00"
  },
  {
    "port_name": "/dev/pts/sim$(touch ran)",
    "label": "/dev/pts/sim$(touch ran)"
  }
]
EOF
cat >"$work/bin/sorvik-cli" <<EOF
#!/bin/sh
if [ -n "\$SORVIK_LOCALE" ]; then
  unset LC_ALL LC_MESSAGES
  export LANG="\$SORVIK_LOCALE"
fi
if [ "\$1 \$2" = "--json ports" ] && [ -z "\$SORVIK_REAL_PORTS" ]; then
  exec cat "$work/ports.json"
fi
if [ -n "\$SORVIK_REAL_PORTS" ]; then
  exec "$real_cli" --demo "\$@"
fi
exec "$real_cli" "\$@"
EOF
chmod +x "$work/bin/sorvik-cli"
ln -s "$real_sim" "$work/bin/sorvik-stick-sim"
PATH=$work/bin:$PATH

# COMPREPLY for LINE (cursor at the end) in folder DIR, one word a line, sorted.
complete_line() {
    local line=$1 dir=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    (
        cd "$dir" || exit 1
        local prev="" function
        ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
        function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
        "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "$prev"
        [[ ${#COMPREPLY[@]} -eq 0 ]] || printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}

# line | folder | how | words ("|" between them)
#   is:    COMPREPLY holds exactly these words
#   has:   COMPREPLY holds at least these words
#   lacks: COMPREPLY holds none of these words
cases=(
    "sorvik-cli |files|has|call|ports|status|list|show|add|edit|delete|auto|generate|config|set-layout|set-wipe|version|backup|restore|import-csv|send|flash|check-updates"
    "sorvik-cli |files|lacks|--port|-h|Aufruf:|Befehle:|Usage:|Commands:|COMMAND|konten.csv"
    "sorvik-cli a|files|is|add|auto"
    "sorvik-cli im|files|is|import-csv"
    "sorvik-cli --po|files|is|--port"
    "sorvik-cli --pa|files|is|--password-stdin"
    "sorvik-cli -|files|has|-h|--help|--port|--demo|--file|--cancel|--drive-root|--base-url|--cacert|--json|--password-stdin"
    # Ports are inserted quoted, as the shell reads them back.
    'sorvik-cli --port |files|is|/dev/serial/by-id/usb-Sorvik\ Stick-if00|/dev/ttyACM0|/dev/pts/sim\$\(touch\ ran\)'
    'sorvik-cli --port /dev/serial/by-id/usb-Sorvik|files|is|/dev/serial/by-id/usb-Sorvik\ Stick-if00'
    'sorvik-cli --port /dev/pts/sim\$\(to|files|is|/dev/pts/sim\$\(touch\ ran\)'
    "sorvik-cli --port /dev/tty|files|is|/dev/ttyACM0"
    "sorvik-cli --port /dev/ttyACM0 |files|has|list|import-csv"
    "sorvik-cli --port /dev/ttyACM0 |files|lacks|/dev/ttyACM0|konten.csv"
    "sorvik-cli --port /dev/ttyACM0 --json l|files|is|list"
    "sorvik-cli --demo se|files|is|send|set-layout|set-wipe"
    "sorvik-cli import-csv |files|is|fw.uf2|konten.csv|sub"
    "sorvik-cli --port /dev/ttyACM0 import-csv k|files|is|konten.csv"
    "sorvik-cli import-csv konten.csv |files|is|"
    "sorvik-cli import-csv konten.csv --dr|files|is|--drive-root|--dry-run"
    "sorvik-cli import-csv --dry-run k|files|is|konten.csv"
    "sorvik-cli flash |files|is|fw.uf2|sub"
    "sorvik-cli flash |no-uf2|is|notes.txt|sub"
    "sorvik-cli --file |files|is|fw.uf2|konten.csv|sub"
    "sorvik-cli --cacert |files|is|fw.uf2|konten.csv|sub"
    "sorvik-cli backup --out |files|is|fw.uf2|konten.csv|sub"
    "sorvik-cli restore --in k|files|is|konten.csv"
    "sorvik-cli --drive-root |files|is|sub"
    "sorvik-cli --demo --drive-root sub fl|files|is|flash"
    "sorvik-cli backup --|files|has|--out|--password-stdin|--port|--json"
    "sorvik-cli backup --|files|lacks|--in|--reveal|--yes"
    "sorvik-cli show GitHub --r|files|is|--reveal"
    "sorvik-cli show --i|files|is|--index"
    "sorvik-cli show --index |files|is|"
    "sorvik-cli edit GitHub --no|files|is|--no-auto"
    "sorvik-cli edit GitHub --n|files|is|--name|--new-password|--no-auto"
    "sorvik-cli edit --index 3 --e|files|is|--expect-name"
    "sorvik-cli delete GitHub --y|files|is|--yes"
    "sorvik-cli delete --index 3 --expect-name |files|is|"
    "sorvik-cli auto GitHub --o|files|is|--on|--off"
    "sorvik-cli auto --|files|has|--index|--expect-name|--on|--off|--port"
    "sorvik-cli auto --|files|lacks|--yes|--reveal|--auto"
    "sorvik-cli check-updates --|files|has|--firmware|--app"
    "sorvik-cli ge|files|is|generate"
    "sorvik-cli generate --no-|files|is|--no-upper|--no-lower|--no-digits|--no-special|--no-ambiguous"
    "sorvik-cli generate --length 20 --s|files|is|--safe"
    "sorvik-cli generate --e|files|is|--exclude"
    "sorvik-cli generate --length |files|is|"
    "sorvik-cli generate --exclude |files|is|"
    "sorvik-cli add --name |files|is|"
    "sorvik-cli check-updates --firmware |files|is|"
    "sorvik-cli --base-url |files|is|"
    "sorvik-cli list |files|is|"
    "sorvik-cli help im|files|is|import-csv"
    "sorvik-stick-sim -|files|has|--accounts|--state|--drive-root|--new|--help"
    "sorvik-stick-sim --n|files|is|--new"
    "sorvik-stick-sim --accounts |files|is|fw.uf2|konten.csv|sub"
    "sorvik-stick-sim --new --state k|files|is|konten.csv"
    "sorvik-stick-sim --drive-root |files|is|sub"
    "sorvik-stick-sim |files|is|"
)

failures=0
for locale in de_DE.UTF-8 C.UTF-8; do
    export SORVIK_LOCALE=$locale
    for entry in "${cases[@]}"; do
        IFS='|' read -r line folder how rest <<<"$entry"
        IFS='|' read -ra words <<<"$rest"
        got=$(complete_line "$line" "$work/$folder")
        case $how in
            is)
                want=$( ((${#words[@]} == 0)) || printf '%s\n' "${words[@]}" | sort)
                [[ $got == "$want" ]] && continue ;;
            has)
                missing=$(comm -23 <(printf '%s\n' "${words[@]}" | sort) <(printf '%s\n' "$got"))
                [[ -z $missing ]] && continue ;;
            lacks)
                present=$(comm -12 <(printf '%s\n' "${words[@]}" | sort) <(printf '%s\n' "$got"))
                [[ -z $present ]] && continue ;;
        esac
        printf "FAIL '%s' (in %s, %s) %s: %s\ngot:\n%s\n\n" "$line" "$folder" "$locale" "$how" "${rest//|/ }" "$got" >&2
        failures=$((failures + 1))
    done
done
unset SORVIK_LOCALE

# Read back as the shell reads the completed line, each offered port is the
# one word it names, and nothing in it runs.
mkdir "$work/run"
want=$(sed -n 's/^ *"port_name": *"\(.*\)",\{0,1\}$/\1/p' "$work/ports.json" | sort)
got=$(complete_line "sorvik-cli --port " "$work/run" | while IFS= read -r word; do
    (cd "$work/run" && eval "set -- $word" && (($# == 1)) && printf '%s\n' "$1")
done | sort)
if [[ $got != "$want" || -e $work/run/ran ]]; then
    printf "FAIL ports are not completed as the words they are:\n%s\n" "$got" >&2
    [[ -e $work/run/ran ]] && echo "FAIL a completed port ran a command" >&2
    failures=$((failures + 1))
fi

# The real program's port list: paths only, never a label such as the
# demo stick's "(Simulierter Stick – Demo)".
got=$(SORVIK_REAL_PORTS=1 complete_line "sorvik-cli --port /" "$work/files")
if [[ -z $got || $got == *" ("* ]] || grep -qv '^/dev/' <<<"$got"; then
    printf "FAIL the real program's ports are not completed as paths:\n%s\n" "$got" >&2
    failures=$((failures + 1))
fi

exit $((failures > 0))
