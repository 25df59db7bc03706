#!/bin/bash
# The README's quick start from a terminal, run as written: its first sh block after the
# heading "One conversion from a terminal" runs from the top of a scratch tree laid out as
# a clone after tools/demo.sh (samples/ and build/bin/), and must leave the files it
# names. The number the counting pass prints must be the one the real pass is given.
#
#   readme_quick_start_test.sh <README.md> <samples directory> <programs directory>
set -u
readme=$1
samples=$2
programs=$(cd "$3" && pwd) || { echo "readme_quick_start_test: no directory $3" >&2; exit 1; }
fail() {
  echo "readme_quick_start_test: $*" >&2
  exit 1
}

block=$(awk '/^### One conversion from a terminal$/ { heading = 1; next }
             heading && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "$readme")
[ -n "$block" ] || fail "no sh block after the heading 'One conversion from a terminal'"

tree=$(mktemp -d) || fail "no scratch directory"
trap 'rm -rf "$tree"' EXIT
cp -r "$samples" "$tree/samples"
mkdir -p "$tree/build"
ln -s "$programs" "$tree/build/bin"

output=$(cd "$tree" && bash -e -o pipefail -c "$block" 2>&1 < /dev/null) ||
  fail "the quick start failed:
$output"

job="$tree/build/job"
for file in demo.ssn demo.log pg.log TESTPA05.int TESTPA05.em back.gds; do
  [ -s "$job/$file" ] || fail "the quick start left no $file:
$output"
done

# The other commands its text gives for the same job (`mistrel TESTPA05.int ...` for Mann
# 3000) run in the job's directory too, and leave the file they are said to write.
section=$(awk '/^### One conversion from a terminal$/ { inside = 1; next }
               inside && /^#/ { exit }
               inside { print }' "$readme")
inline=$(printf '%s\n' "$section" | tr '\n' ' ' | grep -oE '`(ferolt|mistrel) [^`<]*`' | tr -d '`')
[ -n "$inline" ] || fail "the quick start's text gives no converter command"
while IFS= read -r command; do
  (cd "$job" && PATH="$programs:$PATH" bash -e -c "$command" > /dev/null 2>&1 < /dev/null) ||
    fail "'$command' failed in the quick start's job"
  case "$command" in
    *-3000* | *-3600*) made=TESTPA05.dwm ;;
    *) made=TESTPA05.em ;;
  esac
  [ -s "$job/$made" ] || fail "'$command' left no $made"
done <<< "$inline"

# The counting pass prints its count alone on a line; the real pass is given -polycnt:N.
counted=$(printf '%s\n' "$output" | grep -E '^[0-9]+$' | head -1)
given=$(printf '%s\n' "$block" | grep -oE -- '-polycnt:[0-9]+' | head -1)
[ -n "$counted" ] || fail "the counting pass printed no count:
$output"
[ "$given" = "-polycnt:$counted" ] ||
  fail "the counting pass counts $counted elements, the README gives the real pass '$given'"
exit 0
