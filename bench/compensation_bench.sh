#!/bin/sh
# Benchmark of the compensation on the GDSII -> PG road: the layout of tabreng_bench
# (N elements, default 1000000, on layers 1-7 in 100 cells) goes through tabreng's
# counting and real pass, the post-processor and mistrel (Mann 3600, whose hundredths of a
# micron hold the layout's 30 x 20 nm boxes) for every layer, BENCH_RUNS times each
# (default 3), once with COMPENSATION 0 in pg.cfg and once with 0.002 um (every shape
# grows and stays apart: the same shapes reach the converter), whose per-layer merge and
# sizing must take at most twice the time of the road without.
# With BASE_BUILD_DIR set (a build of the code before the compensation), the road without
# compensation runs there as well, for the comparison with today.
# Then three layouts where the merge does real work, each on one layer, at 0.5 M and
# TILES elements (default 2000000): abutting 400 nm tiles, overlapping rectangles, and
# copies stacked at one place by an array. Each goes through the road without compensation
# and with +0.05 and -0.05 um, which must take at most twice the time without; beside them,
# KLayout's own merge of the same layer (when klayout is installed).
#
#   bench/compensation_bench.sh [elements]   (BUILD_DIR selects the build, default build/)
#
# The lines "BENCH <figure> elements <n> <seconds> -" are for bench/run.
# Build targets: tabreng vantor quenrix selvar mirelt_font mistrel tabreng_bench_layout compensation_bench_layout
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${BUILD_DIR:-$(dirname "$here")/build}" && pwd)
elements=${1:-1000000}
generator="$build/bench/tabreng_bench_layout"
for program in "$build/bin/tabreng" "$build/bin/mistrel" "$generator"; do
  [ -x "$program" ] || { echo "compensation_bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/compensation_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
"$generator" "$work/layout.gds" "$elements"
cd "$work"
layers="1 2 3 4 5 6"

# pg.cfg and gds.cfg as the shell writes them, with the compensation given.
settings() {
  printf 'SCALE\r\n1.000000\r\n\r\nCOMPENSATION\r\n%s\r\n\r\nFEATURE\r\n0.010000\r\n\r\n' "$1" \
    > pg.cfg
  printf '\r\nPG_OUTPUT\r\n' >> pg.cfg
  for layer in $layers; do printf '%s TOP%02d.int\r\n' "$layer" "$layer" >> pg.cfg; done
  cp pg.cfg gds.cfg
}

# The whole road with the programs of one build: both engine passes, then every layer's
# Intermediate file through mistrel.
road() {
  bin=$1
  count=$(KAVRINTH_RESULT_FD=3 "$bin/tabreng" layout.gds 0.010000 1,2,3,4,5,6 TOP -s1.000000 \
    -polycnt 3>&1 > /dev/null 2>&1 < /dev/null | cat)
  KAVRINTH_RESULT_FD=3 "$bin/tabreng" layout.gds 0.010000 1,2,3,4,5,6 TOP -s1.000000 \
    "-polycnt:$count" 3>&1 > /dev/null 2>&1 < /dev/null | cat > result
  [ "$(cat result)" -ge 0 ] || return 1
  for layer in $layers; do
    file=$(printf 'TOP%02d.int' "$layer")
    [ -s "$file" ] || return 1
    "$bin/mistrel" "$file" microns 1.000000 -p -q -3600 > /dev/null 2>&1 || return 1
  done
}

settings 0.000000
without=$(timed_runs road "$build/bin")
echo "GDSII -> PG road, no compensation: $elements elements: $(describe_times "$without")"
settings 0.002000
with=$(timed_runs road "$build/bin")
echo "GDSII -> PG road, compensation 0.002 um: $elements elements: $(describe_times "$with")" \
  "($(grep -a -c 'merged shapes sized' pg.log) layers sized," \
  "$(grep -a -c 'Warning: layer .*: the compensation' pg.log) with shapes removed or joined)"
best_without=$(printf '%s\n' $without | best_median | cut -d' ' -f1)
best_with=$(printf '%s\n' $with | best_median | cut -d' ' -f1)
ratio=$(awk -v a="$best_with" -v b="$best_without" 'BEGIN { printf "%.2f", a / b }')
echo "compensation / none: $ratio (at most 2 wanted)"
if [ -n "${BASE_BUILD_DIR:-}" ]; then
  settings 0.000000
  base=$(timed_runs road "$(cd "$BASE_BUILD_DIR" && pwd)/bin")
  echo "GDSII -> PG road, no compensation, base build: $elements elements:" \
    "$(describe_times "$base")"
  bench_lines road-base elements "$elements" "$base" ""
fi
bench_lines road-no-compensation elements "$elements" "$without" ""
bench_lines road-compensation elements "$elements" "$with" ""
awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }' ||
  { echo "compensation_bench: the compensation takes more than twice as long" >&2; exit 1; }

