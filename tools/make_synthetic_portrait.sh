#!/usr/bin/env bash
# Draws a stand-in portrait with ImageMagick: a head and shoulders on a
# background whose colour encodes the position (red grows to the right, blue
# downward), skin with soft red blotches for the retouch network to even out.
# No photograph is involved, so the picture and screenshots of it may be
# committed and shown freely.
#
#   tools/make_synthetic_portrait.sh OUT.png [WIDTH]     (default 1200; 4:5)
set -euo pipefail
out=${1:?usage: make_synthetic_portrait.sh OUT.png [WIDTH]}
width=${2:-1200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everything is drawn at 1200 x 1500 and scaled at the end.
skin='rgb(226,176,146)'
convert -size 1200x1500 xc: -sparse-color Bilinear \
  '0,0 rgb(40,96,50) 1199,0 rgb(210,96,50) 0,1499 rgb(40,96,190) 1199,1499 rgb(210,96,190)' \
  -fill 'rgb(58,40,30)' -draw 'ellipse 600,560 330,380 0,360' \
  -fill 'rgb(46,56,88)' -draw 'ellipse 600,1520 520,360 0,360' \
  -fill "$skin" -draw 'rectangle 520,900 680,1200' \
  -fill "$skin" -draw 'ellipse 600,690 265,345 0,360' \
  -fill "$skin" -draw 'ellipse 335,700 38,70 0,360' -draw 'ellipse 865,700 38,70 0,360' \
  "$work/head.png"

# Blotches and flushed cheeks, softened; all of them lie on the skin.
convert -size 1200x1500 xc:none -fill 'rgba(205,92,92,0.75)' \
  -draw 'circle 470,760 470,830' -draw 'circle 735,770 735,835' \
  -draw 'circle 560,520 560,550' -draw 'circle 690,590 690,612' -draw 'circle 630,900 630,925' \
  -draw 'circle 430,640 430,660' -draw 'circle 800,880 800,902' -draw 'circle 600,1050 600,1080' \
  -blur 0x18 "$work/blotches.png"

# Eyes, brows, nose shadow and mouth on top.
convert "$work/head.png" "$work/blotches.png" -compose Over -composite \
  -fill white -draw 'ellipse 490,650 52,24 0,360' -draw 'ellipse 710,650 52,24 0,360' \
  -fill 'rgb(70,110,150)' -draw 'circle 490,650 490,668' -draw 'circle 710,650 710,668' \
  -fill black -draw 'circle 490,650 490,658' -draw 'circle 710,650 710,658' \
  -fill 'rgb(70,50,40)' -draw 'ellipse 490,590 70,12 0,360' -draw 'ellipse 710,590 70,12 0,360' \
  -fill 'rgb(200,150,122)' -draw 'ellipse 600,770 30,60 0,360' \
  -fill 'rgb(172,84,86)' -draw 'ellipse 600,880 85,24 0,360' \
  -attenuate 0.35 +noise Gaussian -blur 0x0.8 \
  -resize "${width}x" -depth 8 -strip "$out"
