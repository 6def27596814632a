#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target briefly. Ends with one
# summary line.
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

# Runs ctest in a build folder and adds its counts.
run_ctest() {
  local name=$1 dir=$2
  local log="$logs/ctest-$name.log"
  echo "== $name tests"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 900) >"$log" 2>&1
  local rc=$?
  tail -n 25 "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1)); failures+=("$name: ctest did not finish (rc $rc)")
    return
  fi
  local total bad
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || failures+=("$name: $bad of $total failed (see $log)")
}

build() {
  local flavour=$1
  echo "== build ($flavour)"
  if ! "$root/scripts/build.sh" "$flavour" >"$logs/build-$flavour.log" 2>&1; then
    tail -n 60 "$logs/build-$flavour.log"
    failed=$((failed + 1)); failures+=("build $flavour failed")
    return 1
  fi
}

build normal && run_ctest "normal" "$root/build"
build asan && run_ctest "sanitizers" "$root/build-asan"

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

echo
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
