# bash completion for sorvik-cli                           -*- shell-script -*-
#
# The commands, options and which options take a value are read from the
# program's own --help at each completion, so they cannot drift from it;
# the help is asked for in English whatever the user's language (German
# headings are read too). The ports come from `sorvik-cli --json ports`.
# Only commands, options, ports and paths are offered: nothing is read from
# the stick.

# The helpers below read the help text on stdin.

# Command names: the first word of each row under "Commands:".
_sorvik_cli_commands() {
    awk '/^[^ ]/ { rows = ($0 == "Commands:" || $0 == "Befehle:"); next }
         rows && /^  [a-z]/ { print $1 }'
}

# Global options: the option words that start each row under "Options:".
_sorvik_cli_global_options() {
    awk '/^[^ ]/ { rows = ($0 == "Options:" || $0 == "Optionen:"); next }
         rows && /^  -/ {
             for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i }
         }'
}

# The options the row of command $1 mentions.
_sorvik_cli_command_options() {
    awk -v command="$1" '
        /^[^ ]/ { rows = ($0 == "Commands:" || $0 == "Befehle:"); next }
        rows && /^  [a-z]/ { mine = ($1 == command) }
        rows && mine {
            line = $0
            while (match(line, /--[a-z][a-z-]*/)) {
                print substr(line, RSTART, RLENGTH)
                line = substr(line, RSTART + RLENGTH)
            }
        }'
}

# Options that take a value: the help writes an upper-case placeholder
# after them ("--port PORT", "[--name NAME]").
_sorvik_cli_valued_options() {
    grep -oE -- '--[a-z][a-z-]* [A-Z][A-Z_-]*([]|,;. ]|$)' | awk '{ print $1 }'
}

# COMPREPLY: the lines on stdin that start with the current word, typed
# plain or quoted. Readline inserts a reply as it stands, so each is quoted
# as the shell reads it back: a port with a blank stays one word, and a
# "$(...)" in a port name is never run. Port paths may hold blanks, so no
# compgen -W.
_sorvik_cli_reply() {
    local word quoted
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word ]] || continue
        printf -v quoted %q "$word"
        [[ $word == "$cur"* || $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
    done < <(sort -u)
}

_sorvik_cli() {
    local cur prev words cword
    _init_completion || return

    local program=$1
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    local help valued
    help=$("$program" --lang en --help 2>/dev/null) || return
    valued=$(_sorvik_cli_valued_options <<<"$help")

    # The value of an option.
    case $prev in
        --port)
            # The paths of `ports`' JSON result, without their labels.
            _sorvik_cli_reply < <("$program" --json ports 2>/dev/null |
                sed -n 's/^ *"port_name": *"\(.*\)",\{0,1\}$/\1/p')
            return ;;
        --file | --in | --out | --cacert)
            _filedir
            return ;;
        --drive-root)
            _filedir -d
            return ;;
    esac
    if [[ $prev == -* ]] && grep -qxF -- "$prev" <<<"$valued"; then
        return  # a name, a version, an address: nothing to offer
    fi

    # The command is the first word that is neither an option nor a value.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            grep -qxF -- "${words[i]}" <<<"$valued" && ((i++))
        else
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _sorvik_cli_reply < <(_sorvik_cli_global_options <<<"$help")
        else
            _sorvik_cli_reply < <(_sorvik_cli_commands <<<"$help")
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        # Global options are taken after the command too.
        _sorvik_cli_reply < <(_sorvik_cli_command_options "$command" <<<"$help"
                              _sorvik_cli_global_options <<<"$help")
        return
    fi

    # A command's own argument: only the first word after the command.
    local j arguments=0
    for ((j = i + 1; j < cword; j++)); do
        if [[ ${words[j]} == -* ]]; then
            grep -qxF -- "${words[j]}" <<<"$valued" && ((j++))
        else
            ((arguments++))
        fi
    done
    ((arguments == 0)) || return
    case $command in
        import-csv)
            _filedir ;;
        flash)
            # The firmware file; any file when the folder has no .uf2.
            _filedir uf2
            local entry
            for entry in "${COMPREPLY[@]}"; do
                [[ -d $entry ]] || return
            done
            COMPREPLY=()
            _filedir ;;
        help)
            _sorvik_cli_reply < <(_sorvik_cli_commands <<<"$help") ;;
    esac
} &&
    complete -F _sorvik_cli sorvik-cli

# ex: filetype=sh
