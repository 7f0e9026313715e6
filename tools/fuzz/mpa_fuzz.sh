#!/bin/bash
# Fuzzes the MPEG audio decoders for SECONDS (default 60) with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on a finding.
#   tools/fuzz/mpa_fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
. "$(dirname "$0")/common.sh"
vectors=$here/tests/data/mpeg-audio

fuzz_build mpa_fuzz

# Seeds: the first frames of every conformance stream, each behind a channel-choice byte.
fuzz_corpus mpa
i=0
ls "$vectors"/*.bit >/dev/null || { echo "fuzz: no streams in $vectors" >&2; exit 1; }
for f in "$vectors"/*.bit; do
    for choice in 0 3; do
        { printf "\\x0$choice"; head -c 3000 "$f"; } > "$corpus/seed-$i"
        i=$((i + 1))
    done
done
SDL_AUDIODRIVER=dummy "$build/bin/mpa_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$corpus" 2> "$build/fuzz.log" ||
    { tail -60 "$build/fuzz.log"; echo "fuzz: finding, see $build/fuzz-artifacts/" >&2; exit 1; }
grep -E "stat::number_of_executed_units|Done" "$build/fuzz.log" | tail -2
echo "fuzz: MPEG audio decoders $seconds s, no finding"
