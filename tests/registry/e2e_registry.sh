#!/bin/bash
# The real game with a registry.db of random bytes: it says so once on stderr, naming the file,
# and once in its message window, and runs on, silent; the file stays as it was.
# Usage: e2e_registry.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
. "$(dirname "$0")/../e2e_common.sh"

DB=$QUILLOMORPH_PREFIX/registry.db
head -c 4096 /dev/urandom >"$DB"
cp "$DB" "$WORK/original.db"
"$BIN/quillomorphd" 2>"$WORK/game.log" &
GAME_PID=$!
MAIN=$(window Quillomorph) || { fail "the main window did not open: $(cat "$WORK/game.log")"; exit 1; }
# The control's creation is tried as the window loads; once the window takes input, its start
# is over, and it runs on.
said() { [ -s "$WORK/game.log" ]; }
eventually said || fail "nothing said on stderr after $WAIT s"
notice $'Le registre ne peut pas être lu :\r\nle jeu reste sans son ni catalogue.' &&
  ok "told in the message window" || fail "start notice: $NOTICE_SEEN"
takes_input "$MAIN" || fail "the game took no input"
import -window root "$SHOTS/damaged_registry.png"
if kill -0 "$GAME_PID" 2>/dev/null; then ok "the game runs on"; else fail "the game ended"; fi
kill "$GAME_PID" 2>/dev/null
wait "$GAME_PID" 2>/dev/null
GAME_PID=

expected="registry: $DB: not a database"
if [ "$(cat "$WORK/game.log")" = "$expected" ]; then
  ok "said once: $expected"
else
  fail "stderr was: $(cat "$WORK/game.log")"
fi
cmp -s "$DB" "$WORK/original.db" && ok "registry.db left as it was" || fail "registry.db was changed"
[ "$(ls "$QUILLOMORPH_PREFIX" | grep -c registry)" = 1 ] || fail "files beside it: $(ls "$QUILLOMORPH_PREFIX")"

echo "$PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
