#!/bin/sh
# Layering, as the sources' #include lines show it:
#  - no page's source includes another page's header (a page is a class of
#    its own in <subsystem>/<Name>Page.{h,cpp}; app/ToolPage.* is the shape
#    of every page, not a page): pages meet through interfaces handed over
#    at construction;
#  - the shell (app/, but for its pages and its GUI-free files) reaches
#    pages only through their creators (app/Pages.h) and the small
#    interfaces in app/: from another folder it includes engine headers
#    only;
#  - engine code (every source of the engine library, and the header of the
#    same name) includes no wx header, and outside app/ no app/ header;
#  - sys/, the operating-system layer, includes nothing above it: only
#    sys/ headers.
#   tests/app/check-page-includes.sh SOURCE_DIR [ALLOWED_FILE [ENGINE_SOURCES]]
# ENGINE_SOURCES names the engine library's sources, one a line (the build
# writes it); without it the engine rules are not checked.
# ALLOWED_FILE lists known exceptions, one "source: header" a line; an
# exception that no longer occurs fails the check too, so the list only
# shrinks.
set -eu
root="$1"
allowed="${2:-}"
engine_list="${3:-}"
cd "$root"
found=$(mktemp)
engine=$(mktemp)
trap 'rm -f "$found" "$engine"' EXIT

# The quoted (or, with a second argument "wx", the wx) includes of a file.
includes() {
  grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$1" | sed 's/.*"\(.*\)"/\1/' || true
}
wx_includes() {
  grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*<wx/[^>]*>' "$1" | sed 's/.*<\(.*\)>/\1/' || true
}

# Engine files: each source, relative to the tree, and its header.
if [ -n "$engine_list" ]; then
  while read -r src; do
    [ -n "$src" ] || continue
    rel=${src#"$root"/}
    case "$rel" in /*) continue ;; esac  # generated outside the tree
    echo "$rel"
    h=${rel%.cpp}.h
    [ -f "$h" ] && echo "$h"
  done < "$engine_list" | sort -u > "$engine"
fi
is_engine() { grep -qxF "$1" "$engine"; }
# A header is an engine header when its source is in the engine, or when it
# has no source and includes no wx header.
is_engine_header() {
  is_engine "$1" && return 0
  [ -f "${1%.h}.cpp" ] && return 1
  [ -f "$1" ] && [ -z "$(wx_includes "$1")" ]
}

pages=$(find app capture icmp lookup portscan procnet proxy tcpsend whois \
             -name '*Page.cpp' -o -name '*Page.h' | grep -v '^app/ToolPage\.' | sort)
{
  for src in $pages; do
    own=$(basename "$src" | sed 's/\.[ch]p*$//')
    includes "$src" | grep 'Page\.h$' | while read -r header; do
      [ "$(basename "$header" .h)" = "$own" ] && continue
      [ "$header" = "app/ToolPage.h" ] && continue
      echo "$src: $header"
    done
  done

  if [ -n "$engine_list" ]; then
    for src in $(find app -name '*.cpp' -o -name '*.h' | sort); do
      printf '%s\n' "$pages" | grep -qxF "$src" && continue
      is_engine "$src" && continue
      includes "$src" | while read -r header; do
        case "$header" in app/* | sys/*) continue ;; esac
        is_engine_header "$header" || echo "$src: $header"
      done
    done

    while read -r src; do
      wx_includes "$src" | sed "s|^|$src: |"
      case "$src" in app/*) continue ;; esac
      includes "$src" | grep '^app/' | sed "s|^|$src: |" || true
    done < "$engine"
  fi

  for src in $(find sys -name '*.cpp' -o -name '*.h' | sort); do
    includes "$src" | grep -v '^sys/' | sed "s|^|$src: |" || true
  done
} > "$found"

status=0
if [ -n "$allowed" ]; then
  expected=$(grep -v '^#' "$allowed" | grep -v '^[[:space:]]*$' | sort || true)
else
  expected=""
fi
actual=$(sort -u "$found")
new=$(printf '%s\n' "$actual" | grep -vxF -e "$expected" -e '' || true)
[ -z "$expected" ] && new="$actual"
if [ -n "$new" ]; then
  echo "An include crosses a layer (page to page, shell to page, engine to app/ or wx, sys/ to anything above it):"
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
[ $status -eq 0 ] && echo "No include crosses a layer, but for $(printf '%s\n' "$expected" | grep -c . || true) listed exception(s) ($(grep -c . "$engine" || true) engine files)."
exit $status
