#!/usr/bin/env bash
# Drives the bash completion as bash does (COMP_LINE, COMP_POINT, COMP_WORDS split at ":"
# and "=") and checks what it offers. Port names come from the program's own port list, so
# a link in a private PROGRAMDATA must show up as COM7.
# Usage: completion_test.sh COMPLETION-SCRIPT PROGRAM
set -euo pipefail
export LC_ALL=C
script=$1
program=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PROGRAMDATA=$work/programdata
mkdir -p "$PROGRAMDATA/Quillmor/dosdevices" "$work/files/fw dir"
ln -s /dev/null "$PROGRAMDATA/Quillmor/dosdevices/com7"
touch "$work/files/KX7731_218.bot"

# shellcheck source=/dev/null
source "$script"
compopt() { :; }  # only valid inside a real completion

failures=0
# complete LINE: the words as bash splits them with its default COMP_WORDBREAKS.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  local rest=${1#* }
  read -r -a COMP_WORDS <<<"$program ${rest//[:=]/ : }"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _quillmor_download
}
expect() {
  local line=$1 want=$2
  complete_line "$line"
  local got=""
  [[ ${#COMPREPLY[@]} -eq 0 ]] || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [[ $got != "$want" ]]; then
    echo "FAIL: \"$line\" offers [$got], expected [$want]" >&2
    failures=$((failures + 1))
  fi
}

# Bash replaces only what follows the last ":" or "=", so replies are cut there.
expect "x --li" "--list-ports "
expect "x --stall" "--stall-limit= "
# Port names as --list-ports gives them; this machine may have serial ports of its own, so
# only the pinned COM7 is certain.
offers() {
  local line=$1 want=$2 prefix=$3
  complete_line "$line"
  local reply found=0
  for reply in "${COMPREPLY[@]}"; do
    [[ $reply == "$want" ]] && found=1
    if [[ $reply != "$prefix"* ]]; then
      echo "FAIL: \"$line\" offers \"$reply\"" >&2
      failures=$((failures + 1))
    fi
  done
  if [[ $found -eq 0 ]]; then
    echo "FAIL: \"$line\" does not offer $want: [${COMPREPLY[*]}]" >&2
    failures=$((failures + 1))
  fi
}
offers "x -port:" "COM7:" ""
offers "x -port:CO" "COM7:" "CO"
offers "x /port:C" "COM7:" "C"
offers "x --headless -port:COM7" "COM7:" "COM7"
expect "x -hand" "-handshake: "
expect "x -handshake:" "hardware none xon "
expect "x -handshake:x" "xon "
expect "x -readfile:$work/files/K" "$work/files/KX7731_218.bot "
expect "x -readfile:$work/files/fw" "$work/files/fw dir "
expect "x -v" "-verify: "
expect "x -s" "-s -sa "
# After a space, every option that --help lists, and only those.
all=$({
  "$program" --help | sed -nE 's/^ +(--?[a-z][a-z-]*[:=]?).*/\1/p'
  "$program" --help | grep -oE '^ +--?[a-z-]+ \[--?[a-z-]+\]' | grep -oE '\[--?[a-z-]+' | tr -d '['
} | sort -u | tr '\n' ' ')
expect "x -flash " "$all"

exit $((failures > 0))
