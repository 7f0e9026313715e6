#!/bin/bash
# Builds the player, wave device and control playback tests with ThreadSanitizer in their own
# folder and runs the tests that start and stop plays from several threads (1000 plays against
# the instant wave device), the sinks, the wave and MCI devices, and the control's plays with
# their events, through SDL's dummy and disk audio drivers; then a host that starts a play with
# PlaySoundMP and ends at once, many times over. Exits non-zero on a race.
#   tools/fuzz/tsan.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${TSAN_BUILD_DIR:-$here/build-tsan}
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_TSAN=ON -DQUILLO_WERROR=ON \
        > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" --target player_tests winmm_tests winmm_disk_tests control_playback_tests quorvel regsvr mpaplay \
    play_then_exit
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tools/fuzz/tsan.supp ${TSAN_OPTIONS:-}"
sounds=$(mktemp -d "${TMPDIR:-/tmp}/tsan-sounds.XXXXXX")
trap 'rm -rf "$sounds"' EXIT
# The disk driver writes what it plays to a file: nowhere.
export SDL_DISKAUDIOFILE=/dev/null
for driver in dummy disk; do
    echo "== SDL audio driver: $driver"
    export SDL_AUDIODRIVER=$driver
    "$build/tests/player_tests" --gtest_filter='PlayerTest.*:WaveOutSinkTest.*:Vectors/Conformance.*:Robustness.*'
    "$build/tests/winmm_tests"
    "$build/tests/control_playback_tests"
    # A play at the end of the host's process: just started, and on the device.
    for kind in wav mp2; do
        for when in now playing; do
            for _ in $(seq 10); do "$build/tests/play_then_exit" "$sounds" $kind $when; done
        done
    done
    echo "play then exit: 40 hosts ended without a race"
done
# MIDI and WAVE through the disk driver, mixed as the output hears them.
SDL_AUDIODRIVER=disk "$build/tests/winmm_disk_tests"
echo "tsan: no race found (player, wave and MCI devices, control plays, plays at exit; dummy and disk drivers)"
