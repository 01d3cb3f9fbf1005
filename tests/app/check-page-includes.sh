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

# Every include of the tree, read once: "file header" a line (quoted
# includes), and the same for wx headers.
quoted=$(mktemp)
wx=$(mktemp)
trap 'rm -f "$found" "$engine" "$quoted" "$wx"' EXIT
files=$(find app banner capture cli icmp lookup portscan privd procnet proxy sys tcpsend whois \
             -name '*.cpp' -o -name '*.h' | sort)
grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' $files |
  sed 's/^\([^:]*\):.*"\(.*\)"$/\1 \2/' > "$quoted" || true
grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*<wx/[^>]*>' $files |
  sed 's/^\([^:]*\):.*<\(.*\)>$/\1 \2/' > "$wx" || true
wx_files=" $(cut -d' ' -f1 "$wx" | sort -u | tr '\n' ' ') "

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
engine_words=" $(tr '\n' ' ' < "$engine") "
in_words() { case "$1" in *" $2 "*) return 0 ;; esac; return 1; }
# A header is an engine header when its source is in the engine, or when it
# has no source and includes no wx header.
is_engine_header() {
  in_words "$engine_words" "$1" && return 0
  [ -f "${1%.h}.cpp" ] && return 1
  [ -f "$1" ] && ! in_words "$wx_files" "$1"
}

pages=$(find app capture icmp lookup portscan procnet proxy tcpsend whois \
             -name '*Page.cpp' -o -name '*Page.h' | grep -v '^app/ToolPage\.' | sort)
page_words=" $(printf '%s ' $pages)"
{
  while read -r src header; do
    case "$src" in
      sys/*)
        case "$header" in sys/*) ;; *) echo "$src: $header" ;; esac
        ;;
    esac
    if in_words "$page_words" "$src"; then
      case "$header" in *Page.h) ;; *) continue ;; esac
      own=$(basename "$src" | sed 's/\.[ch]p*$//')
      [ "$(basename "$header" .h)" = "$own" ] && continue
      [ "$header" = "app/ToolPage.h" ] && continue
      echo "$src: $header"
      continue
    fi
    [ -n "$engine_list" ] || continue
    if in_words "$engine_words" "$src"; then
      case "$src" in app/*) continue ;; esac
      case "$header" in app/*) echo "$src: $header" ;; esac
      continue
    fi
    case "$src" in app/*) ;; *) continue ;; esac
    case "$header" in app/* | sys/*) continue ;; esac
    is_engine_header "$header" || echo "$src: $header"
  done < "$quoted"
  if [ -n "$engine_list" ]; then
    while read -r src header; do
      in_words "$engine_words" "$src" && echo "$src: $header"
    done < "$wx"
  fi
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
