#!/usr/bin/env bash
# Peak resident memory of the desktop display showing one 4000 x 3000 photograph stretched over
# the screen, beside feh showing the same file full-screen and zoomed to fill (`feh -F --zoom
# fill`), at 1920 x 1080 and at 3840 x 2160, each on a private Xvfb, in one run; with the CPU
# each took to start and show it. Shared memory that a program touches counts in its resident
# memory, so the screen images count for both. The two take turns, DESKTOP_MEMORY_RUNS times
# each (5); the figures are medians.
#   bench/desktop_memory.sh [build folder]
set -euo pipefail
bench=desktop_memory
source "$(dirname "$0")/lib.sh"
runs=${DESKTOP_MEMORY_RUNS:-5}
need_tools Xvfb feh
make_machine
"$build/make_demo_media" --photos "$machine/drive_c/photos" 1 4000 3000 >/dev/null
photo="$machine/drive_c/photos/photo1.jpg"
{
  printf '[Options]\r\nSound=0\r\nSeq=1\r\nColor=4\r\nPicdis=1\r\nTime=8\r\n'
  printf '[JpegConfig]\r\nName1=C:\\photos\\photo1.jpg\r\n'
  for ((k = 2; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  printf '[WavConfig]\r\n'
  for ((k = 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
} >"$machine/drive_c/WINDOWS/vistaloop.ini"

# "<peak resident kB> <CPU ms> <anonymous kB> <file kB> <shared kB>" of a program that shows
# the picture for `seconds`.
peak_of() {  # <seconds> <command...>
  local seconds=$1
  shift
  DISPLAY="$display" "$@" >"$work/run.log" 2>&1 &
  local pid=$!
  sleep "$seconds"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "desktop_memory: $1 ended early" >&2; cat "$work/run.log" >&2; exit 1
  fi
  local cpu
  cpu=$(awk -v tick="$(getconf CLK_TCK)" '{ printf "%d", 1000 * ($14 + $15) / tick }' "/proc/$pid/stat")
  # The peak, the CPU, and what is resident now: the process's own memory, mapped files (the
  # libraries' pages), shared memory (the screen image).
  echo "$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") $cpu" \
    "$(awk '/^Rss(Anon|File|Shmem):/ { printf "%s ", $2 }' "/proc/$pid/status")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }


declare -A ours theirs
for size in 1920x1080 3840x2160; do
  start_xvfb "$size"
  : >"$work/ours" && : >"$work/theirs"
  for ((r = 0; r < runs; r++)); do
    # The first picture comes at 1 s; it stands until the next tick at 9 s.
    peak_of 4 env VISTA_BACKEND=desktop "$build/vistaloop" /S >>"$work/ours"
    peak_of 4 feh -F --zoom fill "$photo" >>"$work/theirs"
  done
  stop_xvfb
  ours[$size]=$(awk '{ print $1 }' "$work/ours" | median)
  theirs[$size]=$(awk '{ print $1 }' "$work/theirs" | median)
  our_cpu=$(awk '{ print $2 }' "$work/ours" | median)
  their_cpu=$(awk '{ print $2 }' "$work/theirs" | median)
  echo "$size: vistaloop $(mb "${ours[$size]}") MB, feh $(mb "${theirs[$size]}") MB:" \
    "$(ratio "${ours[$size]}" "${theirs[$size]}")x feh's (aim: at most 1.0x);" \
    "CPU to start and show it: vistaloop ${our_cpu} ms, feh ${their_cpu} ms," \
    "$(ratio "$our_cpu" "$their_cpu")x (medians of $runs)"
  for who in ours theirs; do
    echo "  resident at the end, $([ $who = ours ] && echo vistaloop || echo feh):" \
      "own $(mb "$(awk '{ print $3 }' "$work/$who" | median)") MB," \
      "mapped files $(mb "$(awk '{ print $4 }' "$work/$who" | median)") MB," \
      "shared memory $(mb "$(awk '{ print $5 }' "$work/$who" | median)") MB"
  done
done
growth_ours=$((ours[3840x2160] - ours[1920x1080]))
growth_theirs=$((theirs[3840x2160] - theirs[1920x1080]))
echo "from 1080p to 4K: vistaloop grows $(mb "$growth_ours") MB, feh $(mb "$growth_theirs") MB" \
  "(aim: at most feh's)"
