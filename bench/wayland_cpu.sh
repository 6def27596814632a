#!/usr/bin/env bash
# The Wayland display's CPU use while it shows a slideshow: a minute of DefaultSize (Time=8, our
# demo pictures) on a headless sway of its own (two outputs, pixman renderer), against the same
# minute run headless, which does the same decoding and compositing without a screen. The
# difference is what the Wayland back end adds: composing, scaling for the second output,
# presenting, waiting. The process must sleep between ticks, so that difference stays well
# under 1% of the wall time.
#   bench/wayland_cpu.sh [build folder]     (WAYLAND_CPU_SECONDS=60)
# sway refuses to run as root: as root it runs as nobody, with a private XDG_RUNTIME_DIR.
set -euo pipefail
bench=wayland_cpu
source "$(dirname "$0")/lib.sh"
seconds=${WAYLAND_CPU_SECONDS:-60}
need_tools wtype
start_sway 2 <<CONFIG
output HEADLESS-1 resolution 1024x768 position 0 0
output HEADLESS-2 resolution 800x600 position 1024 0
CONFIG
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1

make_machine
media="$machine/drive_c/BrevmontCD"
"$build/make_demo_media" "$media" >/dev/null
pictures=("$media"/*.jpg "$media"/*.bmp)
{
  printf '[Options]\r\nSound=0\r\nSeq=1\r\nColor=1\r\nPicdis=2\r\nTime=8\r\n[JpegConfig]\r\n'
  n=0
  for f in "${pictures[@]}"; do
    n=$((n + 1))
    printf 'Name%d=C:\\BrevmontCD\\%s\r\n' "$n" "$(basename "$f")"
  done
  for ((k = n + 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  printf '[WavConfig]\r\n'
  for ((k = 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
} >"$machine/drive_c/WINDOWS/vistaloop.ini"

cpu_of() {  # CPU seconds (user + system) of a running process
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / tick }' "/proc/$1/stat"
}

env -u DISPLAY -u VISTA_BACKEND "$build/vistaloop" /S >"$work/wayland.log" 2>&1 &
pid=$!
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "wayland_cpu: the display ended early" >&2; cat "$work/wayland.log" >&2; exit 1
fi
wayland=$(cpu_of "$pid")
wtype -k space
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

echo "end ${seconds}000" >"$work/script.txt"
headless=$(VISTA_BACKEND=headless VISTA_SCRIPT="$work/script.txt" /usr/bin/time -f "%U %S" \
  "$build/vistaloop" /S 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.2f", $1 + $2 }')

percent() { awk -v a="$1" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * a / s }'; }
beyond=$(awk -v a="$wayland" -v b="$headless" 'BEGIN { d = a - b; if (d < 0) d = 0; printf "%.2f", d }')
echo "Wayland display, ${seconds} s of DefaultSize (Time=8, ${#pictures[@]} pictures, no sound," \
  "two outputs): ${wayland} s CPU ($(percent "$wayland")% of the wall time)"
echo "the same ${seconds} s headless (decoding and compositing, no screen): ${headless} s CPU"
echo "Wayland beyond decoding and compositing: ${beyond} s ($(percent "$beyond")% of the wall" \
  "time; aim: under 1%)"
