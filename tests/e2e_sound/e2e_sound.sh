#!/bin/bash
# The game's sounds as a new player hears them: the control registered into a fresh prefix as
# the play command does, the real game under Xvfb driven with xdotool, and SDL's disk audio
# driver writing every sample handed to the output into a file. Each requested sound must be
# found there from its beginning, in the order of the requests.
# Usage: e2e_sound.sh BIN_DIR SOURCE_DIR SHOT_DIR SOUND_ORDER. Exit 77 (skip) when tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
SOUND_ORDER=$4
. "$(dirname "$0")/../e2e_common.sh"

"$BIN/regsvr" -s "$BIN/libquorvel.so" || { fail "regsvr could not register the control"; exit 1; }
"$BIN/regsvr" -s "$BIN/libquorvel.so" || fail "registering again failed"

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$WORK/output.raw
"$BIN/quillomorphd" 2>"$SHOTS/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open"; exit 1; }
eventually painted "$MAIN" || fail "the main window stayed dark"
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
MX=$X MY=$Y
s() { echo "$BIN/quillomo0$1.wav"; }
# The sounds requested so far, in order, each as NN or, when it may be cut off before the output
# takes a block of it, ?NN.
REQUESTED=()
# in_output: true when the output holds each sound requested so far from its beginning, in order.
in_output() {
  local n files=()
  for n in "${REQUESTED[@]}"; do files+=("${n%%[0-9]*}$(s "${n#\?}")"); done
  "$SOUND_ORDER" "$WORK/output.raw" "${files[@]}"
}
# heard NN...: the sounds NN requested, then a wait until the output holds them: the next request
# may cut the last one off from then on.
heard() {
  REQUESTED+=("$@")
  eventually in_output || fail "not heard after $WAIT s: ${REQUESTED[*]}"
}
click() {  # window-relative X Y [BUTTON]
  # (a synchronous move to where the pointer already is would wait for a move)
  xdotool mousemove $((MX + $1 + 1)) $((MY + $2))
  xdotool mousemove --sync $((MX + $1)) $((MY + $2))
  xdotool click "${3:-1}"
}
# The best times: the window opens, its close button.
click 53 372
SCORES=$(window Scores) || { fail "no best-times window"; exit 1; }
heard 08
eval "$(xdotool getwindowgeometry --shell "$SCORES")"
xdotool mousemove --sync $((X + 199)) $((Y + 520)) click 1
eventually closed "$SCORES" || fail "the best-times window stayed"
heard 09
# Game 1 from idle: its start button, the name window (a name, then "Valider"). "Valider"'s sound
# is cut off at once by the level's, before the output may take a block of it.
click 59 152
MESSAGE=$(window Message) || { fail "no message window"; exit 1; }
heard 08
eval "$(xdotool getwindowgeometry --shell "$MESSAGE")"
eventually has_focus "$MESSAGE" || fail "the message window never got the keyboard"
xdotool mousemove --sync $((X + 150)) $((Y + 147)) click 1
xdotool type --delay 40 "ann"
xdotool mousemove --sync $((X + 190)) $((Y + 202)) click 1
eventually closed "$MESSAGE" || fail "the message window stayed"
heard ?09 02
# The first uncovering of the first level's solution, its undo, then both again. Each request
# comes once the board has answered the previous one and its sound has begun, so that it may cut
# that sound off.
first=$(awk '$1 == 1 && $2 == 0 { print $3; exit }' "$SOLUTIONS")
cx=$((128 + (first % 8) * 54)) cy=$((26 + 278 + (first / 8) * 54))
watch $((MX + cx)) $((MY + cy)) 54 54
move() {  # BUTTON SOUND: a click on the cell, a wait for the cell to change and the sound
  click $((cx + 27)) $((cy + 27)) "$1"
  eventually changed || fail "the cell did not answer button $1"
  watch $((MX + cx)) $((MY + cy)) 54 54
  heard "$2"
}
move 1 10
import -window root "$SHOTS/game1.png"
move 3 07
move 1 10
move 3 07
kill "$GAME_PID" 2>/dev/null
wait "$GAME_PID" 2>/dev/null
GAME_PID=

[ -s "$WORK/output.raw" ] && ok "the disk driver wrote the output" || { fail "no output written"; exit 1; }
# Best times opened and closed; the message window opens, "Valider", level start, board click,
# undo, board click, undo.
if in_output >"$SHOTS/sounds.txt"; then
  ok "every requested sound plays from its beginning, in order"
else
  fail "sounds missing or out of order"
fi
cat "$SHOTS/sounds.txt"
echo "$PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
