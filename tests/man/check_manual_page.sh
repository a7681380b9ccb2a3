#!/usr/bin/env bash
# Checks a manual page in roff (man macros).
#
#   check_manual_page.sh typesetting PAGE
#     groff typesets PAGE with every warning on (-ww) and prints none.
#   check_manual_page.sh help PAGE PROGRAM
#     PAGE shows every option that `PROGRAM --help` prints and, when that
#     help lists commands, an entry for each command, headed by its usage as
#     `PROGRAM COMMAND --help` prints it, and every option that this help
#     prints.
#
# Names on stderr each thing missing; exits 0 when there is none, 1 when
# there are some, 2 on a wrong command line.
set -euo pipefail

usage() { echo "usage: $0 typesetting PAGE | help PAGE PROGRAM" >&2; exit 2; }

check_typesetting() {
  local warnings
  warnings=$(groff -man -ww -z "$1" 2>&1) || true
  if [[ -n $warnings ]]; then
    printf '%s: groff warns:\n%s\n' "$1" "$warnings" >&2
    return 1
  fi
}

# The page as plain text without indentation, one line per output line: no
# line wrapped within an entry's heading, no word hyphenated, no bold or
# underline.
page_text() {
  groff -man -Tascii -rLL=1000n -rHY=0 -P-cbou "$1" | sed 's/^ *//'
}

# Options in a help text: words that begin with - or -- and a letter.
options_in() {
  grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u
}

# Commands in a help text: the first word of each line indented by two
# blanks under "commands:", up to the next line that is not indented.
commands_in() {
  awk '/^commands:/ { listed = 1; next }
       listed && /^[^ ]/ { listed = 0 }
       listed && /^  [a-z]/ { print $1 }'
}

check_help() {
  local page=$1 program=$2 name text help commands command command_help usage
  local option missing=0
  name=$(basename "$program")
  text=$(page_text "$page")
  help=$("$program" --help)
  commands=$(commands_in <<< "$help")
  if [[ -z $commands ]] && grep -qx COMMANDS <<< "$text"; then
    echo "$page: lists commands, but $name --help lists none" >&2
    return 1
  fi
  for command in $commands; do
    command_help=$("$program" "$command" --help)
    help+=$'\n'$command_help
    usage=$(sed -n "1s/^usage: $name //p" <<< "$command_help")
    if [[ -z $usage ]]; then
      echo "$name $command --help does not begin with its usage" >&2
      missing=1
    elif ! grep -qxF -- "$usage" <<< "$text"; then
      echo "$page: no entry headed \"$usage\" for the command $command" >&2
      missing=1
    fi
  done
  for option in $(options_in <<< "$help"); do
    if ! grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<< "$text"
    then
      echo "$page: the option $option is missing" >&2
      missing=1
    fi
  done
  return $missing
}

case ${1-} in
  typesetting) (($# == 2)) || usage; check_typesetting "$2" ;;
  help) (($# == 3)) || usage; check_help "$2" "$3" ;;
  *) usage ;;
esac
