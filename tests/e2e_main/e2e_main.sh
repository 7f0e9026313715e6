#!/bin/bash
# The game as a player meets it: under Xvfb, with the mouse and the keyboard through xdotool.
# Usage: e2e_main.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when the tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
. "$(dirname "$0")/../e2e_common.sh"

geometry() {  # sets X Y WIDTH HEIGHT of window $1
  eval "$(xdotool getwindowgeometry --shell "$1")"
}
# Click at window-relative pixels of the main window: click X Y [BUTTON].
click() {
  xdotool mousemove --sync $((MX + $1)) $((MY + $2))
  xdotool click "${3:-1}"
}
shot() { settle "$SHOTS/$1.png"; }
# region SHOT X Y W H OUT: a part of a screenshot, in main-window pixels.
region() {
  convert "$SHOTS/$1.png" -crop "$4x$5+$((MX + $2))+$((MY + $3))" +repage "$WORK/$6.png"
}
differing() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }
# becomes same|differs REF SHOT X Y W H: true once the region X Y W H of a fresh screenshot SHOT
# is the same as (differs from) the region REF; SEEN tells how many pixels differed last.
becomes() {
  local want=$1 ref=$2 name=$3 end=$((SECONDS + WAIT))
  while :; do
    shot "$name"
    region "$name" "$4" "$5" "$6" "$7" "$name"
    SEEN=$(differing "$ref" "$name")
    case $want in
      same) [ "$SEEN" = 0 ] && return 0 ;;
      differs) [ "$SEEN" != 0 ] && return 0 ;;
    esac
    [ "$SECONDS" -ge "$end" ] && { SEEN="$SEEN pixels differ from $ref after $WAIT s"; return 1; }
    sleep 0.3
  done
}
away() { xdotool mousemove 1000 700; }

# Answers the message window: type TEXT into its text box (when given), then click answer N.
# Returns once that window has closed.
answer() {
  local id
  id=$(window Message) || { fail "no message window"; return 1; }
  eventually has_focus "$id" || { fail "the message window never got the keyboard"; return 1; }
  geometry "$id"
  local ax=$X ay=$Y
  if [ -n "${2:-}" ]; then
    xdotool mousemove --sync $((ax + 150)) $((ay + 147)) click 1
    xdotool key --delay 10 End $(printf 'BackSpace %.0s' $(seq 40))
    xdotool type --delay 60 "$2"
    shot "question_$2"
  fi
  xdotool mousemove --sync $((ax + 190)) $((ay + 202 + 34 * $1)) click 1
  eventually closed "$id" || { fail "the message window stayed after answer $1"; return 1; }
}

# ---- Start-up ----
# The prefix holds no registry: the control is not registered, and the game says so once it is
# up, then goes on silent.
NOT_REGISTERED=$'Le composant Quorvel n\'est pas enregistré :\r\nle jeu reste sans son ni catalogue.'
"$BIN/quillomorphd" 2>"$SHOTS/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open"; exit 1; }
notice "$NOT_REGISTERED" && ok "without its control the game says why" || fail "start notice: $NOTICE_SEEN"
geometry "$MAIN"
MX=$X MY=$Y
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 600 ] && ok "600 x 600" || fail "window is ${WIDTH}x$HEIGHT"
[ "$MX" = $(((1024 - 600) / 2)) ] && [ "$MY" = $(((768 - 600) / 2)) ] && ok "centred" ||
  fail "window at $MX,$MY, not centred"
away
eventually painted "$MAIN" || fail "the main window stayed dark"
shot idle
region idle 0 130 300 200 idle_menu

# ---- Tooltip over a menu button ----
xdotool mousemove --sync $((MX + 59)) $((MY + 207))
tooltip_shown() { becomes differs idle_menu tooltip 0 130 300 200 && [ "$SEEN" -gt 100 ]; }
eventually tooltip_shown && ok "tooltip shows on hover" || fail "no tooltip ($SEEN)"
away

# ---- A second start ends at once ----
(cd / && timeout 60 "$BIN/quillomorphd")
rc=$?
[ $rc = 0 ] && ok "second instance, started from another folder, ended at once" || fail "second instance: exit $rc"
[ "$(xdotool search --onlyvisible --name '^Quillomorph$' | wc -l)" = 1 ] &&
  ok "one main window" || fail "more than one main window"

# ---- Drag strip ----
# Equal steps, each waiting for the window to follow the pointer as a player who watches it
# does: after each, the pointer is back at the pressed point of the window.
at() { geometry "$MAIN"; [ "$X" = $((MX + $1)) ] && [ "$Y" = $((MY + $2)) ]; }
xdotool mousemove --sync $((MX + 300)) $((MY + 10)) mousedown 1
for i in 1 2 3 4 5; do
  xdotool mousemove_relative --sync 10 6
  eventually at $((10 * i)) $((6 * i)) || { fail "drag step $i: window at $X,$Y"; break; }
