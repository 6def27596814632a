#!/usr/bin/env bash
# Runs a command in a root of another Debian release, with this clone bound into it at the same
# path and the packages of scripts/setup.sh installed:
#   scripts/in-root.sh [--user] [--new] RELEASE [COMMAND [ARG...]]
#   scripts/in-root.sh trixie scripts/build.sh normal      (builds into build-trixie/)
# RELEASE is a Debian codename (trixie). The root is made with mmdebstrap from the archive that
# apt uses here, once per machine: it is kept in a cache folder outside the clone
# ($VISTA_ROOT_CACHE, else /var/cache/vistaloop/roots as root and ~/.cache/vistaloop/roots
# otherwise) and made again when it is older than a week (or with --new); when the clone's
# setup.sh asks for packages it lacks, they are added. Each run sees the root through an overlay
# of its own, so what a command changes outside the clone ends with it, and two runs never see
# each other's changes. The command runs as root there, or with --user as the unprivileged user
# "vista" (uid 1000, home /home/vista, XDG_RUNTIME_DIR /run/user/1000), from the clone's top
# folder, with a clean environment but for HOME, PATH, TERM, LANG, CI and VISTA_ROOT_RELEASE
# (the release, which scripts/build.sh puts in its build folder's name); pass others with env.
# Without COMMAND it starts bash. Its exit code is the command's.
#
# As root it needs nothing but mmdebstrap. Without root it works in a user namespace, as
# mmdebstrap's unshare mode does: it needs newuidmap (package uidmap) and a range of 65536
# subordinate user and group ids in /etc/subuid and /etc/subgid.
set -euo pipefail
clone=$(cd "$(dirname "$0")/.." && pwd)

as_user=0
fresh=0
while [ $# -gt 0 ]; do
  case $1 in
    --user) as_user=1; shift ;;
    --new) fresh=1; shift ;;
    -*) echo "in-root: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ] || ! [[ $1 =~ ^[a-z]+$ ]]; then
  echo "usage: scripts/in-root.sh [--user] [--new] RELEASE [COMMAND [ARG...]]" >&2
  exit 2
fi
release=$1
shift
[ $# -gt 0 ] || set -- bash
export VISTA_ROOT_RELEASE=$release

week=$((7 * 24 * 3600))
need_space_kib=$((6 * 1024 * 1024))  # the root with every package is about 3 GiB

if [ "$(id -u)" -eq 0 ]; then
  cache=${VISTA_ROOT_CACHE:-/var/cache/vistaloop/roots}
else
  cache=${VISTA_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vistaloop/roots}
fi
mkdir -p "$cache"
root="$cache/$release"
stamp="$root/.vistaloop-root"

# Runs a command as the root of the cache's files: as root itself, else as the root of a user
# namespace that maps this user to 0 and the subordinate ids to 1..65536, as mmdebstrap's
# unshare mode lays out a root made without privileges.
subordinate() {
  local file=$1 name=$2 id=$3
  awk -F: -v n="$name" -v i="$id" '($1 == n || $1 == i) && $3 >= 65536 { print $2; exit }' "$file" \
    2>/dev/null
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
    return
  fi
  local uids gids
  uids=$(subordinate /etc/subuid "$(id -un)" "$(id -u)")
  gids=$(subordinate /etc/subgid "$(id -gn)" "$(id -g)")
  if [ -z "$uids" ] || [ -z "$gids" ] || ! command -v newuidmap >/dev/null; then
    echo "in-root: without root this needs newuidmap (package uidmap) and 65536 subordinate ids" \
      "for $(id -un) in /etc/subuid and /etc/subgid" >&2
    return 1
  fi
  unshare --map-root-user --map-users="$uids,1,65536" --map-groups="$gids,1,65536" -- "$@"
}

# The archive apt uses here, for the release asked for: each source of this system's own release
# (its suite and the suites named after it, such as -updates and -security) with the release's
# name put in. apt tells them even before its lists are fetched.
sources() {
  local own
  own=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)
  if [ -n "${VISTA_ROOT_MIRROR:-}" ]; then
    echo "deb $VISTA_ROOT_MIRROR $release main"
    return
  fi
  [ -n "$own" ] || { echo "in-root: cannot tell this system's release; set VISTA_ROOT_MIRROR" >&2; return 1; }
  apt-get update --print-uris 2>/dev/null |
    sed -n "s|^'\(.*\)/dists/$own\(-[a-z]*\)\?/InRelease'.*|deb \1 $release\2 main|p" | sort -u
}

