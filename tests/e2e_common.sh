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

# Starts Xvfb on a free display and waits until it takes connections: true once it does.
# -noreset keeps the server as it is when its last client leaves, instead of a reset that
# would race with the game's first connection.
start_xvfb() {
  : >"$WORK/display"
  Xvfb -displayfd 5 -noreset -screen 0 1024x768x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  [ -s "$WORK/display" ] || return 1
  export DISPLAY=:$(head -n1 "$WORK/display")
  for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
# On a loaded machine a server started alongside others may take no connection: start another.
for attempt in 1 2 3; do
  start_xvfb && break
  echo "Xvfb attempt $attempt: no connection on ${DISPLAY:-no display}: $(tail -n 2 "$WORK/xvfb.log" | tr '\n' ' ')"
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  [ "$attempt" = 3 ] && { echo "FAIL: no X server took connections"; exit 1; }
done

# A keyboard map that holds the accented letters the tests type: xdotool would otherwise bind
# each to a spare key for a moment, and a game that reads that key late gets another letter.
setxkbmap -layout fr 2>/dev/null || echo "setxkbmap failed: accented letters may be lost"

FAILS=0
PASSES=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
ok() { echo "ok: $*"; PASSES=$((PASSES + 1)); }

# Every wait below waits for a condition, for up to this many seconds: long enough for a
# loaded machine, where a window can take seconds to come.
WAIT=${QUILLO_E2E_WAIT:-30}
# eventually COMMAND...: true once COMMAND succeeds, tried every 0.2 s for up to $WAIT seconds.
eventually() {
  local end=$((SECONDS + WAIT))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 | grep .; }
# The id of the visible window titled exactly $1, waiting for it.
window() {
  eventually visible "$1" || { echo "no window titled \"$1\" after $WAIT s" >&2; return 1; }
  visible "$1"
}
none_visible() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
# True once window id $1 shows its face: a window mapped is not yet drawn (it shows black).
painted() { [ "$(import -window "$1" -format '%[fx:mean > 0.1]' info: 2>/dev/null)" = 1 ]; }
# pixels X Y W H: a checksum of what the screen shows in that rectangle (screen pixels).
pixels() { import -window root -crop "$3x$4+$1+$2" +repage -format '%#' info: 2>/dev/null; }
# watch X Y W H: notes what that rectangle shows now; changed: true once it shows something else.
# A move is watched before it is made and awaited after: input the program reads while it is
# busy with the previous move is dropped, as on Windows, and a player waits for the answer.
watch() { WATCHED=("$@"); WATCHED_SUM=$(pixels "$@"); }
changed() { local now; now=$(pixels "${WATCHED[@]}") && [ -n "$now" ] && [ "$now" != "$WATCHED_SUM" ]; }
# tip_pixels X Y W H: how many pixels of that rectangle have the tooltips' colour.
tip_pixels() {
  import -window root -crop "$3x$4+$1+$2" +repage ppm:- 2>/dev/null |
    convert ppm:- -fill black +opaque '#FFFFE1' -fill white -opaque '#FFFFE1' \
      -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
# takes_input ID: true once the game's main window (id ID) takes input and has taken all input
# sent before (it takes input in order). The pointer rests on the catalogue picture, whose
# tooltip shows only while the window takes input, then leaves, and the tooltip goes. Each look
# moves it by a pixel: a rest that began while the window took none is renewed.
takes_input() {
  local X Y WIDTH HEIGHT SCREEN nudge=0 rc=0
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove 1020 760
  tip_shown() {
    nudge=$((1 - nudge))
    xdotool mousemove --sync $((X + 45 + nudge)) $((Y + 555))
    [ "$(tip_pixels "$X" $((Y + 500)) 600 100)" -gt 1000 ]
  }
  tip_gone() { [ "$(tip_pixels "$X" $((Y + 500)) 600 100)" = 0 ]; }
  eventually tip_shown || { echo "the main window took no input for $WAIT s" >&2; rc=1; }
  xdotool mousemove 1020 760
  eventually tip_gone || { echo "the tooltip stayed after the pointer left" >&2; rc=1; }
  return $rc
}
# True once the program started as $GAME_PID has ended.
ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }
# True once window id $1 has the keyboard: keys typed before that would go elsewhere.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# True once window id $1 is no longer shown.
closed() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# settle FILE: a screenshot of the screen, taken once two in a row (0.2 s apart) are the same,
# so that a frame being drawn is never taken.
settle() {
  local end=$((SECONDS + WAIT)) a=$WORK/settle-a.ppm b=$WORK/settle-b.ppm
  import -window root "$a" 2>/dev/null
  while :; do
    sleep 0.2
    import -window root "$b" 2>/dev/null
    cmp -s "$a" "$b" && break
    [ "$SECONDS" -ge "$end" ] && { echo "the screen still changed after $WAIT s" >&2; break; }
    mv "$b" "$a"
  done
  convert "$a" "$1"
}
# notice TEXT: the game, just started, tells TEXT in its message window: once that window shows
# TEXT as its message, pixel for pixel as the game draws it (the program in $MESS_FACE draws
# it headless), its one answer ("Fermer") closes it. True when so; NOTICE_SEEN says why not.
notice() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  NOTICE_SEEN=
  "${MESS_FACE:-mess_face}" "$WORK/notice_ref.png" "$1" ||
    { NOTICE_SEEN="MESS_FACE (${MESS_FACE:-}) drew nothing"; return 1; }
  convert "$WORK/notice_ref.png" -crop 238x108+32+54 +repage "$WORK/notice_ref.png"
  id=$(window Message) || { NOTICE_SEEN="no message window"; return 1; }
  xdotool mousemove 1020 760
  notice_text_shows() {
    eval "$(xdotool getwindowgeometry --shell "$id")"
    import -window root -crop "238x108+$((X + 32))+$((Y + 54))" +repage "$WORK/notice.png" &&
      NOTICE_SEEN="$(compare -metric AE "$WORK/notice_ref.png" "$WORK/notice.png" null: 2>&1 |
        cut -d' ' -f1) pixels of its message differ from the text expected" &&
      [ "${NOTICE_SEEN%% *}" = 0 ]
  }
  eventually notice_text_shows || return 1
  eventually has_focus "$id" || { NOTICE_SEEN="the message window never got the keyboard"; return 1; }
  xdotool mousemove --sync $((X + 190)) $((Y + 202)) click 1
  eventually closed "$id" || { NOTICE_SEEN="the message window stayed after \"Fermer\""; return 1; }
}
hex() { printf '0x%x' "$1"; }
# The managed windows from the bottom up: the window manager's list, else the server's.
stacking() {
  local list
  list=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*')
  [ -n "$list" ] || list=$(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }' | tac)
  echo "$list"
}
# True when window $1 is stacked above window $2 (xprop and xwininfo).
above() {
  local order a b
  order=$(stacking)
  a=$(grep -nx "$(hex "$1")" <<<"$order" | cut -d: -f1)
  b=$(grep -nx "$(hex "$2")" <<<"$order" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
