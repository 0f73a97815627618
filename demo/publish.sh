#!/usr/bin/env bash
# Publishes the demo's two content versions with kelvo-content publish, as a studio would:
#   version 1 — the demo package's own content (build/demo/source, made by ./kelvo build);
#   version 2 — version 1 with demo/v2/content copied over it (a new hero and its avatar, a
#               repainted avatar, a new logo, the content number), the text changes of
#               demo/v2/changes.txt, two more packs (a news pack updated at once, a gallery pack
#               marked for later update) and a script patch signed from demo/v2/patch.
#   demo/publish.sh [--bin DIR] [--out DIR]
#     --bin DIR  where the programs are (default build/bin)
#     --out DIR  where the versions go (default <bin>/../demo/published): v1/, v2/, the signing key,
#                settings.json (the client's settings with the key's public half), changes-v2.json
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift ;;
    --out) out="$2"; shift ;;
    *) echo "demo/publish.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
bin="$(cd "$bin" && pwd)"
[ -n "$out" ] || out="$bin/../demo/published"
source1="$bin/../demo/source"
package="$bin/../demo/package"
if [ ! -f "$package/version" ] || [ ! -d "$source1" ]; then
  echo "demo/publish.sh: no demo package at $package (run ./kelvo build)" >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
tool="$bin/kelvo-content"

# The package's version numbers: version 1 is published with them, version 2 one above.
res1=$(sed -n 's/^res=//p' "$package/version")
dll1=$(sed -n 's/^dll=//p' "$package/version")
res1=${res1:-0}; dll1=${dll1:-0}

# Version 2's source tree.
source2="$out/source-v2"
rm -rf "$source2"
cp -r "$source1" "$source2"
cp -r "$root/demo/v2/content/." "$source2/"
while IFS='|' read -r file key text; do
  case "$file" in ''|'#'*) continue ;; esac
  KEY="$key" TEXT="$text" awk '
    { split($0, kv, " = ") } kv[1] == ENVIRON["KEY"] { print ENVIRON["KEY"] " = " ENVIRON["TEXT"]; found = 1; next } { print }
    END { if (!found) print ENVIRON["KEY"] " = " ENVIRON["TEXT"] }' "$source2/$file" > "$source2/$file.new"
  mv "$source2/$file.new" "$source2/$file"
done < "$root/demo/v2/changes.txt"
# Version 2's layout: version 1's with the two new packs first in its resource packs ("packs" at
# the top level; the extra packs keep their own list). Edited as JSON, never as text.
node - "$root/demo/layout.json" "$out/layout-v2.json" <<'JS'
const fs = require("fs");
const [from, to] = process.argv.slice(2);
const layout = JSON.parse(fs.readFileSync(from, "utf8"));
if (!Array.isArray(layout.packs)) throw new Error(from + " has no \"packs\" list");
layout.packs.unshift(
  { name: "ui/news.qpak", sources: ["Assets/UI/News"], updateType: 1 },
  { name: "ui/gallery.qpak", sources: ["Assets/UI/Gallery"], updateType: 2 });
// The new hero's avatar, served by URL like the others.
layout.files.push({ source: "Server/avatars/hero_16.png", name: "avatars/hero_16.png" });
fs.writeFileSync(to, JSON.stringify(layout, null, 2) + "\n");
JS

# The publisher's signing key (made once) and the client's settings that trust it.
if [ ! -f "$out/publisher.key" ]; then
  "$tool" keygen --out "$out/publisher.key" > "$out/publisher.json"
fi
publicKey=$(sed -n 's/.*"publicKey": *"\([0-9a-f]*\)".*/\1/p' "$out/publisher.json")
printf '{"patch": {"publicKey": "%s"}}\n' "$publicKey" > "$out/settings.json"

"$tool" publish --source "$source1" --layout "$root/demo/layout.json" --out "$out/v1" --res "$res1" --dll "$dll1" \
  > "$out/publish-v1.json"
"$tool" publish --source "$source2" --layout "$out/layout-v2.json" --out "$out/v2" --res $((res1 + 1)) --dll $((dll1 + 1)) \
  --previous "$out/v1" --patch-source "$root/demo/v2/patch" --patch-key "$out/publisher.key" \
  > "$out/changes-v2.json" 2> "$out/changes-v2.txt"

echo "== published version 1 (res $res1) in $out/v1 and version 2 (res $((res1 + 1))) in $out/v2"
echo "== what changed from version 1 to version 2 (all of it: $out/changes-v2.json)"
sed 's/^/  /' "$out/changes-v2.txt"