# The mounts of a run, in a mount and PID namespace of its own (so that they, and every process
# the command left, end with it even when this script is killed); the trap takes them down on
# every ordinary exit before that. $1: the root; $2: an empty folder for the overlay's layers, or
# "" to work on the root itself (to install packages into it); then the command.
IN_NAMESPACE='
set -eu
base=$1 layers=$2 clone=$3 as_user=$4 setup=$5
shift 5
top=$base
teardown() {
  umount -R -l "$top" 2>/dev/null || true
  [ -z "$layers" ] || umount -l "$layers" 2>/dev/null || true
}
trap teardown EXIT
if [ -n "$layers" ]; then
  mount -t tmpfs -o mode=0755 vista-layers "$layers"
  mkdir "$layers/upper" "$layers/work" "$layers/merged"
  mount -t overlay -o "lowerdir=$base,upperdir=$layers/upper,workdir=$layers/work" vista-root \
    "$layers/merged"
  top=$layers/merged
else
  mount --bind "$base" "$base"
fi
mount -t proc proc "$top/proc"
mount --rbind /dev "$top/dev"
mount --rbind /sys "$top/sys"
mount -o remount,bind,ro "$top/sys"
mount -t tmpfs -o mode=1777 vista-tmp "$top/tmp"
mount -t tmpfs -o mode=0755 vista-run "$top/run"
rm -f "$top/etc/resolv.conf"
cp /etc/resolv.conf "$top/etc/resolv.conf"
if [ -n "$setup" ]; then
  cp "$setup" "$top/tmp/setup.sh"
  dir=/
else
  mkdir -p "$top$clone"
  mount --bind "$clone" "$top$clone"
  dir=$clone
fi
run_as=""
if [ "$as_user" = 1 ]; then
  grep -q "^vista:" "$top/etc/passwd" ||
    echo "vista:x:1000:1000:vistaloop tests:/home/vista:/bin/bash" >>"$top/etc/passwd"
  grep -q "^vista:" "$top/etc/group" || echo "vista:x:1000:" >>"$top/etc/group"
  mkdir -p "$top/home/vista" "$top/run/user/1000"
  chown 1000:1000 "$top/home/vista" "$top/run/user/1000"
  chmod 0700 "$top/run/user/1000"
  run_as="setpriv --reuid=1000 --regid=1000 --init-groups"
  user_env="HOME=/home/vista USER=vista LOGNAME=vista XDG_RUNTIME_DIR=/run/user/1000"
else
  user_env="HOME=/root USER=root LOGNAME=root"
fi
status=0
chroot "$top" /usr/bin/env -i $user_env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  TERM="${TERM:-dumb}" LANG=C.UTF-8 ${CI:+CI=$CI} VISTA_ROOT_RELEASE="$VISTA_ROOT_RELEASE" \
  /bin/sh -c "cd \"\$0\" && exec $run_as \"\$@\"" "$dir" "$@" || status=$?
exit $status
'

