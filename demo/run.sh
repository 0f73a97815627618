#!/usr/bin/env bash
# Runs the demo game against a local content server, center endpoint and game server
# (kelvo-devserver on free loopback ports), played by scripts (kelvo-client --script, the scripts
# in demo/scripts) so nobody needs to touch the screen.
#
# The walk (the default, what ./kelvo demo runs): publishes the demo's two content versions
# (demo/publish.sh), then, in a window (the display's, else GL on SDL_VIDEODRIVER=offscreen):
#   1. version 1, first run: the walk through every screen, a picture of each;
#   2. the content server moves to version 2: the update window and its box (pictured), the
#      download, then the game on version 2 and what it changes (pictured);
#   3. the game server down, with --debug-ui: the screens say so and the rest works (pictured);
#   4. a new player while the content server is down: the update's box (pictured), answered Quit;
#      a later run once it is back finds nothing new and starts the installed version.
# The pictures go to <work>/screenshots; the script prints what each run showed.
#
#   demo/run.sh [--bin DIR] [--work DIR] [--window WxH] [--debug-ui]
#   demo/run.sh --boot-only [--index] [--zip] [--keep-data] [--screenshot FILE --frame N --window WxH]
#   demo/run.sh --play FILE [--window WxH] [--quit-after S]
#     --bin DIR     where the programs are (default build/bin; relative to the current directory)
#     --work DIR    where the run's files go: a new or empty directory, or the previous run's with
#                   --keep-data (default <bin>/../demo/run-<mode>, emptied first)
#     --window WxH  the window's size (default 1280x720)
#     --boot-only   only boot the game headless to its title screen and quit (scripts/boot.txt);
#                   --no-update is a synonym
#     --index       package index mode (the writable directory is seeded from the packed store)
#     --zip         hand the client the package as one zip archive, as on a device
#     --keep-data   reuse the writable directory of the previous run (a "later run")
#     --screenshot FILE --frame N
#                   boot in a window instead and write frame N as a PNG
#     --play FILE   boot and play the script FILE instead of scripts/boot.txt, with
#                   --fixed-frame-time; headless unless --window is given (demo/scripts/rounds.txt:
#                   the leak rounds)
#     --quit-after S  stop a boot or play run that has not quit after S seconds (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
mode=normal
boot=0
keep=0
zip=0
screenshot=""
play=""
quitAfter=60
workArg=""
frame=90
window=""
while [ $# -gt 0 ]; do
  case "$1" in
    --index) mode=index; boot=1 ;;
    --keep-data) keep=1 ;;
    --zip) zip=1; boot=1 ;;
    --boot-only|--no-update) boot=1 ;;
    --bin) bin="$2"; shift ;;
    --work) workArg="$2"; shift ;;
    --screenshot) screenshot="$2"; boot=1; shift ;;
    --frame) frame="$2"; shift ;;
    --play) play="$2"; boot=1; shift ;;
    --quit-after) quitAfter="$2"; shift ;;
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
scripts="$root/demo/scripts"
if [ ! -f "$package/version" ]; then
  echo "demo/run.sh: no demo package at $package (run ./kelvo build)" >&2
  exit 1
fi
name="run-$mode"
[ "$boot" = 1 ] && name="$name-boot"
[ "$zip" = 1 ] && name="$name-zip"
[ -n "$screenshot" ] && name="$name-screenshot"
[ -n "$play" ] && name="$name-play"
work="$bin/../demo/$name"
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
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

# One process serves the content under ROOT (ROOT/Android is what the client asks for), the
# center answer and, unless GAME is "off", the game server's WebSocket endpoint.
server=
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  server=
}
trap stop_server EXIT
start_server() {  # ROOT LOG [off]
  stop_server
  rm -f "$work/port" "$work/game-port"
  local game=(--game-port 0 --game-port-file "$work/game-port")
  [ "${3:-}" = off ] && game=(--game-port -1)
  "$bin/kelvo-devserver" --root "$1" --port 0 --port-file "$work/port" --center-answer "$work/center-answer.json" \
    "${game[@]}" > "$2" 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    [ -s "$work/port" ] && { [ "${3:-}" = off ] || [ -s "$work/game-port" ]; } && break
    sleep 0.05
  done
  port=$(cat "$work/port")
  # With the game server off, the answer still names one: a port nothing listens on.
  gamePort=9
  [ "${3:-}" = off ] || gamePort=$(cat "$work/game-port")
}
# The center's answer: the content at CDN (default this server), the game server.
answer() {  # [CDN]
  local cdn="${1:-http://127.0.0.1:$port/}"
  cdn="${cdn//\//\\/}"
  cat > "$work/center-answer.json" <<JSON
{"cdn_url":"$cdn","upload_url":"","is_ts":0,"lack_builtin_type":0,"max_download_thread":4,"openBugly":0,"game_server":"ws:\/\/127.0.0.1:$gamePort","game_port":$gamePort}
JSON
}
# The boot scene's values; CHECK turns the hot update's check on.
boot_json() {  # FILE CHECK
  local initGameRes=false
  [ "$mode" = index ] && initGameRes=true
  cat > "$1" <<JSON
{
  "centerServerUrl": "http://127.0.0.1:$port",
  "centerServerType": 3,
  "resServerType": 3,
  "checkVersion": $2,
  "initGameRes": $initGameRes,
  "version": "1.0.0",
  "channel": "nosdk",
  "package": 7
}
JSON
}
display=()
window_display() {
  display=(--window "${window:-1280x720}" --title "Kelvo demo")
  # Without a display, GL still runs on the offscreen EGL driver.
  [ -n "${DISPLAY:-}" ] || export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
}
# One client run: LOG, then kelvo-client's arguments. Runs in <work>/screenshots, where the
# scripts write their pictures. Sets `code`.
client() {
  local log="$1"
  shift
  mkdir -p "$work/screenshots"
  set +e
  (cd "$work/screenshots" && "$bin/kelvo-client" --platform Android "$@" > "$log" 2>&1)
  code=$?
  set -e
}
# The short transcript of a run: what the update window showed, the boxes, the game's and the
# script's lines, the pictures.
transcript() {
  grep -E '^(update window:|message box:|\[Warning\] message box:|\[demo\] |script: |kelvo-client: (screenshot|exit|cannot|no screenshot|stopping)|\[Error\])' \
    "$1" | sed 's/^/  /' || true
  echo "  (whole log: $1)"
}

