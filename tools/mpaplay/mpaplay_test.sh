#!/bin/bash
# mpaplay as people run it: its help, a wrong option, a missing file, a WAV file, MPEG audio
# from the standard input, file names after "--", an output file that cannot be written.
# Usage: mpaplay_test.sh MPAPLAY. Exit 77 (skip) when sox or twolame is missing.
set -u
MPAPLAY=$1
for tool in sox twolame; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILS=0
MARK=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
ok() { [ "$FAILS" = "$MARK" ] && echo "ok: $*"; MARK=$FAILS; }
# Runs mpaplay with its arguments: $STATUS, $OUT and $ERR.
run() {
  "$MPAPLAY" "$@" >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  OUT=$(cat "$WORK/out")
  ERR=$(cat "$WORK/err")
}

for help in --help -h; do
  run "$help"
  [ "$STATUS" = 0 ] || fail "$help: exit $STATUS"
  [ -z "$ERR" ] || fail "$help wrote on stderr: $ERR"
  for option in -c -d -l -r "-f scale" "-p out.wav" -s -v "-h, --help"; do
    grep -q -- "^  $option  " <<<"$OUT" || fail "$help: no line for $option in: $OUT"
  done
done
ok "the help lists every option"

# A wrong command line: what is wrong and the usage on the standard error stream, status 2.
usage_said() { grep -q '^usage: mpaplay' <<<"$ERR" && [ -z "$OUT" ]; }
for bad in --bogus -x -dl; do
  run "$bad" "$WORK/none.mp3"
  [ "$STATUS" = 2 ] || fail "$bad: exit $STATUS"
  grep -q -- "unknown option '$bad'" <<<"$ERR" || fail "$bad not named: $ERR"
  usage_said || fail "$bad: no usage on stderr: $ERR"
done
run -f
[ "$STATUS" = 2 ] && grep -q -- "'-f' needs a value" <<<"$ERR" && usage_said || fail "-f alone: $STATUS $ERR"
run
[ "$STATUS" = 2 ] && grep -q "no file given" <<<"$ERR" && usage_said || fail "no file: $STATUS $ERR"
run a.mp2 b.mp2
[ "$STATUS" = 2 ] && grep -q "one file only" <<<"$ERR" && usage_said || fail "two files: $STATUS $ERR"
ok "a wrong option names itself, with the usage"

run "$WORK/missing.mp3"
[ "$STATUS" = 1 ] || fail "missing file: exit $STATUS"
[ "$ERR" = "mpaplay: cannot open $WORK/missing.mp3: No such file or directory" ] ||
  fail "missing file said: $ERR"
run "$WORK"
[ "$ERR" = "mpaplay: cannot open $WORK: Is a directory" ] || fail "a folder said: $ERR"
ok "a file that cannot be opened is said once, with why"

# A quarter-scale tone: through the WAV player the output holds it at its level (decoded as
# MPEG audio it would be silence or full-scale noise).
sox -n -r 22050 -c 1 -b 16 "$WORK/tone.WAV" synth 0.3 sine 440 vol 0.25 || { fail "sox"; exit 1; }
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$WORK/output.raw run "$WORK/tone.WAV"
[ "$STATUS" = 0 ] || fail "WAV file: exit $STATUS: $ERR"
# (SDL's disk driver announces itself on stderr)
ERR=$(grep -v "SDL disk i/o audio driver\|Writing to file" <<<"$ERR")
[ -z "$ERR" ] || fail "WAV file wrote on stderr: $ERR"
# The output is 16-bit stereo.
peak=$(od -An -v -t d2 "$WORK/output.raw" 2>/dev/null |
       awk '{ for (i = 1; i <= NF; ++i) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }')
awk -v p="$peak" 'BEGIN { exit !(p > 0.2 * 32768 && p < 0.3 * 32768) }' ||
  fail "WAV file: output peak $peak, not the tone's 0.25"
run -p "$WORK/copy.wav" "$WORK/tone.WAV"
[ "$STATUS" = 2 ] && grep -q "is a WAV file" <<<"$ERR" || fail "-p with a WAV file: $STATUS $ERR"
[ -e "$WORK/copy.wav" ] && fail "-p with a WAV file wrote a file"
printf 'not a sound' >"$WORK/text.wav"
run "$WORK/text.wav"
[ "$STATUS" = 1 ] && [ "$ERR" = "mpaplay: cannot play $WORK/text.wav: not a PCM WAV file, or no sound output" ] ||
  fail "a .wav file that is no WAV: $STATUS $ERR"
ok "a WAV file plays through the WAV player"

# "-" reads the standard input, a pipe or a file, as the file itself is read.
sox -n -r 32000 -c 2 -b 16 "$WORK/tone2.wav" synth 0.5 sine 440 vol 0.5 &&
  twolame --quiet "$WORK/tone2.wav" "$WORK/tone.mp2" || { fail "twolame"; exit 1; }
"$MPAPLAY" -s "$WORK/tone.mp2" >"$WORK/file.raw" 2>"$WORK/err" || fail "-s tone.mp2: $(cat "$WORK/err")"
[ "$(stat -c %s "$WORK/file.raw")" -gt 50000 ] || fail "-s tone.mp2 wrote $(stat -c %s "$WORK/file.raw") bytes"
cat "$WORK/tone.mp2" | "$MPAPLAY" -s - >"$WORK/pipe.raw" 2>"$WORK/err" || fail "a pipe: $(cat "$WORK/err")"
cmp -s "$WORK/file.raw" "$WORK/pipe.raw" || fail "a pipe on the standard input decodes otherwise than the file"
"$MPAPLAY" -s - <"$WORK/tone.mp2" >"$WORK/redirect.raw" 2>"$WORK/err" || fail "a file: $(cat "$WORK/err")"
cmp -s "$WORK/file.raw" "$WORK/redirect.raw" || fail "a file on the standard input decodes otherwise than the file"
ok "- reads the standard input"

# After "--" an argument is the file, also when it looks like an option.
for name in -x.mp2 -l --; do
  cp "$WORK/tone.mp2" "$WORK/$name"
  (cd "$WORK" && "$MPAPLAY" -s -- "$name" >"$WORK/dash.raw" 2>"$WORK/err") || fail "-- $name: $(cat "$WORK/err")"
  cmp -s "$WORK/file.raw" "$WORK/dash.raw" || fail "-- $name decodes otherwise than the file"
done
(cd "$WORK" && "$MPAPLAY" -l -s -- -l >"$WORK/dash.raw" 2>"$WORK/err") || fail "-l -- -l: $(cat "$WORK/err")"
[ "$(stat -c %s "$WORK/dash.raw")" = $(($(stat -c %s "$WORK/file.raw") / 2)) ] ||
  fail "-l before -- is an option: $(stat -c %s "$WORK/dash.raw") bytes"
ok "-- ends the options"

run -p "$WORK/missing-folder/o.wav" "$WORK/tone.mp2"
[ "$STATUS" = 1 ] || fail "-p into a missing folder: exit $STATUS"
[ "$ERR" = "Could not write $WORK/missing-folder/o.wav: No such file or directory" ] ||
  fail "-p into a missing folder said: $ERR"
run -p "" "$WORK/tone.mp2"
[ "$STATUS" = 1 ] && [ "$ERR" = "Could not write the WAV file: no file name given." ] ||
  fail "-p with a blank name: $STATUS $ERR"
ok "an output file that cannot be written is said, with why"

[ "$FAILS" = 0 ]
