#!/usr/bin/env bash
# Installs what building, running and testing Zelto needs on Debian 12.
# xdg-utils brings xdg-open, which the About page's folder link runs.
# duktape-dev brings the script engine's source, configured and built with the program.
# x11-utils brings xprop, with which a window test sees its window manager start.
set -euo pipefail
PKGS="juce-modules-source cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      ccache xvfb xauth xdotool imagemagick jwm fonts-dejavu-core jackd2 libjack-jackd2-dev python3-mido
      xdg-utils duktape-dev x11-utils"
# One query for all of them: the package database is read once.
# shellcheck disable=SC2086
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null | awk '/ install ok installed$/ { printf "%s ", $1 }')"
missing=""
for p in $PKGS; do
  case "$installed" in *" $p "*) ;; *) missing="$missing $p" ;; esac
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
