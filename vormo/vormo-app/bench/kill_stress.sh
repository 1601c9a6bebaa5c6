#!/usr/bin/env bash
# Kills the notebook program with SIGKILL in the middle of a stream of
# captures, ROUNDS times over one data folder, and checks after every kill
# that notes.bin still decodes and holds every note that was already on disk
# before it (what a save had completed). Not part of CI: run it by hand,
#
#   vormo/vormo-app/bench/kill_stress.sh build [ROUNDS]
#
# under an X server (it starts Xvfb through xvfb-run when DISPLAY is unset).
# Needs xdotool and xvfb-run (scripts/install-deps).
set -euo pipefail

build="$(cd "${1:?usage: kill_stress.sh BUILD_DIR [ROUNDS]}" && pwd)"
rounds="${2:-50}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$0" "$build" "$rounds"
fi
program="$build/vormo/vormo-app/vormo"
titles="$build/vormo/vormo-app/vormo-notes-titles"
# The reader is a benchmark tool, outside the default build.
cmake --build "$build" --target vormo vormo-notes-titles >/dev/null

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
notes="$data/vormo/notes.bin"
kept="$data/kept"  # titles seen on disk so far, which no later kill may lose
: >"$kept"

start_program() {
  XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$data" HOME="$data" QUORBEL_TIMING=1 \
    "$program" 2>"$data/stderr" &
  pid=$!
  for _ in $(seq 1 600); do
    if grep -q primer-present "$data/stderr" 2>/dev/null; then break; fi
    sleep 0.1
  done
  window="$(xdotool search --sync --onlyvisible --pid "$pid" | head -n1)"
  xdotool windowfocus --sync "$window"
}

captured=0
lost_late=0
for round in $(seq 1 "$rounds"); do
  start_program
  # Everything on disk at the start must still be there.
  "$titles" "$notes" | sort -u >"$data/now"
  if ! comm -23 <(sort -u "$kept") "$data/now" | diff /dev/null - >/dev/null; then
    echo "round $round: notes lost across a restart" >&2
    comm -23 <(sort -u "$kept") "$data/now" >&2
    exit 1
  fi
  count=$((RANDOM % 8 + 3))
  for n in $(seq 1 "$count"); do
    xdotool type --delay 5 "r$round n$n"
    xdotool key Return
    captured=$((captured + 1))
    sleep "0.0$((RANDOM % 9 + 1))"
  done
  # What is on disk now is saved: the kill must not take it away.
  "$titles" "$notes" | sort -u >"$data/before"
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  if ! "$titles" "$notes" | sort -u >"$data/after"; then
    echo "round $round: notes.bin does not decode after the kill" >&2
    exit 1
  fi
  if [ -n "$(comm -23 "$data/before" "$data/after")" ]; then
    echo "round $round: a kill lost notes that were on disk:" >&2
    comm -23 "$data/before" "$data/after" >&2
    exit 1
  fi
  missing=$(for n in $(seq 1 "$count"); do echo "r$round n$n"; done | sort -u | comm -23 - "$data/after" | wc -l)
  lost_late=$((lost_late + missing))
  cat "$data/after" >>"$kept"
  echo "round $round: $count captures, $missing not yet on disk at the kill"
done
echo "ok: $rounds rounds, $captured captures, $lost_late lost in the last moment before a kill"
