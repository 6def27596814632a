#!/usr/bin/env bash
# Installs what is missing, builds, installs the demo bundle (our own pictures and sounds) into
# a fresh machine folder through vistasetup, and runs the installed screensaver on it: on an X
# desktop or a Wayland compositor full-screen. On Wayland without Xwayland the installer runs
# headless (scripted). Without a desktop both runs are headless: a scripted person clicks
# "I AGREE", and the display writes a trace and snapshots and says where they went.
#   scripts/demo.sh [display mode 1-7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-2}
case $mode in
  [1-7]) ;;
  *) echo "usage: scripts/demo.sh [display mode 1-7]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
build_log=$(mktemp "${TMPDIR:-/tmp}/vista-demo-build.XXXXXX")
"$root/scripts/build.sh" normal >"$build_log" 2>&1 || { tail -n 40 "$build_log"; exit 1; }
rm -f "$build_log"

out="$root/out/demo"
machine="$out/machine"
rm -rf "$out"
mkdir -p "$out"
export VISTA_MACHINE="$machine"

windows="$machine/drive_c/WINDOWS"
bundle="$root/build/demo-install"  # made by the build: vistasetup, vistaloop.scr, manifest, media
# An X display takes the installer's window (in a Wayland session: through Xwayland); the
# display itself shows on either, natively on a Wayland compositor that offers what it needs.
desktop=0
screen=0
if [ "${VISTA_BACKEND:-}" != headless ]; then
  if [ -n "${DISPLAY:-}" ]; then desktop=1; screen=1; fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then screen=1; fi
fi

# Installs the bundle into the fresh machine through its installer.
if [ "$desktop" -eq 1 ]; then
  echo "demo: the installer opens: click \"I AGREE\", then \"Return\" and \"OK\""
  "$bundle/vistasetup"
else
  {
    echo "at 1000 click Button1"
    echo "at 2000 click BitBtn1"
    echo "at 3000 click BitBtn2"
  } >"$out/install.txt"
  VISTA_BACKEND=headless VISTA_SCRIPT="$out/install.txt" VISTA_TRACE="$out/install.jsonl" \
    "$bundle/vistasetup"
fi
ini="$windows/vistaloop.ini"
if [ ! -x "$windows/vistaloop.scr" ] || [ ! -f "$ini" ]; then
  echo "demo: nothing was installed"
  [ "$desktop" -eq 1 ] || echo "demo: the installer's trace: $out/install.jsonl"
  exit 1
fi
echo "demo: installed into $machine"

# The demo shows the chosen display mode, a new picture every 8 seconds, and a custom size
# (mode 5) of 400 x 300.
sed -e "s/^Picdis=[0-9]*/Picdis=$mode/" -e "s/^Time=[0-9]*/Time=8/" \
  -e "s/^Height=[0-9]*/Height=300/" -e "s/^Width=[0-9]*/Width=400/" "$ini" >"$ini.demo"
mv "$ini.demo" "$ini"

if [ "$screen" -eq 1 ]; then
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
