#!/bin/bash
# The catalogue picture as a player meets it: the real game, with the control registered,
# in a copy of the program folder under Xvfb. A click opens the catalogue in xchm, once per
# file, idle and during a game, and the level clock goes on; the open catalogue comes forward
# at the next click (with and without a window manager) and ends with the game; without
# catalogue.chm a click shows nothing. Usage: e2e_catalogue.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when
# the tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
command -v xchm >/dev/null || { echo "SKIP: xchm is missing"; exit 77; }
. "$(dirname "$0")/../e2e_common.sh"
[ -r "$BIN/catalogue.chm" ] || { echo "FAIL: $BIN/catalogue.chm missing"; exit 1; }
STARTED=$(date +%s.%N)

# The program folder, copied, its control registered in the prefix as an installer does.
PROG=$WORK/programme
mkdir -p "$PROG"
cp -a "$BIN"/quillomorphd "$BIN"/libplatform.so "$BIN"/libquorvel.so "$BIN"/*.wav \
  "$BIN"/catalogue.chm "$BIN"/aidequillomorph "$PROG"/
"$BIN/regsvr" -s "$PROG/libquorvel.so" || { echo "FAIL: regsvr"; exit 1; }

# A desktop of our own: the system's association of .chm files (xchm), a home for the
# viewer's settings, and a stand-in for web pages that only records what it was given.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
unset XDG_CONFIG_DIRS XDG_DATA_DIRS
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
cat >"$WORK/page-viewer" <<PAGE
#!/bin/sh
echo "\$@" >>"$WORK/pages"
PAGE
chmod +x "$WORK/page-viewer"
printf '[Desktop Entry]\nType=Application\nName=Pages\nExec=%s %%u\nMimeType=text/html;\n' \
  "$WORK/page-viewer" >"$XDG_DATA_HOME/applications/standin-html.desktop"
printf '[Default Applications]\ntext/html=standin-html.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

since() { awk -v a="$1" -v b="${2:-$(date +%s.%N)}" 'BEGIN { printf "%.1f", b - a }'; }

TITLE='Catalogue Velmorane Voredavoredu'
viewers() { xdotool search --onlyvisible --name "$TITLE" 2>/dev/null | wc -l; }
viewer_count_is() { [ "$(viewers)" = "$1" ]; }
# The number of catalogue windows once there are $1 of them, or after waiting $WAIT s for it.
# The count seen is the answer: a search made while the viewer creates and drops windows of its
# own may miss its window once.
wait_viewers() {
  if eventually viewer_count_is "$1"; then echo "$1"; else viewers; fi
}
# Ends the viewers that are open (their process, by the id their window gives).
close_viewers() {
  local id pid
  for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
    pid=$(xdotool getwindowpid "$id" 2>/dev/null) && kill "$pid" 2>/dev/null
  done
  wait_viewers 0 >/dev/null
}
# The ids of the processes the game has started (its viewers), in one line.
children() {
  local stat line ppid ids=
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    read -r _ ppid _ <<<"${line##*) }"
    [ "$ppid" = "$GAME_PID" ] && { stat=${stat#/proc/}; ids="$ids ${stat%/stat}"; }
  done
  echo "${ids# }"
}
# Moves the viewers off the game's window, so that its clock can be seen.
aside() {
  local id
  for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
    xdotool windowmove --sync "$id" 1010 750
  done
}
click() {  # click X Y: at pixels of the main window
  xdotool mousemove --sync $((MX + $1)) $((MY + $2))
  xdotool click 1
  xdotool mousemove 1020 760
}
catalogue() { click 45 555; }
shot() { settle "$SHOTS/$1.png"; }
# main SHOT OUT [X Y W H]: the main window, or a rectangle of it, out of a screenshot.
main_part() {
  convert "$SHOTS/$1.png" -crop "${5:-600}x${6:-600}+$((MX + ${3:-0}))+$((MY + ${4:-0}))" +repage \
    "$WORK/$2.png"
}
differing() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }
# True once the level clock shows another value than in the shot named.
clock_moves_from() {
  main_part "$1" clock_before 36 65 40 24
  clock_moved() {
    import -window root "$SHOTS/clock_now.png"
    main_part clock_now clock_now 36 65 40 24
    [ "$(differing clock_before clock_now)" -gt 0 ]
  }
  eventually clock_moved
}
start_game() {
  "$PROG/quillomorphd" 2>>"$SHOTS/game.log" &
  GAME_PID=$!
  MAIN=$(window Quillomorph) || { fail "the main window did not open"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$MAIN")"
  MX=$X MY=$Y
  xdotool mousemove 1020 760
  eventually painted "$MAIN" || fail "the main window stayed dark"
}
end_game() {
  kill "$GAME_PID" 2>/dev/null
  wait "$GAME_PID" 2>/dev/null
  GAME_PID=
}
# Game 2 started under a name: its button on the side menu, the name, "Lancer".
play_game2() {
  click 59 207
  local id
  id=$(window Message) || { fail "no name question"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --sync $((X + 190)) $((Y + 202)) click 1
  eventually closed "$id" || fail "the name question stayed"
  xdotool mousemove 1020 760
  board_shown() {
    shot game
    main_part game board_game 104 30 480 540
    main_part idle board_idle 104 30 480 540
    [ "$(differing board_idle board_game)" -gt 0 ]
  }
  eventually board_shown || fail "game 2 did not start"
}

# opens_once STATE [SHOT]: a click opens one catalogue window, in how long; a second click
# while it is open starts no other viewer. SHOT: a screenshot with the viewer moved aside.
opens_once() {
  local clicked n first
  clicked=$(date +%s.%N)
  catalogue
  n=$(wait_viewers 1)
  [ "$n" = 1 ] && ok "$1: a click opens the catalogue ($(since "$clicked") s)" ||
    fail "$1: $n catalogue windows after a click"
  shot "$1_catalogue"
  first=$(children)
  aside
  catalogue
  # The game takes input in order: once it has taken the moves after the click, it has taken
  # the click, and a viewer it started is its child from then on.
  takes_input "$MAIN" || fail "$1: the game took no input after a second click"
  [ "$(children)" = "$first" ] && eventually viewer_count_is 1 && ok "$1: a second click opens no second viewer" ||
    fail "$1: viewers $(children) (before: $first), $(viewers) catalogue windows after a second click"
  [ -n "${2:-}" ] && shot "$2"
}

# ---- The catalogue, idle ----
start_game || exit 1
[ "$(viewers)" = 0 ] || fail "a catalogue window is open before any click"
shot idle
opens_once idle
[ ! -e "$WORK/pages" ] && ok "no web page opened" || fail "pages opened: $(cat "$WORK/pages")"
close_viewers

# ---- The catalogue during a game: the clock goes on ----
play_game2
clock_moves_from game && ok "game: the level clock runs" || fail "game: the level clock stands"
opens_once game game_aside
clock_moves_from game_aside && ok "game: the level clock goes on with the catalogue open" ||
  fail "game: the level clock stopped"
close_viewers
end_game

# ---- An open catalogue comes forward when asked for again; it ends with the game ----
# forward HOW: the catalogue, covered by the game's window, comes above it with the keyboard at
# a click on the book, without a second viewer.
forward() {
  local first
  first=$(children)
  eventually above "$MAIN" "$VIEWER" || { fail "$1: the game's window is not above the catalogue"; return; }
  catalogue
  eventually above "$VIEWER" "$MAIN" && eventually has_focus "$VIEWER" &&
    ok "$1: a click on the book brings the open catalogue forward, with the keyboard" ||
    fail "$1: the catalogue stays beneath (focus on $(xdotool getwindowfocus), stacking $(stacking | tr '\n' ' '))"
  [ "$(children)" = "$first" ] || fail "$1: viewers $(children) after the click (before: $first)"
}
start_game || exit 1
catalogue
[ "$(wait_viewers 1)" = 1 ] || fail "forward: no catalogue window"
VIEWER=$(xdotool search --onlyvisible --name "$TITLE" | head -n1)
VIEWER_PID=$(children)
xdotool windowraise "$MAIN"
forward "no window manager"
if command -v openbox >/dev/null; then
  mkdir -p "$WORK/wm"
  XDG_CONFIG_HOME=$WORK/wm XDG_CACHE_HOME=$WORK/wm XDG_DATA_HOME=$WORK/wm XDG_CONFIG_DIRS=/etc/xdg \
    openbox --sm-disable >"$SHOTS/openbox.log" 2>&1 &
  WM_PID=$!
  trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT
  managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$(hex "$1")"; }
  if eventually managed "$MAIN" && eventually managed "$VIEWER"; then
    # Over the game's board, clear of its drag strip and its book; a click on the strip, and
    # the window manager raises the game over it.
    xdotool windowmove --sync "$VIEWER" $((MX + 300)) $((MY + 100))
    click 100 8
    forward "openbox"
  else
    fail "openbox does not manage the game and the catalogue"
  fi
else
  echo "openbox is missing: the catalogue brought forward under a window manager is not tried"
fi
# The quit button, "Oui": the game ends, and its catalogue with it.
click 30 482
if Q=$(window Message); then
  eval "$(xdotool getwindowgeometry --shell "$Q")"
  xdotool mousemove --sync $((X + 190)) $((Y + 202)) click 1
fi
if eventually ended; then
  wait "$GAME_PID"
  GAME_PID=
  viewer_gone() { ! kill -0 "$VIEWER_PID" 2>/dev/null; }
  eventually viewer_count_is 0 && eventually viewer_gone && ok "the catalogue closes when the game ends" ||
    fail "after the game's end: $(viewers) catalogue windows, viewer $VIEWER_PID $(ps -o stat= -p "$VIEWER_PID")"
else
  fail "the quit button did not end the game"
  end_game
fi
close_viewers
if [ -n "${WM_PID:-}" ]; then
  kill "$WM_PID"
  wait "$WM_PID" 2>/dev/null
  WM_PID=
fi

# ---- Without catalogue.chm: nothing visible happens ----
rm "$PROG/catalogue.chm"
start_game || exit 1
shot missing_idle
catalogue
takes_input "$MAIN" || fail "missing: idle, the game took no input after the click"
shot missing_idle_after
main_part missing_idle before
main_part missing_idle_after after
[ -z "$(children)" ] && [ "$(viewers)" = 0 ] && [ "$(differing before after)" = 0 ] &&
  ok "missing: idle, a click shows nothing" || fail "missing: idle, the click showed something"
play_game2
clock_moves_from missing_idle >/dev/null
shot missing_game
catalogue
takes_input "$MAIN" || fail "missing: during a game, the game took no input after the click"
[ -z "$(children)" ] && [ "$(viewers)" = 0 ] && ok "missing: during a game, no catalogue window" ||
  fail "missing: a catalogue window opened"
clock_moves_from missing_game && ok "missing: the level clock goes on" || fail "missing: the clock stopped"
kill -0 "$GAME_PID" 2>/dev/null && ok "the game still runs" || fail "the game ended"
end_game

echo "took $(since "$STARTED") s; screenshots in $SHOTS"
if [ "$FAILS" -gt 0 ]; then
  echo "the game's messages:"
  cat "$SHOTS/game.log"
  echo "$FAILS failed"
  exit 1
fi
echo "all $PASSES passed"
