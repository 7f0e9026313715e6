#!/bin/bash
# The control test container as a developer uses it: the real program under Xvfb, driven with
# the mouse and the keyboard through xdotool; sound goes to SDL's disk audio driver, the web
# site to a stand-in URL handler in the test's own XDG folders.
# Usage: e2e_container.sh BIN_DIR SOURCE_DIR SHOT_DIR. Exit 77 (skip) when the tools are missing.
set -u
BIN=$1
SRC=$2
SHOTS=$3
command -v sox >/dev/null || { echo "SKIP: sox is missing"; exit 77; }
. "$(dirname "$0")/../e2e_common.sh"
for f in container regsvr libquorvel.so; do
  [ -e "$BIN/$f" ] || { echo "FAIL: $BIN/$f missing"; exit 1; }
done

# A desktop of its own: https addresses open with a recorder.
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CONFIG_DIRS=$WORK/none XDG_DATA_DIRS=$WORK/none
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
cat >"$WORK/recorder" <<REC
#!/bin/sh
printf '%s\n' "\$@" >>"$WORK/opened"
REC
chmod +x "$WORK/recorder"
printf '[Desktop Entry]\nType=Application\nName=web\nExec=%s %%u\n' "$WORK/recorder" \
  >"$XDG_DATA_HOME/applications/web.desktop"
printf '[Default Applications]\nx-scheme-handler/https=web.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

"$BIN/regsvr" -s "$BIN/libquorvel.so" || { echo "FAIL: registration"; exit 1; }
sox -n -r 22050 -c 1 -b 16 "$WORK/bip.wav" synth 0.4 sine 660 || { echo "FAIL: sox"; exit 1; }

# An unknown class, whatever its form, ends the container with one line in French (codes in
# hexadecimal with their name) and status 1, before any window; a wrong command line with its
# line, the usage and status 2.
cli() { (cd "$WORK" && exec timeout 30 "$BIN/container" "$@" >"$WORK/cli.out" 2>"$WORK/cli.err"); echo $?; }
refused() {  # what, expected status, expected stderr line, arguments
  local what=$1 status=$2 line=$3 rc
  shift 3
  rc=$(cli "$@")
  if [ "$rc" = "$status" ] && grep -qxF -- "$line" "$WORK/cli.err"; then
    ok "$what"
  else
    fail "$what (status $rc, stderr: $(head -c 300 "$WORK/cli.err"))"
  fi
}
refused "an unknown option is named, with the usage" 2 "container : option inconnue : --bogus" --bogus
grep -q "^usage : container " "$WORK/cli.err" && ok "the usage follows" || fail "the usage follows"
refused "an unknown ProgID" 1 \
  "container : NOPE.Nope.1 n'est pas une classe enregistrée (0x800401F3 CO_E_CLASSSTRING)" NOPE.Nope.1
refused "an unknown CLSID, the same way" 1 \
  "container : {0BADC0DE-0000-4000-8000-000000000001} n'est pas une classe enregistrée (0x80040154 REGDB_E_CLASSNOTREG)" \
  "{0BADC0DE-0000-4000-8000-000000000001}"
refused "--load without its file" 2 "container : --load demande un fichier" --load
[ "$(cli --help)" = 0 ] && grep -q -- "--load FICHIER" "$WORK/cli.out" && ok "--help gives the usage" ||
  fail "--help gives the usage"

OUT=$WORK/out
AUDIO=$WORK/audio.raw
(cd "$WORK" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$AUDIO exec "$BIN/container" >"$OUT" 2>&1) &
GAME_PID=$!

