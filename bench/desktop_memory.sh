#!/usr/bin/env bash
# Peak resident memory of the desktop display showing one 4000 x 3000 photograph stretched over
# the screen, beside feh showing the same file full-screen and zoomed to fill (`feh -F --zoom
# fill`), at 1920 x 1080 and at 3840 x 2160, each on a private Xvfb, in one run. Shared memory
# that a program touches counts in its resident memory, so the screen images count for both.
#   bench/desktop_memory.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VISTA_BUILD:-$root/build}}
for tool in Xvfb feh; do
  command -v "$tool" >/dev/null || { echo "desktop_memory: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$build/vistaloop" ] && [ -x "$build/make_demo_media" ] || {
  echo "desktop_memory: no vistaloop and make_demo_media in $build" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}
cleanup() { stop_xvfb; rm -rf "$work"; }
trap cleanup EXIT

machine="$work/machine"
export VISTA_MACHINE="$machine"
# A cancelled password change opens (and so makes) the machine.
echo "answer newpassword cancel" >"$work/open.txt"
VISTA_BACKEND=headless VISTA_SCRIPT="$work/open.txt" "$build/vistaloop" /A
"$build/make_demo_media" --photos "$machine/drive_c/photos" 1 4000 3000 >/dev/null
photo="$machine/drive_c/photos/photo1.jpg"
{
  printf '[Options]\r\nSound=0\r\nSeq=1\r\nColor=4\r\nPicdis=1\r\nTime=8\r\n'
  printf '[JpegConfig]\r\nName1=C:\\photos\\photo1.jpg\r\n'
  for ((k = 2; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  printf '[WavConfig]\r\n'
  for ((k = 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
} >"$machine/drive_c/WINDOWS/vistaloop.ini"

start_xvfb() {  # <width> <height>
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "desktop_memory: Xvfb did not start" >&2; exit 1; }
  display=":$(head -n 1 "$work/display")"
}

# The peak resident memory in kB of a program that shows the picture for `seconds`.
peak_of() {  # <seconds> <command...>
  local seconds=$1
  shift
  DISPLAY="$display" "$@" >"$work/run.log" 2>&1 &
  local pid=$!
  sleep "$seconds"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "desktop_memory: $1 ended early" >&2; cat "$work/run.log" >&2; exit 1
  fi
  awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A ours theirs
for size in 1920x1080 3840x2160; do
  start_xvfb "${size%x*}" "${size#*x}"
  # The first picture comes at 1 s; it stands until the next tick at 9 s.
  ours[$size]=$(peak_of 4 env VISTA_BACKEND=desktop "$build/vistaloop" /S)
  theirs[$size]=$(peak_of 4 feh -F --zoom fill "$photo")
  stop_xvfb
  echo "$size: vistaloop $(mb "${ours[$size]}") MB, feh $(mb "${theirs[$size]}") MB:" \
    "$(ratio "${ours[$size]}" "${theirs[$size]}")x feh's (aim: at most 1.0x)"
done
growth_ours=$((ours[3840x2160] - ours[1920x1080]))
growth_theirs=$((theirs[3840x2160] - theirs[1920x1080]))
echo "from 1080p to 4K: vistaloop grows $(mb "$growth_ours") MB, feh $(mb "$growth_theirs") MB" \
  "(aim: at most feh's)"
