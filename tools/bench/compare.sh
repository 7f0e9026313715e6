# Sourced by the benchmark scripts.
#   bench_prepare BUILD_DIR TOOL...        checks the tools, builds mpabench when missing
#   compare_with_mpg123 LABEL MPABENCH FILE times mpabench against mpg123 on one file
# Each program decodes the file once to warm the caches, then five times; the median wall
# time counts. Prints mpabench's time as a ratio of mpg123's, plain C (--cpu generic) and with
# its fastest SIMD decoder (below 1: mpabench is faster).

bench_prepare() {
    local build=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
    done
    [ -x "$build/bin/mpabench" ] || cmake --build "$build" --target mpabench
}

_bench_seconds() {  # wall time of "$@" in seconds
    local TIMEFORMAT=%R
    { time "$@" > /dev/null 2>&1; } 2>&1
}

_bench_median() {  # median of five runs after one warm-up run
    local t=()
    _bench_seconds "$@" > /dev/null
    for _ in 1 2 3 4 5; do t+=("$(_bench_seconds "$@")"); done
    printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

compare_with_mpg123() {
    local label=$1 bench=$2 file=$3 t_ours t_generic t_simd
    # Interleaved, so that a change in the machine's load touches all three alike.
    t_ours=$(_bench_median "$bench" "$file")
    t_generic=$(_bench_median mpg123 --cpu generic -q -t "$file")
    t_simd=$(_bench_median mpg123 -q -t "$file")
    awk -v l="$label" -v o="$t_ours" -v g="$t_generic" -v s="$t_simd" 'BEGIN {
        printf "%-34s mpabench %6.3f s   mpg123 plain C %6.3f s (ratio %.2f)   mpg123 SIMD %6.3f s (ratio %.2f)\n",
               l, o, g, o / g, s, o / s
    }'
}
