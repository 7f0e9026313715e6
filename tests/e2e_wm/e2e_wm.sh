#!/bin/bash
# Modal windows on a desktop with a window manager: each opens as a dialog of the window that
# was active, stays above it and keeps the keyboard however often that window is clicked, and
# the program goes on once it is answered. Without a window manager a raised owner is put back
# beneath its dialog at the next click. The X server is the test's own, openbox runs on it.
# Usage: e2e_wm.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when the tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
for tool in openbox xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/../e2e_common.sh"
WM_PID=
SEEN=
trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT

# face ID OUT: the part of a settled screenshot OUT where window ID is.
face() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  settle "$SHOTS/$2.png"
  convert "$SHOTS/$2.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$WORK/$2.png"
  AREA=$((WIDTH * HEIGHT))
}
# shows ID REF SHOT: true once the screen shows window ID as it looked in face REF (a blinking
# caret aside: at most 1% of its pixels differ); SEEN tells how many differed last.
shows() {
  local end=$((SECONDS + WAIT))
  while :; do
    face "$1" "$3"
    SEEN=$(compare -metric AE "$WORK/$2.png" "$WORK/$3.png" null: 2>&1 | cut -d' ' -f1)
    [ "${SEEN%%[!0-9]*}" ] && [ "$SEEN" -le $((AREA / 100)) ] && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}
# click_in ID X Y: a click at pixels X Y of window ID.
click_in() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3)) click 1
}
away() { xdotool mousemove 1000 700; }
# is_dialog ID OWNER WHAT: window ID is a modal dialog transient for window OWNER.
is_dialog() {
  local props
  props=$(xprop -id "$1" WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_WM_STATE)
  grep -q "WM_TRANSIENT_FOR(WINDOW): window id # $(hex "$2")\$" <<<"$props" &&
    grep -q "= _NET_WM_WINDOW_TYPE_DIALOG" <<<"$props" && grep -q "_NET_WM_STATE_MODAL" <<<"$props" &&
    ok "$3: a modal dialog of its window" || fail "$3: not a modal dialog of $(hex "$2"): $props"
}
# stays_above DIALOG OWNER WHAT SHOT X,Y...: three rounds of clicks on the owner at the points
# given (owner pixels); after each the dialog is still above it, has the keyboard and shows.
stays_above() {
  local dialog=$1 owner=$2 what=$3 shot=$4 round p
  shift 4
  face "$dialog" "${shot}_ref"
  for round in 1 2 3; do
    for p in "$@"; do click_in "$owner" "${p%,*}" "${p#*,}"; done
    away
    eventually above "$dialog" "$owner" || { fail "$what: its window came above it (round $round)"; return 1; }
    eventually has_focus "$dialog" ||
      { fail "$what: the keyboard went to $(xdotool getwindowfocus) (round $round)"; return 1; }
    shows "$dialog" "${shot}_ref" "$shot" || { fail "$what: not shown ($SEEN pixels differ, round $round)"; return 1; }
  done
  ok "$what: above its window, with the keyboard, after $((3 * $#)) clicks on it"
}

# ---- The game ----
MAIN=
menu() {  # a click on side-menu button N of the main window
  local xs=(38 38 36 37 32 20 9) ys=(131 186 241 296 351 407 461)
  click_in "$MAIN" $((${xs[$1]} + 21)) $((${ys[$1]} + 21))
}
# The message window, once it has the keyboard.
message() {
  local id
  id=$(window Message) && eventually has_focus "$id" && eventually painted "$id" && echo "$id"
}
# answer N [TEXT]: types TEXT into the message window's text box when given, then clicks answer N.
answer() {
  local id
  id=$(message) || { fail "no message window with the keyboard"; return 1; }
  [ -n "${2:-}" ] && xdotool type --delay 60 "$2"
  click_in "$id" 190 $((202 + 34 * $1))
  eventually closed "$id" || { fail "the message window stayed after answer $1"; return 1; }
}
# The board, that shows a level once a game runs.
board() { face "$MAIN" "$1" && convert "$WORK/$1.png" -crop 480x540+104+30 +repage "$WORK/$1.png"; }
level_shown() { board level && [ "$(compare -metric AE "$WORK/idle.png" "$WORK/level.png" null: 2>&1 | cut -d' ' -f1)" != 0 ]; }
# Points of the main window outside the message window: the drag strip, the board's corners.
POINTS=(300,8 590,12 570,570 120,590)

"$BIN/quillomorphd" 2>"$SHOTS/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open"; exit 1; }
eventually painted "$MAIN" || fail "the main window stayed dark"
answer 0  # the start's notice: the control is not registered
away
board idle