done
xdotool mouseup 1
geometry "$MAIN"
[ "$X" = $((MX + 50)) ] && [ "$Y" = $((MY + 30)) ] && ok "dragged by 50,30" ||
  fail "drag: window at $X,$Y, expected $((MX + 50)),$((MY + 30))"
MX=$X MY=$Y
away
shot idle_moved

# Board places on the window and the cells' pixel positions.
board_rect() { case $1 in 1) echo "128 26 432 548" ;; 2) echo "104 30 480 540" ;; 3) echo "110 66 468 468" ;; esac; }
cell_rect() {  # game cell-index -> window x y width height of the cell
  case $1 in
    1) echo $((128 + ($2 % 8) * 54)) $((26 + 278 + ($2 / 8) * 54)) 54 54 ;;
    2) echo $((104 + ($2 % 8) * 60)) $((30 + ($2 / 8) * 60)) 60 60 ;;
    3) echo $((110 + ($2 % 9) * 52)) $((66 + ($2 / 9) * 52)) 52 52 ;;
  esac
}
tap_cell() {  # game cell: a click on the cell's centre
  local x y w h
  read -r x y w h <<<"$(cell_rect "$1" "$2")"
  click $((x + w / 2)) $((y + h / 2))
}
press_cell() {  # game cell: a click on the cell, then a wait until the cell shows its effect
  local x y w h
  read -r x y w h <<<"$(cell_rect "$1" "$2")"
  watch $((MX + x)) $((MY + y)) "$w" "$h"
  click $((x + w / 2)) $((y + h / 2))
  eventually changed || { fail "game $1: cell $2 did not answer a click within $WAIT s"; return 1; }
}
menu() {  # the centre of side-menu button N
  local xs=(38 38 36 37 32 20 9) ys=(131 186 241 296 351 407 461)
  click $((${xs[$1]} + 21)) $((${ys[$1]} + 21))
}

# board_in SHOT X Y W H: true when the board region of SHOT is the empty board (games 2 and 3).
board_in() {
  region "$1" "$2" "$3" "$4" "$5" board
  DETAIL="$(differing empty board) pixels from the empty board"
  [ "$DETAIL" = "0 pixels from the empty board" ]
}
# target_in SHOT: true when every place with a target tile shows that tile in game 1's play area.
target_in() {
  local k cx cy tiles=0 bad=0
  for k in $(seq 0 39); do
    cx=$((128 + (k % 8) * 54)) cy=$((26 + (k / 8) * 54))
    region game1_start "$cx" "$cy" 54 54 cell_target
    region idle_moved "$cx" "$cy" 54 54 cell_empty
    [ "$(differing cell_target cell_empty)" = 0 ] && continue
    tiles=$((tiles + 1))
    region "$1" "$cx" $((cy + 278)) 54 54 cell_play
    [ "$(differing cell_target cell_play)" = 0 ] || bad=$((bad + 1))
  done
  DETAIL="$bad of $tiles tiles differ from the target"
  [ "$tiles" -gt 0 ] && [ "$bad" = 0 ]
}

