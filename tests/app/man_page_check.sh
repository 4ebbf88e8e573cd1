#!/usr/bin/env bash
# The man page renders without a groff or man warning and has the NAME line that whatis
# and apropos read. Usage: man_page_check.sh PAGE.1
set -euo pipefail
page=$1
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
  echo "man reports:" >&2
  echo "$warnings" >&2
  exit 1
fi
"${LEXGROG:-lexgrog}" "$page"
