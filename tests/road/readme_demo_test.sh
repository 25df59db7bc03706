#!/bin/bash
# The README's account of the demo's results: tools/demo.sh runs on the built programs,
# and every warning the README quotes beside it (its paragraph on the demo's Mann 3000
# files) is a text of the pg.log the demo writes, so that the figures it gives are the
# demo's own.
#
#   readme_demo_test.sh <source directory> <programs directory>
set -u
source_dir=$1
programs=$(cd "$2" && pwd) || { echo "readme_demo_test: no directory $2" >&2; exit 1; }
fail() {
  echo "readme_demo_test: $*" >&2
  exit 1
}

paragraph=$(awk '/^The demo.s Mann 3000 files/ { inside = 1 }
                 inside && /^$/ { exit }
                 inside { print }' "$source_dir/README.md" | tr '\n' ' ')
[ -n "$paragraph" ] || fail "the README has no paragraph on the demo's Mann 3000 files"

out=$(mktemp -d) || fail "no scratch directory"
trap 'rm -rf "$out"' EXIT
output=$(KAVRINTH_DEMO_PROGRAMS="$programs" KAVRINTH_DEMO_DIR="$out/demo" \
  "$source_dir/tools/demo.sh" 2>&1 < /dev/null) || fail "the demo failed:
$output"
log=$(tr -d '\r' < "$out/demo/pg.log" | tr '\n' ' ')

# The quoted warnings are those with a figure (a quoted section title has none).
quoted=$(printf '%s' "$paragraph" | grep -oE '"[^"]+"' | tr -d '"' | grep '[0-9]')
[ "$(printf '%s\n' "$quoted" | grep -c .)" -ge 3 ] || fail "the paragraph quotes no warnings"
while IFS= read -r text; do
  case "$log" in
    *"$text"*) ;;
    *) fail "the demo's pg.log does not say \"$text\"" ;;
  esac
done <<< "$quoted"
exit 0