# The merge's own layouts: layer 1 of merge.gds through both engine passes and mistrel.
layer_road() {
  bin=$1
  count=$(KAVRINTH_RESULT_FD=3 "$bin/tabreng" merge.gds 0.010000 1 TOP -s1.000000 \
    -polycnt 3>&1 > /dev/null 2>&1 < /dev/null | cat)
  KAVRINTH_RESULT_FD=3 "$bin/tabreng" merge.gds 0.010000 1 TOP -s1.000000 \
    "-polycnt:$count" 3>&1 > /dev/null 2>&1 < /dev/null | cat > result
  [ "$(cat result)" -ge 0 ] || return 1
  [ -s TOP01.int ] || return 1
  "$bin/mistrel" TOP01.int microns 1.000000 -p -q -3600 > /dev/null 2>&1
}

# KLayout's merge of layer 1, timed inside it: "<seconds> <merged polygons>".
klayout_merge() {
  script=$work/merge.rb
  cat > "$script" << 'RUBY'
layout = RBA::Layout::new
layout.read($file)
started = Time.now
region = RBA::Region::new(layout.top_cell.begin_shapes_rec(layout.layer(1, 0)))
merged = region.merged
printf("%.3f %d\n", Time.now - started, merged.size)
RUBY
  QT_QPA_PLATFORM=offscreen klayout -b -rd file="$work/merge.gds" -r "$script"
}

layers=1
tiles=${TILES:-2000000}
merge_generator="$build/bench/compensation_bench_layout"
[ -x "$merge_generator" ] || { echo "compensation_bench: $merge_generator is not built" >&2; exit 1; }
slow=0
for kind in tiles overlapping stacked; do
  for n in 500000 "$tiles"; do
    "$merge_generator" merge.gds "$kind" "$n"
    settings 0.000000
    plain=$(timed_runs layer_road "$build/bin")
    best_plain=$(printf '%s\n' $plain | best_median | cut -d' ' -f1)
    line="$kind $n: no compensation $(describe_times "$plain")"
    for bias in 0.050000 -0.050000; do
      settings "$bias"
      sized=$(timed_runs layer_road "$build/bin")
      best_sized=$(printf '%s\n' $sized | best_median | cut -d' ' -f1)
      shapes=$(grep -a -o 'layer 1: [0-9]* merged shapes' pg.log | cut -d' ' -f3)
      r=$(awk -v a="$best_sized" -v b="$best_plain" 'BEGIN { printf "%.2f", a / b }')
      line="$line; $bias um $(describe_times "$sized") ($shapes merged shapes, x$r)"
      awk -v r="$r" 'BEGIN { exit !(r <= 2) }' || slow=1
      bench_lines "merge-$kind$bias" elements "$n" "$sized" ""
    done
    if have_klayout; then
      line="$line; KLayout's merge $(klayout_merge | awk '{ printf "%s s (%s polygons)", $1, $2 }')"
    fi
    echo "$line"
    bench_lines "merge-$kind-none" elements "$n" "$plain" ""
  done
done
[ "$slow" = 0 ] ||
  { echo "compensation_bench: the compensation of a merge layout takes more than twice as long" >&2; exit 1; }
