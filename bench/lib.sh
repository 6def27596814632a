# shellcheck shell=bash
# What the shell benchmarks share; sourced, after `set -euo pipefail`, with `bench` set to the
# benchmark's name (for its messages). Gives $root, $build (the first argument, else
# VISTA_BUILD, else build/) and $work (a scratch folder removed at exit, with any Xvfb of ours).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${VISTA_BUILD:-$root/build}}
work=$(mktemp -d)
xvfb_pid=""
exit_hooks=()

bench_cleanup() {
  local hook
  for hook in ${exit_hooks[@]+"${exit_hooks[@]}"}; do "$hook" || true; done
  stop_xvfb
  rm -rf "$work"
}
trap bench_cleanup EXIT

# Fails with one line unless every tool is on PATH and the build has the programs.
need_tools() {  # <tool...>
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
  done
  [ -x "$build/vistaloop" ] && [ -x "$build/make_demo_media" ] || {
    echo "$bench: no vistaloop and make_demo_media in $build" >&2; exit 1; }
}

# A display of our own, <width>x<height>: Xvfb picks a free number and writes it to a file.
# Sets $display and $xvfb_pid.
start_xvfb() {  # <width>x<height>
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "$bench: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  display=":$(head -n 1 "$work/display")"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}

# A fresh machine folder in $work/machine, exported as VISTA_MACHINE. A cancelled password
# change opens (and so makes) the machine; a start that ends at once would leave no folder.
make_machine() {
  machine="$work/machine"
  export VISTA_MACHINE="$machine"
  echo "answer newpassword cancel" >"$work/open.txt"
  VISTA_BACKEND=headless VISTA_SCRIPT="$work/open.txt" "$build/vistaloop" /A
}

# A headless sway (pixman) with `outputs` outputs and the config from stdin, as nobody when we
# are root (sway refuses root's runtime folder); stopped at exit. Sets $runtime, with the
# compositor at $runtime/wayland-1.
start_sway() {  # <outputs> < config
  need_tools sway setpriv
  chmod 755 "$work"
  runtime="$work/runtime"
  mkdir -m 700 "$runtime"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$runtime"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  cat >"$work/sway.config"
  chmod 644 "$work/sway.config"
  env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_HEADLESS_OUTPUTS="$1" WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
  sway_pid=$!
  exit_hooks+=(stop_sway)
  for _ in $(seq 100); do [ -S "$runtime/wayland-1" ] && break; sleep 0.1; done
  [ -S "$runtime/wayland-1" ] || { echo "$bench: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
  sleep 0.5
}

sway_pid=""
stop_sway() { [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median of column `c` of a file of figures, one run a line.
column() { awk -v c="$1" '{ print $c }' "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# The CPU time a process has used so far, user and system, in ms.
cpu_ms() { awk -v tick="$(getconf CLK_TCK)" '{ printf "%d", 1000 * ($14 + $15) / tick }' "/proc/$1/stat"; }
