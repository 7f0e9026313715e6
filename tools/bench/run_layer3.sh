#!/bin/bash
# The Layer III part of run.sh.
#   tools/bench/run_layer3.sh [BUILD_DIR]   (default: build)
exec "$(dirname "$0")/run.sh" "${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}" 3
