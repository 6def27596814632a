#!/usr/bin/env bash
# What a Slide tick costs beside a Stretch tick of the same pictures, on X11 and on Wayland: the
# display shows 4000 x 3000 photographs (Time=8) on a private Xvfb of 1920 x 1080 (then 3840 x
# 2160) and on a headless sway of one 1920 x 1080 output; the CPU of the display and of the X
# server over the four whole ticks at 9, 17, 25 and 33 s, a quarter of it (a slide's length is
# the picture's width or height, by the edge it comes from, drawn at random); and the most frames
# the screen showed in one second of the same 32 s (X11: the server's DAMAGE reports, one frame a millisecond that
# changed anything, bench/x11_frames.py; Wayland: the commits of the output's surface, counted
# in a run of their own with WAYLAND_DEBUG). Slide and Stretch take turns, SLIDE_CPU_RUNS times
# each (3); the figures are medians.
#   bench/slide_cpu.sh [build folder]     (SLIDE_CPU_SIZES="1920x1080 3840x2160",
#                                          SLIDE_CPU_WAYLAND=1)
set -euo pipefail
bench=slide_cpu
source "$(dirname "$0")/lib.sh"
runs=${SLIDE_CPU_RUNS:-3}
sizes=${SLIDE_CPU_SIZES:-1920x1080 3840x2160}
with_wayland=${SLIDE_CPU_WAYLAND:-1}
need_tools Xvfb xdotool
make_machine
"$build/make_bench_photos" "$machine/drive_c/photos" 3 4000 3000 >/dev/null

write_config() {  # <Picdis>
  {
    printf '[Options]\r\nSound=0\r\nSeq=1\r\nColor=4\r\nPicdis=%s\r\nTime=8\r\n' "$1"
    printf '[JpegConfig]\r\n'
    for k in 1 2 3; do printf 'Name%d=C:\\photos\\photo%d.jpg\r\n' "$k" "$k"; done
    for ((k = 4; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
    printf '[WavConfig]\r\n'
    for ((k = 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  } >"$machine/drive_c/WINDOWS/vistaloop.ini"
}

# CPU milliseconds (user + system) of a running process.

# "<display ms a tick> <server ms a tick> <most frames in a second>" of one run on $display.
x11_run() {
  DISPLAY="$display" VISTA_BACKEND=desktop "$build/vistaloop" /S >"$work/run.log" 2>&1 &
  local pid=$!
  sleep 8.5
  local c0 s0 c1 s1
  c0=$(cpu_ms "$pid") s0=$(cpu_ms "$xvfb_pid")
  DISPLAY="$display" python3 "$root/bench/x11_frames.py" 32 "$work/frames" >"$work/most" &
  local counter=$!
  sleep 32
  c1=$(cpu_ms "$pid") s1=$(cpu_ms "$xvfb_pid")
  wait "$counter"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "slide_cpu: the display ended early" >&2; cat "$work/run.log" >&2; exit 1
  fi
  DISPLAY="$display" xdotool key space
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(((c1 - c0) / 4)) $(((s1 - s0) / 4)) $(cat "$work/most")"
}

for size in $sizes; do
  start_xvfb "$size"
  : >"$work/slide" && : >"$work/stretch"
  for ((r = 0; r < runs; r++)); do
    write_config 7 && x11_run >>"$work/slide"
    write_config 1 && x11_run >>"$work/stretch"
  done
  stop_xvfb
  slide=$(($(column 1 "$work/slide") + $(column 2 "$work/slide")))
  stretch=$(($(column 1 "$work/stretch") + $(column 2 "$work/stretch")))
  echo "X11 $size, a tick of 4000 x 3000 photographs (medians of $runs):"
  echo "  Slide:   display $(column 1 "$work/slide") ms + X server $(column 2 "$work/slide") ms" \
    "= ${slide} ms CPU, at most $(column 3 "$work/slide") frames in a second"
  echo "  Stretch: display $(column 1 "$work/stretch") ms + X server $(column 2 "$work/stretch")" \
    "ms = ${stretch} ms CPU"
  echo "  Slide / Stretch: $(ratio "$slide" "$stretch")x (aim at 1920x1080: at most 5x; frames" \
    "at most the refresh rate, 60 a second on Xvfb)"
  echo "$size $(column 1 "$work/slide")" >>"$work/x11-display"
done

[ "$with_wayland" = 1 ] || exit 0
start_sway 1 <<<"output HEADLESS-1 resolution 1920x1080 position 0 0"

# "<display ms a tick>", or with `count` the most commits in a second instead.
wayland_run() {  # [count]
  local debug=()
  [ "${1:-}" = count ] && debug=(WAYLAND_DEBUG=client)
  env -u DISPLAY -u VISTA_BACKEND XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 \
    "${debug[@]}" "$build/vistaloop" /S >"$work/run.log" 2>"$work/debug.log" &
  local pid=$!
  sleep 8.5
  local c0 c1
  c0=$(cpu_ms "$pid")
  sleep 32
  c1=$(cpu_ms "$pid")
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "slide_cpu: the display ended early" >&2; cat "$work/run.log" "$work/debug.log" >&2; exit 1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "${1:-}" = count ]; then
    # WAYLAND_DEBUG stamps each request with milliseconds of its own clock: the most commits in
    # one second of the 32 s after the first 8.5 s of the run.
    awk 'match($0, /^\[ *[0-9.]+\]/) { t = substr($0, 2, RLENGTH - 2) + 0 }
      # The layer surfaces, whose commits are the frames (the cursor has a surface too).
      /get_layer_surface\(/ && match($0, /wl_surface@[0-9]+/) { layer[substr($0, RSTART, RLENGTH)] = 1 }
      /-> wl_surface@[0-9]+\.commit\(\)/ && match($0, /wl_surface@[0-9]+/) {
        if (!(substr($0, RSTART, RLENGTH) in layer)) next
        if (start == "") start = t
        if (t - start < 8500 || t - start >= 40500) next
        if (first == "") first = t
        n[int((t - first) / 1000)]++ }
      END { most = 0; for (s in n) if (n[s] > most) most = n[s]; print most }' "$work/debug.log"
  else
    echo "$(((c1 - c0) / 4))"
  fi
}

: >"$work/wslide" && : >"$work/wstretch"
for ((r = 0; r < runs; r++)); do
  write_config 7 && wayland_run >>"$work/wslide"
  write_config 1 && wayland_run >>"$work/wstretch"
done
write_config 7
frames=$(wayland_run count)
wslide=$(median <"$work/wslide")
wstretch=$(median <"$work/wstretch")
x11=$(awk '$1 == "1920x1080" { print $2 }' "$work/x11-display" 2>/dev/null || true)
echo "Wayland 1920x1080 (headless sway, pixman), a tick of the same photographs (medians of $runs):"
echo "  Slide: display ${wslide} ms CPU, at most ${frames} commits in a second (counted with" \
  "WAYLAND_DEBUG); Stretch: ${wstretch} ms;" \
  "Slide / Stretch $(ratio "$wslide" "$wstretch")x"
[ -n "$x11" ] && echo "  Slide's display CPU on Wayland / on X11: $(ratio "$wslide" "$x11")x" \
  "(aim: at most 1x)"
exit 0
