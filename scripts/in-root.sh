#!/usr/bin/env bash
# Runs a command in a root of another Debian release, with this clone bound into it at the same
# path and the packages of scripts/setup.sh installed:
#   scripts/in-root.sh [--user] [--new] RELEASE [COMMAND [ARG...]]
#   scripts/in-root.sh trixie scripts/build.sh normal      (builds into build-trixie/)
#
# RELEASE is a Debian codename (trixie). The root is made with mmdebstrap from the archive that
# apt uses here, once per machine, and kept in a cache folder outside the clone
# ($VISTA_ROOT_CACHE, else /var/cache/vistaloop/roots as root, ~/.cache/vistaloop/roots
# otherwise); it is made again when it is older than a week (or with --new), and when the
# clone's setup.sh asks for packages it lacks they are added to it.
#
# Each run sees the root through an overlay of its own: what a command changes outside the clone
# ends with it, and two runs never see each other's changes. The shared test pictures beside the
# clone (../shared) are there read-only too, and so is a clean root of the same release (its
# essential packages, apt and python3, nothing of ours) at $VISTA_CLEAN_ROOT, for the package
# test to install into. The command runs from the clone's top folder, as root, or with --user as
# the unprivileged user "vista" (uid 1000, home /home/vista, XDG_RUNTIME_DIR /run/user/1000), with
# a clean environment but for HOME, PATH, TERM, LANG, CI, VISTA_CLEAN_ROOT and VISTA_ROOT_RELEASE
# (the release, which scripts/build.sh puts in its build folders' names); pass others with env.
# It has a PID namespace of its own: whatever it leaves running ends with it. Without COMMAND it
# starts bash. The exit code is the command's.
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
need_space_kib=$((5 * 1024 * 1024))  # the two roots take about 2 GiB

if [ "$(id -u)" -eq 0 ]; then
  cache=${VISTA_ROOT_CACHE:-/var/cache/vistaloop/roots}
else
  cache=${VISTA_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vistaloop/roots}
fi
mkdir -p "$cache"
# $tree/build: the root with the packages; $tree/clean: the clean one; $tree/made: when, and
# with which setup.sh.
tree="$cache/$release"

# What runs a command as the owner of the roots' files: root itself, else the root of a user
# namespace that maps this user to 0 and its subordinate ids to 1..65536, as mmdebstrap's
# unshare mode lays out a root it makes without privileges.
subordinate() {
  awk -F: -v n="$2" -v i="$3" '($1 == n || $1 == i) && $3 >= 65536 { print $2; exit }' "$1" \
    2>/dev/null
}
owner=()
if [ "$(id -u)" -ne 0 ]; then
  uids=$(subordinate /etc/subuid "$(id -un)" "$(id -u)")
  gids=$(subordinate /etc/subgid "$(id -gn)" "$(id -g)")
  if [ -z "$uids" ] || [ -z "$gids" ] || ! command -v newuidmap >/dev/null; then
    echo "in-root: without root this needs newuidmap (package uidmap) and 65536 subordinate ids" \
      "for $(id -un) in /etc/subuid and /etc/subgid" >&2
    exit 1
  fi
  owner=(unshare --map-root-user --map-users="$uids,1,65536" --map-groups="$gids,1,65536" --)
fi
as_root() { "${owner[@]}" "$@"; }

# The archive apt uses here, for the release asked for: each source of this system's own release
# (its suite and those named after it, -updates and -security) with the release's name put in.
# apt tells them even before it has fetched its lists.
sources() {
  if [ -n "${VISTA_ROOT_MIRROR:-}" ]; then
    echo "deb $VISTA_ROOT_MIRROR $release main"
    return
  fi
  local own
  own=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)
  if [ -z "$own" ]; then
    echo "in-root: cannot tell this system's release; set VISTA_ROOT_MIRROR" >&2
    return 1
  fi
  apt-get update --print-uris 2>/dev/null |
    sed -n "s|^'\(.*\)/dists/$own\(-[a-z]*\)\?/InRelease'.*|deb \1 $release\2 main|p" | sort -u
}

