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
  sleep 0.1
  xdotool click "${3:-1}"
  sleep 0.25
}
shot() { import -window root "$SHOTS/$1.png"; }
# region SHOT X Y W H OUT: a part of a screenshot, in main-window pixels.
region() {
  convert "$SHOTS/$1.png" -crop "$4x$5+$((MX + $2))+$((MY + $3))" +repage "$WORK/$6.png"
}
differing() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }

# Answers the message window: type TEXT into its text box (when given), then click answer N.
answer() {
  local id
  id=$(window Message) || { fail "no message window"; return 1; }
  geometry "$id"
  local ax=$X ay=$Y
  if [ -n "${2:-}" ]; then
    xdotool mousemove --sync $((ax + 150)) $((ay + 147)) click 1
    sleep 0.2
    xdotool key --delay 10 End $(printf 'BackSpace %.0s' $(seq 40))
    xdotool type --delay 60 "$2"
    sleep 0.2
    shot "question_$2"
  fi
  xdotool mousemove --sync $((ax + 190)) $((ay + 202 + 34 * $1)) click 1
  sleep 0.5
}

# ---- Start-up ----
"$BIN/quillomorphd" 2>"$SHOTS/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open"; exit 1; }
sleep 0.5
geometry "$MAIN"
MX=$X MY=$Y
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 600 ] && ok "600 x 600" || fail "window is ${WIDTH}x$HEIGHT"
[ "$MX" = $(((1024 - 600) / 2)) ] && [ "$MY" = $(((768 - 600) / 2)) ] && ok "centred" ||
  fail "window at $MX,$MY, not centred"
xdotool mousemove 1000 700
sleep 0.3
shot idle

# ---- Tooltip over a menu button ----
xdotool mousemove --sync $((MX + 59)) $((MY + 207))
sleep 1.5
shot tooltip
region idle 0 130 300 200 idle_menu
region tooltip 0 130 300 200 tip_menu
[ "$(differing idle_menu tip_menu)" -gt 100 ] && ok "tooltip shows on hover" || fail "no tooltip"
xdotool mousemove 1000 700
sleep 0.3

# ---- A second start ends at once ----
(cd / && timeout 10 "$BIN/quillomorphd")
rc=$?
[ $rc = 0 ] && ok "second instance, started from another folder, ended at once" || fail "second instance: exit $rc"
[ "$(xdotool search --onlyvisible --name '^Quillomorph$' | wc -l)" = 1 ] &&
  ok "one main window" || fail "more than one main window"

# ---- Drag strip ----
xdotool mousemove --sync $((MX + 300)) $((MY + 10)) mousedown 1
for i in 1 2 3 4 5; do
  xdotool mousemove --sync $((MX + 300 + 10 * i)) $((MY + 10 + 6 * i))
  sleep 0.05
done
# A last small move: each move places the window from the pointer's offset to the pressed
# point, so the final place does not depend on moves the window system merged.
xdotool mousemove --sync $((MX + 351)) $((MY + 40))
sleep 0.1
xdotool mousemove --sync $((MX + 350)) $((MY + 40))
sleep 0.2
xdotool mouseup 1
sleep 0.3
geometry "$MAIN"
[ "$X" = $((MX + 50)) ] && [ "$Y" = $((MY + 30)) ] && ok "dragged by 50,30" ||
  fail "drag: window at $X,$Y, expected $((MX + 50)),$((MY + 30))"
MX=$X MY=$Y
xdotool mousemove 1000 700
sleep 0.3
shot idle_moved

# Board places on the window and the cells' pixel positions.
board_rect() { case $1 in 1) echo "128 26 432 548" ;; 2) echo "104 30 480 540" ;; 3) echo "110 66 468 468" ;; esac; }
cell_xy() {  # game cell-index -> window x y of the cell's centre
  case $1 in
    1) echo $((128 + ($2 % 8) * 54 + 27)) $((26 + 278 + ($2 / 8) * 54 + 27)) ;;
    2) echo $((104 + ($2 % 8) * 60 + 30)) $((30 + ($2 / 8) * 60 + 30)) ;;
    3) echo $((110 + ($2 % 9) * 52 + 26)) $((66 + ($2 / 9) * 52 + 26)) ;;
  esac
}
press_cell() { click $(cell_xy "$1" "$2") "${3:-1}"; }
menu() {  # the centre of side-menu button N
  local xs=(38 38 36 37 32 20 9) ys=(131 186 241 296 351 407 461)
  click $((${xs[$1]} + 21)) $((${ys[$1]} + 21))
}

