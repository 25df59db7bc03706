// Scale and Compensation over the whole GDSII -> PG road: the shell's job (its settings
// files written by the shell's own code, its Translate sequence running tabreng and
// ferolt), then corvitex reading the Electromask files back at 1/Scale. Each layer must
// equal the layout merged and sized by the outside reader (KLayout's Region.sized) where
// the output's unit holds the scaled shapes, and elsewhere differ by no more than the
// largest move the converter counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gdsii/library.h"
#include "gdsii/writer.h"
#include "support/job_file_names.h"
#include "support/run_program.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/tests/programs_host.h"
#include "tabrun/core/translate.h"
#include "testing/outside_gds_reader.h"
#include "testing/temp_dir.h"
#include "tests/road/road_geometry.h"

namespace kavrinth {
namespace {

using namespace road;
using test_support::ReadBytes;
using test_support::TempDir;

const std::string kBin = KAVRINTH_BIN_DIR;
constexpr const char* kTop = "BIASTOP";

// One layer per shape, in nanometres on a 2 um grid so that Scale 0.5 keeps whole tenths.
struct LayoutShape {
  int layer;
  const char* what;
  std::vector<std::vector<GdsIntPoint>> boundaries;
  bool angled;  // covered by flashes along its edges, within the converter's cover tolerance
};

std::vector<GdsIntPoint> Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

const std::vector<LayoutShape> kShapes = {
    {1, "rectangle", {Box(0, 0, 10000, 6000)}, false},
    {2,
     "L",
     {{{20000, 0}, {30000, 0}, {30000, 4000}, {24000, 4000}, {24000, 10000}, {20000, 10000},
       {20000, 0}}},
     false},
    {3, "two abutting rectangles", {Box(40000, 0, 46000, 4000), Box(46000, 0, 52000, 6000)}, false},
    {4,
     "45-degree octagon",
     {{{62000, 0}, {66000, 0}, {68000, 2000}, {68000, 6000}, {66000, 8000}, {62000, 8000},
       {60000, 6000}, {60000, 2000}, {62000, 0}}},
     true},
    {5, "a 0.2 um line that -0.1 removes, beside a rectangle",
     {Box(80000, 0, 80200, 10000), Box(84000, 0, 90000, 10000)}, false},
};

void WriteLayout(const std::string& path) {
  GdsWriter w;
  ASSERT_EQ(w.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  ASSERT_EQ(w.BeginStructure(kTop), kGdsOk);
  for (const LayoutShape& shape : kShapes) {
    for (const auto& points : shape.boundaries) {
      ASSERT_EQ(w.WriteBoundaryEx(std::span<const GdsIntPoint>(points), shape.layer, 0, 0, 0),
                kGdsOk);
    }
  }
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.EndLibrary(), kGdsOk);
}

// A number the converter's pg.log lines give for a layer's file, in microns of the PG
// data, caught by the pattern's group (0 when no line says it).
double ConverterFigure(const std::string& pg_log, int layer, const std::regex& pattern) {
  char head[32];
  std::snprintf(head, sizeof head, "%.6s%02d.int -> ", kTop, layer);
  const size_t at = pg_log.find(head);
  if (at == std::string::npos) return 0;
  const size_t end = pg_log.find(" flash(es) written", at);
  const std::string section = pg_log.substr(at, end == std::string::npos ? end : end - at);
  std::smatch m;
  return std::regex_search(section, m, pattern) ? std::stod(m[1]) : 0;
}

// The largest move the converter counted (0 when it moved nothing) and the tolerance its
// flashes cover angled edges to.
const std::regex kMovedBy("moved by up to ([0-9.e+-]+) microns");
const std::regex kCoverTolerance("cover each shape to within ([0-9.e+-]+) microns");

struct RoadCase {
  double scale;
  double compensation;  // microns
};

class ScaleCompensationRoadTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(ScaleCompensationRoadTest, ReadBackAtOneOverScaleTheMaskIsTheLayoutSizedByTheBias) {
  const RoadCase c = GetParam();
  TempDir work("scale_bias_road");
  ASSERT_TRUE(work.ok());
  const std::string gds = work.File("bias.gds");
  ASSERT_NO_FATAL_FAILURE(WriteLayout(gds));

  // The shell's road: scan, CFG file, top, Configuration, Layers, Translate.
  TabrunJob job;
  job.program_dir = kBin;
  test_support::ProgramsHost host;
  host.working_dir = work.path();
  const ProgramRunner runner = [&](const std::string& p, const ProgramArguments& a, int32_t* e,
                                   std::string* r) {
    return RunProgram(nullptr, p, job.working_dir.c_str(), a, e, true, nullptr, r);
  };
  ASSERT_EQ(ScanGdsFile(&job, gds, runner), ScanResult::kScanned);
  bool failed = true;
  SelectCfgFile(&job, job.cfg_path, CAppProfile(), &failed);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(ChooseTopStructure(&job, kTop));
  job.options.feature_size = 0.5;
  job.options.mask_unit = 0;
  job.options.scale = c.scale;
  job.options.compensation = c.compensation;
  for (const LayoutShape& shape : kShapes) {
    job.layers.selected.push_back(shape.layer);
    MakeIntermediateName(&job.layers, shape.layer,
                         work.File("L" + std::to_string(shape.layer) + ".em"));
  }
  ASSERT_TRUE(SaveJobSettings(job));
  const TranslateOutcome outcome = Translate(&job, &host);
  const std::string job_log = ReadBytes(outcome.log_path);
  ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << job_log;

