#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target briefly, and the normal build
# of a Debian 13 root with its tests. Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || { echo "summary: 0 passed, 1 failed (setup)"; exit 1; }

passed=0
failed=0
failures=()

# Logs go into a folder of this run's own, so that two runs (or two users) never share one.
logs=$(mktemp -d "${TMPDIR:-/tmp}/vista-test.XXXXXX")
echo "== logs in $logs"

# The desktop tests run on an X server of their own, named to them by DESKTOP_DISPLAY. When it
# does not start they start one each, and fail loudly when they cannot either.
xvfb_pid=""
xvfb_number="$logs/xvfb.display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$xvfb_number" \
  2>"$logs/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$xvfb_number" ] && break; sleep 0.1; done
if [ -s "$xvfb_number" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
  export DESKTOP_DISPLAY=":$(head -n 1 "$xvfb_number")"
  echo "== Xvfb for the desktop tests on $DESKTOP_DISPLAY"
else
  echo "== Xvfb did not start (see $logs/xvfb.log)"
fi

# Runs ctest on a build folder (through the command in `through`, when set) and adds its counts;
# each test that failed is named with the run's name before its own. Arguments after the folder
# go to ctest.
through=()
run_ctest() {
  local name=$1 dir=$2
  shift 2
  local log="$logs/ctest-$name.log"
  echo "== $name tests"
  "${through[@]}" ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900 "$@" \
    >"$log" 2>&1
  local rc=$?
  tail -n 25 "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1)); failures+=("$name: ctest did not finish (rc $rc, see $log)")
    return
  fi
  local total bad
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  local test
  while read -r test; do
    failures+=("$name.$test (see $log)")
  done < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' \
    "$log")
}

# Builds a flavour (through the command in `through`, when set) into the log named.
build() {
  local flavour=$1 log="$logs/build-${2:-$1}.log"
  echo "== build (${2:-$flavour})"
  if ! "${through[@]}" "$root/scripts/build.sh" "$flavour" >"$log" 2>&1; then
    tail -n 60 "$log"
    failed=$((failed + 1)); failures+=("build ${2:-$flavour} failed (see $log)")
    return 1
  fi
}

build normal && run_ctest normal "$root/build"
build asan && run_ctest sanitizers "$root/build-asan"

# Each fuzz target runs briefly on its corpus of seeds; a crash fails it.
if build fuzz; then
  seconds=${FUZZ_SECONDS:-20}
  for target in "$root"/build-fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    echo "== $name (${seconds}s)"
    corpus=$(mktemp -d "$logs/corpus.XXXXXX")
    seeds="$root/tests/fuzz/seeds/${name#fuzz_}"
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        "${dirs[@]}" >"$corpus.log" 2>&1; then
      passed=$((passed + 1))
      grep -E '^Done|#[0-9]+.*DONE' "$corpus.log" | tail -n 1
    else
      failed=$((failed + 1)); failures+=("$name found a fault (log $corpus.log)")
      tail -n 40 "$corpus.log"
    fi
    rm -rf "$corpus"
  done
fi

# Debian 13: the normal flavour built and tested in a root of that release (scripts/in-root.sh
# makes it once a week, in a cache outside the clone). The desktop tests stay on this system's
# X server above.
# The Wayland tests run here too, on Debian 13's compositors (sway 1.10, labwc, weston, KWin,
# mutter), each started by its test as an unprivileged user with setpriv, as on this system.
debian13_tests='^(unit|scenario|layers|install|wayland)\.'
echo "== Debian 13 root"
if "$root/scripts/in-root.sh" trixie true >"$logs/root-debian13.log" 2>&1; then
  through=("$root/scripts/in-root.sh" trixie)
  build normal debian13 && run_ctest debian13 "$root/build-trixie" -R "$debian13_tests"
  through=()
else
  tail -n 40 "$logs/root-debian13.log"
  failed=$((failed + 1)); failures+=("debian13: no Debian 13 root (see $logs/root-debian13.log)")
fi

echo
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
