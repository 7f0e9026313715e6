#!/bin/bash
# The game's questions, saved games and best times as a player meets them: the real program
# under Xvfb, driven with the mouse and the keyboard through xdotool.
# Usage: e2e_dialogs.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when the tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
. "$(dirname "$0")/../e2e_common.sh"
SCORES=$QUILLOMORPH_PREFIX/drive_c/devorore/zqkv32b
TYPED=0
check() {  # check "what" command...: ok once the command succeeds, within $WAIT seconds
  local what=$1
  shift
  eventually "$@" && ok "$what" || fail "$what (still not so after $WAIT s: $*)"
}

# True once no visible window is titled $1.
gone() { eventually none_visible "$1"; }
# Clicks at pixels X Y of the window titled $1: click_in TITLE X Y [BUTTON].
click_in() {
  local id
  id=$(window "$1") || { fail "no window \"$1\""; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3))
  xdotool click "${4:-1}"
}
away() { xdotool mousemove 1020 760; }
shot() { away; settle "$SHOTS/$1.png"; }
# crop SHOT TITLE OUT: the part of a screenshot under the window titled TITLE.
crop() {
  local id
  id=$(window "$2") || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  convert "$SHOTS/$1.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$WORK/$3.png"
}
# crop_main SHOT X Y W H OUT: a rectangle of the main window in a screenshot.
crop_main() {
  local id
  id=$(window Quillomorph) || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  convert "$SHOTS/$1.png" -crop "$4x$5+$((X + $2))+$((Y + $3))" +repage "$WORK/$6.png"
}
differing() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }
same() { [ "$(differing "$1" "$2")" = 0 ]; }
board() { shot "$1" && crop_main "$1" 104 30 480 540 "$1"; }  # game 2's board
# True once a fresh shot of the board differs from each of the boards named.
board_differs_from() {
  local name=$1
  shift
  differs_now() {
    board "$name"
    for other in "$@"; do same "$name" "$other" && return 1; done
    return 0
  }
  eventually differs_now "$@"
}
board_is() {  # board_is NAME OTHER: a fresh shot of the board equals OTHER
  is_now() { board "$1" && same "$1" "$2"; }
  eventually is_now "$1" "$2"
}