  // Read back with corvitex at 1/Scale, every layer's file into one library.
  std::string sections, list;
  std::map<int, bool> written;
  for (const LayoutShape& shape : kShapes) {
    const std::string em = work.File("L" + std::to_string(shape.layer) + ".em");
    if (!std::filesystem::exists(em)) continue;
    written[shape.layer] = true;
    const std::string section = "layer" + std::to_string(shape.layer);
    sections += "[" + section + "]\r\nlayer=" + std::to_string(shape.layer) + "," + em + "\r\n";
    list += (list.empty() ? "" : ",") + section;
  }
  test_support::WriteBytes(work.File("back.job"), sections + "[General]\r\nlayers=" + list + "\r\n");
  char scale_text[32];
  std::snprintf(scale_text, sizeof scale_text, "%.9g", 1 / c.scale);
  int32_t exit_code = -99;
  ASSERT_EQ(RunProgram(nullptr, kBin + "/corvitex", work.path().c_str(),
                       "\"@" + work.File("back.job") + "\" \"-o:" + work.File("back.gds") +
                           "\" -u:M -scale " + scale_text,
                       &exit_code, true),
            1);
  ASSERT_GE(exit_code, 0);
  GdsLibrary back;
  std::string why;
  ASSERT_EQ(GdsReadLibrary(work.File("back.gds"), &back, &why), 0) << why;
  std::map<int, std::vector<PatternPolygon>> actual = BoundariesByLayer(back);

  // The outside reader's answer: the layout merged and sized by the bias.
  const int64_t bias_nm = std::llround(c.compensation * 1000);
  const test_support::OutsideGdsView expected = test_support::ReadWithOutsideReader(gds, bias_nm);
  ASSERT_TRUE(expected.error.empty()) << expected.error;
  std::map<int, Paths> sized;
  for (const test_support::OutsidePolygon& polygon : expected.polygons) {
    PatternPolygon points;
    for (const auto& p : polygon.points) points.push_back({double(p[0]), double(p[1])});
    sized[polygon.layer].push_back(ToPath(points));
  }

  // pg.log went with the side files; its converter part is in the job log.
  for (const LayoutShape& shape : kShapes) {
    SCOPED_TRACE(std::string(shape.what) + ", layer " + std::to_string(shape.layer));
    const Paths want = Union(sized[shape.layer]);
    const Paths got = Union(ToPaths(actual[shape.layer]));
    ASSERT_EQ(written.count(shape.layer) > 0, !want.empty()) << job_log;
    // A move counted in microns of the mask is 1/Scale of that in the layout.
    double tolerance_um = ConverterFigure(job_log, shape.layer, kMovedBy);
    if (shape.angled) {
      tolerance_um = std::max(tolerance_um, ConverterFigure(job_log, shape.layer, kCoverTolerance));
    }
    const double tolerance_nm = tolerance_um * 1000 / c.scale;
    const double xor_um2 = AreaUm2(SymmetricDifference(want, got));
    if (tolerance_nm == 0) {
      EXPECT_LT(xor_um2, 1e-9) << job_log;
    } else {
      // Nothing beyond the tolerance on either side, and the two areas agree to the
      // outline times the tolerance.
      EXPECT_LT(AreaUm2(Difference(got, Offset(want, tolerance_nm + 1))), 1e-9) << job_log;
      EXPECT_LT(AreaUm2(Difference(want, Offset(got, tolerance_nm + 1))), 1e-9) << job_log;
      EXPECT_LE(xor_um2, PerimeterNm(want) * tolerance_nm * 1e-6 + 1e-9) << job_log;
    }
  }
  // The shapes a bias removes and joins are counted warnings of the run.
  if (c.compensation < 0) {
    EXPECT_NE(job_log.find("Warning: layer 5: the compensation -0.1 um removed 1 of 2 shapes"),
              std::string::npos)
        << job_log;
    EXPECT_GE(outcome.engine_result, 1);
  }
}

std::string CaseName(const ::testing::TestParamInfo<RoadCase>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "Scale%g_Bias%+g", info.param.scale, info.param.compensation);
  std::string text = name;
  for (char& ch : text) {
    if (ch == '.') ch = 'p';
    if (ch == '+') ch = 'P';
    if (ch == '-') ch = 'M';
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(EveryScaleAndBias, ScaleCompensationRoadTest,
                         ::testing::Values(RoadCase{1, 0}, RoadCase{1, 0.1}, RoadCase{1, -0.1},
                                           RoadCase{2, 0}, RoadCase{2, 0.1}, RoadCase{2, -0.1},
                                           RoadCase{0.5, 0}, RoadCase{0.5, 0.1},
                                           RoadCase{0.5, -0.1}, RoadCase{5, 0}, RoadCase{5, 0.1},
                                           RoadCase{5, -0.1}),
                         CaseName);

}  // namespace
}  // namespace kavrinth
