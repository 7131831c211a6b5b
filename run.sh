#!/usr/bin/env bash
# Installs what is missing, builds the program and opens the editor on the
# photo given, or on the sample portrait that setup.sh installs.
set -euo pipefail

# Photo paths are taken relative to where the command was typed.
photos=()
for photo in "$@"; do photos+=("$(realpath -m -- "$photo")"); done
[ ${#photos[@]} -gt 0 ] || photos=(/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg)

cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: the editor window needs an X11 desktop session (DISPLAY is not set)."
  echo "Without a display, retouch photos with the command-line tool evenia-cli (built in build/)."
  exit 0
fi
exec ./build/app/pelarin-evenia "${photos[@]}"
