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
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "support/job_file_names.h"
#include "support/run_program.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/tests/programs_host.h"
#include "tabrun/core/translate.h"
#include "testing/temp_dir.h"
#include "tests/road/sized_layout_check.h"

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

  // Read back with corvitex at 1/Scale; the outside reader's answer is the layout merged
  // and sized by the bias. pg.log went with the side files: its converter part is in the
  // job log.
  std::map<int, std::string> files;
  for (const LayoutShape& shape : kShapes) {
    const std::string em = work.File("L" + std::to_string(shape.layer) + ".em");
    if (std::filesystem::exists(em)) files[shape.layer] = em;
  }
  auto actual = ReadBackAtOneOver(kBin, work.path(), files, c.scale);
  auto sized = OutsideSized(gds, std::llround(c.compensation * 1000));
  for (const LayoutShape& shape : kShapes) {
    SCOPED_TRACE(std::string(shape.what) + ", layer " + std::to_string(shape.layer));
    ASSERT_EQ(files.count(shape.layer) > 0, !sized[shape.layer].empty()) << job_log;
    // A move counted in microns of the mask is 1/Scale of that in the layout.
    const std::string intermediate = IntermediateFileName(kTop, shape.layer);
    double tolerance_um = ConverterFigure(job_log, intermediate, kMovedBy);
    if (shape.angled) {
      tolerance_um = std::max(tolerance_um, ConverterFigure(job_log, intermediate, kCoverTolerance));
    }
    ExpectSizedLayer(sized[shape.layer], ToPaths(actual[shape.layer]),
                     tolerance_um * 1000 / c.scale, job_log);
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
