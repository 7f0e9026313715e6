#!/bin/bash
# Fuzzes IDispatch::Invoke of a framework control for SECONDS (default 30) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, from a few well-formed calls. Exits non-zero
# on a finding.
#   tools/fuzz/invoke_fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-30}
. "$(dirname "$0")/common.sh"

fuzz_build invoke_fuzz

# Seeds (see invoke_fuzz.cpp for the layout): one call each of a property put of a short, a
# get, a method with three values, and the by-reference method with a long and a variant.
fuzz_corpus invoke
printf '\x00\x00\x04\x00\x01\x00\x02\x07\x00\x01\x01' > "$corpus/put"
printf '\x00\x01\x02\x00\x00\x00' > "$corpus/get"
printf '\x00\x03\x01\x00\x03\x00\x02\x05\x00\x00\x03\x09\x00\x00\x00\x00\x06\x03abc\x00' > "$corpus/method"
printf '\x00\x04\x01\x00\x03\x04\x00\x00\x00\x00\x05\x01\x00\x03\x02\x00\x00\x00\x00\x02\x01\x00\x00' > "$corpus/byref"
"$build/bin/invoke_fuzz" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/invoke-" "$corpus" 2> "$build/invoke-fuzz.log" ||
    { tail -60 "$build/invoke-fuzz.log"; echo "fuzz: IDispatch::Invoke finding, see $build/fuzz-artifacts/" >&2; exit 1; }
grep -E "stat::number_of_executed_units|Done" "$build/invoke-fuzz.log" | tail -2
echo "fuzz: IDispatch::Invoke $seconds s, no finding"
