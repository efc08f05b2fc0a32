#!/usr/bin/env bash
# Loads the bash completion files as bash-completion would and completes subcommands,
# options and files of tessar-cli and tessar-sim. Arguments: the folder of the completion
# files, then the folders of tessar-cli and tessar-sim.
set -u
completions=$1
PATH="$2:$3:$PATH"
source "$completions/tessar-cli" || exit 1
source "$completions/tessar-sim" || exit 1

failures=0
# offers yes|no FUNCTION "WORDS..." WORD: whether completing the last of WORDS offers WORD.
offers() {
  local wanted=$1 function=$2 line=$3 word=$4
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  local got=no
  printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$word" && got=yes
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: '$line' offers '$word': $got (offers: ${COMPREPLY[*]:-nothing})"
    failures=$((failures + 1))
  fi
}
expect() { offers yes "$@"; }
refuse() { offers no "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/new.qfw" "$work/old.cfg" "$work/notes.txt"
cd "$work" || exit 1

expect _tessar_cli "tessar-cli con" config
expect _tessar_cli "tessar-cli --port /dev/null ide" identify
expect _tessar_cli "tessar-cli set-" set-baud
expect _tessar_cli "tessar-cli config d" diff
expect _tessar_cli "tessar-cli config diff --ta" --table
expect _tessar_cli "tessar-cli acquire --hi" --hi-speed
expect _tessar_cli "tessar-cli acquire --seconds 1 --js" --json
expect _tessar_cli "tessar-cli --fo" --format
expect _tessar_cli "tessar-cli --format 8" 8E1
expect _tessar_cli "tessar-cli flash " new.qfw
refuse _tessar_cli "tessar-cli flash " old.cfg
expect _tessar_cli "tessar-cli config put " old.cfg
refuse _tessar_cli "tessar-cli config put " new.qfw
expect _tessar_sim "tessar-sim --dr" --drive
expect _tessar_sim "tessar-sim --drive node=1,profile=k" node=1,profile=k7b
expect _tessar_sim "tessar-sim --make-firmware " new.qfw

if ((failures > 0)); then
  echo "$failures completion(s) failed"
  exit 1
fi
echo "completion: all offered"
