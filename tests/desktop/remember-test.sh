#!/bin/sh
# The window remembers its size, page and sort order across a restart, in
# $XDG_CONFIG_HOME/tarvelo/; --page wins over the remembered page; a damaged
# file is ignored with a line on standard error. Runs the real program on
# the display with-display.sh gives it, and closes it as a session end does
# (SIGTERM).
#   remember-test.sh PROGRAM
set -u
program=$1
conf=$(mktemp -d /tmp/tarvelo-remember-XXXXXX)
export XDG_CONFIG_HOME="$conf"
file="$conf/tarvelo/window.conf"
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

# Starts the program with the given arguments; waits for its window.
start() {
  "$program" "$@" 2>"$conf/stderr" &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "Tarvelo Professional" | head -n 1)
  sleep 0.5
}
stop() { kill -TERM "$pid"; timeout 10 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.05; done"; wait "$pid" 2>/dev/null; }
size() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }

start
check "first start at 730x540" '[ "$(size)" = "730x540" ]'
xdotool windowsize "$wid" 900 650
sleep 0.5
stop
check "closing writes the file" '[ -f "$file" ] && grep -q "^window=.*,900,650$" "$file"'

# The last run's size; its page and a list's sort order as the file says.
sed -i -e 's/^page=.*/page=2/' "$file"
echo "list.port-scanner.sort=1,0" >> "$file"
start
check "restart keeps 900x650" '[ "$(size)" = "900x650" ]'
stop
check "page and sort survive a run" 'grep -q "^page=2$" "$file" && grep -q "^list.port-scanner.sort=1,0$" "$file"'

start --page pinger
stop
check "--page wins over the remembered page" 'grep -q "^page=1$" "$file"'

printf '\000\377garbage\nwindow=1,2\n' > "$file"
start
check "a damaged file: a first start" '[ "$(size)" = "730x540" ]'
stop
check "a damaged file is named on stderr" 'grep -q "ignoring the settings file" "$conf/stderr"'
check "and replaced at close" 'head -n 1 "$file" | grep -q "^# tarvelo window settings 1$"'

rm -rf "$conf"
exit $fail
