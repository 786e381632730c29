# Sourced by scripts that build before they run (scripts/demo, scripts/preview).
# `build_with_progress COMMAND...` runs a build and shows only how far it is: on a terminal
# one line, redrawn in place from the build tool's own [N/M] count; elsewhere (CI logs) a
# line at each quarter. A first build takes minutes, and silence for that long reads as a
# hang. What the build printed is shown in full only when it fails.
build_with_progress() {
  local log rc=0
  log="$(mktemp "${TMPDIR:-/tmp}/ne-build.XXXXXX")"
  # The build's own status travels in a file: a pipeline's status is its last command's.
  { rc=0; "$@" >"$log" 2>&1 || rc=$?; echo "$rc" >"$log.status"; } &
  local builder=$!
  tail -f --pid="$builder" -n +1 "$log" 2>/dev/null | awk -v live="$([ -t 2 ] && echo 1 || echo 0)" '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      if (live) { printf "\r\033[Kbuilding: %d of %d steps", n[1], n[2] > "/dev/stderr"; drawn = 1 }
      else if (int(4 * n[1] / n[2]) > quarter) {
        quarter = int(4 * n[1] / n[2])
        printf "building: %d of %d steps\n", n[1], n[2] > "/dev/stderr"
      }
    }
    END { if (drawn) printf "\r\033[K" > "/dev/stderr" }
  '
  wait "$builder" || true
  rc="$(cat "$log.status" 2>/dev/null || echo 1)"
  if [ "$rc" -ne 0 ]; then cat "$log" >&2; fi
  rm -f "$log" "$log.status"
  return "$rc"
}