# The mounts of a run, in a mount and PID namespace of its own, so that they and every process
# the command left end with it, even when this script is killed; the trap takes the mounts down
# on every ordinary exit before that. Arguments: the tree; an empty folder for the overlay's
# layers, or "" to work on the root itself (to install packages into it); the clone; whether to
# run as the user; a setup.sh to copy in and run instead of working in the clone; the command.
IN_NAMESPACE='
set -eu
tree=$1 layers=$2 clone=$3 as_user=$4 setup=$5
shift 5
top=$tree/build
teardown() {
  umount -R -l "$top" 2>/dev/null || true
  [ -z "$layers" ] || umount -l "$layers" 2>/dev/null || true
}
trap teardown EXIT
bind_ro() {
  mkdir -p "$2"
  mount --rbind "$1" "$2"
  mount -o remount,bind,ro "$2"
}
if [ -n "$layers" ]; then
  mount -t tmpfs -o mode=0755 vista-layers "$layers"
  mkdir "$layers/upper" "$layers/work" "$layers/merged"
  mount -t overlay -o "lowerdir=$top,upperdir=$layers/upper,workdir=$layers/work" vista-root \
    "$layers/merged"
  top=$layers/merged
else
  mount --bind "$top" "$top"
fi
mount -t proc proc "$top/proc"
mount --rbind /dev "$top/dev"
bind_ro /sys "$top/sys"
mount -t tmpfs -o mode=1777 vista-tmp "$top/tmp"
mount -t tmpfs -o mode=0755 vista-run "$top/run"
for f in resolv.conf hosts; do
  rm -f "$top/etc/$f"
  cp "/etc/$f" "$top/etc/$f"
done
clean_root=""
if [ -n "$setup" ]; then
  cp "$setup" "$top/tmp/setup.sh"
  dir=/
else
  clean_root=/var/lib/vistaloop-clean-root
  bind_ro "$tree/clean" "$top$clean_root"
  shared=$(dirname "$clone")/shared
  [ ! -d "$shared" ] || bind_ro "$shared" "$top$shared"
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
chroot "$top" /usr/bin/env -i $user_env \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM="${TERM:-dumb}" \
  LANG=C.UTF-8 ${CI:+CI=$CI} VISTA_ROOT_RELEASE="$VISTA_ROOT_RELEASE" \
  ${clean_root:+VISTA_CLEAN_ROOT=$clean_root} \
  /bin/sh -c "cd \"\$0\" && exec $run_as \"\$@\"" "$dir" "$@" || status=$?
exit $status
'

