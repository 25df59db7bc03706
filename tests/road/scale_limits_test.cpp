// Scale 2 two ways on the demo's layout (samples/demo.gds with samples/demo.cfg, whose
// pg.cfg sets a maximum flash dimension of 60 microns, a minimum of 0.1 and a sag of 0.1):
// as Configuration gives it (pg.cfg's SCALE and tabreng's -s, the converters at 1) and by
// hand (a translation at Scale 1, the converters at 2). The flash limits, the feature size
// and the sag hold in the PG file as written whichever factor got the data there: every
// flash of the written file is within the maximum the log names, both ways name the same
// limits and cover tolerance, and they write the same flashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pg2gds/pg_readers.h"
#include "support/buf_file.h"
#include "support/run_program.h"
#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;

const std::string kBin = KAVRINTH_BIN_DIR;
const std::string kSamples = KAVRINTH_SAMPLES_DIR;
constexpr const char* kTop = "TESTPAT";
const std::vector<int> kLayers = {1, 2, 3, 4, 5};
// The title text: strokes whose slanted pieces meet within the layout's rounding.
constexpr int kTextLayer = 5;

struct ScaledOutput {
  const char* name;
  const char* converter;
  const char* options;  // after the unit and the scale
  const char* suffix;
  int32_t format;
  double raw_per_micron;  // in the file as written
};

const ScaledOutput kOutputs[] = {
    {"Electromask", "ferolt", " -p -q", ".em", kPgFormatElectroMask, 10},
    {"Mann 3000", "mistrel", " -p -q -3000", ".dwm", kPgFormatMann3000, 1},
    {"Mann 3600", "mistrel", " -p -q -3600", ".dwm", kPgFormatMann3600, 100},
};

void PrintTo(const ScaledOutput& output, std::ostream* out) { *out << output.name; }

int32_t RunIn(const TempDir& dir, const std::string& program, const std::string& arguments) {
  int32_t exit_code = 0;
  const int started =
      RunProgram({}, kBin + "/" + program, dir.path().c_str(), arguments, &exit_code, true);
  return started == 1 ? exit_code : -98;
}

std::vector<FlashRecord> ReadFlashes(const std::string& path, int32_t format) {
  std::vector<FlashRecord> flashes;
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return flashes;
  PgReader reader;
  int32_t unit = 0;
  const PgRecordReader read = PgRecordReaderFor(DetectPgFormat(&reader, file.get(), format, &unit));
  EXPECT_NE(read, nullptr) << path;
  while (read && read(&reader) == kPgReadFlash) flashes.push_back(reader.flash());
  return flashes;
}

// The first figure of `pattern` in the text, or -1.
double Figure(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  return std::regex_search(text, match, pattern) ? std::atof(match[1].str().c_str()) : -1;
}

// What one way to Scale 2 wrote: each layer's flashes and its converter's lines in pg.log.
struct ScaledRoad {
  std::map<int, std::vector<FlashRecord>> flashes;
  std::map<int, std::string> log;
};

// The demo translated at `engine_scale` (pg.cfg's SCALE and tabreng's -s, as Tabrun runs
// it) and each layer converted at `converter_scale`.
ScaledRoad RunScaledRoad(const ScaledOutput& output, const std::string& engine_scale,
                         const std::string& converter_scale) {
  ScaledRoad road;
  TempDir work("scale_limits_road");
  EXPECT_TRUE(work.ok());
  std::string settings = ReadBytes(kSamples + "/demo.cfg");
  const std::string record = "SCALE\r\n1.000000\r\n";
  const size_t at = settings.find(record);
  EXPECT_NE(at, std::string::npos) << "demo.cfg holds no SCALE 1";
  if (at == std::string::npos) return road;
  settings.replace(at, record.size(), "SCALE\r\n" + engine_scale + "\r\n");
  work.Write("pg.cfg", settings);
  work.Write("gds.cfg", settings);
  work.Write("demo.gds", ReadBytes(kSamples + "/demo.gds"));
  EXPECT_EQ(RunIn(work, "selvar", "demo.gds -sh -o:demo.ssn"), 0);
  const std::string engine =
      "demo.gds 0.500000 1,2,3,4,5 " + std::string(kTop) + " -s" + engine_scale;
  const int32_t count = RunIn(work, "tabreng", engine + " -polycnt");
  EXPECT_GT(count, 0);
  EXPECT_EQ(RunIn(work, "tabreng", engine + " -polycnt:" + std::to_string(count)), 0)
      << work.Read("pg.log");
  for (const int layer : kLayers) {
    const std::string base = std::string(kTop).substr(0, 6) + "0" + std::to_string(layer);
    const size_t before = work.Read("pg.log").size();
    EXPECT_GE(
        RunIn(work, output.converter, base + ".int microns " + converter_scale + output.options),
        0);
    road.log[layer] = work.Read("pg.log").substr(before);
    road.flashes[layer] = ReadFlashes(work.File(base + output.suffix), output.format);
  }
  return road;
}

