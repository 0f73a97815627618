#!/usr/bin/env bash
# Runs every benchmark program built into build/bin/bench, one after the other. Each prints its own
# comparison against its peer or limit, measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
bin="${KELVO_BENCH_BIN:-build/release/bin}"
for bench in "$bin"/bench/*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@" || status=1
done
for script in bench/*/run.sh; do
  [ -x "$script" ] || continue
  echo "== $script"
  "$script" || status=1
done
exit $status