# A long step (mmdebstrap, a command in the root) runs as a child this script waits for, so that
# when the script is ended (TERM, HUP) it ends that child with the signal given, and with it the
# child's namespace, before it removes what was half made: mmdebstrap takes TERM; unshare
# ignores it while its command runs, but KILL takes its command's namespace with it
# (--kill-child). An interrupt (^C) goes to the child itself, which may handle it (a shell in
# the root does); the script ends when the child does.
child=""
child_signal=TERM
layers=""
making=""
waited() {
  child_signal=$1
  shift
  "$@" 0<&0 &
  child=$!
  local status
  while :; do
    status=0
    wait "$child" || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  child=""
  return $status
}
cleanup() {
  if [ -n "$child" ]; then
    kill -s "$child_signal" "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  [ -z "$layers" ] || rmdir "$layers" 2>/dev/null || true
  [ -z "$making" ] || as_root rm -rf "$making" "$making.log"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap : INT

# Runs the command in a tree's root: "overlay", a run of its own, or "direct", changing the root
# itself; with a setup.sh, that is copied in and the command runs from /.
enter() {
  local where=$1 how=$2 setup=$3
  shift 3
  if [ "$how" = overlay ]; then
    layers=$(mktemp -d "${TMPDIR:-/tmp}/vista-root.XXXXXX")
  fi
  local status=0
  waited KILL "${owner[@]}" unshare --mount --pid --fork --propagation private --kill-child \
    -- sh -c "$IN_NAMESPACE" sh "$where" "$layers" "$clone" "$as_user" "$setup" "$@" 9>&- ||
    status=$?
  if [ -n "$layers" ]; then
    rmdir "$layers" 2>/dev/null || true
    layers=""
  fi
  return $status
}

setup_hash() { sha256sum "$clone/scripts/setup.sh" | cut -d' ' -f1; }

# Whether the root is there, younger than a week and made with this clone's setup.sh.
state() {
  if [ ! -f "$tree/made" ]; then echo missing; return; fi
  local made hash
  made=$(sed -n 's/^made=//p' "$tree/made")
  hash=$(sed -n 's/^setup=//p' "$tree/made")
  if [ "$fresh" -eq 1 ] || [ -z "$made" ] || [ $(($(date +%s) - made)) -gt $week ]; then
    echo old
  elif [ "$hash" != "$(setup_hash)" ]; then
    echo setup
  else
    echo ready
  fi
}

# Runs the clone's setup.sh in the tree's root itself and records it.
install_setup() {
  local where=$1 made
  made=$(sed -n 's/^made=//p' "$where/made" 2>/dev/null || true)
  enter "$where" direct "$clone/scripts/setup.sh" /bin/bash /tmp/setup.sh
  enter "$where" direct "$clone/scripts/setup.sh" apt-get clean
  as_root sh -c 'printf "made=%s\nsetup=%s\n" "$1" "$2" >"$3/made.new" &&
    mv "$3/made.new" "$3/made"' sh "${made:-$(date +%s)}" "$(setup_hash)" "$where"
}

# Makes the tree in a folder of its own and renames it into place when it is finished, so that
# a half-made root is never taken for one. Called with the lock held alone.
make_tree() {
  local free
  free=$(df -Pk "$cache" | awk 'NR == 2 { print $4 }')
  if [ "$free" -lt "$need_space_kib" ]; then
    echo "in-root: $cache has $((free / 1024)) MiB free;" \
      "the roots need $((need_space_kib / 1024))" >&2
    return 1
  fi
  local list
  list=$(sources)
  if [ -z "$list" ]; then
    echo "in-root: apt names no archive for this system's release" >&2
    return 1
  fi
  making=$(mktemp -d "$cache/$release.making.XXXXXX")
  chmod 0755 "$making"
  echo "in-root: making a $release root in $tree from:"
  echo "$list" | sed 's/^/in-root:   /'
  local lines=()
  mapfile -t lines <<<"$list"
  # mmdebstrap's unshare mode makes a namespace of its own where it needs one.
  if ! waited TERM mmdebstrap --quiet --variant=apt --include=python3 --mode=unshare "$release" \
      "$making/clean" "${lines[@]}" >"$making.log" 2>&1 9>&-; then
    cat "$making.log" >&2
    return 1
  fi
  as_root cp -a "$making/clean" "$making/build"
  install_setup "$making"
  if [ -e "$tree" ]; then as_root mv -T "$tree" "$making/old"; fi
  as_root mv -T "$making" "$tree"
  as_root rm -rf "$tree/old" "$making.log"
  making=""
}

# Runs hold the lock shared; who makes or changes the root holds it alone, so that no run sees a
# root change under it.
exec 9>>"$cache/$release.lock"
flock -s 9
if [ "$(state)" != ready ]; then
  flock -x 9
  # What makers that died left is no one's now.
  for old in "$cache/$release".making.*; do
    [ ! -e "$old" ] || as_root rm -rf "$old"
  done
  case $(state) in
    missing | old) make_tree ;;
    setup)
      echo "in-root: adding what this clone's setup.sh asks for to $tree/build"
      install_setup "$tree"
      ;;
  esac
  fresh=0
  flock -s 9
fi

enter "$tree" overlay "" "$@"
