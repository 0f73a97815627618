#!/usr/bin/env bash
# Runs the demo game: starts kelvo-devserver on free loopback ports serving the demo's content and
# the game server,
# runs kelvo-client against it headless, prints the game's transcript, stops the server.
# Then, in the normal mode, publishes the demo's two content versions (demo/publish.sh) and runs the
# hot update from version 1's package to version 2 on the content side, twice (the second run finds
# nothing new), when this kelvo-client can answer the update's boxes (--answer).
#   demo/run.sh [--index] [--keep-data] [--zip] [--bin DIR] [--no-update] [--update-window WxH] [--update-headless]
#     --bin DIR    where the programs are (default build/bin; relative to the current directory)
#     --work DIR   where the run's files go: a new or empty directory, or the previous run's with
#                  --keep-data (default <bin>/../demo/run-<mode>[-zip][-screenshot], emptied first)
#     --index      package index mode (the writable directory is seeded from the packed store)
#     --keep-data  reuse the writable directory of the previous run (a "later run")
#     --zip        hand the client the package as one zip archive, as on a device
#     --screenshot FILE [--frame N] [--window WxH]
#                  draw with GL (offscreen when there is no display) and write frame N (default 90)
#                  of the window (default 320x180) as a PNG
#     --update-window WxH  size of the update runs' window (default 1280x720, the size the update window is drawn for)
#     --update-headless    run the update headless (no window, no screenshots)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
mode=normal
keep=0
zip=0
update=1
updateWindow=1280x720
updateHeadless=0
screenshot=""
workArg=""
frame=90
window=320x180
while [ $# -gt 0 ]; do
  case "$1" in
    --index) mode=index ;;
    --keep-data) keep=1 ;;
    --zip) zip=1 ;;
    --no-update) update=0 ;;
    --update-window) updateWindow="$2"; shift ;;
    --update-headless) updateHeadless=1 ;;
    --bin) bin="$2"; shift ;;
    --work) workArg="$2"; shift ;;
    --screenshot) screenshot="$2"; shift ;;
    --frame) frame="$2"; shift ;;
    --window) window="$2"; shift ;;
    *) echo "demo/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -d "$bin" ]; then
  echo "demo/run.sh: --bin $bin is not a directory" >&2
  exit 2
fi
# Absolute from here on: the zip step below changes directory.
bin="$(cd "$bin" && pwd)"
package="$bin/../demo/package"
work="$bin/../demo/run-$mode"
if [ ! -f "$package/version" ]; then
  echo "demo/run.sh: no demo package at $package (run ./kelvo build)" >&2
  exit 1
fi
[ "$zip" = 1 ] && work="$work-zip"
# A screenshot run has its own directory, so it can run beside a headless one.
[ -n "$screenshot" ] && work="$work-screenshot"
if [ -n "$workArg" ]; then
  if [ "$keep" = 0 ] && [ -d "$workArg" ] && [ -n "$(ls -A "$workArg")" ]; then
    echo "demo/run.sh: --work $workArg is not empty (give a new directory, or add --keep-data)" >&2
    exit 2
  fi
  mkdir -p "$workArg"
  work="$(cd "$workArg" && pwd)"
else
  [ "$keep" = 1 ] || rm -rf "$work"
fi
mkdir -p "$work"
clientPackage="$package"
if [ "$zip" = 1 ]; then
  clientPackage="$work/app.zip"
  rm -f "$clientPackage"
  (cd "$package" && zip -qr "$clientPackage" .)
fi

# One process serves the content under ROOT, the center answer and the game server's WebSocket
# endpoint; sets server, port and gamePort.
start_server() {
  rm -f "$work/port" "$work/game-port"
  "$bin/kelvo-devserver" --root "$1" --port 0 --port-file "$work/port" --center-answer "$work/center-answer.json" \
    --game-port 0 --game-port-file "$work/game-port" > "$2" 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    [ -s "$work/port" ] && [ -s "$work/game-port" ] && break
    sleep 0.05
  done
  port=$(cat "$work/port")
  gamePort=$(cat "$work/game-port")
}
server=
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
start_server "$package" "$work/devserver.log"
cat > "$work/center-answer.json" <<JSON
{"cdn_url":"http:\/\/127.0.0.1:$port\/","upload_url":"http:\/\/127.0.0.1:$port\/upload","is_ts":0,"lack_builtin_type":0,"max_download_thread":4,"openBugly":1,"game_server":"ws:\/\/127.0.0.1:$gamePort","game_port":$gamePort}
JSON
initGameRes=false
[ "$mode" = index ] && initGameRes=true
cat > "$work/boot.json" <<JSON
{
  "centerServerUrl": "http://127.0.0.1:$port",
  "centerServerType": 3,
  "resServerType": 3,
  "checkVersion": false,
  "initGameRes": $initGameRes,
  "version": "1.0.0",
  "channel": "nosdk",
  "package": 7
}
JSON


echo "== Kelvo demo ($mode start) against http://127.0.0.1:$port"
display=(--headless)
if [ -n "$screenshot" ]; then
  display=(--window "$window" --title "Kelvo demo" --screenshot "$screenshot" --screenshot-frame "$frame")
  # Without a display, GL still runs on the offscreen EGL driver.
  [ -n "${DISPLAY:-}" ] || export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
