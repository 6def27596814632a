#!/usr/bin/env bash
# Peak resident memory of the desktop display in every mode, showing 4000 x 3000 photographs
# (three JPEGs, then the same as 24-bit bitmaps) a picture every 8 s, beside feh showing one of
# them full-screen and zoomed to fill (`feh -F --zoom fill`), each on a private Xvfb of 1920 x
# 1080 and of 3840 x 2160, in one run; with the CPU a tick of the display takes (the ticks at 9
# and 17 s, sampled from /proc) and the CPU feh takes to start and show its picture. Shared
# memory that a program touches counts in its resident memory, so the screen images count for
# both. Each display runs DESKTOP_MEMORY_RUNS times (1: its peak moves by less than 0.3 MB
# between runs), feh three times; the figures are medians.
#   bench/desktop_memory.sh [build folder]   (DESKTOP_MEMORY_SIZES="1920x1080 3840x2160",
#                                             DESKTOP_MEMORY_MODES="1 2 3 4 5 6 7",
#                                             DESKTOP_MEMORY_KINDS="jpg bmp")
set -euo pipefail
bench=desktop_memory
source "$(dirname "$0")/lib.sh"
runs=${DESKTOP_MEMORY_RUNS:-1}
sizes=${DESKTOP_MEMORY_SIZES:-1920x1080 3840x2160}
modes=${DESKTOP_MEMORY_MODES:-1 2 3 4 5 6 7}
kinds=${DESKTOP_MEMORY_KINDS:-jpg bmp}
need_tools Xvfb feh
[ -x "$build/make_bench_photos" ] || { echo "$bench: no make_bench_photos in $build" >&2; exit 1; }
make_machine
"$build/make_bench_photos" "$machine/drive_c/photos" 3 4000 3000 bmp >/dev/null
names=([1]=Stretch [2]=DefaultSize [3]=PictureInPicture [4]=Tiled [5]=CustomSize [6]=Overlap
  [7]=Slide)

write_config() {  # <Picdis> <extension>
  {
    printf '[Options]\r\nSound=0\r\nSeq=1\r\nColor=4\r\nPicdis=%s\r\nTime=8\r\n' "$1"
    # CustomSize: a 16:9 box that a 4:3 picture is stretched into.
    printf 'Height=900\r\nWidth=1600\r\n'
    printf '[JpegConfig]\r\n'
    for k in 1 2 3; do printf 'Name%d=C:\\photos\\photo%d.%s\r\n' "$k" "$k" "$2"; done
    for ((k = 4; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
    printf '[WavConfig]\r\n'
    for ((k = 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  } >"$machine/drive_c/WINDOWS/vistaloop.ini"
}

# "<peak resident kB> <CPU ms a tick>" of the display in `mode` (Time=8: ticks at 1, 9, 17 ...):
# through the ticks at 9 and 17 s, where PictureInPicture and Slide hold what they hold at every
# tick from the second on, and for Tiled on through the fifth, its first with four quarters held.
display_run() {  # <mode>
  DISPLAY="$display" VISTA_BACKEND=desktop "$build/vistaloop" /S >"$work/run.log" 2>&1 &
  local pid=$!
  sleep 8.5
  local c0 c1
  c0=$(cpu_ms "$pid")
  sleep 16
  c1=$(cpu_ms "$pid")
  if [ "$1" = 4 ]; then sleep 9.5; else sleep 1; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$bench: the display ended early" >&2; cat "$work/run.log" >&2; exit 1
  fi
  echo "$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") $(((c1 - c0) / 2))"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# "<peak resident kB> <CPU ms>" of feh showing `file` for 4 s.
feh_run() {  # <file>
  DISPLAY="$display" feh -F --zoom fill "$1" >"$work/run.log" 2>&1 &
  local pid=$!
  sleep 4
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$bench: feh ended early" >&2; cat "$work/run.log" >&2; exit 1
  fi
  echo "$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") $(cpu_ms "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

for size in $sizes; do
  start_xvfb "$size"
  for kind in $kinds; do
    : >"$work/feh"
    for ((r = 0; r < 3; r++)); do feh_run "$machine/drive_c/photos/photo1.$kind" >>"$work/feh"; done
    feh_peak=$(column 1 "$work/feh")
    feh_cpu=$(column 2 "$work/feh")
    echo "$size, 4000 x 3000 .$kind: feh $(mb "$feh_peak") MB, ${feh_cpu} ms CPU to start and" \
      "show it (medians of 3)"
    for mode in $modes; do
      : >"$work/ours"
      write_config "$mode" "$kind"
      for ((r = 0; r < runs; r++)); do display_run "$mode" >>"$work/ours"; done
      peak=$(column 1 "$work/ours")
      tick=$(column 2 "$work/ours")
      verdict=met
      [ "$peak" -le "$feh_peak" ] || verdict=MISSED
      echo "  $mode ${names[$mode]}: peak $(mb "$peak") MB, $(ratio "$peak" "$feh_peak")x feh's" \
        "(aim at most 1x: $verdict); ${tick} ms CPU a tick, $(ratio "$tick" "$feh_cpu")x feh's CPU"
    done
  done
  stop_xvfb
done
