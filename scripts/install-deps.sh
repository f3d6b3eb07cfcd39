#!/usr/bin/env bash
# Installs what building, running and testing Zelto needs on Debian 12.
# xdg-utils brings xdg-open, which the About page's folder link runs.
# duktape-dev brings the script engine's source, configured and built with the program.
# x11-utils brings xprop, with which a window test sees its window manager start.
# lld links the large sanitizer builds several times faster than ld.
set -euo pipefail
PKGS="juce-modules-source cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      ccache xvfb xauth xdotool imagemagick jwm fonts-dejavu-core jackd2 libjack-jackd2-dev python3-mido
      xdg-utils duktape-dev x11-utils lld"
# One query for all of them: the package database is read once. dpkg-query
# exits non-zero when any of them was never installed, which is what we ask.
# shellcheck disable=SC2086
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null || true; } | awk '/ install ok installed$/ { printf "%s ", $1 }')"
missing=""
for p in $PKGS; do
  case "$installed" in *" $p "*) ;; *) missing="$missing $p" ;; esac
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # A machine just started may not reach the archive yet: a few tries, a short
  # pause between them, before giving up.
  for try in 1 2 3 4; do
    if $SUDO apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing; then
      exit 0
    fi
    [ "$try" -lt 4 ] && { echo "install-deps.sh: apt-get failed (try $try of 4); trying again in $((try * 10)) s" >&2; sleep $((try * 10)); }
  done
  echo "install-deps.sh: could not install:$missing" >&2
  exit 1
fi
