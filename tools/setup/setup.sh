#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine, as root or with sudo.
#   tools/setup/setup.sh play   installs what is missing, builds what the game needs, registers the
#                               control, starts the game
#   tools/setup/setup.sh build  installs what is missing, builds everything
#   tools/setup/setup.sh test   installs what is missing, builds everything, runs every test
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
mode=${1:-}
case "$mode" in play|test|build) ;; *) echo "usage: $0 play|test|build" >&2; exit 2;; esac

install_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v '^#' "$here/packages.txt" | sed '/^$/d')
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {  # build DIR [TARGET...]: every target when none is named
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$dir" --target "$@"
  else
    cmake --build "$dir"
  fi
}

# What the play command runs, with its files in the program folder: the game (with
# libplatform.so, its art, sounds and help), the catalogue, the control and regsvr. The tests
# are left to the test command.
play_targets=(quillomorphd quillo_sounds quillo_help quillo_catalogue quorvel regsvr)

install_packages
if [ "$mode" = play ]; then
  build "$top/build" "${play_targets[@]}"
else
  build "$top/build"
fi

if [ "$mode" = play ]; then
  # As an installer does: the control's library is registered in the prefix (again changes
  # nothing); without it the game runs silent.
  "$top/build/bin/regsvr" -s "$top/build/bin/libquorvel.so" ||
    echo "The control could not be registered: the game runs silent." >&2
  exec "$top/build/bin/quillomorphd"
fi
if [ "$mode" = build ]; then
  exit 0
fi
exec "$here/test.sh" "$top"
