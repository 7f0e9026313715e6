#!/bin/bash
# Fuzzes COXDIB::Read and the archive's object reading for SECONDS (default 30) with libFuzzer
# under AddressSanitizer and UndefinedBehaviorSanitizer, from a few small bitmaps and a stream
# of bitmap objects. Exits non-zero on a finding.
#   tools/fuzz/dib_fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-30}
. "$(dirname "$0")/common.sh"

fuzz_build dib_fuzz

# Seeds: 1, 4, 8 and 24-bit bitmaps, a core header and a 124-byte header, made by ImageMagick.
fuzz_corpus dib
convert -size 5x3 gradient:red-blue -type bilevel "BMP3:$corpus/1.bmp"
convert -size 7x2 gradient:red-blue -colors 16 -type palette "BMP3:$corpus/4.bmp"
convert -size 9x4 gradient:green-yellow -colors 200 -type palette "BMP3:$corpus/8.bmp"
convert -size 3x2 gradient:white-black -type truecolor "BMP3:$corpus/24.bmp"
convert -size 6x3 gradient:red-blue -colors 16 -type palette "BMP2:$corpus/core.bmp"
convert -size 4x4 gradient:red-blue -type truecolor "BMP:$corpus/v5.bmp"
# Two objects of class COXDIB (schema 1), then the first again by its index.
{ printf '\377\377\001\000\006\000COXDIB'; cat "$corpus/24.bmp"; printf '\001\200';
  cat "$corpus/4.bmp"; printf '\002\000'; } > "$corpus/objects"
"$build/bin/dib_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/dib-" "$corpus" 2> "$build/dib-fuzz.log" ||
    { tail -60 "$build/dib-fuzz.log"; echo "fuzz: COXDIB finding, see $build/fuzz-artifacts/" >&2; exit 1; }
grep -E "stat::number_of_executed_units|Done" "$build/dib-fuzz.log" | tail -2
echo "fuzz: COXDIB::Read and archive objects $seconds s, no finding"
