#!/bin/bash
# Times mpabench against mpg123 on a ten-minute 128 kbit/s joint-stereo MPEG-1 Layer III file.
#   tools/bench/run_layer3.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
bench=$build/bin/mpabench
work=${BENCH_DIR:-/tmp/quillo-bench}
mkdir -p "$work"
wav=$work/music-l3.wav
mp3=$work/music-128k-js.mp3

source "$here/tools/bench/compare.sh"
bench_prepare "$build" sox lame mpg123

if [ ! -s "$mp3" ]; then
    # Music-like material: plucked notes (attacks give short blocks) and a sweeping
    # chord shared by both channels, over soft pink noise.
    sox -q -m \
        "|sox -n -r 44100 -c 2 -p synth 0.25 pluck C3 pluck G3 repeat 2399" \
        "|sox -n -r 44100 -c 2 -p synth 600 sine 220-880 sine 330-1320 tremolo 2 50 vol 0.4" \
        "|sox -n -r 44100 -c 2 -p synth 600 pinknoise vol 0.1" \
        -b 16 "$wav" trim 0 600 vol 0.7
    lame --quiet -m j -b 128 "$wav" "$mp3"
    rm -f "$wav"
fi

echo "Layer III, 10 min, 128 kbit/s joint stereo:"
compare_with_mpg123 "$bench" "$mp3"