# Without a window manager: the main window raised over the name question goes back beneath
# it at the next click.
menu 1
if Q=$(message); then
  face "$Q" question_bare_ref
  xdotool windowraise "$MAIN"
  eventually above "$MAIN" "$Q" || fail "no window manager: the main window could not be raised"
  click_in "$MAIN" 300 8
  away
  eventually above "$Q" "$MAIN" && eventually has_focus "$Q" && shows "$Q" question_bare_ref question_bare &&
    ok "no window manager: a click on the raised main window brings the question back" ||
    fail "no window manager: the question stays beneath the main window ($SEEN pixels differ)"
  answer 0 ann
  eventually level_shown && ok "no window manager: the game goes on" || fail "no window manager: no level shown"
  menu 3
  answer 0
else
  fail "no window manager: no name question"
fi

# ---- Under openbox ----
mkdir -p "$WORK/wm"
XDG_CONFIG_HOME=$WORK/wm XDG_CACHE_HOME=$WORK/wm XDG_DATA_HOME=$WORK/wm XDG_CONFIG_DIRS=/etc/xdg \
  openbox --sm-disable >"$SHOTS/openbox.log" 2>&1 &
WM_PID=$!
managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$(hex "$1")"; }
eventually managed "$MAIN" || { fail "openbox does not manage the main window"; exit 1; }
# A window made before the window manager came stays without decorations.
props=$(xprop -id "$MAIN" WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_FRAME_EXTENTS)
grep -q "WM_TRANSIENT_FOR:  not found" <<<"$props" && grep -q "= _NET_WM_WINDOW_TYPE_NORMAL" <<<"$props" &&
  grep -q "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" <<<"$props" &&
  ok "the main window is a normal window without decorations" || fail "the main window: $props"

menu 1
if Q=$(message); then
  is_dialog "$Q" "$MAIN" "the name question"
  stays_above "$Q" "$MAIN" "the name question" question_after_clicks "${POINTS[@]}"
  menu 6  # the quit button of the main window, disabled meanwhile
  answer 0  # the name typed before, offered again
  eventually level_shown && ok "the game goes on after the answer" || fail "no level after the answer"
  none_visible Message && ok "the main window took no click while the question was open" ||
    fail "a click on the main window reached it while the question was open"
  eventually has_focus "$MAIN" && ok "the main window has the keyboard again" ||
    fail "the keyboard stays with $(xdotool getwindowfocus)"
else
  fail "no name question under openbox"
fi
# The main window takes clicks again: its abandon question opens, a dialog as well.
menu 3
if Q=$(message); then
  is_dialog "$Q" "$MAIN" "the abandon question"
  stays_above "$Q" "$MAIN" "the abandon question" abandon_after_clicks 300,8 590,12
  answer 0
fi
menu 6
answer 0
eventually ended && ok "the game ends" || fail "the game does not end"
GAME_PID=

# ---- The control's test container under openbox: the property frame and the about box ----
if "$BIN/regsvr" -s "$BIN/libquorvel.so"; then
  (cd "$WORK" && exec "$BIN/container" >"$SHOTS/container.log" 2>&1) &
  GAME_PID=$!
  CONT=$(window "Conteneur de contr.*") && eventually painted "$CONT" || fail "the container's window"
  # Its corners, outside the frame and the box (centred on it).
  eval "$(xdotool getwindowgeometry --shell "$CONT")"
  CORNERS=(6,6 $((WIDTH - 40)),$((HEIGHT - 6)) 6,$((HEIGHT - 6)))
  # opens WHAT X Y TITLE SHOT KEY: a click at X Y of the container opens the window titled TITLE,
  # its modal dialog, which stays above it; KEY closes it.
  opens() {
    local id
    click_in "$CONT" "$2" "$3"
    if id=$(window "$4") && eventually has_focus "$id"; then
      is_dialog "$id" "$CONT" "$1"
      stays_above "$id" "$CONT" "$1" "$5" "${CORNERS[@]}"
      xdotool key "$6"
      eventually closed "$id" && ok "$6 closes $1" || fail "$6 left $1 open"
    else
      fail "$1 did not open"
    fi
  }
  opens "the property frame" 161 69 "Propri.*s de QUORVEL.*" frame_after_clicks Escape
  opens "the about box" 260 69 "A propos de QOURVEL.OCX" about_after_clicks Return
  xdotool windowactivate --sync "$CONT" 2>/dev/null
  xdotool key alt+F4
  eventually ended && ok "the container ends" || fail "the container does not end"
  GAME_PID=
else
  fail "registration of the control"
fi

echo "screenshots in $SHOTS"
if [ "$FAILS" -gt 0 ]; then
  echo "the programs' messages:"
  cat "$SHOTS/game.log" "$SHOTS/container.log" 2>/dev/null
  echo "$FAILS failed"
  exit 1
fi
echo "all $PASSES passed"
