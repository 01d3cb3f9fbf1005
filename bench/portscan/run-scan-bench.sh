#!/bin/sh
# Measures a scan on the real page: the GUI event loop's longest stall and
# the scan's total time. Runs in a network namespace of its own (made and
# removed here), under Xvfb.
#   run-scan-bench.sh BUILD_DIR loopback   ports 1-1024 of 127.0.0.1, 3 open; then
#                                          nmap -sT on the same ports and listeners
#   run-scan-bench.sh BUILD_DIR loopback6  the same over IPv6: ports 1-1024 of ::1,
#                                          3 open; then nmap -6 -sT
#   run-scan-bench.sh BUILD_DIR all        every port of 127.0.0.1, 3 open
#   run-scan-bench.sh BUILD_DIR idle       60 s of the same watch, no scan
#   run-scan-bench.sh BUILD_DIR repaint    the same, with a list of 1000 rows
#                                          repainted every 300 ms
#   run-scan-bench.sh BUILD_DIR silent     100 ports of an address that never
#                                          answers: its frames go to a second
#                                          namespace that does not hold it and
#                                          drops them
set -eu
build=$1
mode=${2:-loopback}
bin="$build/bench/portscan/portscan_scan_bench"
name="tarvelo-scanbench-$$"
sink="tarvelo-scansink-$$"
cleanup() {
  ip netns del "$name" 2>/dev/null || true
  ip netns del "$sink" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
ip netns add "$name"
ip netns add "$sink"
ip -n "$name" link set lo up
ip -n "$name" link add v0 type veth peer name v1 netns "$sink"
ip -n "$name" addr add 10.99.0.1/24 dev v0
ip -n "$name" link set v0 up
ip -n "$sink" link set v1 up
# 10.99.0.2 is nobody's: a fixed neighbour entry sends its frames to the
# sink, which does not forward and drops them unanswered.
mac=$(ip -n "$sink" -o link show v1 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
ip -n "$name" neigh replace 10.99.0.2 lladdr "$mac" dev v0 nud permanent
case "$mode" in
  loopback) set -- 127.0.0.1 1-1024 22 80 443 ;;
  loopback6) set -- ::1 1-1024 22 80 443 ;;
  all) set -- 127.0.0.1 1-65535 22 80 443 ;;
  silent) set -- 10.99.0.2 1-100 ;;
  idle) set -- --idle 60 ;;
  repaint) set -- --idle 60 300 ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
ip netns exec "$name" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$bin" "$@"
if [ "$mode" = loopback ] || [ "$mode" = loopback6 ]; then
  # The same listeners, held by a Python process, for nmap's connect scan.
  ip netns exec "$name" python3 - "$1" <<'EOF'
import socket, subprocess, sys, time
address = sys.argv[1]
v6 = ":" in address
held = []
for port in (22, 80, 443):
    s = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port)); s.listen(64); held.append(s)
command = ["nmap"] + (["-6"] if v6 else []) + ["-sT", "-n", "-Pn", "-p1-1024", address, "-oG", "-"]
start = time.monotonic()
out = subprocess.run(command, capture_output=True, text=True).stdout
took = time.monotonic() - start
opened = sorted(int(e.split("/")[0]) for line in out.splitlines() if "Ports:" in line
                for e in line.split("Ports:")[1].split(",") if "/open/" in e)
print("%s: %.2f s, open: %s" % (" ".join(command[:-2]), took, " ".join(map(str, opened))))
EOF
fi
