# Set-up shared by the end-to-end scripts, sourced with BIN, SRC and SHOTS set: the tools (exit 77,
# a skip, when one is missing), a temporary prefix, Xvfb on a free display, and small helpers.
for tool in Xvfb xdpyinfo xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -x "$BIN/quillomorphd" ] || { echo "FAIL: $BIN/quillomorphd missing"; exit 1; }
SOLUTIONS=$SRC/game/levels/solutions.txt
[ -r "$SOLUTIONS" ] || { echo "FAIL: $SOLUTIONS missing"; exit 1; }

mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
WORK=$(mktemp -d)
export QUILLOMORPH_PREFIX=$WORK/prefix
mkdir -p "$QUILLOMORPH_PREFIX"
GAME_PID=
XVFB_PID=
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$WORK/display")
# The server must take connections before the game starts, or the game ends without a display.
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: the X server on $DISPLAY takes no connection"; exit 1; }

FAILS=0
PASSES=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
ok() { echo "ok: $*"; PASSES=$((PASSES + 1)); }

# The id of the visible window titled exactly $1, waiting up to 10 s for it.
window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
