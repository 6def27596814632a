#!/usr/bin/env bash
# Installs the packages the build, the tests and the demo need (only what is missing), on
# Debian 12 (bookworm) and Debian 13 (trixie). What the build needs is required; what only a
# test or a recipe of the docs uses (the window managers, the compositors, the idle watchers) is
# asked for where the release has it and named in one line where it has not. As root it runs
# apt-get itself, otherwise through sudo; with neither it says what to install and exits with 1.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 dpkg-dev mmdebstrap
  clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libjpeg-turbo-progs libpng-dev libpixman-1-dev libcrypt-dev
  libfltk1.3-dev libx11-dev libxext-dev libxfixes-dev libxss-dev libxrandr-dev libxinerama-dev
  libxi-dev
  libsdl2-dev libsdl2-mixer-dev libfluidsynth-dev timgm6mb-soundfont fluidsynth
  libcups2-dev cups
  fonts-freefont-ttf
  xvfb xdotool x11-apps x11-utils x11-xserver-utils imagemagick sox python3-pil
  man-db groff-base desktop-file-utils lintian devscripts dbus-x11
  libwayland-dev wayland-protocols libxkbcommon-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core
)
# The -dev names above are the same on both releases: Debian 13's 64-bit time renames
# (libcups2t64, libfltk1.3t64, ...) are of the libraries they pull in, and the package's Depends
# are worked out from what the build linked (packaging/cpack-project-config.cmake.in).

# Only tests and recipes use these: the window managers, the compositor, the notification
# daemon and the terminal the desktop tests run beside our windows; the idle watchers and a
# locker for the recipes of the docs (xss-lock's test answers as the login manager through
# python3-gi). Debian 13 has no xautolock.
OPTIONAL=(
  xscreensaver xautolock xss-lock i3lock python3-gi feh
  openbox xfwm4 i3-wm fluxbox picom dunst libnotify-bin xterm
  sway grim wtype swayidle swaylock
)
# The compositors people run now, for the Wayland tests on Debian 13 (tests/wayland/test_labwc.py,
# test_weston.py, test_kwin.py, test_mutter.py); Debian 12's older ones are not tested, so they
# are not installed there.
if [ "$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null)" = trixie ]; then
  OPTIONAL+=(labwc weston xwayland kwin-wayland mutter)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing_of() {
  local p
  for p in "$@"; do installed "$p" || echo "$p"; done
}

# The fuzzers link libFuzzer from the runtime of the clang that builds them, which comes in
# a package of its own named after clang's major version.
clang_runtime() {
  local major
  if command -v clang >/dev/null; then
    major=$(clang -dumpversion | cut -d. -f1)
  else
    # Not installed yet: the version the distribution's clang package would bring.
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]\+\)$/\1/p' |
      head -n 1)
  fi
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

# How to run apt-get: directly as root, through sudo otherwise; empty when neither can.
apt_runner() {
  if [ "$(id -u)" -eq 0 ]; then
    echo env
  elif command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    echo sudo
  fi
}

install_packages() {
  local runner=$1
  shift
  echo "setup: installing $*"
  if [ -z "${updated:-}" ]; then
    $runner apt-get update -qq
    updated=1
  fi
  $runner env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# Whether the package lists have a package of that name to install.
known() {
  [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]
}

mapfile -t missing < <(missing_of "${PACKAGES[@]}")
runtime=$(clang_runtime || true)
if [ -n "$runtime" ] && ! installed "$runtime"; then missing+=("$runtime"); fi

# An optional package missing here is asked for when the package lists know it, else named. The
# lists are brought up to date only when something is to be installed, and then asked again.
mapfile -t optional < <(missing_of "${OPTIONAL[@]}")
wanted=()
absent=()
sort_optional() {
  local p
  wanted=()
  absent=()
  for p in "${optional[@]}"; do
    if known "$p"; then wanted+=("$p"); else absent+=("$p"); fi
  done
}
report_absent() {
  local release
  release=$( (. /etc/os-release && echo "$PRETTY_NAME") 2>/dev/null || echo "this system")
  [ ${#absent[@]} -eq 0 ] ||
    echo "setup: $release has no ${absent[*]}; the tests and recipes that use them do without"
}
sort_optional

if [ ${#missing[@]} -eq 0 ] && [ ${#wanted[@]} -eq 0 ]; then
  report_absent
  echo "setup: every package is installed"
  exit 0
fi

runner=$(apt_runner)
if [ -z "$runner" ]; then
  if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: not installed, only some tests and recipes use them: ${wanted[*]}"
    exit 0
  fi
  echo "setup: these packages are missing: ${missing[*]}" >&2
  [ -n "$runtime" ] || echo "setup: and libclang-rt-N-dev for the major version N of the clang installed" >&2
  echo "setup: install them as root (apt-get install --no-install-recommends ${missing[*]} ${wanted[*]}), then run this again" >&2
  exit 1
fi

$runner apt-get update -qq
updated=1
sort_optional
report_absent
install_packages "$runner" "${missing[@]}" "${wanted[@]}"

# With clang new, its runtime is known only now.
runtime=$(clang_runtime || true)
if [ -z "$runtime" ]; then
  echo "setup: cannot tell the version of clang, so not which libclang-rt-N-dev the fuzzers need" >&2
  exit 1
fi
if ! installed "$runtime"; then install_packages "$runner" "$runtime"; fi
