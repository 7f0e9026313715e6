# Sourced by the benchmark scripts.
#   bench_prepare BUILD_DIR TOOL...   checks the tools, builds mpabench when missing
#   compare_with_mpg123 MPABENCH FILE times mpabench against mpg123 on one file
# Prints the best of five wall times of each and mpabench's speed relative to mpg123
# (above 1: mpabench is faster).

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

_bench_best() {  # best of five runs
    local b="" t
    for _ in 1 2 3 4 5; do
        t=$(_bench_seconds "$@")
        b=$(awk -v a="$t" -v b="$b" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    echo "$b"
}

compare_with_mpg123() {
    local bench=$1 file=$2 t_ours t_generic t_simd
    t_ours=$(_bench_best "$bench" "$file")
    t_generic=$(_bench_best mpg123 --cpu generic -q -t "$file")
    t_simd=$(_bench_best mpg123 -q -t "$file")
    "$bench" "$file"
    awk -v o="$t_ours" -v g="$t_generic" -v s="$t_simd" 'BEGIN {
        printf "mpabench                    %.3f s\n", o
        printf "mpg123 --cpu generic -q -t  %.3f s   speed of mpabench relative to it: %.2f\n", g, g / o
        printf "mpg123 -q -t                %.3f s   speed of mpabench relative to it: %.2f\n", s, s / o
    }'
}
