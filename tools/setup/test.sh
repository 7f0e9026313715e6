#!/usr/bin/env bash
# Runs every test, stage by stage, and ends with one line per stage and a count of the stages
# that passed and failed (exit 1 when any failed):
#   unit and end-to-end tests; the same again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   one libFuzzer stage per fuzz target; ThreadSanitizer; a smoke test of the real game; and a last
#   check that no test left a process or a temporary file behind.
# Settings read from the environment:
#   QUILLO_TEST_TIMEOUT  seconds before a test that hangs fails (default 300; a test's own limit goes first)
#   QUILLO_FUZZ_SECONDS  seconds per fuzz target (default 60)
#   QUILLO_TEST_DISPLAY  the X display number for the test X server (default: the first free one)
set -uo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
jobs=$(nproc)
timeout=${QUILLO_TEST_TIMEOUT:-300}
fuzz_seconds=${QUILLO_FUZZ_SECONDS:-60}

# Every process the run starts inherits this mark, so that any left running can be found at the end.
export QUILLO_TEST_RUN="$$.$(date +%s%N)"
# Every test's temporary files go here: what is left in it at the end was left by a test.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillo-test.XXXXXX")
# Open to other users as the temporary folder is: some tests run a program as another user.
chmod 0755 "$run_tmp"
export TMPDIR=$run_tmp
logs=$(mktemp -d /tmp/quillo-test-logs.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$run_tmp"
}
trap cleanup EXIT

stage_lines=()
passed=0
failed=0
detail=""
# stage NAME COMMAND...: runs COMMAND as one stage of the summary. COMMAND may set `detail`.
stage() {
  local name=$1 start=$SECONDS result
  shift
  echo
  echo "==== $name"
  detail=""
  if "$@"; then
    result=passed
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  stage_lines+=("$(printf '%-6s %5s s  %s%s' "$result" $((SECONDS - start)) "$name" "${detail:+ ($detail)}")")
}

# ctest_stage BUILD_DIR [ctest options...]: the tests of a build, with their count as the detail.
ctest_stage() {
  local dir=$1 log
  shift
  log=$logs/ctest-$(basename "$dir").log
  ctest --test-dir "$dir" -j"$jobs" --timeout "$timeout" --output-on-failure "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n1)
  [ -n "$detail" ] || detail="no test ran"
  return "$rc"
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir"
}

# The X server of the end-to-end tests, the smoke test and the tests that need a display.
start_xvfb() {
  local display=${QUILLO_TEST_DISPLAY:-}
  if [ -n "$display" ]; then
    if [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; then
      echo "display :$display is taken (another X server has it): choose another QUILLO_TEST_DISPLAY," \
        "or leave it unset for the first free one" >&2
      return 1
    fi
    Xvfb ":$display" -noreset -screen 0 1280x1024x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
  else
    Xvfb -displayfd 5 -noreset -screen 0 1280x1024x24 -nolisten tcp 5>"$logs/display" >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do [ -s "$logs/display" ] && break; sleep 0.1; done
    display=$(head -n1 "$logs/display" 2>/dev/null)
    [ -n "$display" ] || { echo "Xvfb chose no display: $(cat "$logs/xvfb.log")" >&2; return 1; }
  fi
  export DISPLAY=:$display
  for _ in $(seq 200); do
    xdpyinfo >/dev/null 2>&1 && { echo "X server on $DISPLAY"; return 0; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the X server on $DISPLAY took no connection: $(cat "$logs/xvfb.log")" >&2
  return 1
}
start_xvfb || exit 1
export SDL_AUDIODRIVER=dummy

unit_tests() { ctest_stage "$top/build"; }

sanitizer_tests() {
  build "$top/build-asan" -DQUILLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQUILLO_WERROR=ON || return 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$top/tools/setup/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_stage "$top/build-asan"
}

# tool_stage TAG SCRIPT [ARGS...]: a script of tools/fuzz/; the detail is its last line that
# starts with "TAG:".
tool_stage() {
  local tag=$1 script=$2 log=$logs/$2.log
  shift 2
  "$top/tools/fuzz/$script" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep -E "^$tag:" "$log" | tail -n1)
  return "$rc"
}
fuzz() { tool_stage fuzz "$1" "$fuzz_seconds"; }
thread_sanitizer() { tool_stage tsan tsan.sh; }

smoke() { "$top/tools/setup/smoke.sh" "$top/build/bin"; }

# Processes that carry this run's mark, other than this script itself.
left_running() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "QUILLO_TEST_RUN=$QUILLO_TEST_RUN" || continue
    [ -e "/proc/$pid" ] && echo "$pid"
  done
}

nothing_left_behind() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  local pids files ok=0
  pids=$(left_running)
  if [ -n "$pids" ]; then
    echo "processes left running by the tests (now ended):"
    for pid in $pids; do echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"; done
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null
    ok=1
  fi
  files=$(find "$run_tmp" -mindepth 1 -maxdepth 1 2>/dev/null)
  if [ -n "$files" ]; then
    echo "temporary files left by the tests (now removed):"
    echo "$files" | sed 's/^/  /'
    ok=1
  fi
  detail="$(echo "$pids" | grep -c .) processes, $(echo "$files" | grep -c .) temporary files left"
  return $ok
}

stage "Unit and end-to-end tests" unit_tests
stage "The same tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitizer_tests
stage "Fuzzing: the MPEG audio decoders" fuzz mpa_fuzz.sh
stage "Fuzzing: the bitmap reader (COXDIB::Read)" fuzz dib_fuzz.sh
[ -x "$top/tools/fuzz/invoke_fuzz.sh" ] &&
  stage "Fuzzing: the control's dispatch interface (IDispatch::Invoke)" fuzz invoke_fuzz.sh
stage "Fuzzing: the wave device's formats and decoding" fuzz wave_fuzz.sh
stage "ThreadSanitizer: the player, the wave device and the control's plays" thread_sanitizer
stage "Smoke test: the game in a real window" smoke
stage "No process or temporary file left behind" nothing_left_behind

echo
echo "==== Summary (logs in $logs)"
printf '%s\n' "${stage_lines[@]}"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
