#!/usr/bin/env bash
# The viewer in a real sixel terminal: xterm as a VT340 under a virtual X
# display.  The picture the terminal shows must be the headless dump of the
# same keys, pixel for pixel (up to the rounding of sixel's percent colours).
set -u
veskan=$1
source_dir=$2
for tool in xvfb-run xterm xdotool import compare convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=("$source_dir/examples/rest1.asc" "$source_dir/examples/rest2.asc" 256 "$source_dir/examples/1020.loc")

"$veskan" --ui=headless --dump-dir="$work/headless" \
  --keys='Enter F10 dump:matrix Right Right Right Up Up Enter dump:maps Esc dump:form Esc y' "${args[@]}" \
  >/dev/null 2>"$work/headless.err" || { echo "headless run failed"; cat "$work/headless.err"; exit 1; }

cat >"$work/session.sh" <<SESSION
set -u
cd "$work"
xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 256' \
  -geometry 120x45 -fa Monospace -fs 9 \
  -e bash -c '"$veskan" --ui=terminal ${args[*]}; echo \$? >"$work/status"' &
wid=\$(xdotool search --sync --class xterm | head -1)
xdotool windowfocus --sync "\$wid"

# Waits until the sixel picture (xterm draws it inside its 2-pixel border)
# equals a headless dump.
shows() {
  for _ in \$(seq 1 50); do
    import -window "\$wid" "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -crop 640x480+2+2 +repage "$work/crop.png" 2>/dev/null
    differing=\$(compare -metric AE -fuzz 2% "$work/crop.png" "$work/headless/\$1.png" null: 2>&1)
    [ "\$differing" = 0 ] && return 0
    sleep 0.2
  done
  echo "the terminal does not show \$1 (\$differing pixels differ)"
  cp "$work/shot.png" "/tmp/veskan-sixel-\$1.png"
  return 1
}

ok=0
sleep 1
xdotool key Return; sleep 0.5
xdotool key F10
shows matrix || ok=1
# One key at a time, as the headless script gives them: keys that arrive
# together count only by the last, and a busy machine may bunch them.
for key in Right Right Right Up Up Return; do xdotool key "\$key"; sleep 0.2; done
shows maps || ok=1
xdotool key Escape; sleep 0.5
xdotool key Escape; sleep 0.3
xdotool key y
for _ in \$(seq 1 50); do [ -f "$work/status" ] && break; sleep 0.1; done
exit \$ok
SESSION

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/session.sh"
result=$?
[ "$result" = 0 ] || exit 1
status=$(cat "$work/status" 2>/dev/null)
[ "$status" = 0 ] || { echo "veskan ended with status '${status}'"; exit 1; }
echo "the sixel pictures match the headless dumps"