shot() { settle "$SHOTS/$1.png"; }
win() { window "$1"; }  # titles as regular expressions of ASCII (xdotool sees bytes)
# Clicks at pixels X Y of the window whose title matches $1.
click_at() {
  local id
  id=$(win "$1") || { fail "no window \"$1\""; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3))
  xdotool click 1
}
# Clicks a point given from the bottom-right corner of the window.
click_from_end() {
  local id
  id=$(win "$1") || { fail "no window \"$1\""; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --sync $((X + WIDTH - $2)) $((Y + HEIGHT - $3))
  xdotool click 1
}
# Waits for a line of the container's output.
said() { eventually grep -qxF -- "$1" "$OUT"; }
# Waits until no window's title matches $1.
closed_title() { eventually none_visible "$1"; }
# Waits until the window whose title matches $1 has the keyboard.
focused() { local id; id=$(win "$1") && eventually has_focus "$id"; }
expect() { if said "$2"; then ok "$1"; else fail "$1 (no \"$2\")"; fi; }
keys() { xdotool key --delay 60 "$@"; }

MAIN="Conteneur de contr.*"
FRAME="Propri.*s de QUORVEL.*"
win "$MAIN" >/dev/null || { fail "the container's window"; exit 1; }
expect "the property list shows Action" "propriété Action = 0"
shot 01-container

# Dialog units of MS Sans Serif 8 (6 × 13) inside a frame of 3 pixels and a caption of 19.
open_frame() { click_at "$MAIN" 161 69 && win "$FRAME" >/dev/null && focused "$FRAME"; }
open_frame || fail "the property frame opens"
shot 02-page1
# Page 1: the WAV file's name, then " 6= Jouer WAVE" (the combo box is the fifth tab stop).
xdotool type --delay 30 "$WORK/bip.wav"
keys Tab Tab Tab Tab Down Down Down Down Down Down
shot 03-page1-play
click_from_end "$FRAME" 51 25  # Appliquer
expect "FichierWAVE written by Apply" "propriété FichierWAVE = \"$WORK/bip.wav\""
expect "the play ends: FinWAVE in the log" "FinWAVE"
if [ -s "$AUDIO" ] && [ -n "$(tr -d '\000' <"$AUDIO" | head -c 64)" ]; then
  ok "the WAV file was heard through the disk audio driver"
else
  fail "no sound reached the disk audio driver"
fi
grep -qxF "propriété Action = 6" "$OUT" && fail "Action stays 6" || ok "Action reads 0 again"

# Page 2: the key path and the value name; Apply writes them and nothing else.
keys ctrl+Tab
xdotool type --delay 30 "c:\\x.ini"
shot 04-page2
for _ in 1 2 3 4 5; do keys Tab; done  # 201 202 203 204 208, then 205 RegClef
xdotool type --delay 30 'Software\Quillo'
keys Tab
xdotool type --delay 30 'Couleur'
click_from_end "$FRAME" 51 25
expect "RegClef written" 'propriété RegClef = "Software\Quillo"'
expect "RegNom written" 'propriété RegNom = "Couleur"'
expect "FichierINI written" 'propriété FichierINI = "c:\x.ini"'
grep -q '^propriété RegValeur = "error"' "$OUT" && fail "the registry was touched" || ok "nothing written to the registry"
click_from_end "$FRAME" 191 25  # OK
closed_title "$FRAME" && ok "OK closes the frame" || fail "OK closes the frame"

# Save, then load into a new instance: the persisted values come back.
click_at "$MAIN" 243 128  # Enregistrer
eventually grep -q '^état enregistré dans ' "$OUT"
[ -s "$WORK/controle.etat" ] && ok "state file written" || fail "state file written"
# The same state, BoucleWAVE set (one byte: version, two extents, Action, then five Booleans).
printf '\001' | dd of="$WORK/controle.etat" bs=1 seek=$((4 + 4 + 4 + 2 + 4)) conv=notrunc status=none
cp "$OUT" "$OUT.before"
click_at "$MAIN" 342 128  # Charger
expect "loaded into a new instance" "état chargé de controle.etat dans une nouvelle instance"
after() { tail -n +$(($(wc -l <"$OUT.before") + 1)) "$OUT"; }
for line in "FichierWAVE = \"$WORK/bip.wav\"" 'RegClef = "Software\Quillo"' 'RegNom = "Couleur"' \
            'FichierINI = "c:\x.ini"' "BoucleWAVE = True" "Action = 0" 'NomURL = ""'; do
  after | grep -qxF "propriété $line" && ok "loaded: $line" || fail "loaded: $line"
done
shot 05-loaded

# The loaded instance loops its WAV file: BoucleWAVE in the log.
open_frame || fail "the property frame opens again"
keys Tab Tab Tab Tab Down Down Down Down Down Down
click_from_end "$FRAME" 191 25  # OK applies
looped() { after | grep -qxF BoucleWAVE; }
eventually looped && ok "a looping play logs BoucleWAVE" || fail "a looping play logs BoucleWAVE"
shot 06-events

# Escape closes a dialog, never the container's own window.
open_frame || fail "the property frame opens for Escape"
keys Escape
closed_title "$FRAME" && ok "Escape closes the frame" || fail "Escape closes the frame"
click_at "$MAIN" 130 246  # the property list: the main window has the keyboard
keys Escape
# Whether the window stayed is seen below, once the container has taken the load that follows.

# The state by name beside the stream: a person edits it and loads it into a new instance.
# (the container takes the keys and the click on "Charger" in the order they come)
set_file() { click_at "$MAIN" 342 98; keys ctrl+a; xdotool type --delay 20 "$1"; }
charger() { cp "$OUT" "$OUT.before"; click_at "$MAIN" 342 128; }
if grep -qxF 'RegNom = Couleur' "$WORK/controle.etat.txt" 2>/dev/null &&
   grep -qxF 'FichierINI = c:\x.ini' "$WORK/controle.etat.txt"; then
  ok "the values by name beside the stream"
else
  fail "the values by name beside the stream: $(head -c 600 "$WORK/controle.etat.txt" 2>&1)"
fi
grep -q '^NomURL' "$WORK/controle.etat.txt" && fail "NomURL is stored" || ok "NomURL is not stored"
sed -i 's/^RegNom = Couleur$/RegNom = Teinte/; s/^BoucleWAVE = .*/BoucleWAVE = False/' "$WORK/controle.etat.txt"
set_file controle.etat.txt
charger
expect "the edited text loads" "état chargé de controle.etat.txt dans une nouvelle instance"
if kill -0 "$GAME_PID" 2>/dev/null && xdotool search --onlyvisible --name "^$MAIN\$" >/dev/null 2>&1; then
  ok "Escape leaves the container's window open"
else
  fail "Escape leaves the container's window open"
fi
for line in 'RegNom = "Teinte"' "BoucleWAVE = False" "FichierWAVE = \"$WORK/bip.wav\""; do
  after | grep -qxF "propriété $line" && ok "loaded by name: $line" || fail "loaded by name: $line"
done

# Loads that fail say why and keep the control as it is: a folder, a missing file, and states
# the control refuses (its code, or the values it cannot take).
mkdir "$WORK/dossier"
head -c 300 /dev/zero | tr '\0' '\377' >"$WORK/bruit.etat"
: >"$WORK/vide.etat"
head -c 20 "$WORK/controle.etat" >"$WORK/court.etat"
printf 'RegNom = ok\nune ligne sans valeur\n' >"$WORK/abime.txt"
printf 'RegNom = autre\nAction = deux\nPlayMIDI = peut-etre\n' >"$WORK/types.txt"
printf '\357\273\277_Version = 0x20000\rRegNom = autre\r' >"$WORK/version.txt"
truncate -s $((64 * 1024 * 1024 + 1)) "$WORK/grand.etat"
set_file dossier
charger
expect "a folder is reported as one" "état non chargé : dossier est un dossier"
set_file absent.etat
charger
expect "a missing file is reported as missing" "état introuvable : absent.etat"
for f in bruit.etat vide.etat court.etat; do
  set_file $f
  charger
  expect "$f: the control's refusal, with its code" \
    "état refusé par le contrôle : $f (0x8003001E STG_E_READFAULT) ; le contrôle garde ses valeurs"
  after | grep -q "^état chargé de $f" && fail "$f is said to be loaded"
done
set_file types.txt
charger
expect "values of the wrong type are named" \
  "état refusé par le contrôle : types.txt (valeurs illisibles : Action, PlayMIDI) ; le contrôle garde ses valeurs"
set_file version.txt
charger
expect "a _Version that is no number is named" \
  "état refusé par le contrôle : version.txt (0x8003001E STG_E_READFAULT, valeur illisible : _Version) ; le contrôle garde ses valeurs"
# The control kept the values loaded before: saved again, they are there.
set_file garde.txt
click_at "$MAIN" 243 128  # Enregistrer
expect "saved after the refusals" "état enregistré par nom dans garde.txt"
for line in 'RegNom = Teinte' "FichierWAVE = $WORK/bip.wav" 'FichierINI = c:\x.ini'; do
  grep -qxF -- "$line" "$WORK/garde.txt" && ok "kept after the refusals: $line" ||
    fail "kept after the refusals: $line"
done
set_file abime.txt
charger
expect "a text state's bad line is named" "état illisible : abime.txt, ligne 2 : « nom = valeur » attendu"
set_file grand.etat
charger
expect "a state file too big for any control is refused" "état illisible : grand.etat (plus de 64 Mio)"
shot 07-messages

# The about box: the web-site button opens the address and leaves the box; OK closes it.
click_at "$MAIN" 260 69
ABOUT="A propos de QOURVEL.OCX"
win "$ABOUT" >/dev/null && ok "the about box opens" || fail "the about box opens"
shot 08-about
click_at "$ABOUT" $((3 + 116 * 6 / 4)) $((22 + 76 * 13 / 8))
eventually test -s "$WORK/opened"
grep -q '^https://' "$WORK/opened" 2>/dev/null && ok "the site opens: $(cat "$WORK/opened")" || fail "the site opens"
xdotool search --onlyvisible --name "^$ABOUT\$" >/dev/null 2>&1 && ok "the box stays open" || fail "the box stays open"
click_at "$ABOUT" $((3 + 40 * 6 / 4)) $((22 + 51 * 13 / 8))
closed_title "$ABOUT" && ok "OK closes the about box" || fail "OK closes the about box"

# The close box ends the container cleanly, the looping play with it.
id=$(win "$MAIN") && eval "$(xdotool getwindowgeometry --shell "$id")" &&
  xdotool mousemove --sync $((X + WIDTH - 12)) $((Y + 11)) && xdotool click 1
if ! eventually ended; then
  fail "the close box ends the container"
else
  wait "$GAME_PID" && ok "the close box ends the container" || fail "the container's exit status"
  GAME_PID=
fi
grep -E "Sanitizer|runtime error" "$OUT" && fail "sanitizer reports"

echo "$PASSES passed, $FAILS failed"
[ "$FAILS" -eq 0 ]
