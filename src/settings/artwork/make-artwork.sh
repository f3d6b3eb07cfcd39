#!/bin/sh
# Draws the two images of the About page with ImageMagick:
#   emblem.png  512 x 512, the program's emblem: a pad grid with a rising run
#   badge.png   481 x 309, the program's badge: the name over a row of steps
# Both have a transparent background. Run from this folder; the PNGs are
# committed, so the build itself does not need ImageMagick.
set -eu
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# Emblem: a dark rounded square holding 4 x 4 pads; one pad a column lit,
# rising from the bottom left to the top right, the last one amber.
draw=""
for r in 0 1 2 3; do
  for c in 0 1 2 3; do
    x=$((72 + c * 96)); y=$((72 + r * 96))
    if [ $((3 - c)) -eq "$r" ]; then
      if [ "$c" -eq 3 ]; then fill="#f0a830"; else fill="#3ccf6e"; fi
    else
      fill="#3a424c"
    fi
    draw="$draw fill $fill roundrectangle $x,$y $((x + 80)),$((y + 80)) 14,14"
  done
done
convert -size 512x512 xc:none \
  -fill "#20262e" -stroke "#9aa4ae" -strokewidth 8 -draw "roundrectangle 12,12 499,499 90,90" \
  -stroke none -draw "$draw" \
  -depth 8 -define png:color-type=6 emblem.png

# Badge: a rounded plate with the name, a subtitle and eight step pads.
steps=""
for i in 0 1 2 3 4 5 6 7; do
  x=$((52 + i * 48)); h=$((14 + ((i * 5) % 7) * 6)); y=$((262 - h))
  case $i in 0|3|6) fill="#3ccf6e" ;; 5) fill="#e04848" ;; *) fill="#58626e" ;; esac
  steps="$steps fill $fill roundrectangle $x,$y $((x + 36)),262 6,6"
done
convert -size 481x309 xc:none \
  -fill "#1b1f24" -stroke "#c0c8d0" -strokewidth 6 -draw "roundrectangle 6,6 474,302 40,40" \
  -stroke none -fill "#e8ecf0" -font "$FONT" -pointsize 110 -gravity north -annotate +0+22 "ZELTO" \
  -fill "#9aa4ae" -pointsize 30 -annotate +0+146 "STEP SEQUENCER" \
  -gravity northwest -draw "$steps" \
  -depth 8 -define png:color-type=6 badge.png