fi
set +e
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$bin/kelvo-client" --platform Android --package "$clientPackage" --data "$work/data" \
  --boot "$work/boot.json" "${display[@]}" --quit-after-seconds 30 > "$work/transcript.txt" 2>&1
code=$?
set -e
cat "$work/transcript.txt"
echo "== content server"
cat "$work/devserver.log"
echo "== kelvo-client exited with $code"
[ "$code" = 0 ] || exit $code
[ "$mode" = normal ] && [ "$zip" = 0 ] && [ "$update" = 1 ] || exit 0

# The hot update: version 1's package, version 2 on the content server.
"$root/demo/publish.sh" --bin "$bin" --out "$work/published"
if ! "$bin/kelvo-client" --help 2>&1 | grep -q -- "--answer"; then
  echo "== hot update run skipped: this kelvo-client cannot answer the update's boxes yet (no --answer)"
  exit 0
fi
mkdir -p "$work/serve"
ln -sfn "$work/published/v2" "$work/serve/Android"
kill $server 2>/dev/null || true; wait $server 2>/dev/null || true
# The same server as the normal run, content side now version 2: the center answer names the game
# server again, so the game on version 2 talks to it.
start_server "$work/serve" "$work/devserver-update.log"
cat > "$work/center-answer.json" <<JSON
{"cdn_url":"http:\/\/127.0.0.1:$port\/","upload_url":"","is_ts":0,"lack_builtin_type":0,"max_download_thread":4,"openBugly":0,"game_server":"ws:\/\/127.0.0.1:$gamePort","game_port":$gamePort}
JSON
sed -e "s|\"checkVersion\": false|\"checkVersion\": true|" -e "s|http://127.0.0.1:[0-9]*|http://127.0.0.1:$port|" \
  "$work/boot.json" > "$work/boot-update.json"
rm -rf "$work/data-update" "$work/screenshots"
# The update runs in a window: the display's when there is one, else GL on the offscreen driver
# (--update-headless: the null renderer, no pictures). The first run writes two pictures: the
# update window with its confirmation box open, and the game's last frame on version 2.
updateDisplay=(--window "$updateWindow" --title "Kelvo demo: hot update")
if [ "$updateHeadless" = 1 ]; then
  updateDisplay=(--headless)
else
  [ -n "${DISPLAY:-}" ] || export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
  mkdir -p "$work/screenshots"
fi
for run in first second; do
  echo "== hot update, $run run: version 1's package, version 2 on http://127.0.0.1:$port"
  shots=()
  if [ "$updateHeadless" = 0 ] && [ "$run" = first ]; then
    shots=(--screenshot-box "$work/screenshots/update-box.png" --screenshot-last "$work/screenshots/game-v2.png")
  fi
  set +e
  SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$bin/kelvo-client" --platform Android --package "$package" --data "$work/data-update" \
    --boot "$work/boot-update.json" --settings "$work/published/settings.json" "${updateDisplay[@]}" ${shots[@]+"${shots[@]}"} \
    --answer ok --quit-after-seconds 60 > "$work/transcript-update-$run.txt" 2>&1
  code=$?
  set -e
  # No window and no GL context at all (the display failed before the client booted, so nothing
  # was written): the update still runs, headless and without pictures.
  if [ "$code" = 4 ] && [ "$updateHeadless" = 0 ] && grep -q "cannot start the display" "$work/transcript-update-$run.txt"; then
    echo "  no window or GL context here ($(grep -m1 'cannot start the display' "$work/transcript-update-$run.txt")); running headless"
    updateHeadless=1
    updateDisplay=(--headless)
    set +e
    SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$bin/kelvo-client" --platform Android --package "$package" --data "$work/data-update"       --boot "$work/boot-update.json" --settings "$work/published/settings.json" --headless \
      --answer ok --quit-after-seconds 60 > "$work/transcript-update-$run.txt" 2>&1
    code=$?
    set -e
  fi
  # The short transcript: what the window showed, the boxes and their answers, the game's own
  # lines, the screenshots and the exit. The whole log stays in the file.
  grep -E '^(update window:|message box:|\[Warning\] message box:|\[demo\] |kelvo-client: (screenshot|exit|cannot|no screenshot|stopping)|\[Error\])' \
    "$work/transcript-update-$run.txt" | sed 's/^/  /' || true
  echo "  (whole log: $work/transcript-update-$run.txt)"
  echo "== kelvo-client exited with $code"
  [ "$code" = 0 ] || exit $code
done
echo "== content and game server"
grep -E '^(GET|HEAD|POST|game)' "$work/devserver-update.log" | sed 's/^/  /' || true
if [ "$updateHeadless" = 0 ]; then
  echo "== screenshots (the update window with its confirmation box; the game on version 2)"
  for f in "$work/screenshots/update-box.png" "$work/screenshots/game-v2.png"; do
    [ -s "$f" ] || { echo "demo/run.sh: the screenshot $f was not written" >&2; exit 1; }
    echo "  $f"
  done
fi
exit 0
