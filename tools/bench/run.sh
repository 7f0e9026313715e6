#!/bin/bash
# Times mpabench against mpg123 on a ten-minute 44.1 kHz stereo file of each layer and prints,
# per layer, mpabench's time as a ratio of mpg123's plain C and SIMD times (median of five).
#   tools/bench/run.sh [BUILD_DIR] [LAYER...]   (default: build, layers 1 2 3)
# Layer I: the Layer I conformance stream (44.1 kHz stereo, 384 kbit/s) repeated, as no
# encoder of the tool set writes Layer I. Layer II: twolame at 192 kbit/s. Layer III: lame at
# 128 kbit/s joint stereo. The files are made once in $BENCH_DIR (default /tmp/quillo-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
shift || true
layers=${*:-1 2 3}
bench=$build/bin/mpabench
work=${BENCH_DIR:-/tmp/quillo-bench}
mkdir -p "$work"

source "$here/tools/bench/compare.sh"
bench_prepare "$build" sox twolame lame mpg123

mp1=$work/music-384k.mp1
mp2=$work/music-192k.mp2
mp3=$work/music-128k-js.mp3
for layer in $layers; do
    case $layer in
        1)
            if [ ! -s "$mp1" ]; then
                # 49 frames of 20480 bytes in all, 0.4644 s: 1292 copies last ten minutes.
                src=$here/tests/data/mpeg-audio/l1-fl2.bit
                for _ in $(seq 1292); do cat "$src"; done > "$mp1.tmp" && mv "$mp1.tmp" "$mp1"
            fi
            compare_with_mpg123 "Layer I, 384 kbit/s stereo:" "$bench" "$mp1"
            ;;
        2)
            if [ ! -s "$mp2" ]; then
                # Music-like material: sweeping tones with a pulse, over soft pink noise.
                sox -q -m \
                    "|sox -n -r 44100 -c 2 -p synth 600 sine 110-1760 sine 165-2640 tremolo 3 60" \
                    "|sox -n -r 44100 -c 2 -p synth 600 pinknoise vol 0.15" \
                    -b 16 "$work/music.wav" vol 0.8
                twolame --quiet -b 192 "$work/music.wav" "$mp2"
                rm -f "$work/music.wav"
            fi
            compare_with_mpg123 "Layer II, 192 kbit/s stereo:" "$bench" "$mp2"
            ;;
        3)
            if [ ! -s "$mp3" ]; then
                # Plucked notes (attacks give short blocks) and a sweeping chord shared by both
                # channels, over soft pink noise.
                sox -q -m \
                    "|sox -n -r 44100 -c 2 -p synth 0.25 pluck C3 pluck G3 repeat 2399" \
                    "|sox -n -r 44100 -c 2 -p synth 600 sine 220-880 sine 330-1320 tremolo 2 50 vol 0.4" \
                    "|sox -n -r 44100 -c 2 -p synth 600 pinknoise vol 0.1" \
                    -b 16 "$work/music-l3.wav" trim 0 600 vol 0.7
                lame --quiet -m j -b 128 "$work/music-l3.wav" "$mp3"
                rm -f "$work/music-l3.wav"
            fi
            compare_with_mpg123 "Layer III, 128 kbit/s joint stereo:" "$bench" "$mp3"
            ;;
        *) echo "unknown layer: $layer" >&2; exit 2 ;;
    esac
done
