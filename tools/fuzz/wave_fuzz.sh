#!/bin/bash
# Fuzzes the wave device's reading of WAV files (chunks, formats, decoders of every coding it
# plays) for SECONDS (default 60) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, from small files of each coding made by sox. Exits non-zero on a
# finding.
#   tools/fuzz/wave_fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
. "$(dirname "$0")/common.sh"

fuzz_build wave_fuzz

# Seeds: a short tone in each coding, mono and stereo (24 and 32-bit PCM come as
# WAVE_FORMAT_EXTENSIBLE), A-law and µ-law (refused), and a float file as
# WAVE_FORMAT_EXTENSIBLE made by hand.
fuzz_corpus wave
for channels in 1 2; do
    for coding in "-b 8 -e unsigned-integer" "-b 16" "-b 24" "-b 32" "-b 32 -e floating-point" \
                  "-e ms-adpcm" "-e ima-adpcm" "-e u-law" "-e a-law"; do
        name=$(echo "$coding" | tr -d ' -')-$channels.wav
        # shellcheck disable=SC2086
        sox -n -r 8000 -c "$channels" $coding "$corpus/$name" synth 0.3 sine 300-900 vol 0.9
    done
done
sox -n -r 8000 -c 1 -b 32 -e floating-point -t raw "$corpus/float.raw" synth 0.05 sine 440
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24)))"; }
bytes=$(stat -c %s "$corpus/float.raw")
{ printf 'RIFF'; le32 $((60 + bytes)); printf 'WAVEfmt '; le32 40
  printf '\xfe\xff\x01\x00\x40\x1f\x00\x00\x00\x7d\x00\x00\x04\x00\x20\x00\x16\x00\x20\x00\x04\x00\x00\x00'
  printf '\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
  printf 'data'; le32 "$bytes"; cat "$corpus/float.raw"; } > "$corpus/extensible-float.wav"
rm "$corpus/float.raw"
"$build/bin/wave_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/wave-" "$corpus" 2> "$build/wave-fuzz.log" ||
    { tail -60 "$build/wave-fuzz.log"; echo "fuzz: wave device finding, see $build/fuzz-artifacts/" >&2; exit 1; }
grep -E "stat::number_of_executed_units|Done" "$build/wave-fuzz.log" | tail -2
echo "fuzz: the wave device's formats and decoding $seconds s, no finding"