# Runs the command in the root ($2: "overlay" for a run of its own, "direct" to change the root;
# $3: a setup.sh to run instead of a command in the clone).
layers=""
making=""
cleanup() {
  [ -z "$layers" ] || rmdir "$layers" 2>/dev/null || true
  [ -z "$making" ] || as_root rm -rf "$making" "$making.old" "$making.log"
}
trap cleanup EXIT
enter() {
  local base=$1 how=$2 setup=$3
  shift 3
  if [ "$how" = overlay ]; then
    layers=$(mktemp -d "${TMPDIR:-/tmp}/vista-root.XXXXXX")
  fi
  local status=0
  as_root unshare --mount --pid --fork --propagation private --kill-child \
    -- sh -c "$IN_NAMESPACE" sh "$base" "${layers:-}" "$clone" "$as_user" "$setup" "$@" 9>&- ||
    status=$?
  if [ -n "$layers" ]; then rmdir "$layers" 2>/dev/null || true; layers=""; fi
  return $status
}

setup_hash() { sha256sum "$clone/scripts/setup.sh" | cut -d' ' -f1; }

# Whether the root is there, younger than a week and made with this clone's setup.sh.
state() {
  if [ ! -f "$stamp" ]; then echo missing; return; fi
  local made hash
  made=$(sed -n 's/^made=//p' "$stamp")
  hash=$(sed -n 's/^setup=//p' "$stamp")
  if [ "$fresh" -eq 1 ] || [ -z "$made" ] || [ $(($(date +%s) - made)) -gt $week ]; then
    echo old
  elif [ "$hash" != "$(setup_hash)" ]; then
    echo setup
  else
    echo ready
  fi
}

# Makes the root in a folder of its own and renames it into place when it is finished, so that a
# half-made root is never taken for one. Called with the lock held exclusively.
make_root() {
  local free
  free=$(df -Pk "$cache" | awk 'NR == 2 { print $4 }')
  if [ "$free" -lt "$need_space_kib" ]; then
    echo "in-root: $cache has $((free / 1024)) MiB free; a root needs $((need_space_kib / 1024))" >&2
    return 1
  fi
  local list
  list=$(sources)
  [ -n "$list" ] || { echo "in-root: apt names no archive for this system's release" >&2; return 1; }
  making=$(mktemp -d "$cache/$release.making.XXXXXX")
  chmod 0755 "$making"
  echo "in-root: making a $release root in $root from:"
  echo "$list" | sed 's/^/in-root:   /'
  local lines=()
  mapfile -t lines <<<"$list"
  # mmdebstrap's unshare mode makes its own namespace where it has to.
  if ! mmdebstrap --quiet --variant=apt --mode=unshare "$release" "$making" "${lines[@]}" \
      >"$making.log" 2>&1; then
    cat "$making.log" >&2
    return 1
  fi
  install_setup "$making"
  if [ -e "$root" ]; then as_root mv -T "$root" "$making.old"; fi
  as_root mv -T "$making" "$root"
  as_root rm -rf "$making.old"
  rm -f "$making.log"
  making=""
}

# Runs the clone's setup.sh in the root itself and records it with the day the root was made.
install_setup() {
  local target=$1 made
  made=$(sed -n 's/^made=//p' "$target/.vistaloop-root" 2>/dev/null || true)
  enter "$target" direct "$clone/scripts/setup.sh" /bin/bash /tmp/setup.sh
  enter "$target" direct "$clone/scripts/setup.sh" apt-get clean
  as_root sh -c 'printf "made=%s\nsetup=%s\n" "$1" "$2" >"$3/.vistaloop-root"' sh \
    "${made:-$(date +%s)}" "$(setup_hash)" "$target"
}

# Those who run hold the lock shared; who makes or changes the root holds it alone, so that no
# run sees a root change under it.
exec 9>>"$cache/$release.lock"
flock -s 9
current=$(state)
if [ "$current" != ready ]; then
  flock -x 9
  current=$(state)
  # Folders of makers that died are no one's now.
  for old in "$cache/$release".making.*; do
    [ -e "$old" ] && as_root rm -rf "$old"
  done
  case $current in
    missing | old) make_root ;;
    setup) echo "in-root: adding what this clone's setup.sh asks for to $root"; install_setup "$root" ;;
  esac
  fresh=0
  flock -s 9
fi

enter "$root" overlay "" "$@"
