#!/bin/sh
# Installs the build into a private prefix and judges the tree: the launcher
# (also through a symlink) starts the real program; every data file lies
# beside it; desktop entry and metainfo pass their validators; the icon is
# there at every size; the helper lies beside the program, executable by its
# owner and group only, and the launcher starts the plain program for everybody;
# manual pages, changelog and metainfo name the version the build has.
#   install-test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
dest=$(mktemp -d /tmp/tarvelo-install-test-XXXXXX)
chmod 755 "$dest"
trap 'rm -rf "$dest"' EXIT INT TERM
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$dest/usr" >/dev/null
version=$(sed -n 's/^project(tarvelo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$("$dest/usr/bin/tarvelo" --version)" = "Tarvelo Professional $version" ] || fail "launcher --version"
# The documents name the project's version.
for page in tarvelo tarvelo-cli; do
  zcat "$dest/usr/share/man/man1/$page.1.gz" | sed -n 1p | grep -qF "\"Tarvelo Professional $version\"" \
    || fail "manual page $page(1) does not name version $version"
done
for doc in tarvelo tarvelo-cli; do
  zcat "$dest/usr/share/doc/$doc/changelog.gz" | sed -n 1p | grep -qF "tarvelo ($version) " \
    || fail "changelog of $doc does not begin with version $version"
done
grep -qF "<release version=\"$version\"" "$dest/usr/share/metainfo/net.tarvelo.Professional.metainfo.xml" \
  || fail "metainfo does not name release $version"
ln -s "$dest/usr/bin/tarvelo" "$dest/elsewhere"
env -u DISPLAY -u WAYLAND_DISPLAY "$dest/elsewhere" --help | grep -q -- "--page NAME" || fail "launcher through a symlink"
for f in "$src"/data/*.dba "$src"/data/*.dbc; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$dest/usr/lib/tarvelo/$(basename "$f")" || fail "data file $(basename "$f") not beside the program"
done
# Only data lies beside the program; the data's sources and license go with
# the documents.
[ "$(ls "$dest/usr/lib/tarvelo" | grep -v -e '\.dba$' -e '\.dbc$' -e '^tarvelo$' -e '^tarvelo-privd$' -e '^tarvelo-cli$')" = "" ] \
  || fail "files other than the program and its data beside the program"
cmp -s "$src/data/README.md" "$dest/usr/share/doc/tarvelo-cli/DATA-SOURCES.md" || fail "country data sources not installed"
desktop-file-validate "$dest/usr/share/applications/net.tarvelo.Professional.desktop" | grep -v '^.*: hint:' \
  | grep . && fail "desktop entry"
grep -q '^Categories=Network;System;Monitor;$' "$dest/usr/share/applications/net.tarvelo.Professional.desktop" \
  || fail "desktop categories"
appstreamcli validate --no-net "$dest/usr/share/metainfo/net.tarvelo.Professional.metainfo.xml" >/dev/null \
  || fail "metainfo"
for s in 16 22 24 32 48 64 128 256; do
  file "$dest/usr/share/icons/hicolor/${s}x$s/apps/tarvelo.png" | grep -q "PNG image data, $s x $s" \
    || fail "icon $s"
done

[ "$(stat -c '%a' "$dest/usr/lib/tarvelo/tarvelo-privd")" = "750" ] || fail "the helper may be run by others"
[ -z "$(getcap -r "$dest/usr")" ] || fail "cmake --install grants capabilities"
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$dest/usr/bin/tarvelo" --version)
[ "$out" = "$("$dest/usr/lib/tarvelo/tarvelo" --version)" ] || fail "nobody does not get the program: $out"
# The command-line front end, by both names, and its documentation.
[ "$("$dest/usr/bin/tarvelo-cli" --version)" = "$("$dest/usr/lib/tarvelo/tarvelo-cli" --version)" ] \
  || fail "tarvelo-cli is not linked into bin"
"$dest/usr/bin/tarvelo-cli" lookup 127.0.0.1 --json | jq -e 'select(.type=="summary") | .found' >/dev/null \
  || fail "tarvelo-cli lookup does not run"
"$dest/usr/lib/tarvelo/tarvelo" lookup 127.0.0.1 | grep -q 'Done!' || fail "tarvelo lookup is not handed to tarvelo-cli"
[ -f "$dest/usr/share/man/man1/tarvelo-cli.1.gz" ] || fail "no manual page tarvelo-cli(1)"
bash -n "$dest/usr/share/bash-completion/completions/tarvelo-cli" || fail "the bash completion does not parse"
echo "install test passed"
