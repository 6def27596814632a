#!/usr/bin/env bash
# Builds and runs every benchmark that docs/performance.md quotes, each figure beside its
# floor, peer and aim in the same run, and prints the machine's load before and after.
#   scripts/bench.sh           (BENCH_OUT=folder keeps the benchmarks' JSON; about an hour)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
build_log=$(mktemp "${TMPDIR:-/tmp}/vista-bench-build.XXXXXX")
"$root/scripts/build.sh" normal >"$build_log" 2>&1 || { tail -n 40 "$build_log"; exit 1; }
rm -f "$build_log"
b="$root/build"
out=${BENCH_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vista-bench.XXXXXX")}
mkdir -p "$out"
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), $(date -u '+%F %H:%M') UTC"; }

echo "== $(load)"
# Repetitions interleaved, so that a busy machine weighs on a figure and its floor alike.
args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  --benchmark_enable_random_interleaving=true --benchmark_out_format=json)
echo "== configuration file (tmpfs, then the build folder's disk)"
TMPDIR=/dev/shm "$b/bench_config_file" "${args[@]}" --benchmark_out="$out/config_tmpfs.json"
TMPDIR="$b" "$b/bench_config_file" --benchmark_filter=Create "${args[@]}" \
  --benchmark_out="$out/config_disk.json"
echo "== pictures"
"$b/bench_jpeg" "${args[@]}" --benchmark_out="$out/jpeg.json"
"$b/bench_display" "${args[@]}" --benchmark_out="$out/display.json"
echo "== the figures above beside their floors, peers and aims"
python3 "$root/bench/ratios.py" "$out"
echo "== the first picture in a fresh process, beside libjpeg-turbo and djpeg"
"$b/first_picture" 15
echo "== a tick of every mode beside djpeg at the scale and the crop drawn"
"$b/ticks" 7
echo "== start-up: libraries and resident memory"
VISTALOOP="$b/vistaloop" "$root/bench/startup.sh"
echo "== peak memory"
VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" python3 "$root/bench/memory.py" 3
echo "== desktop CPU while waiting"
"$root/bench/desktop_cpu.sh" "$b"
echo "== desktop sound beside fluidsynth"
VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" \
  python3 "$root/bench/desktop_sound.py" 3
echo "== Wayland CPU while waiting (headless sway)"
"$root/bench/wayland_cpu.sh" "$b"
echo "== desktop memory and CPU beside feh"
"$root/bench/desktop_memory.sh" "$b"
echo "== Slide beside Stretch on X11 and Wayland: CPU a tick, frames a second"
"$root/bench/slide_cpu.sh" "$b"
echo "== the display's first frames"
VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" python3 "$root/bench/first_frame.py" 5
echo "== a MIDI that starts at a tick"
VISTALOOP="$b/vistaloop" MAKE_DEMO_MEDIA="$b/make_demo_media" python3 "$root/bench/midi_start.py" 3
echo "== kill loop: saves, installs and password changes killed at random"
VISTALOOP="$b/vistaloop" VISTASETUP="$b/vistasetup" python3 "$root/bench/kill_loop.py" 2000
echo "== soak, 24 virtual hours per mode"
VISTALOOP="$b/vistaloop" python3 "$root/bench/soak.py" 24
echo "== $(load)"