play_game() {
  local game=$1 name=$2
  menu $((game - 1))
  answer 0 "$name" || return
  xdotool mousemove 1000 700
  sleep 0.8
  shot "game${game}_start"
  local moves
  moves=$(awk -v g="$game" '$1 == g && $2 == 0 { $1 = ""; $2 = ""; print; exit }' "$SOLUTIONS")
  [ -n "$moves" ] || { fail "no solution of game $game level 0"; return; }
  read -r -a list <<<"$moves"
  read -r bx by bw bh <<<"$(board_rect "$game")"
  region "game${game}_start" "$bx" "$by" "$bw" "$bh" start

  # The first move, taken back by a right click.
  local first=${list[0]}
  if [ "$game" = 3 ]; then
    press_cell 3 "${first%-*}"
    shot game3_selected
    press_cell 3 "${first#*-}"
  else
    press_cell "$game" "$first"
  fi
  xdotool mousemove 1000 700
  sleep 0.3
  shot "game${game}_moved"
  region "game${game}_moved" "$bx" "$by" "$bw" "$bh" moved
  click "$bx" "$by" 3
  xdotool mousemove 1000 700
  sleep 0.4
  shot "game${game}_undone"
  region "game${game}_undone" "$bx" "$by" "$bw" "$bh" undone
  [ "$(differing start moved)" -gt 0 ] && [ "$(differing start undone)" = 0 ] &&
    ok "game $game: a move and its undo" || fail "game $game: right click did not take the move back"

  local m
  for m in "${list[@]}"; do
    if [ "$game" = 3 ]; then press_cell 3 "${m%-*}"; press_cell 3 "${m#*-}"; else press_cell "$game" "$m"; fi
  done
  xdotool mousemove 1000 700
  shot "game${game}_solved"
  if [ "$game" = 1 ]; then
    # Every place with a target tile shows that tile in the play area.
    local k cx cy bad=0 tiles=0
    for k in $(seq 0 39); do
      cx=$((128 + (k % 8) * 54)) cy=$((26 + (k / 8) * 54))
      region game1_start "$cx" "$cy" 54 54 cell_target
      region idle_moved "$cx" "$cy" 54 54 cell_empty
      [ "$(differing cell_target cell_empty)" = 0 ] && continue
      tiles=$((tiles + 1))
      region game1_solved "$cx" $((cy + 278)) 54 54 cell_play
      [ "$(differing cell_target cell_play)" = 0 ] || bad=$((bad + 1))
    done
    [ "$tiles" -gt 0 ] && [ "$bad" = 0 ] && ok "game 1: the play area shows the target ($tiles tiles)" ||
      fail "game 1: $bad of $tiles tiles differ from the target"
  else
    region "game${game}_solved" "$bx" "$by" "$bw" "$bh" solved
    region idle_moved "$bx" "$by" "$bw" "$bh" empty
    [ "$(differing empty solved)" = 0 ] && ok "game $game: board solved" ||
      fail "game $game: the board is not empty after the solution"
  fi
  sleep 3.5
  shot "game${game}_next"
  region "game${game}_next" "$bx" "$by" "$bw" "$bh" next
  [ "$(differing start next)" -gt 0 ] && ok "game $game: the next level is shown" ||
    fail "game $game: no next level"

  # Abandon, declining the save offer, back to idle.
  menu 3
  answer 0 || return
  answer 1 || return
  xdotool mousemove 1000 700
  sleep 0.5
  shot "game${game}_abandoned"
  region "game${game}_abandoned" 0 0 600 600 after
  region idle_moved 0 0 600 600 before
  [ "$(differing before after)" = 0 ] && ok "game $game: back to idle" ||
    fail "game $game: the window is not idle again"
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
for _ in $(seq 50); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$GAME_PID" 2>/dev/null; then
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
sleep 0.5
geometry "$MAIN"
MX=$X MY=$Y
menu 5
BOX=
for _ in $(seq 100); do  # the box bears the program's title too
  BOX=$(xdotool search --onlyvisible --name '^Quillomorph$' 2>/dev/null | grep -vx "$MAIN" | head -n1)
  [ -n "$BOX" ] && break
  sleep 0.1
done
if [ -z "$BOX" ]; then
  fail "help: no message box"
else
  xdotool mousemove 1000 700
  sleep 0.5
  shot help_box
  geometry "$BOX"
  convert "$SHOTS/help_box.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$SHOTS/help_box_only.png"
  yellow=$(convert "$SHOTS/help_box_only.png" txt:- | grep -ci '#FFFF00')
  face=$(convert "$SHOTS/help_box_only.png" txt:- | grep -ci '#F0F0F0')
  [ "$yellow" -gt 150 ] && ok "help: the box shows its exclamation icon" ||
    fail "help: no exclamation icon ($yellow yellow pixels)"
  [ "$face" -gt $((WIDTH * HEIGHT / 2)) ] && ok "help: the box has the dialog face" ||
    fail "help: the box is not in the dialog look ($face face pixels of $((WIDTH * HEIGHT)))"
  xdotool key Return
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^Quillomorph$' | grep -qx "$BOX" || break; sleep 0.1; done
  xdotool search --onlyvisible --name '^Quillomorph$' | grep -qx "$BOX" && fail "help: Enter left the box open" ||
    ok "help: Enter closes the box"
fi
kill -0 "$GAME_PID" 2>/dev/null && ok "help: the game goes on" || fail "help: the game ended"
menu 6
answer 0
for _ in $(seq 50); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$GAME_PID" 2>/dev/null || GAME_PID=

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