if [ "$boot" = 1 ]; then
  clientPackage="$package"
  if [ "$zip" = 1 ]; then
    clientPackage="$work/app.zip"
    rm -f "$clientPackage"
    (cd "$package" && zip -qr "$clientPackage" .)
  fi
  mkdir -p "$work/serve"
  ln -sfn "$package" "$work/serve/Android"
  start_server "$work/serve" "$work/devserver.log"
  answer
  boot_json "$work/boot.json" false
  echo "== Kelvo demo ($mode start) against http://127.0.0.1:$port"
  display=(--headless --script "$scripts/boot.txt")
  if [ -n "$screenshot" ]; then
    window="${window:-320x180}"
    window_display
    # The boot script still ends the run; a frame past its end is the client's exit 5.
    display+=(--script "$scripts/boot.txt" --fixed-frame-time --screenshot "$screenshot" --screenshot-frame "$frame")
  elif [ -n "$play" ]; then
    # Relative to where run.sh was started, not to the run's picture directory.
    case "$play" in /*) ;; *) play="$PWD/$play" ;; esac
    display=(--headless)
    [ -z "$window" ] || window_display
    display+=(--script "$play" --fixed-frame-time)
  fi
  client "$work/transcript.txt" --package "$clientPackage" --data "$work/data" --boot "$work/boot.json" \
    "${display[@]}" --quit-after-seconds "$quitAfter"
  cat "$work/transcript.txt"
  echo "== content server"
  cat "$work/devserver.log"
  echo "== kelvo-client exited with $code"
  exit "$code"
fi

# The walk. Both content versions, published as a studio would.
"$root/demo/publish.sh" --bin "$bin" --out "$work/published"
mkdir -p "$work/serve"
ln -sfn "$work/published/v1" "$work/serve/Android"
window_display
common=(--package "$package" --settings "$work/published/settings.json" --fixed-frame-time)

echo "== 1. version 1, first run: the walk through every screen"
start_server "$work/serve" "$work/devserver-1.log"
answer
boot_json "$work/boot.json" true
client "$work/run-1.txt" "${common[@]}" --data "$work/data" --boot "$work/boot.json" "${display[@]}" \
  --script "$scripts/walk.txt" --answer ok --quit-after-seconds 180
transcript "$work/run-1.txt"
[ "$code" = 0 ] || { echo "demo/run.sh: the walk on version 1 ended with $code" >&2; exit "$code"; }

echo "== 2. the content server has version 2: the update, then what version 2 changes"
ln -sfn "$work/published/v2" "$work/serve/Android"
client "$work/run-2.txt" "${common[@]}" --data "$work/data" --boot "$work/boot.json" "${display[@]}" \
  --script "$scripts/walk-v2.txt" --answer ok --screenshot-box "$work/screenshots/00-update-box.png" --quit-after-seconds 180
transcript "$work/run-2.txt"
[ "$code" = 0 ] || { echo "demo/run.sh: the update to version 2 ended with $code" >&2; exit "$code"; }

echo "== 3. the game server is down (with --debug-ui): the screens say so, the rest works"
start_server "$work/serve" "$work/devserver-3.log" off
answer
boot_json "$work/boot.json" true
client "$work/run-3.txt" "${common[@]}" --data "$work/data" --boot "$work/boot.json" "${display[@]}" --debug-ui \
  --script "$scripts/offline.txt" --answer ok --quit-after-seconds 180
transcript "$work/run-3.txt"
[ "$code" = 0 ] || { echo "demo/run.sh: the run without a game server ended with $code" >&2; exit "$code"; }

echo "== 4. a new player while the content server is down: the update's box, answered Quit"
start_server "$work/serve" "$work/devserver-4.log"
# The center answers; the content it names is on a port nothing listens on.
answer "http://127.0.0.1:9/"
boot_json "$work/boot.json" true
rm -rf "$work/data-new"
client "$work/run-4.txt" "${common[@]}" --data "$work/data-new" --boot "$work/boot.json" "${display[@]}" \
  --answer no --screenshot-box "$work/screenshots/18-update-unreachable.png" --quit-after-seconds 120
transcript "$work/run-4.txt"
echo "== kelvo-client exited with $code (Quit on the box)"
echo "== 4b. a later run, the content server back with version 1: nothing new, the installed version starts"
ln -sfn "$work/published/v1" "$work/serve/Android"
answer
client "$work/run-4b.txt" "${common[@]}" --data "$work/data-new" --boot "$work/boot.json" --headless \
  --script "$scripts/boot.txt" --answer ok --quit-after-seconds 120
transcript "$work/run-4b.txt"
[ "$code" = 0 ] || { echo "demo/run.sh: the later run ended with $code" >&2; exit "$code"; }
stop_server

echo "== pictures"
shots=$(ls "$work/screenshots"/*.png 2>/dev/null | wc -l)
for f in "$work/screenshots"/*.png; do echo "  $f"; done
[ "$shots" -ge 19 ] || { echo "demo/run.sh: $shots pictures were written, 19 were expected" >&2; exit 1; }
exit 0
