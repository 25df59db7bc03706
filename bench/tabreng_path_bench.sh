#!/bin/sh
# Benchmark of the GDSII -> PG engine on long wide paths: N paths (default 400) of V
# vertices (default 2000) 1 micron wide (bench/tabreng_path_bench_layout.cpp), whose
# outlines are tested for crossing themselves before they go to PG, all in one structure;
# tabreng's counting pass (on the machine's cores and on one thread, which cut the paths
# alike) and its translate pass (with libvantor.so) BENCH_RUNS times (default 3), with a
# quarter of the vertices and then all of them, so that the figures show how the time
# and the memory grow with the length of the paths. There is no peer figure.
#
#   bench/tabreng_path_bench.sh [paths [vertices]]      (BUILD_DIR selects the build)
#
# The lines "BENCH <figure> <item word> <items> <seconds> <KLayout seconds or ->", one per
# run, are for bench/run, which collects every benchmark's figures.
# Build targets: tabreng vantor tabreng_path_bench_layout
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${BUILD_DIR:-$(dirname "$here")/build}" && pwd)
paths=${1:-400}
vertices=${2:-2000}
engine="$build/bin/tabreng"
generator="$build/bench/tabreng_path_bench_layout"
for program in "$engine" "$generator"; do
  [ -x "$program" ] || { echo "tabreng_path_bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tabreng_path_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
# The engine wants its support files beside it and pg.cfg in the working directory.
mkdir "$work/bin"
: > "$work/bin/selvar"
: > "$work/bin/libquenrix.so"
: > "$work/bin/mirelt.shx"
printf 'SMALLANGLE\r\n0.1\r\n\r\n' > "$work/pg.cfg"
cd "$work"

run_engine() {
  (KAVRINTH_PROGRAM_DIR="$work/bin" KAVRINTH_RESULT_FD=3 "$engine" "$@" \
     3>&1 > /dev/null 2>&1 < /dev/null | cat)
}
engine_gives() {
  expected=$1
  shift
  [ "$(run_engine "$@")" = "$expected" ]
}
# The peak memory of one run in kilobytes, when GNU time is installed; "-" otherwise.
peak_memory() {
  if [ -x /usr/bin/time ]; then
    KAVRINTH_PROGRAM_DIR="$work/bin" /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2>&1 \
      < /dev/null || true
    cat peak.txt
  else
    echo -
  fi
}

for count in $(( (vertices + 3) / 4 )) "$vertices"; do
  "$generator" layout.gds "$paths" "$count"
  polygons=$(run_engine layout.gds 1.0 = = -s1.0 -polycnt)
  counting=$(timed_runs engine_gives "$polygons" layout.gds 1.0 = = -s1.0 -polycnt)
  single=$(
    TABRENG_THREADS=1
    export TABRENG_THREADS
    timed_runs engine_gives "$polygons" layout.gds 1.0 = = -s1.0 -polycnt
  )
  echo "tabreng counting pass: $paths paths of $count vertices: $(describe_times "$counting")," \
    "on one thread $(describe_times "$single")"
  result=$(run_engine layout.gds 1.0 = = -s1.0 "-polycnt:$polygons" -opost)
  translate=$(timed_runs engine_gives "$result" layout.gds 1.0 = = -s1.0 "-polycnt:$polygons" -opost)
  memory=$(peak_memory "$engine" layout.gds 1.0 = = -s1.0 "-polycnt:$polygons" -opost)
  echo "tabreng translate pass: $paths paths of $count vertices: $(describe_times "$translate")," \
    "peak memory $memory KB ($(grep -a '^Trapezoids' pg.log | tr -d '\r'))"
  figure=tabreng-long-paths$([ "$count" = "$vertices" ] || echo -quarter)
  bench_lines "$figure" vertices "$((paths * count))" "$translate" ""
  bench_lines "$figure-counting" vertices "$((paths * count))" "$counting" ""
done
