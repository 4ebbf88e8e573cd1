#!/bin/sh
# Draws the program icon (the Qt window's picture: paper, printer, tray, lamp and the download
# arrow on a 16-unit grid) at 16 and 32 pixels in 16 colours, into program.ico. Run by hand
# when the picture changes; the icon is kept in the tree so that builds need no ImageMagick.
set -eu
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32; do
  s=$((size / 16))
  convert -size ${size}x${size} xc:none -stroke black -strokewidth 1 \
    -fill white  -draw "rectangle $((4*s)),$((5*s)) $((12*s-1)),$((9*s-1))" \
    -fill gray50 -draw "rectangle $((1*s)),$((8*s)) $((15*s-1)),$((13*s-1))" \
    -fill silver -draw "rectangle $((3*s)),$((13*s)) $((13*s-1)),$((15*s-1))" \
    -stroke none -fill lime -draw "rectangle $((12*s)),$((19*s/2)) $((27*s/2-1)),$((11*s-1))" \
    -stroke black -fill navy \
    -draw "polygon $((13*s/2)),0 $((19*s/2)),0 $((19*s/2)),$((3*s)) $((12*s)),$((3*s)) $((8*s)),$((15*s/2)) $((4*s)),$((3*s)) $((13*s/2)),$((3*s))" \
    -colors 16 "PNG8:$tmp/icon$size.png"
done
convert "$tmp/icon16.png" "$tmp/icon32.png" "$here/program.ico"
