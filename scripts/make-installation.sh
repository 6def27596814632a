#!/usr/bin/env bash
# Makes an installation folder from your own pictures and sounds: the installer (vistasetup),
# the screensaver program (NAME.scr), the manifest (Quillora.ini) and the media files, ready
# to be handed on and installed by running vistasetup in it.
#
#   scripts/make-installation.sh [options] FILE-OR-FOLDER...
#
#   -o, --output DIR   the folder to make (it must not exist, or be empty); default: installation
#   -n, --name NAME    the screensaver's name (default vistaloop): the program is installed as
#                      NAME.scr and reads NAME.ini
#   --program FILE     the screensaver program (default: the vistaloop installed beside this
#                      command, else build/vistaloop of this project)
#   --setup FILE       the installer (default: likewise vistasetup)
#   -q, --quiet        no summary line
#   -h, --help
#   --version          the version, which is that of the screensaver program it takes
#
# Pictures are .jpg, .jpeg and .bmp files, sounds .wav, .mid, .midi and .rmi files. A folder
# is searched with its subfolders, in name order, and other kinds of files in it are left out;
# a file named on the command line must be a picture or a sound. Every media file goes into
# the top of the installation folder, so names must differ without regard to case (as on
# Windows). The manifest names them in code page 1252, as the installer reads it. The lists
# hold 500 pictures and 500 sounds; what the manifest cannot carry (a name the code page cannot
# hold among it) is refused with a message naming the file, and nothing is made.
set -euo pipefail
export LC_ALL=C

# Installed (as vistaloop-make-installation) the programs are beside it; in the source tree
# they are in the build folder.
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$here/vistaloop" ] && [ -x "$here/vistasetup" ]; then
  program="$here/vistaloop"
  setup="$here/vistasetup"
else
  program="$here/../build/vistaloop"
  setup="$here/../build/vistasetup"
fi
output=installation
name=vistaloop
quiet=0
version=0
sources=()

usage() { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; }
die() {
  echo "make-installation: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case $1 in
    -o | --output) [ $# -ge 2 ] || die "$1 needs a folder"; output=$2; shift 2 ;;
    -n | --name) [ $# -ge 2 ] || die "$1 needs a name"; name=$2; shift 2 ;;
    --program) [ $# -ge 2 ] || die "$1 needs a file"; program=$2; shift 2 ;;
    --setup) [ $# -ge 2 ] || die "$1 needs a file"; setup=$2; shift 2 ;;
    -q | --quiet) quiet=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --version) version=1; shift ;;
    --) shift; sources+=("$@"); break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) sources+=("$1"); shift ;;
  esac
done
if [ "$version" -eq 1 ]; then
  [ -f "$program" ] && [ -x "$program" ] || die "no screensaver program at $program to tell the version"
  line=$("$program" --version) || die "$program --version failed"
  echo "vistaloop-make-installation ${line##* }"
  exit 0
fi
[ ${#sources[@]} -gt 0 ] || die "no pictures or sounds given (see --help)"

problems=()
problem() { problems+=("$*"); }

# Shows a name as it is, or quoted with its control characters made visible when it has some.
shown() {
  case $1 in
    *[$'\001'-$'\037'$'\177']*) printf '%q' "$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

# A UTF-8 name in code page 1252, the manifest's encoding (the installer takes it back to the
# UTF-8 name of the file); fails when the code page cannot hold it.
ansi() {
  printf '%s' "$1" | iconv -f UTF-8 -t CP1252 2>/dev/null
}

# Why a name cannot be carried by the manifest and installed as it is; empty when it can.
# The installer trims blanks and control characters from both ends of a list value, reads at
# most 1023 characters of it and treats "\", "/" and ":" as folder separators; Windows file
# names cannot hold * ? " < > | either.
name_trouble() {
  local n=$1 converted
  if ! converted=$(ansi "$n"); then
    echo "has characters that the Windows code page 1252, in which the manifest names files, cannot hold"
    return
  fi
  case $n in
    *[$'\001'-$'\037'$'\177']*) echo "holds a line break or another control character" ;;
    [' ']* | *[' ']) echo "begins or ends with a blank, which the manifest cannot keep" ;;
    *[\\/:*?\"\<\>\|]*) echo "holds one of \\ / : * ? \" < > |, which Windows file names cannot have" ;;
    *..*) echo "holds \"..\", which the installer refuses as a way out of its folder" ;;
    *)
      if [ ${#converted} -gt 1023 ]; then echo "is longer than the 1023 characters a manifest value holds"; fi
      ;;
  esac
}

kind_of() {
  case ${1,,} in
    *.jpg | *.jpeg | *.bmp) echo picture ;;
    *.wav | *.mid | *.midi | *.rmi) echo sound ;;
    *) echo other ;;
  esac
}

