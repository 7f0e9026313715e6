#!/bin/bash
# Times mpabench against mpg123 on a ten-minute 44.1 kHz stereo Layer II file.
#   tools/bench/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
bench=$build/bin/mpabench
work=${BENCH_DIR:-/tmp/quillo-bench}
mkdir -p "$work"
wav=$work/music.wav
mp2=$work/music-192k.mp2

source "$here/tools/bench/compare.sh"
bench_prepare "$build" sox twolame mpg123

if [ ! -s "$mp2" ]; then
    # Music-like material: sweeping tones with a pulse, over soft pink noise.
    sox -q -m \
        "|sox -n -r 44100 -c 2 -p synth 600 sine 110-1760 sine 165-2640 tremolo 3 60" \
        "|sox -n -r 44100 -c 2 -p synth 600 pinknoise vol 0.15" \
        -b 16 "$wav" vol 0.8
    twolame --quiet -b 192 "$wav" "$mp2"
    rm -f "$wav"
fi

compare_with_mpg123 "$bench" "$mp2"
