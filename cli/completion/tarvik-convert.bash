# bash completion for tarvik-convert                       -*- shell-script -*-
# Installed as share/bash-completion/completions/tarvik-convert, where
# bash-completion loads it the first time the command is completed.

_tarvik_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --from | --to)
            COMPREPLY=($(compgen -W '0 1 2' -- "$cur"))
            return
            ;;
        --condition)
            COMPREPLY=($(compgen -W '0 1' -- "$cur"))
            return
            ;;
        --range)
            COMPREPLY=($(compgen -W '400-700 380-730 360-750 widest' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'cgats csv tsv' -- "$cur"))
            return
            ;;
        --illuminant)
            COMPREPLY=($(compgen -W 'A C D50 D55 D65 D75 F2 F7 F11' -- "$cur"))
            return
            ;;
        --observer)
            COMPREPLY=($(compgen -W '2 10' -- "$cur"))
            return
            ;;
        --spectral-scale)
            COMPREPLY=($(compgen -W '1 100' -- "$cur"))
            return
            ;;
        --report)
            _filedir csv
            return
            ;;
        --plot)
            _filedir svg
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        -j | --jobs | --threads | --patch)
            return
            ;;
        -h | --help | --version)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        # The options as --help lists them, so the two cannot drift apart.
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _tarvik_convert tarvik-convert

# ex: filetype=sh
