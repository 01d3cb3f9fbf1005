#!/bin/sh
# Layering: no page's source includes another page's header. A page is a
# class of its own in <subsystem>/<Name>Page.{h,cpp} (app/ToolPage.* is the
# shape of every page, not a page). Pages meet through interfaces handed
# over at construction, never through each other's headers.
#   tests/app/check-page-includes.sh SOURCE_DIR [ALLOWED_FILE]
# ALLOWED_FILE lists known exceptions, one "source: header" a line; an
# exception that no longer occurs fails the check too, so the list only
# shrinks.
set -eu
root="$1"
allowed="${2:-}"
cd "$root"
found=$(mktemp)
trap 'rm -f "$found"' EXIT
for src in $(find app capture icmp lookup portscan procnet proxy tcpsend whois \
                  -name '*Page.cpp' -o -name '*Page.h' | grep -v '^app/ToolPage\.' | sort); do
  own=$(basename "$src" | sed 's/\.[ch]p*$//')
  grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*Page\.h"' "$src" |
    sed 's/.*"\(.*\)"/\1/' | while read -r header; do
      name=$(basename "$header" .h)
      [ "$name" = "$own" ] && continue
      [ "$header" = "app/ToolPage.h" ] && continue
      echo "$src: $header"
    done
done > "$found"
status=0
if [ -n "$allowed" ]; then
  expected=$(grep -v '^#' "$allowed" | grep -v '^[[:space:]]*$' | sort || true)
else
  expected=""
fi
actual=$(sort "$found")
new=$(printf '%s\n' "$actual" | grep -vxF -e "$expected" -e '' || true)
[ -z "$expected" ] && new="$actual"
if [ -n "$new" ]; then
  echo "A page includes another page's header:"
  printf '%s\n' "$new" | sed 's/^/  /'
  status=1
fi
if [ -n "$expected" ]; then
  stale=$(printf '%s\n' "$expected" | grep -vxF -e "$actual" -e '' || true)
  [ -z "$actual" ] && stale="$expected"
  if [ -n "$stale" ]; then
    echo "Listed as an exception in $allowed but no longer included (remove the line):"
    printf '%s\n' "$stale" | sed 's/^/  /'
    status=1
  fi
fi
[ $status -eq 0 ] && echo "No page includes another page's header, but for $(printf '%s\n' "$expected" | grep -c . || true) listed exception(s)."
exit $status
