#!/bin/sh
# Every built man page formats without a single warning from man or groff
# (all of groff's warnings: an unknown macro or escape, a line that cannot
# be broken, a character the font lacks).
# Usage: check_man.sh PAGE...
status=0
for page in "$@"; do
  if [ ! -s "$page" ]; then
    echo "$page: missing or empty" >&2
    status=1
    continue
  fi
  warnings=$(MANROFFSEQ='' MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
done
exit $status
