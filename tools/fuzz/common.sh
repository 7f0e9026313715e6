# Sourced by the fuzz scripts: `here` (the project) and `build` (the fuzz build folder), then
#   fuzz_build TARGET   configures the folder once (clang, libFuzzer, AddressSanitizer and
#                       UndefinedBehaviorSanitizer) and builds TARGET
#   fuzz_corpus NAME    a fresh folder for the seeds in `corpus`, removed when the script ends
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}

fuzz_build() {
    mkdir -p "$build"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DQUILLO_FUZZ=ON -DQUILLO_SANITIZE=ON -DQUILLO_WERROR=ON > "$build/configure.log" 2>&1 ||
            { cat "$build/configure.log"; exit 1; }
    fi
    cmake --build "$build" --target "$1"
    mkdir -p "$build/fuzz-artifacts"
}

fuzz_corpus() {
    corpus=$(mktemp -d "${TMPDIR:-/tmp}/$1-fuzz-corpus.XXXXXX")
    trap 'rm -rf "$corpus"' EXIT
}
