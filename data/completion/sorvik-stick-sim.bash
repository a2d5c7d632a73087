# bash completion for sorvik-stick-sim                     -*- shell-script -*-
#
# The options come from the program's own --help at each completion, so
# they cannot drift from it.

_sorvik_stick_sim() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        --accounts | --state)
            _filedir
            return ;;
        --drive-root)
            _filedir -d
            return ;;
    esac
    [[ $cur == -* ]] || return

    local program=$1 option
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    COMPREPLY=()
    while read -r option _; do
        [[ $option == -* && $option == "$cur"* ]] && COMPREPLY+=("$option")
    done < <("$program" --help 2>/dev/null | grep -E '^  -')
} &&
    complete -F _sorvik_stick_sim sorvik-stick-sim

# ex: filetype=sh
