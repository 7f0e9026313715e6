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
# The pauses let each sound play a while before the next request cuts it off.
click() {  # window-relative X Y [BUTTON] [PAUSE]
  # (a synchronous move to where the pointer already is would wait for a move)
  xdotool mousemove $((MX + $1 + 1)) $((MY + $2))
  xdotool mousemove --sync $((MX + $1)) $((MY + $2))
  sleep 0.1
  xdotool click "${3:-1}"
  sleep "${4:-0.6}"
}
# The best times: the window opens, its close button.
click 53 372 1 1
SCORES=$(window Scores) || { fail "no best-times window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$SCORES")"
xdotool mousemove --sync $((X + 199)) $((Y + 520)) click 1
eventually closed "$SCORES" || fail "the best-times window stayed"
sleep 0.8
# Game 1 from idle: its start button, the name window (a name, then "Valider").
click 59 152 1 1
MESSAGE=$(window Message) || { fail "no message window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$MESSAGE")"
eventually has_focus "$MESSAGE" || fail "the message window never got the keyboard"
xdotool mousemove --sync $((X + 150)) $((Y + 147)) click 1
xdotool type --delay 40 "ann"
xdotool mousemove --sync $((X + 190)) $((Y + 202)) click 1
eventually closed "$MESSAGE" || fail "the message window stayed"
sleep 0.3
# The first uncovering of the first level's solution while the level's sound still plays (it
# is cut off), its undo, then both again in quick succession.
first=$(awk '$1 == 1 && $2 == 0 { print $3; exit }' "$SOLUTIONS")
cx=$((128 + (first % 8) * 54 + 27)) cy=$((26 + 278 + (first / 8) * 54 + 27))
click "$cx" "$cy"
import -window root "$SHOTS/game1.png"
click "$cx" "$cy" 3
click "$cx" "$cy" 1 0.03
click "$cx" "$cy" 3 1.5
kill "$GAME_PID" 2>/dev/null
wait "$GAME_PID" 2>/dev/null
GAME_PID=

[ -s "$WORK/output.raw" ] && ok "the disk driver wrote the output" || { fail "no output written"; exit 1; }
s() { echo "$BIN/quillomo0$1.wav"; }
# Best times opened and closed; the message window opens, "Valider" (cut off at once by the
# level's sound, before the output takes a block of it), level start, board click, undo, board
# click, undo.
if "$SOUND_ORDER" "$WORK/output.raw" "$(s 08)" "$(s 09)" "$(s 08)" "?$(s 09)" "$(s 02)" "$(s 10)" \
    "$(s 07)" "$(s 10)" "$(s 07)" >"$SHOTS/sounds.txt"; then
  ok "every requested sound plays from its beginning, in order"
else
  fail "sounds missing or out of order"
fi
cat "$SHOTS/sounds.txt"
echo "$PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
