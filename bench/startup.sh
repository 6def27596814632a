#!/usr/bin/env bash
# What a run loads before it shows anything: the shared libraries the dynamic loader starts and
# the resident memory of a headless display with nothing to show, beside the same for the
# desktop back end under Xvfb (whose libraries are opened only when it is chosen).
#   bench/startup.sh            (VISTALOOP points at the program; default build/vistaloop)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${VISTALOOP:-$root/build/vistaloop}
work=$(mktemp -d "${TMPDIR:-/tmp}/vista-startup.XXXXXX")
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'answer message OK\nat 100 dump\nend 200\n' >"$work/script.txt"

libraries() {  # the libraries the loader initialised in one run of "$@"
  LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true
}

export VISTA_MACHINE="$work/machine"
runs=${STARTUP_RUNS:-3}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

headless_libs=$(VISTA_BACKEND=headless VISTA_SCRIPT="$work/script.txt" libraries "$exe" /S)
headless_kb=$(for ((r = 0; r < runs; r++)); do
  rm -f "$work/trace.jsonl"
  VISTA_BACKEND=headless VISTA_SCRIPT="$work/script.txt" VISTA_TRACE="$work/trace.jsonl" "$exe" /S
  grep -o '"memoryKb":[0-9]*' "$work/trace.jsonl" | head -n 1 | cut -d: -f2
done | median)
echo "headless: $headless_libs libraries initialised, ${headless_kb} kB resident with nothing to" \
  "show (median of $runs)"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
# The desktop display with nothing to show waits for a key; it is ended after a second.
: >"$work/desktop.kb"
for ((r = 0; r < runs; r++)); do
  ( DISPLAY="$display" VISTA_BACKEND=desktop SDL_AUDIODRIVER=dummy LD_DEBUG=files "$exe" /S \
      2>"$work/desktop.log" >/dev/null & pid=$!; sleep 1.5
    grep VmRSS "/proc/$pid/status" | awk '{print $2}' >>"$work/desktop.kb"; kill "$pid" ) || true
done
desktop_libs=$(grep -c 'calling init:' "$work/desktop.log" || true)
echo "desktop:  $desktop_libs libraries initialised, $(median <"$work/desktop.kb") kB resident" \
  "with nothing to show (median of $runs)"
