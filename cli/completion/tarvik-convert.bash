# bash completion for tarvik-convert                       -*- shell-script -*-
# Installed as share/bash-completion/completions/tarvik-convert, where
# bash-completion loads it the first time the command is completed.

_tarvik_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    local values=
    case $prev in
        --from | --to) values='0 1 2' ;;
        --condition) values='0 1' ;;
        --range) values='400-700 380-730 360-750 widest' ;;
        --format) values='cgats csv tsv' ;;
        --illuminant) values='A C D50 D55 D65 D75 F2 F7 F11' ;;
        --observer) values='2 10' ;;
        --spectral-scale) values='1 100' ;;
        --report) _filedir csv; return ;;
        --plot) _filedir svg; return ;;
        -o | --output) _filedir; return ;;
        # A number, a patch's name, or nothing more to say.
        -j | --jobs | --threads | --patch | -h | --help | --version) return ;;
    esac
    if [[ -n $values ]]; then
        COMPREPLY=($(compgen -W "$values" -- "$cur"))
        return
    fi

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
