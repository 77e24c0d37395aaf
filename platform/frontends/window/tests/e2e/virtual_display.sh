# Sourced first by the window tests: run_on_virtual_display SCRIPT ARGUMENT...
# re-runs SCRIPT with its ARGUMENTs on a virtual X display of its own and exits
# with its status; inside that run it returns at once.  Needs xvfb-run and the
# tools named in $display_tools; without them the test is skipped (status 77).
run_on_virtual_display() {
  if [[ -n ${VESKAN_ON_VIRTUAL_DISPLAY:-} ]]; then
    echo started >"$VESKAN_ON_VIRTUAL_DISPLAY"
    return 0
  fi
  local tool
  for tool in xvfb-run ${display_tools:-}; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  # Other programs on the machine may take the display number xvfb-run picked
  # before its server is up; only then is the run tried again.
  local started status attempt
  started=$(mktemp)
  for attempt in 1 2 3; do
    VESKAN_ON_VIRTUAL_DISPLAY=$started xvfb-run -a -s "-screen 0 1600x1200x24" bash "$@"
    status=$?
    if [[ -s $started || $attempt == 3 ]]; then
      rm -f "$started"
      exit "$status"
    fi
    echo "the virtual display did not start (attempt $attempt); trying again"
    sleep 1
  done
}
