#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh            -> build/        (RelWithDebInfo)
#   scripts/build.sh asan       -> build-asan/   (AddressSanitizer + UndefinedBehaviorSanitizer)
#   scripts/build.sh fuzz       -> build-fuzz/   (clang, libFuzzer targets)
# In a root of another release (scripts/in-root.sh) the folders are named after it:
# build-trixie/, build-trixie-asan/, build-trixie-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}
base="$root/build${VISTA_ROOT_RELEASE:+-$VISTA_ROOT_RELEASE}"
case "$flavour" in
  normal) dir="$base"; args=() ;;
  asan) dir="$base-asan"; args=(-DVISTA_SANITIZE=ON -DVISTA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  fuzz) dir="$base-fuzz"; args=(-DVISTA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVISTA_BENCH=OFF) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
