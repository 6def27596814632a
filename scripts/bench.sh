#!/usr/bin/env bash
# Builds and runs the benchmarks; docs/performance.md gives their figures.
#   scripts/bench.sh [--soak]     (--soak adds the 24-virtual-hour soak of every mode)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
build_log=$(mktemp "${TMPDIR:-/tmp}/vista-bench-build.XXXXXX")
"$root/scripts/build.sh" normal >"$build_log" 2>&1 || { tail -n 40 "$build_log"; exit 1; }
rm -f "$build_log"
b="$root/build"
args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
echo "== configuration file (tmpfs, then the build folder's disk)"
TMPDIR=/dev/shm "$b/bench_config_file" "${args[@]}"
TMPDIR="$b" "$b/bench_config_file" --benchmark_filter=Create "${args[@]}"
echo "== pictures (repetitions interleaved, so that a busy machine weighs on each alike)"
"$b/bench_jpeg" "${args[@]}" --benchmark_enable_random_interleaving=true
"$b/bench_display" "${args[@]}" --benchmark_enable_random_interleaving=true
"$b/first_picture" 15
echo "== start-up: libraries and resident memory"
VISTALOOP="$b/vistaloop" "$root/bench/startup.sh"
echo "== memory"
VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" python3 "$root/bench/memory.py"
if [ -x "$root/bench/desktop_cpu.sh" ]; then
  echo "== desktop CPU while waiting"
  "$root/bench/desktop_cpu.sh"
  echo "== desktop sound beside fluidsynth"
  VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" python3 "$root/bench/desktop_sound.py"
fi
if [ -x "$root/bench/wayland_cpu.sh" ]; then
  echo "== Wayland CPU while waiting (headless sway)"
  "$root/bench/wayland_cpu.sh"
fi
echo "== desktop memory beside feh"
"$root/bench/desktop_memory.sh"
echo "== kill loop: saves, installs and password changes killed at random"
VISTALOOP="$b/vistaloop" VISTASETUP="$b/vistasetup" python3 "$root/bench/kill_loop.py" 2000
if [ "${1:-}" = "--soak" ]; then
  echo "== soak, 24 virtual hours per mode"
  VISTALOOP="$b/vistaloop" python3 "$root/bench/soak.py" 24
fi
