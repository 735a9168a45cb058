# bash completion for tobrin-search: its options, and file names after
# --output and --cookies. Installed as /usr/share/bash-completion/completions/tobrin-search.
_tobrin_search()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -o | --output | --cookies)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --cookies-from)
        mapfile -t COMPREPLY < <(compgen -W 'firefox firefox:' -- "$cur")
        compopt -o nospace 2>/dev/null
        return
        ;;
    --sign-in | --timeout | --user-agent | -m | --max-count | --cache-size)
        return
        ;;
    --service)
        mapfile -t COMPREPLY < <(compgen -W 'https:// http://' -- "$cur")
        compopt -o nospace 2>/dev/null
        return
        ;;
    esac
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        # After "--" every word is an argument, never an option.
        [[ $word == -- ]] && return
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--regex --posts-only --confirm-adult --reuse --cache-size
            -q --quiet -l --files-with-matches -c --count -x --excerpts -m --max-count --json --color --colour
            -o --output --no-report --open --service --timeout --user-agent --online --offline
            --cookies --cookies-from --sign-in --password-stdin --remember --sign-out -h --help
            --no-config -V --version' -- "$cur")
    fi
}
complete -F _tobrin_search tobrin-search
