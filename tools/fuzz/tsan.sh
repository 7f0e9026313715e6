#!/bin/bash
# Builds the player and platform tests with ThreadSanitizer in their own folder and runs
# the tests that start and stop plays from several threads (1000 plays against the
# instant wave device), the sinks and the wave device. Exits non-zero on a race.
#   tools/fuzz/tsan.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${TSAN_BUILD_DIR:-$here/build-tsan}
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_TSAN=ON -DQUILLO_WERROR=ON \
        > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" --target player_tests winmm_tests mpaplay
export SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/tests/player_tests" --gtest_filter='PlayerTest.*:WaveOutSinkTest.*:Conformance*:Robustness.*'
"$build/tests/winmm_tests"
echo "tsan: no race found"
