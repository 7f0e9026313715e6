#!/usr/bin/env bash
# Starts the real game on the current X display, waits for its window, checks its size and
# title, takes a screenshot, and ends it.
set -euo pipefail
bin=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
QUILLOMORPH_PREFIX=$prefix "$bin/quillomorphd" &
pid=$!
win=""
# A loaded machine may take a while to start it: as long as the end-to-end tests wait.
for _ in $(seq $((${QUILLO_E2E_WAIT:-30} * 10))); do
  win=$(xdotool search --name '^Quillomorph$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "smoke: no window titled Quillomorph" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
echo "smoke: window $win, $geometry"
shot=${QUILLO_SMOKE_SHOT:-$prefix/smoke.png}
import -window root "$shot" 2>/dev/null || true
kill "$pid"
wait "$pid" 2>/dev/null || true
[ "$geometry" = "600x600" ] || { echo "smoke: expected 600x600" >&2; exit 1; }