play_game() {
  local game=$1 name=$2
  read -r bx by bw bh <<<"$(board_rect "$game")"
  region idle_moved "$bx" "$by" "$bw" "$bh" empty
  menu $((game - 1))
  answer 0 "$name" || return
  away
  becomes differs empty "game${game}_start" "$bx" "$by" "$bw" "$bh" ||
    { fail "game $game: no level shown ($SEEN)"; return; }
  region "game${game}_start" "$bx" "$by" "$bw" "$bh" start
  region "game${game}_start" 34 30 46 28 level0_number
  local moves
  moves=$(awk -v g="$game" '$1 == g && $2 == 0 { $1 = ""; $2 = ""; print; exit }' "$SOLUTIONS")
  [ -n "$moves" ] || { fail "no solution of game $game level 0"; return; }
  read -r -a list <<<"$moves"

  # The cells clicked, one by one (game 3 plays pairs "A-B").
  local cells
  read -r -a cells <<<"${moves//-/ }"

  # The first move, taken back by a right click.
  local first=${list[0]} c
  for c in ${first/-/ }; do press_cell "$game" "$c" || return; done
  away
  if becomes differs start "game${game}_moved" "$bx" "$by" "$bw" "$bh"; then
    click "$bx" "$by" 3
    away
    becomes same start "game${game}_undone" "$bx" "$by" "$bw" "$bh" &&
      ok "game $game: a move and its undo" || fail "game $game: right click did not take the move back ($SEEN)"
  else
    fail "game $game: the first move changed nothing ($SEEN)"
  fi

  # Each click waits for the board's answer; the last one's is the solved board, looked for below.
  local i last=$((${#cells[@]} - 1))
  for i in $(seq 0 $((last - 1))); do press_cell "$game" "${cells[$i]}" || return; done
  tap_cell "$game" "${cells[$last]}"
  away
  # The solved board shows only during the pause before the next level: screenshots as fast as
  # they come until the level number moves on, then the solved board is looked for among them.
  local frames=0 deadline=$((SECONDS + WAIT))
  while [ "$SECONDS" -lt "$deadline" ]; do
    frames=$((frames + 1))
    import -window root "$SHOTS/frame_$frames.png"
    region "frame_$frames" 34 30 46 28 number
    [ "$(differing level0_number number)" != 0 ] && break
  done
  local k solved=0
  for k in $(seq 1 $((frames - 1))); do
    if [ "$game" = 1 ]; then target_in "frame_$k"; else board_in "frame_$k" "$bx" "$by" "$bw" "$bh"; fi &&
      { solved=1; mv "$SHOTS/frame_$k.png" "$SHOTS/game${game}_solved.png"; break; }
  done
  rm -f "$SHOTS"/frame_*.png
  [ "$solved" = 1 ] && ok "game $game: board solved" ||
    fail "game $game: no solved board among $((frames - 1)) screenshots before the next level ($DETAIL)"

  # After the pause the level number has moved on and the next level shows.
  if becomes differs level0_number "game${game}_next" 34 30 46 28; then
    region "game${game}_next" "$bx" "$by" "$bw" "$bh" next
    [ "$(differing start next)" != 0 ] && ok "game $game: the next level is shown" ||
      fail "game $game: the level number moved on but the board is level 0's"
  else
    fail "game $game: no next level ($SEEN)"
  fi

  # The window takes input again once the next level is set up, not as soon as it shows.
  takes_input "$MAIN" || fail "game $game: the window took no input after the next level"
  # Abandon, declining the save offer, back to idle.
  menu 3
  answer 0 || return
  answer 1 || return
  away
  region idle_moved 0 0 600 600 before
  becomes same before "game${game}_abandoned" 0 0 600 600 && ok "game $game: back to idle" ||
    fail "game $game: the window is not idle again ($SEEN)"
}

play_game 2 "ann"
play_game 1 "bob"
play_game 3 "zoé"

kill -0 "$GAME_PID" 2>/dev/null && ok "the game still runs" || fail "the game ended"

# ---- Quit: "Non" keeps the game, "Oui" ends it ----
menu 6
answer 1
kill -0 "$GAME_PID" 2>/dev/null && ok "quit, Non: the game goes on" || fail "quit, Non: the game ended"
menu 6
answer 0
if ! eventually ended; then
  fail "quit, Oui: the game still runs"
else
  wait "$GAME_PID"
  rc=$?
  GAME_PID=
  [ $rc = 0 ] && ok "quit, Oui: the game ended" || fail "quit, Oui: exit code $rc"
fi

# ---- Help whose viewer cannot start: the game's own box, with its exclamation icon ----
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CONFIG_DIRS=$WORK/none XDG_DATA_DIRS=$WORK/none
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=viewer\nExec=%s %%f\n' "$WORK/missing-viewer" \
  >"$XDG_DATA_HOME/applications/viewer.desktop"
printf '[Default Applications]\ntext/html=viewer.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
"$BIN/quillomorphd" 2>>"$SHOTS/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open again"; exit 1; }
notice "$NOT_REGISTERED" || fail "start notice, again: $NOTICE_SEEN"
eventually painted "$MAIN" || fail "the main window stayed dark"
geometry "$MAIN"
MX=$X MY=$Y
menu 5
# The box bears the program's title too.
other_window() { xdotool search --onlyvisible --name '^Quillomorph$' 2>/dev/null | grep -vx "$MAIN" | head -n1 | grep .; }
eventually other_window
BOX=$(other_window)
if [ -z "$BOX" ]; then
  fail "help: no message box"
else
  away
  shot help_box
  geometry "$BOX"
  convert "$SHOTS/help_box.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$SHOTS/help_box_only.png"
  yellow=$(convert "$SHOTS/help_box_only.png" txt:- | grep -ci '#FFFF00')
  face=$(convert "$SHOTS/help_box_only.png" txt:- | grep -ci '#F0F0F0')
  [ "$yellow" -gt 150 ] && ok "help: the box shows its exclamation icon" ||
    fail "help: no exclamation icon ($yellow yellow pixels)"
  [ "$face" -gt $((WIDTH * HEIGHT / 2)) ] && ok "help: the box has the dialog face" ||
    fail "help: the box is not in the dialog look ($face face pixels of $((WIDTH * HEIGHT)))"
  eventually has_focus "$BOX" || fail "help: the box never got the keyboard"
  xdotool key Return
  eventually closed "$BOX" && ok "help: Enter closes the box" || fail "help: Enter left the box open"
fi
kill -0 "$GAME_PID" 2>/dev/null && ok "help: the game goes on" || fail "help: the game ended"
menu 6
answer 0
eventually ended && GAME_PID=

echo "screenshots in $SHOTS"
if [ "$FAILS" -gt 0 ]; then
  if [ -n "$GAME_PID" ] && ! kill -0 "$GAME_PID" 2>/dev/null; then
    wait "$GAME_PID"
    echo "the game ended with exit code $?"
  fi
  echo "the game's messages:"
  cat "$SHOTS/game.log"
  echo "$FAILS failed"
  exit 1
fi
echo "all passed"