# Answers the message window: answer N [TEXT]; TEXT is typed first, straight from the keyboard,
# once the window has the keyboard. Returns once that window has gone, so that the next
# question is a window of its own.
answer() {
  local id
  id=$(window Message) || { fail "no message window"; return 1; }
  eventually has_focus "$id" || { fail "the message window never got the keyboard"; return 1; }
  if [ -n "${2:-}" ]; then
    xdotool type --delay 40 "$2"
    TYPED=$((TYPED + 1))
    settle "$SHOTS/typed_$TYPED.png"
  fi
  click_in Message 190 $((202 + 34 * $1))
  eventually closed "$id" || fail "the message window stayed after answer $1"
}
menu() {  # side-menu button N
  local xs=(38 38 36 37 32 20 9) ys=(131 186 241 296 351 407 461)
  click_in Quillomorph $((${xs[$1]} + 21)) $((${ys[$1]} + 21))
}
# Game 2's cell i is the 60-pixel square at (104 + 60 (i % 8), 30 + 60 (i / 8)) on the board.
# press CELL [wait]: a click on its centre; with "wait", then a wait until the cell changes.
press() {
  local id x=$((104 + ($1 % 8) * 60)) y=$((30 + ($1 / 8) * 60))
  id=$(window Quillomorph) || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  [ "${2:-}" = wait ] && watch $((X + x)) $((Y + y)) 60 60
  xdotool mousemove --sync $((X + x + 30)) $((Y + y + 30))
  xdotool click 1
  [ "${2:-}" = wait ] || return 0
  eventually changed || { fail "cell $1 did not answer a click within $WAIT s"; return 1; }
}
# solve2 LEVEL: presses the cells of game 2's solution of that level, each once the previous one
# has shown its effect; the last one's effect is the next level, which the caller awaits.
solve2() {
  local cells
  read -r -a cells <<<"$(awk -v l="$1" '$1 == 2 && $2 == l { $1 = ""; $2 = ""; print; exit }' "$SOLUTIONS")"
  [ "${#cells[@]}" -gt 0 ] || { fail "no solution of game 2 level $1"; return 1; }
  local i last=$((${#cells[@]} - 1))
  for i in $(seq 0 $((last - 1))); do press "${cells[$i]}" wait || return 1; done
  press "${cells[$last]}"
}
# The main window takes input again once the next level is set up, not as soon as it shows.
main_takes_input() {
  local id
  id=$(window Quillomorph) && takes_input "$id"
}
# click_changing TITLE X Y: a click at pixels X Y of the window titled TITLE, then a wait until
# that window shows something else (a line selected).
click_changing() {
  local id
  id=$(window "$1") || { fail "no window \"$1\""; return 1; }
  eventually painted "$id"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  watch "$X" "$Y" "$WIDTH" "$HEIGHT"
  click_in "$1" "$2" "$3"
  eventually changed || { fail "\"$1\" did not answer a click within $WAIT s"; return 1; }
}
start_game() {
  "$BIN/quillomorphd" &
  GAME_PID=$!
  local id
  id=$(window Quillomorph) || { fail "the main window did not open"; exit 1; }
  eventually painted "$id" || fail "the main window stayed dark"
  answer 0  # the start's notice: the control is not registered
}
quit_game() {  # the quit button, "Oui", and the process is gone
  menu 6
  answer 0
  check "\"Oui\" ends the program" ended
  wait "$GAME_PID" 2>/dev/null
  GAME_PID=
}
# Field N (1-based line) of a file, without quotes or CR.
field() { sed -n "$2p" "$1" | tr -d '"\r'; }

# ---- Quit question: "Non" keeps the game, "Oui" ends it ----
start_game
shot idle
crop_main idle 0 0 600 600 idle
crop_main idle 104 30 480 540 empty
menu 6
check "quit asks in the message window" window Message
shot quit_question
answer 1
check "\"Non\" closes the question" gone Message
# The window below the question is drawn again once the question has gone.
unchanged() { shot after_non && crop_main after_non 0 0 600 600 after_non && same idle after_non; }
check "\"Non\" leaves the game as it was" unchanged
quit_game

# ---- A new game of game 2 under a name, level 0 solved, abandoned and saved ----
start_game
menu 1
check "no saved game: the name question comes at once" window Message
answer 0 "ann"
check "level 0 shows" board_differs_from level0 empty
solve2 0
check "level 1 shows after the pause" board_differs_from level1 empty level0
main_takes_input && ok "the window takes input at level 1" || fail "the window takes no input at level 1"
menu 3
answer 0                        # "Abandonner"
shot save_offer
answer 0 "  ma partie d'été  "  # typed with blanks around
SAVE="$SCORES/ma partie d'été.swn"
check "saved under the trimmed name" [ -f "$SAVE" ]
check "the save holds the player and game 2 at level 1" \
  eval '[ "$(field "$SAVE" 1)|$(field "$SAVE" 2)|$(field "$SAVE" 4)" = "ANN|0|1" ]'
check "the save has seven CR LF lines" eval '[ "$(grep -c $'"'"'\r$'"'"' "$SAVE")" = 7 ]'
TOTAL=$(field "$SAVE" 5)
quit_game

# ---- The name question's text selected and replaced; a double-click on "Valider" ----
start_game
menu 1
answer 0                        # "Lancer"
id=$(window Message)
eventually has_focus "$id" || fail "the name question never got the keyboard"
xdotool type --delay 40 "ann bob"
click_in Message 80 147         # the text box: a double-click on "bob"
xdotool click 1
shot word_selected
xdotool type --delay 40 "zoé"
xdotool key ctrl+a
shot all_selected
xdotool type --delay 40 "ann"
shot replaced
id=$(window Message)
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool mousemove --sync $((X + 190)) $((Y + 202))
xdotool click --repeat 2 --delay 80 1   # "Valider", twice: the board lies under it
check "the double-click answers the question" gone Message
# Once the window has taken every input sent, the second click has been read.
main_takes_input && ok "the window takes input after the double-click" ||
  fail "the window takes no input after the double-click"
check "the second click plays no move on the board" board_is double_click level0
menu 3
answer 0                        # "Abandonner": nothing solved, nothing offered
quit_game

# ---- Start again, load that save, go on at level 1 with the saved total ----
start_game
menu 1
shot start_question
answer 1                        # "Charger"
check "the chooser opens" window "Selecteur fichier"
shot chooser
click_changing "Selecteur fichier" 137 68   # the first line
shot chooser_selected
click_in "Selecteur fichier" 190 202  # "Charger"
check "the chooser closes" gone "Selecteur fichier"
check "the saved game goes on at level 1" board_is loaded level1
solve2 1
check "level 2 shows after the pause" board_differs_from level2 empty level1
main_takes_input && ok "the window takes input at level 2" || fail "the window takes no input at level 2"
LINE=$(field "$SCORES/zqbestTime.dat" 4)
SECONDS_AFTER=$((10#0${LINE:3:8}))
check "level 1 ranks with the saved total ($TOTAL s before, $SECONDS_AFTER s after)" \
  test "${LINE:0:3}" = 001 -a "$SECONDS_AFTER" -ge "$TOTAL" -a "${LINE:11:3}" = ANN

# ---- The best-times window ----
menu 4
check "the best-times window opens" window Scores
shot best_times
click_in Scores 199 520        # "Fermer"
check "\"Fermer\" closes the best-times window" gone Scores

# Abandon; the named game is offered "Oui"/"Non".
menu 3
answer 0
shot save_again
answer 0                        # "Oui"
check "the save now holds level 2" eval '[ "$(field "$SAVE" 4)" = 2 ]'
quit_game

# ---- The last level of game 2, from a saved game ----
printf '"ANN"\r\n0\r\n0\r\n99\r\n1000\r\n0\r\n0\r\n' >"$SCORES/fin.swn"
start_game
menu 1
answer 1
click_changing "Selecteur fichier" 137 68   # "fin" sorts first
click_in "Selecteur fichier" 190 202
check "the last level shows" board_differs_from last_level empty
solve2 99
check "the congratulation comes" window Message
shot congratulation
answer 0                        # "Fermer"
shot final_save_offer
answer 0                        # "Oui"
check "the completed game is saved as level 999" eval '[ "$(field "$SCORES/fin.swn" 4)" = 999 ]'
check "with the final total" eval '[ "$(field "$SCORES/fin.swn" 5)" -ge 1000 ]'
check "the other slots are kept" eval '[ "$(field "$SCORES/fin.swn" 2)|$(field "$SCORES/fin.swn" 6)" = "0|0" ]'
idle_again() { shot idle_again && crop_main idle_again 0 0 600 600 idle_again && same idle idle_again; }
check "back to idle" idle_again

kill -0 "$GAME_PID" 2>/dev/null && ok "the game still runs" || fail "the game ended"

# ---- Alt+F4 while a game runs: the game stays until the player answers ----
menu 1
answer 0                        # "Lancer"
answer 0 "ann"
check "a new game shows level 0" board_is altf4_level0 level0
MAIN_ID=$(window Quillomorph)
check "the main window has the keyboard" has_focus "$MAIN_ID"
xdotool key alt+F4
check "Alt+F4 during a game asks first" window Message
shot altf4_question
check "the game waits for the answer" kill -0 "$GAME_PID"
answer 1                        # "Non"
check "\"Non\": the level goes on" board_is altf4_non level0
check "the main window has the keyboard again" has_focus "$MAIN_ID"
xdotool key alt+F4
check "Alt+F4 asks again" window Message
answer 0                        # "Oui": nothing solved, so nothing to save
check "\"Oui\" ends the program" ended
wait "$GAME_PID" 2>/dev/null
GAME_PID=
echo "screenshots in $SHOTS"
echo "$PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
