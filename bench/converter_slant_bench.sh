#!/bin/sh
# Benchmark of the output converters on slanted shapes (bench/converter_slant_bench_layout.cpp):
# - long thin shapes at a fine unit: N stripes (default 11) 60 microns tall and 50 nm
#   wide, each covered apart from the stripe it shares its long edge with, converted with
#   feature size 0.001 microns by ferolt at scale 200 and 400 and by mistrel (Mann 3600)
#   at scale 200;
# - slanted shapes apart whose boxes overlap: A stripes (default 4000) 20 microns tall,
#   converted with feature size 0.001 microns by mistrel (Mann 3600) at scale 1;
# - copies of one shape at one place: C houses (default 20000) with an angled roof,
#   converted with feature size 0.5 microns by ferolt and mistrel (Mann 3000) at scale 1;
# each BENCH_RUNS times (default 3), with a quarter of the stripes or copies first, so
# that the figures show how the time and the memory grow. There is no peer figure.
#
#   bench/converter_slant_bench.sh [stripes [copies [apart]]]      (BUILD_DIR selects the build)
#
# The lines "BENCH <figure> <item word> <items> <seconds> <KLayout seconds or ->", one per
# run, are for bench/run, which collects every benchmark's figures.
# Build targets: ferolt mistrel converter_slant_bench_layout
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${BUILD_DIR:-$(dirname "$here")/build}" && pwd)
stripes=${1:-11}
copies=${2:-20000}
apart=${3:-4000}
generator="$build/bench/converter_slant_bench_layout"
for program in "$build/bin/ferolt" "$build/bin/mistrel" "$generator"; do
  [ -x "$program" ] || { echo "converter_slant_bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/converter_slant_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# Converts stripes.int BENCH_RUNS times and once more for its peak memory, and prints the
# figures: <converter> <scale> <what> <figure> [converter options].
convert() {
  converter=$1
  scale=$2
  what=$3
  figure=$4
  shift 4
  output=$([ "$converter" = ferolt ] && echo stripes.em || echo stripes.dwm)
  rm -f pg.log
  times=$(timed_runs "$build/bin/$converter" stripes.int microns "$scale" -q "$@")
  memory=$(peak_memory "$build/bin/$converter" stripes.int microns "$scale" -q "$@")
  flashes=$(grep -a "^$converter: [0-9]* flash" pg.log | tail -1 | tr -d '\r' |
    sed "s/^$converter: \([0-9]*\) .*/\1/")
  echo "$converter${1:+ $1}: $what at scale $scale: $(describe_times "$times")," \
    "peak memory $memory KB ($flashes flashes, $(wc -c < "$output") bytes out)"
  bench_lines "$figure" flashes "$flashes" "$times" ""
}

printf 'FEATURE\r\n0.001000\r\n\r\n' > pg.cfg
for count in $(( (stripes + 3) / 4 )) "$stripes"; do
  "$generator" touching stripes.int "$count"
  part=$([ "$count" = "$stripes" ] || echo -quarter)
  for scale in 200 400; do
    convert ferolt "$scale" "$count touching slanted stripes" "ferolt-slant-scale$scale$part"
  done
  convert mistrel 200 "$count touching slanted stripes" "mistrel-slant-scale200$part" -3600
done
for count in $(( (apart + 3) / 4 )) "$apart"; do
  "$generator" apart stripes.int "$count"
  part=$([ "$count" = "$apart" ] || echo -quarter)
  convert mistrel 1 "$count slanted stripes apart" "mistrel-apart$part" -3600
done

printf 'FEATURE\r\n0.500000\r\n\r\n' > pg.cfg
for count in $(( (copies + 3) / 4 )) "$copies"; do
  "$generator" stacked stripes.int "$count"
  part=$([ "$count" = "$copies" ] || echo -quarter)
  convert ferolt 1 "$count copies of a house at one place" "ferolt-copies$part"
  convert mistrel 1 "$count copies of a house at one place" "mistrel-copies$part" -3000
done
