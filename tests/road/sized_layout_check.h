// Checks of PG files made with a Scale and a Compensation: the files read back to GDSII
// by corvitex at 1/Scale, the outside reader's answer for the layout sized by the bias
// (KLayout's Region.sized), the converter's counted moves and cover tolerance from its
// pg.log lines, and the comparison of one layer within those.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "gdsii/library.h"
#include "support/run_program.h"
#include "testing/outside_gds_reader.h"
#include "testing/temp_dir.h"
#include "tests/road/road_geometry.h"

namespace kavrinth::road {

// A number the converter's pg.log lines give for the Intermediate file `intermediate`,
// in microns of the PG data, caught by the pattern's group (0 when no line says it).
inline double ConverterFigure(const std::string& pg_log, const std::string& intermediate,
                              const std::regex& pattern) {
  const size_t at = pg_log.find(intermediate + " -> ");
  if (at == std::string::npos) return 0;
  const size_t end = pg_log.find(" flash(es) written", at);
  const std::string section = pg_log.substr(at, end == std::string::npos ? end : end - at);
  std::smatch m;
  return std::regex_search(section, m, pattern) ? std::stod(m[1]) : 0;
}

// The largest move the converter counted and the tolerance its flashes cover angled
// edges to.
inline const std::regex kMovedBy("moved by up to ([0-9.e+-]+) microns");
inline const std::regex kCoverTolerance("cover each shape to within ([0-9.e+-]+) microns");

// The Electromask files (layer -> path) read back by corvitex at 1/scale into one GDSII
// file in the directory, back.gds: the boundaries of each layer, in nanometres. With a
// Mann machine ("-3000" or "-3600"), Mann files read back by corvaxen.
inline std::map<int, std::vector<PatternPolygon>> ReadBackAtOneOver(
    const std::string& bin, const std::string& dir, const std::map<int, std::string>& files,
    double scale, const std::string& mann_machine = "") {
  std::string sections, list;
  for (const auto& [layer, path] : files) {
    const std::string section = "layer" + std::to_string(layer);
    sections += "[" + section + "]\r\nlayer=" + std::to_string(layer) + "," + path + "\r\n";
    list += (list.empty() ? "" : ",") + section;
  }
  test_support::WriteBytes(dir + "/back.job", sections + "[General]\r\nlayers=" + list + "\r\n");
  char scale_text[32];
  std::snprintf(scale_text, sizeof scale_text, "%.9g", 1 / scale);
  int32_t exit_code = -99;
  const std::string reader = mann_machine.empty() ? "/corvitex" : "/corvaxen";
  EXPECT_EQ(RunProgram(nullptr, bin + reader, dir.c_str(),
                       "\"@" + dir + "/back.job\" \"-o:" + dir + "/back.gds\" -u:M -scale " +
                           scale_text + (mann_machine.empty() ? "" : " " + mann_machine),
                       &exit_code, true),
            1);
  EXPECT_GE(exit_code, 0);
  GdsLibrary back;
  std::string why;
  EXPECT_EQ(GdsReadLibrary(dir + "/back.gds", &back, &why), 0) << why;
  return BoundariesByLayer(back);
}

// The layout's layers merged and sized by the bias (nanometres) by the outside reader,
// for a layout in nanometre database units.
inline std::map<int, Paths> OutsideSized(const std::string& gds, int64_t bias_nm) {
  const test_support::OutsideGdsView view = test_support::ReadWithOutsideReader(gds, bias_nm);
  EXPECT_TRUE(view.error.empty()) << view.error;
  EXPECT_NEAR(view.metres_per_database_unit, 1e-9, 1e-15);
  std::map<int, Paths> sized;
  for (const test_support::OutsidePolygon& polygon : view.polygons) {
    PatternPolygon points;
    for (const auto& p : polygon.points) points.push_back({double(p[0]), double(p[1])});
    sized[polygon.layer].push_back(ToPath(points));
  }
  return sized;
}

// A layer read back against the outside answer: exact when the tolerance is 0; else
// nothing beyond the tolerance on either side, and the areas agree to the outline times
// the tolerance.
inline void ExpectSizedLayer(const Paths& want_shapes, const Paths& got_shapes, double tolerance_nm,
                             const std::string& log) {
  const Paths want = Union(want_shapes);
  const Paths got = Union(got_shapes);
  const double xor_um2 = AreaUm2(SymmetricDifference(want, got));
  if (tolerance_nm == 0) {
    EXPECT_LT(xor_um2, 1e-9) << log;
    return;
  }
  EXPECT_LT(AreaUm2(Difference(got, Offset(want, tolerance_nm + 1))), 1e-9) << log;
  EXPECT_LT(AreaUm2(Difference(want, Offset(got, tolerance_nm + 1))), 1e-9) << log;
  EXPECT_LE(xor_um2, PerimeterNm(want) * tolerance_nm * 1e-6 + 1e-9) << log;
}

}  // namespace kavrinth::road
