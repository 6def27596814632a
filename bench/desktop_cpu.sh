#!/usr/bin/env bash
# The desktop display's CPU use while it shows a slideshow: a minute of DefaultSize (Time=8, our
# demo pictures) on a private Xvfb, against the same minute run headless, which does the same
# decoding and compositing without a screen. The difference is what the desktop adds: presenting,
# the toolkit, waiting. The process must sleep between ticks, so that difference stays well
# under 1% of the wall time. The same again on an X screen of two monitors (1920 x 1080 and
# 1280 x 1024 side by side, defined with xrandr --setmonitor), against the headless minute of
# the same monitors.
#
# Beside the CPU, the wake-ups: the process's context switches (all its threads, from
# /proc/PID/task/*/status, sampled every 50 ms) in the quiet part of each interval between two
# ticks. Without sound that is the whole interval but its edges; with sound, the part after the
# sound has ended (it should be 0 either way).
#
# Each minute runs DESKTOP_CPU_RUNS times (3): the CPU figures are medians, the context switches
# the sum over the runs.
#   bench/desktop_cpu.sh [build folder]   (DESKTOP_CPU_SECONDS=60, DESKTOP_CPU_SOUND=1,
#                                          DESKTOP_CPU_RUNS=3)
set -euo pipefail
bench=desktop_cpu
source "$(dirname "$0")/lib.sh"
seconds=${DESKTOP_CPU_SECONDS:-60}
with_sound=${DESKTOP_CPU_SOUND:-1}
runs=${DESKTOP_CPU_RUNS:-3}
need_tools Xvfb xdotool xrandr
make_machine
media="$machine/drive_c/BrevmontCD"
"$build/make_demo_media" "$media" >/dev/null
pictures=("$media"/*.jpg "$media"/*.bmp)
sounds=("$media"/*.wav "$media"/*.mid)

write_config() {  # <Sound>
  local ini="$machine/drive_c/WINDOWS/vistaloop.ini" section n f k
  {
    printf '[Options]\r\nSound=%s\r\nSeq=1\r\nColor=1\r\nPicdis=2\r\nTime=8\r\n' "$1"
    for section in JpegConfig WavConfig; do
      printf '[%s]\r\n' "$section"
      n=0
      if [ "$section" = JpegConfig ]; then set -- "${pictures[@]}"; else set -- "${sounds[@]}"; fi
      for f in "$@"; do
        n=$((n + 1))
        printf 'Name%d=C:\\BrevmontCD\\%s\r\n' "$n" "$(basename "$f")"
      done
      for ((k = n + 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
    done
  } >"$ini.new"
  mv "$ini.new" "$ini"
}

# CPU seconds (user + system) of a running process.
cpu_of() {
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / tick }' "/proc/$1/stat"
}

desktop_minute() {  # <label>: prints the CPU seconds of `seconds` of display
  local trace="$work/trace-$1.jsonl"
  rm -f "$trace"
  DISPLAY="$display" VISTA_BACKEND=desktop SDL_AUDIODRIVER=dummy VISTA_TRACE="$trace" \
    "$build/vistaloop" /S >"$work/desktop.log" 2>&1 &
  local pid=$!
  python3 - "$pid" "$seconds" "$work/samples-$1.txt" <<'SAMPLER' &
import glob, sys, time
pid, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
start = time.monotonic()
with open(out, "w") as f:
    while time.monotonic() - start < seconds:
        switches = 0
        for task in glob.glob(f"/proc/{pid}/task/*"):
            try:
                with open(task + "/status") as s:
                    for line in s:
                        if "ctxt_switches" in line:  # voluntary and not
                            switches += int(line.split()[-1])
            except OSError:
                pass  # a thread that just ended
        f.write(f"{time.monotonic() - start:.3f} {switches}\n")
        time.sleep(0.05)
SAMPLER
  local sampler=$!
  sleep "$seconds"
  wait "$sampler" || true
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "desktop_cpu: the display ended early" >&2; cat "$work/desktop.log" >&2; exit 1
  fi
  local cpu
  cpu=$(cpu_of "$pid")
  DISPLAY="$display" xdotool key space
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$cpu"
}

# Context switches in the quiet parts between ticks: "<switches> <seconds> <intervals>". An
# interval is quiet from its start, or from 1.5 s after the end of the sound that played in it
# (the notification, and the time its released notes take to fade), to its end; an interval in
# which a sound is still playing at the next tick has no quiet part.
quiet_switches() {  # <label>: over the runs of that label
  python3 - "$work" "$1" "$runs" <<'QUIET'
import json, sys
work, label, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
margin, release = 0.3, 1.5  # margin: the tick's own work, and our clock against the trace's
switches, quiet, intervals = 0, 0.0, 0
for run in range(runs):
  records = [json.loads(l) for l in open(f"{work}/trace-{label}-{run}.jsonl") if l.endswith("\n")]
  ticks = [r["t"] / 1000 for r in records if r["ev"] == "tick"]
  media = [(r["t"] / 1000, r["op"]) for r in records
           if r["ev"] == "media" and r["op"] in ("play", "notify")]
  samples = [tuple(float(v) for v in l.split()) for l in open(f"{work}/samples-{label}-{run}.txt")]
  for begin, end in zip(ticks, ticks[1:]):
      events = [(t, op) for t, op in media if t <= end]
      last = events[-1] if events else None
      if last and last[1] == "play":
          continue  # still playing at the next tick
      if last and last[0] > begin - 0.05:
          begin = max(begin, last[0] + release - margin)
      inside = [s for s in samples if begin + margin < s[0] < end - margin]
      if len(inside) < 2:
          continue
      switches += inside[-1][1] - inside[0][1]
      quiet += inside[-1][0] - inside[0][0]
      intervals += 1
print(f"{int(switches)} {quiet:.1f} {intervals}")
QUIET
}

desktop_minutes() {  # <label>: the median CPU seconds of `runs` minutes
  local r
  for ((r = 0; r < runs; r++)); do desktop_minute "$1-$r"; done | median
}

headless_minutes() {
  local r
  for ((r = 0; r < runs; r++)); do headless_minute; done | median
}

headless_minute() {  # prints the CPU seconds of the same minute headless
  echo "end ${seconds}000" >"$work/script.txt"
  VISTA_BACKEND=headless VISTA_SCRIPT="$work/script.txt" /usr/bin/time -f "%U %S" \
    "$build/vistaloop" /S 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.2f\n", $1 + $2 }'
}

start_xvfb 1024x768
write_config 0
desktop=$(desktop_minutes silent)
headless=$(headless_minutes)

percent() { awk -v a="$1" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * a / s }'; }
beyond=$(awk -v a="$desktop" -v b="$headless" 'BEGIN { d = a - b; if (d < 0) d = 0; printf "%.2f", d }')
echo "medians of $runs runs of each minute; context switches summed over the runs"
echo "desktop display, ${seconds} s of DefaultSize (Time=8, ${#pictures[@]} pictures, no sound):" \
  "${desktop} s CPU ($(percent "$desktop")% of the wall time)"
echo "the same ${seconds} s headless (decoding and compositing, no screen): ${headless} s CPU"
echo "desktop beyond decoding and compositing: ${beyond} s ($(percent "$beyond")% of the wall" \
  "time; aim: under 1%)"

read -r switches quiet intervals <<<"$(quiet_switches silent)"
echo "context switches between two ticks, no sound: ${switches} in ${quiet} s" \
  "(${intervals} intervals; aim: 0)"

if [ "$with_sound" = 1 ]; then
  write_config 1
  sound=$(desktop_minutes sound)
  echo "with sound (wave and MIDI through SDL's dummy driver, mixed in real time): ${sound} s" \
    "CPU ($(percent "$sound")% of the wall time)"
  read -r switches quiet intervals <<<"$(quiet_switches sound)"
  echo "context switches between two ticks once the sound has ended: ${switches} in ${quiet} s" \
    "(${intervals} intervals; aim: 0)"
fi
stop_xvfb

# Two monitors: the primary shows the slideshow 1:1, the other a scaled copy of it.
start_xvfb 3200x1080
x() { DISPLAY="$display" xrandr "$@" >/dev/null; }
x --delmonitor screen 2>/dev/null || true
x --setmonitor "*Main" 1920/508x1080/286+0+0 screen
x --setmonitor Side 1280/338x1024/271+1920+0 none
write_config 0
desktop=$(desktop_minutes monitors)
printf '[Screen]\r\nMonitors=1920x1080+0+0,1280x1024+1920+0\r\n' >"$machine/machine.ini"
headless=$(headless_minutes)
echo "two monitors (1920 x 1080 and 1280 x 1024), ${seconds} s of DefaultSize, no sound:" \
  "${desktop} s CPU ($(percent "$desktop")% of the wall time; aim: under 1%)"
echo "the same ${seconds} s headless on the same monitors: ${headless} s CPU"
read -r switches quiet intervals <<<"$(quiet_switches monitors)"
echo "context switches between two ticks on two monitors: ${switches} in ${quiet} s" \
  "(${intervals} intervals; aim: 0)"
