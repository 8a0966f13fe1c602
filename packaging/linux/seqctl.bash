# bash completion for seqctl. The commands come from seqctl itself
# (seqctl --list-commands), so they are those of the installed program.

_seqctl_ports()
{
    local p
    for p in /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/ttyS* /dev/serial/by-id/*; do
        [ -e "$p" ] && printf '%s\n' "$p"
    done
    printf '%s\n' COM1 COM2 COM3 COM4 tcp://
}

_seqctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--port --timeout --retries --json --no-wait --verbose --verify --count --off-seconds --help --version"
    local serve_options="--venue --listen --token-file --tokens --data --lang --allow-host --timeout --retries --help"
    COMPREPLY=()

    case $prev in
        --port)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_seqctl_ports)" -- "$cur"))
            return ;;
        --venue|--token-file|--tokens)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --data)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --lang)
            COMPREPLY=($(compgen -W "zh en" -- "$cur"))
            return ;;
        --role)
            COMPREPLY=($(compgen -W "viewer operator admin" -- "$cur"))
            return ;;
        --timeout|--retries|--count|--off-seconds|--listen|--allow-host)
            return ;;
    esac

    # The protocol and the command: the first two words that are no option
    # or option value.
    local i word protocol="" command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --port|--timeout|--retries|--count|--off-seconds|--venue|--listen|--token-file|--tokens|--data|--role|--lang|--allow-host) ((i++)) ;;
            -*) ;;
            *) if [ -z "$protocol" ]; then protocol=$word; elif [ -z "$command" ]; then command=$word; fi ;;
        esac
    done

    if [ "$protocol" = serve ]; then
        # seqctl serve token add|list|remove: the second word.
        if [ "$command" = token ]; then
            COMPREPLY=($(compgen -W "add list remove --role --tokens --help" -- "$cur"))
        elif [ -z "$command" ] && [[ $cur != -* ]]; then
            COMPREPLY=($(compgen -W "token" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$serve_options" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [ -z "$protocol" ]; then
        COMPREPLY=($(compgen -W "korvel power serve" -- "$cur"))
    elif [ -z "$command" ]; then
        local commands
        commands=$("${COMP_WORDS[0]}" --list-commands 2>/dev/null | awk -F '\t' -v p="$protocol" '$1 == p { print $2 }' | sort -u)
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
}
complete -F _seqctl seqctl
