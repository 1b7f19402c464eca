#!/usr/bin/env bash
# kelo's bash completion as packaged offers every command the program's help
# lists, and for each command the options its help lists: a command or an
# option added to kelo and not to the completion fails here.
#   Completion.sh ROOT   (the packages unpacked)
set -euo pipefail
root=$1
kelo=$root/usr/bin/kelo
# shellcheck source=/dev/null
source "$root/usr/share/bash-completion/completions/kelo"

# What completing the words given (the last one being completed) offers.
offered() {
    COMP_WORDS=(kelo "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _kelo
    printf '%s\n' "${COMPREPLY[@]}"
}
# The subcommands and the long options a help text lists.
commands_in() { sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z]\+\) .*/\1/p'; }
options_in() { sed -n '/^Options:/,/^$/p' | grep -o '^  \(-h,\)\?--[a-z-]\+' | sed 's/.*--/--/'; }

faults=0
check() {  # WHAT WANTED OFFERED
    if ! grep -qx -- "$2" <<<"$3"; then
        echo "not completed: $1: $2"
        faults=$((faults + 1))
    fi
}

top=$("$kelo" help)
offered_top=$(offered "")
for word in $(commands_in <<<"$top") $(options_in <<<"$top"); do
    check "kelo" "$word" "$offered_top"
done
for command in $(commands_in <<<"$top"); do
    help=$("$kelo" help "$command")
    subcommands=$(commands_in <<<"$help")
    offered_words=$(offered "$command" "")
    for sub in $subcommands; do
        check "kelo $command" "$sub" "$offered_words"
        offered_sub=$(offered "$command" "$sub" "--")
        for option in $(options_in <<<"$("$kelo" help "$command" "$sub")"); do
            check "kelo $command $sub" "$option" "$offered_sub"
        done
    done
    offered_options=$(offered "$command" "--")
    for option in $(options_in <<<"$help"); do
        check "kelo $command" "$option" "$offered_options"
    done
done
# Values of the options that take a fixed set.
check "kelo --parity" even "$(offered --parity "")"
check "kelo --baud" 4800 "$(offered --baud "")"
check "kelo records --format" json "$(offered records --format "")"
if [ "$faults" -ne 0 ]; then
    echo "$faults word(s) missing from $root/usr/share/bash-completion/completions/kelo"
    exit 1
fi
echo "kelo's completion offers every command and option its help lists"
