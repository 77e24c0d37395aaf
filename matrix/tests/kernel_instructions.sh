#!/bin/sh
# OBJDUMP LIBRARY LISTING: disassembles the matrix library into LISTING and
# fails if any fused multiply-add is in it, or if a vector build of the
# kernel lacks multiplies in the registers of its width.
objdump=$1 library=$2 listing=$3
"$objdump" -d --no-show-raw-insn -C "$library" >"$listing" || exit 1
if grep -n -E -i '\bv?f(n)?m(add|sub)[0-9a-z]*\b' "$listing"; then
  echo "fused multiply-add in $library (listing: $listing)" >&2
  exit 1
fi
for build in runTaskAvx512:zmm runTaskAvx512Shape:ymm runTaskAvx2:ymm runTaskPlain:xmm; do
  name=${build%%:*} register=${build##*:}
  awk -v name="::$name(" -v register="%$register" '
    /^[0-9a-f]+ <.*>:$/ { inside = index($0, name) > 0 }
    inside && /vmulps|mulps/ && index($0, register) { found = 1 }
    END { exit !found }' "$listing" || { echo "no $register multiplies in $name" >&2; exit 1; }
done
# The plain build must run on the baseline processor: no 256-bit registers.
if awk '/^[0-9a-f]+ <.*>:$/ { inside = index($0, "::runTaskPlain(") > 0 } inside && /%ymm|%zmm/ { bad = 1 } END { exit !bad }' "$listing"; then
  echo "the plain build uses AVX registers" >&2
  exit 1
fi
echo "no fused multiply-add; avx512, avx512-shape, avx2 and plain builds present"
