#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo machine folder with our own pictures and
# sounds, and runs the screensaver on it. Without a desktop the run is headless: it writes a
# trace and snapshots and says where they went.
#   scripts/demo.sh [display mode 1-7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-2}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" normal >/tmp/vista-demo-build.log 2>&1 || {
  tail -n 40 /tmp/vista-demo-build.log; exit 1; }

out="$root/out/demo"
machine="$out/machine"
rm -rf "$out"
mkdir -p "$out"
export VISTA_MACHINE="$machine"

# A first run without arguments creates the machine folder with its defaults.
"$root/build/vistaloop"

windows="$machine/drive_c/WINDOWS"
media="$machine/drive_c/BrevmontCD"
"$root/build/make_demo_media" "$media" >/dev/null
cp "$root/build/vistaloop" "$windows/vistaloop.scr"

# The configuration file, as an installation leaves it: options, then both lists.
ini="$windows/.vistaloop.ini.new"
{
  printf '[Options]\r\nSound=1\r\nSeq=1\r\nColor=1\r\nPicdis=%s\r\nTime=8\r\nHeight=300\r\nWidth=400\r\n' "$mode"
  for section in JpegConfig WavConfig; do
    printf '[%s]\r\n' "$section"
    n=0
    if [ "$section" = JpegConfig ]; then files=("$media"/*.jpg "$media"/*.bmp); else files=("$media"/*.wav "$media"/*.mid); fi
    for f in "${files[@]}"; do
      n=$((n + 1))
      printf 'Name%d=C:\\BrevmontCD\\%s\r\n' "$n" "$(basename "$f")"
    done
    for ((k = n + 1; k <= 500; k++)); do printf 'Name%d=Null\r\n' "$k"; done
  done
} >"$ini"
mv "$ini" "$windows/vistaloop.ini"

if [ -n "${DISPLAY:-}" ] && [ "${VISTA_BACKEND:-}" != headless ]; then
  echo "demo: starting the screensaver; press a key to end it"
  exec "$windows/vistaloop.scr" /S
fi

# Headless: a scripted person watches a minute and takes a snapshot after each picture.
script="$out/script.txt"
{
  for ((t = 1001; t < 60000; t += 8000)); do echo "at $t snapshot $out/snapshot-$t.png"; done
  echo "at 59000 dump"
  echo "at 59500 key down 32"
} >"$script"
VISTA_BACKEND=headless VISTA_SCRIPT="$script" VISTA_TRACE="$out/trace.jsonl" \
  "$windows/vistaloop.scr" /S
echo "demo: the headless display ran on the machine folder $machine"
echo "demo: trace:     $out/trace.jsonl ($(wc -l <"$out/trace.jsonl") records)"
echo "demo: snapshots: $out/snapshot-*.png ($(ls "$out"/snapshot-*.png | wc -l) files)"
