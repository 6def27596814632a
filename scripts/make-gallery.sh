#!/usr/bin/env bash
# Makes the pictures of docs/gallery.md: each display mode and each colour scheme, as the
# headless display draws them on a 1920 x 1080 screen from our own demo pictures, scaled down
# for the page. The same pictures come out on every run.
#   scripts/make-gallery.sh [output folder]     (default: docs/gallery)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/gallery}
build="$root/build"
convert=/usr/bin/convert  # ImageMagick's, not another convert that may come first on PATH

if [ ! -x "$build/vistaloop" ] || [ ! -x "$build/make_demo_media" ]; then
  "$root/scripts/build.sh" normal >/dev/null
fi
[ -x "$convert" ] || { echo "make-gallery: needs ImageMagick ($convert)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vista-gallery.XXXXXX")
trap 'rm -rf "$work"' EXIT
machine="$work/machine"
export VISTA_MACHINE="$machine" VISTA_BACKEND=headless
unset DISPLAY WAYLAND_DISPLAY VISTA_TRACE

# A fresh machine with a 1920 x 1080 screen and the demo pictures in C:\BrevmontCD.
cancel="$work/cancel.txt"
echo "answer newpassword cancel" >"$cancel"
VISTA_SCRIPT="$cancel" "$build/vistaloop" /A
printf '[Screen]\r\nWidth=1920\r\nHeight=1080\r\n' >"$machine/machine.ini"
media="$machine/drive_c/BrevmontCD"
"$build/make_demo_media" "$media" >/dev/null

# Writes the configuration: options, then the pictures in the order given (shown in order),
# no sound.
configure() {
  local options=$1
  shift
  {
    printf '[Options]\r\nSound=0\r\nSeq=1\r\nTime=8\r\n%b' "$options"
    printf '[JpegConfig]\r\n'
    local i=0 p
    for p in "$@"; do i=$((i + 1)); printf 'Name%d=C:\\BrevmontCD\\%s\r\n' "$i" "$p"; done
    for ((i = i + 1; i <= 500; i++)); do printf 'Name%d=Null\r\n' "$i"; done
    printf '[WavConfig]\r\n'
    for ((i = 1; i <= 500; i++)); do printf 'Name%d=Null\r\n' "$i"; done
  } >"$machine/drive_c/WINDOWS/vistaloop.ini"
}

# Runs the display with snapshots at the times given (ms); they land in $work/shot-<ms>.png.
show() {
  local script="$work/script.txt" t last=0
  : >"$script"
  for t in "$@"; do
    echo "at $t snapshot $work/shot-$t.png" >>"$script"
    last=$t
  done
  echo "end $((last + 1))" >>"$script"
  VISTA_SCRIPT="$script" "$build/vistaloop" /S
}

scaled() {  # scaled <snapshot> <width> <output>
  "$convert" "$1" -filter Lanczos -resize "$2x" -strip -quality 88 "$3"
}

mkdir -p "$out"
# Ticks come at 1 s and then every 8 s. Each mode is shown at a moment that tells it apart.
mode() {  # mode <number> <name> <snapshot ms> <options> <pictures...>
  local number=$1 name=$2 at=$3 options=$4
  shift 4
  configure "Picdis=$number\r\n$options" "$@"
  show "$at"
  scaled "$work/shot-$at.png" 960 "$out/mode-$number-$name.jpg"
}
mode 1 stretch 1500 'Color=4\r\n' lanterns.jpg
mode 2 default-size 1500 'Color=4\r\n' stripes.bmp
mode 3 picture-in-picture 9500 'Color=4\r\n' sunrise.jpg stripes.bmp
mode 4 tiled 25500 'Color=4\r\n' sunrise.jpg waves.bmp lanterns.jpg dusk.bmp
mode 5 custom-size 1500 'Color=4\r\nWidth=800\r\nHeight=600\r\n' sunrise.jpg
mode 6 overlap 33500 'Color=4\r\n' waves.bmp dusk.bmp stripes.bmp circles.jpg dusk.bmp
mode 7 slide 9400 'Color=4\r\n' meadow.jpg sunrise.jpg

# The colour schemes show in DefaultSize around a small picture: each colour in turn at the
# 1st, 5th, 10th and 15th tick.
for scheme in 1 2 3 4; do
  configure "Picdis=2\r\nColor=$scheme\r\n" dusk.bmp
  show 1500 33500 73500 113500
  for t in 1500 33500 73500 113500; do scaled "$work/shot-$t.png" 320 "$work/small-$t.jpg"; done
  "$convert" "$work"/small-{1500,33500,73500,113500}.jpg -bordercolor white -border 4x0 +append \
    -strip -quality 88 "$out/colors-$scheme.jpg"
done
echo "make-gallery: pictures in $out"
