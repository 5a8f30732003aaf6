#!/usr/bin/env bash
# Runs a program on a private Xvfb display under the openbox window manager, as a user's
# desktop would: a window manager changes how windows are activated and closed.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  trap "kill $wm 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  "$@"
' on-x11 "$@"