class ScaleLimitsRoadTest : public ::testing::TestWithParam<ScaledOutput> {};

TEST_P(ScaleLimitsRoadTest, ConfigurationScaleAndConverterScaleHoldTheLimitsInTheFile) {
  const ScaledOutput& output = GetParam();
  const ScaledRoad roads[2] = {RunScaledRoad(output, "2.000000", "1.000000"),
                               RunScaledRoad(output, "1.000000", "2.000000")};
  const char* const way[2] = {"Configuration Scale 2", "the converter at scale 2"};
  const std::regex maximum("larger than the maximum flash dimension of ([0-9.e+-]+) microns");
  const std::regex cover("cover each shape to within ([0-9.e+-]+) microns");
  bool split = false;
  for (const int layer : kLayers) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    double covers[2];
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(way[k]);
      const std::string& log = roads[k].log.at(layer);
      ASSERT_FALSE(roads[k].flashes.at(layer).empty()) << log;
      // pg.cfg's METMAX, named as it holds in the file: a layer with a flash beyond it
      // splits it, and then every flash of the file is within it.
      const double named = Figure(log, maximum);
      int64_t largest = 0;
      for (const FlashRecord& f : roads[k].flashes.at(layer)) {
        largest = std::max<int64_t>(largest, std::max(f.w, f.h));
      }
      if (named < 0) {
        EXPECT_LE(largest, 60 * output.raw_per_micron) << log;
      } else {
        split = true;
        EXPECT_EQ(named, 60) << log;
        EXPECT_LE(largest, named * output.raw_per_micron) << log;
      }
      covers[k] = Figure(log, cover);
      EXPECT_GT(covers[k], 0) << log;
    }
    // The sag (or the feature size) bounds the cover in the file either way.
    EXPECT_EQ(covers[0], covers[1]) << roads[0].log.at(layer) << roads[1].log.at(layer);
    const std::vector<FlashRecord>&a = roads[0].flashes.at(layer), &b = roads[1].flashes.at(layer);
    if (layer == kTextLayer && output.format == kPgFormatMann3600) {
      // The one difference, which is the data's and not the limits': the converters take
      // corners within 1.5 thousandths of the Intermediate file's unit (the layout's
      // rounding) as a rectangle's and pieces that near as meeting, and the title's slanted
      // strokes lie that near. Configuration's Scale makes that unit a thousandth of a
      // micron of the mask, the converter's scale one of the layout, twice as large in the
      // file; so a few stroke pieces are covered together one way and apart the other.
      EXPECT_NEAR(static_cast<double>(a.size()), static_cast<double>(b.size()), 0.01 * a.size())
          << roads[0].log.at(layer) << roads[1].log.at(layer);
      continue;
    }
    ASSERT_EQ(a.size(), b.size()) << roads[0].log.at(layer) << roads[1].log.at(layer);
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].w == b[i].w && a[i].h == b[i].h &&
                  a[i].angle == b[i].angle)
          << "flash " << i;
    }
  }
  // The demo's layers 1 and 2 hold rectangles beyond 60 microns at Scale 2.
  EXPECT_TRUE(split);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ScaleLimitsRoadTest, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<ScaledOutput>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace kavrinth
