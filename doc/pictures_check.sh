#!/bin/bash
# scripts/make-pictures, run into a scratch directory, makes every picture the
# README shows: each a PNG of the size and kind the committed one has.  The
# pixels are not compared: fonts and the drawing library may differ between
# machines, and a changed screen only means the pictures are due to be made again.
set -euo pipefail
veskan=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bash "$source/scripts/make-pictures" "$veskan" "$scratch/pictures"

# Width, height, bit depth and colour type from the PNG's header.
header() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(33)
if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
    sys.exit("not a PNG: " + sys.argv[1])
width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
print(width, height, depth, kind)
PY
}

failed=0
expect() {
  local name=$1 want=$2 got
  if [ ! -s "$scratch/pictures/$name" ]; then
    echo "FAILED: $name was not made"; failed=1; return
  fi
  got=$(header "$scratch/pictures/$name")
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name is '$got' (width height depth type), expected '$want'"; failed=1
  fi
}
# The screens: indexed, 4 bits a pixel.
expect form.png "640 400 4 3"
expect chooser.png "640 400 4 3"
expect matrix.png "640 480 4 3"
# The figure and the legends: as large as the committed ones.
for name in figure.png maps.png legend-{1,2,3,4,5,6}.png; do
  expect "$name" "$(header "$source/doc/pictures/$name")"
done
made=$(ls "$scratch/pictures" | wc -l)
[ "$made" -eq 11 ] || { echo "FAILED: $made pictures made, 11 expected"; failed=1; }
exit $failed
