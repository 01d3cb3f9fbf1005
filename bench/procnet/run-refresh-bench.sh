#!/bin/sh
# Measures the refreshes of the Process List and Active Ports pages under
# load, each load in namespaces of its own (made here, gone when it ends):
#   run-refresh-bench.sh BUILD_DIR processes [N]   N processes (default 1000)
#                                                 in a PID namespace
#   run-refresh-bench.sh BUILD_DIR endpoints [M]   M endpoints (default 20000)
#                                                 in a network namespace
#   run-refresh-bench.sh BUILD_DIR stalls [M [S]]    the event loop's longest
#                                                 stalls while Active Ports
#                                                 refreshes on its own timer
#                                                 over M endpoints (default
#                                                 20000): first fill, S seconds
#                                                 shown, a filter typed key by
#                                                 key, S hidden (default 10)
#   run-refresh-bench.sh BUILD_DIR process-stalls [N [S]]   the same for
#                                                 Process List over N
#                                                 processes (default 1000)
# Needs root (namespaces, the descriptor limit) and Xvfb.
set -eu
build=$1
mode=${2:-processes}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bench/procnet/procnet_refresh_bench"
display="$here/../../tests/support/with-display.sh"
case "$mode" in
  processes)
    n=${3:-1000}
    exec unshare --pid --fork --mount-proc --net "$display" "$bin" --procs="$n" \
      --benchmark_filter='Process|ps_e' ;;
  endpoints)
    m=${3:-20000}
    exec unshare --net sh -c "ip link set lo up && exec '$display' '$bin' --endpoints=$m \
      --benchmark_filter='Socket|Endpoint|ActivePorts|ss_tuanp'" ;;
  stalls)
    m=${3:-20000}
    s=${4:-10}
    exec unshare --net sh -c "ip link set lo up && exec '$display' '$bin' --endpoints=$m --stall=$s" ;;
  process-stalls)
    n=${3:-1000}
    s=${4:-10}
    exec unshare --pid --fork --mount-proc --net "$display" "$bin" --procs="$n" --stall="$s" --page=processes ;;
  *) echo "usage: $0 BUILD_DIR processes|endpoints|stalls|process-stalls [COUNT [SECONDS]]" >&2; exit 2 ;;
esac
