#!/usr/bin/env bash
# Every tool answers --help with its usage on stdout and status 0; the demos, which need a
# display, end with a message and status 1 without one instead of waiting for ever.
#   tools_help.sh BIN_DIR
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in levelgen regsvr dialogdemo formsdemo container mpaplay game_sound_latency mci_latency mpabench; do
  timeout 20 "$bin/$tool" --help >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "$tool --help: status $status"
  grep -qi '^usage' "$work/out" || fail "$tool --help: no usage on the standard output"
  [ -s "$work/err" ] && fail "$tool --help: $(cat "$work/err")"
done

# A wrong command line: the usage on the standard error stream, status 2.
for tool in levelgen regsvr dialogdemo formsdemo container mpaplay game_sound_latency mci_latency mpabench; do
  timeout 20 "$bin/$tool" --no-such-option >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$tool --no-such-option: status $status"
  grep -qi '^usage' "$work/err" || fail "$tool --no-such-option: no usage on the standard error stream"
done

for tool in dialogdemo formsdemo; do
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 20 "$bin/$tool" \
    >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$tool without a display: status $status (124: still waiting)"
  [ -s "$work/err" ] || fail "$tool without a display: no message"
done

[ "$failures" -eq 0 ] && echo "every tool answers --help"
exit $((failures > 0))