# The screensaver's name becomes NAME.scr and NAME.ini; the configuration file's name is the
# program's name up to its first ".", so NAME has none.
case $name in
  '' | *.*) die "the name \"$name\" must not be empty or hold a \".\"" ;;
esac
trouble=$(name_trouble "$name")
[ -z "$trouble" ] || die "the name $(shown "$name") $trouble"
[ ${#name} -le 200 ] || die "the name is longer than 200 characters"
[ -f "$program" ] && [ -x "$program" ] || die "no screensaver program at $program (build it, or give --program)"
[ -f "$setup" ] && [ -x "$setup" ] || die "no installer at $setup (build it, or give --setup)"

pictures=()
sounds=()
skipped=0
# Media names are compared as Windows compares them; they cannot meet the installation's own
# files (Quillora.ini, NAME.scr, vistasetup), whose extensions are no media kind.
declare -A taken=()

add_media() {
  local path=$1 kind=$2 base
  base=$(basename -- "$path")
  trouble=$(name_trouble "$base")
  if [ -n "$trouble" ]; then
    problem "$(shown "$path"): the name $trouble"
    return
  fi
  local key=${base,,}
  if [ -n "${taken[$key]+set}" ]; then
    problem "$(shown "$path"): the name is already taken by $(shown "${taken[$key]}") (names are compared without regard to case, as on Windows)"
    return
  fi
  taken[$key]=$path
  if [ "$kind" = picture ]; then pictures+=("$path"); else sounds+=("$path"); fi
}

for source in "${sources[@]}"; do
  if [ -d "$source" ]; then
    while IFS= read -r -d '' file; do
      kind=$(kind_of "$file")
      if [ "$kind" = other ]; then skipped=$((skipped + 1)); continue; fi
      add_media "$file" "$kind"
    done < <(find "$source" -type f -print0 | sort -z)
  elif [ -f "$source" ]; then
    kind=$(kind_of "$source")
    if [ "$kind" = other ]; then
      problem "$(shown "$source"): not a picture (.jpg .jpeg .bmp) or a sound (.wav .mid .midi .rmi)"
      continue
    fi
    add_media "$source" "$kind"
  else
    problem "$(shown "$source"): no such file or folder"
  fi
done

[ ${#pictures[@]} -le 500 ] || problem "${#pictures[@]} pictures: the list holds 500"
[ ${#sounds[@]} -le 500 ] || problem "${#sounds[@]} sounds: the list holds 500"

if [ -e "$output" ] && { [ ! -d "$output" ] || [ -n "$(ls -A -- "$output")" ]; }; then
  problem "$output: exists and is not an empty folder"
fi

if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do echo "make-installation: $p" >&2; done
  die "nothing was made"
fi

# Everything goes into a folder beside the output first and takes its name when complete, so
# a failure leaves nothing half-made.
parent=$(dirname -- "$output")
mkdir -p -- "$parent"
work=$(mktemp -d "$parent/.make-installation.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

cp -- "$setup" "$work/vistasetup"
cp -- "$program" "$work/$name.scr"
for file in "${pictures[@]}" "${sounds[@]}"; do cp -- "$file" "$work/$(basename -- "$file")"; done

list() {
  local section=$1
  shift
  printf '[%s]\r\n' "$section"
  local i=0 file
  for file in "$@"; do
    i=$((i + 1))
    printf 'Name%d=%s\r\n' "$i" "$(basename -- "$file")"
  done
  for ((i = i + 1; i <= 500; i++)); do printf 'Name%d=Null\r\n' "$i"; done
}
{
  printf '[Options]\r\nScrin=%s.scr\r\nIniin=%s.ini\r\n' "$name" "$name"
  list JpegConfig ${pictures[@]+"${pictures[@]}"}
  list WavConfig ${sounds[@]+"${sounds[@]}"}
} | iconv -f UTF-8 -t CP1252 >"$work/Quillora.ini"

chmod 755 "$work"
if [ -d "$output" ]; then rmdir -- "$output"; fi
mv -T -- "$work" "$output"
trap - EXIT

if [ "$quiet" -eq 0 ]; then
  extra=""
  [ "$skipped" -eq 0 ] || extra=" ($skipped other files left out)"
  echo "make-installation: made $output: ${#pictures[@]} pictures, ${#sounds[@]} sounds, program $name.scr$extra"
fi
