#!/bin/sh
# Benchmark of the output converters on long thin slanted shapes at a fine unit: N stripes
# (default 11) 60 microns tall and 50 nm wide, each covered apart from the stripe it
# shares its long edge with (bench/converter_slant_bench_layout.cpp), converted with
# feature size 0.001 microns by ferolt at scale 200 and 400 and by mistrel (Mann 3600) at
# scale 200, BENCH_RUNS times each (default 3), and once more with a quarter of the
# stripes, so that the figures show how the time and the memory grow with the flashes.
# There is no peer figure.
#
#   bench/converter_slant_bench.sh [stripes]      (BUILD_DIR selects the build, default build/)
#
# The lines "BENCH <figure> <item word> <items> <seconds> <KLayout seconds or ->", one per
# run, are for bench/run, which collects every benchmark's figures.
# Build targets: ferolt mistrel converter_slant_bench_layout
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${BUILD_DIR:-$(dirname "$here")/build}" && pwd)
stripes=${1:-11}
generator="$build/bench/converter_slant_bench_layout"
for program in "$build/bin/ferolt" "$build/bin/mistrel" "$generator"; do
  [ -x "$program" ] || { echo "converter_slant_bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/converter_slant_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
printf 'FEATURE\r\n0.001000\r\n\r\n' > pg.cfg

# The peak memory of one run in kilobytes, when GNU time is installed; "-" otherwise.
peak_memory() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2>&1 && cat peak.txt
  else
    echo -
  fi
}

quarter=$(( (stripes + 3) / 4 ))
for count in "$quarter" "$stripes"; do
  "$generator" touching stripes.int "$count"
  for run in "ferolt 200" "ferolt 400" "mistrel 200 -3600"; do
    set -- $run
    converter=$1
    scale=$2
    shift 2
    output=$([ "$converter" = ferolt ] && echo stripes.em || echo stripes.dwm)
    rm -f pg.log
    times=$(timed_runs "$build/bin/$converter" stripes.int microns "$scale" -q "$@")
    memory=$(peak_memory "$build/bin/$converter" stripes.int microns "$scale" -q "$@")
    flashes=$(grep -a "^$converter: [0-9]* flash" pg.log | tail -1 | tr -d '\r' |
      sed "s/^$converter: \([0-9]*\) .*/\1/")
    echo "$converter $(echo "$*" | sed 's/^$/(Electromask)/'): $count touching slanted stripes at scale $scale: $(describe_times "$times")," \
      "peak memory $memory KB ($flashes flashes, $(wc -c < "$output") bytes out)"
    figure=$converter-slant-scale$scale$([ "$count" = "$stripes" ] || echo -quarter)
    bench_lines "$figure" flashes "$flashes" "$times" ""
  done
done
