#!/usr/bin/env bash
# Runs every test: the suite, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz and thread checks of the sound-file player, and the real game under Xvfb as a smoke test.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
jobs=$(nproc)
# A test that hangs fails after this many seconds (its own TIMEOUT property goes first).
timeout=${QUILLO_TEST_TIMEOUT:-300}
status=0
step() { echo; echo "==== $*"; }

# An X server for the end-to-end tests and the smoke test.
export DISPLAY=:${QUILLO_TEST_DISPLAY:-87}
# -noreset: no server reset between test programs, when the last client of the moment leaves.
Xvfb "$DISPLAY" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export SDL_AUDIODRIVER=dummy

step "Unit and end-to-end tests"
ctest --test-dir "$top/build" -j"$jobs" --timeout "$timeout" --output-on-failure || status=1

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DQUILLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQUILLO_WERROR=ON \
  >/dev/null
cmake --build "$top/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$top/tools/setup/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" -j"$jobs" --timeout "$timeout" --output-on-failure -LE e2e || status=1

if [ -x "$top/tools/fuzz/run.sh" ]; then
  step "Fuzzing the MPEG audio decoders"
  "$top/tools/fuzz/run.sh" "${QUILLO_FUZZ_SECONDS:-60}" || status=1
fi
if [ -x "$top/tools/fuzz/tsan.sh" ]; then
  step "ThreadSanitizer: player start and stop"
  "$top/tools/fuzz/tsan.sh" || status=1
fi

step "Smoke test: the game in a real window"
"$top/tools/setup/smoke.sh" "$top/build/bin" || status=1

exit $status
