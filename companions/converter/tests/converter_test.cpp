// The converters ferolt and mistrel: their command line, output names, units and feature
// size, and whole runs of the built programs on Intermediate files in a working directory.
#include "companions/converter/converter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "pg2gds/pg_readers.h"
#include "pg2gds/pg_writer.h"
#include "platform/process.h"
#include "support/buf_file.h"
#include "support/run_program.h"
#include "testing/unprivileged.h"

namespace kavrinth {
namespace {

namespace fs = std::filesystem;

// ---- The command line ----

TEST(ConverterArgumentsTest, ShellCommandLines) {
  struct Case {
    ConverterKind kind;
    std::vector<std::string> arguments;
    int32_t format;
    bool english;
    bool quiet;
  };
  const Case cases[] = {
      {ConverterKind::kFerolt,
       {"TOP01.int", "microns", "1.000000", "-p", "-q"},
       kPgFormatElectroMask,
       false,
       true},
      {ConverterKind::kFerolt,
       {"TOP01.int", "mils", "1.000000", "-p", "-q", "-a", "-d:/tmp"},
       kPgFormatElectroMask,
       true,
       true},
      {ConverterKind::kMistrel,
       {"TOP01.int", "MICRONS", "1.000000", "-p", "-q", "-3000"},
       kPgFormatMann3000,
       false,
       true},
      {ConverterKind::kMistrel,
       {"TOP01.int", "mils", "2.5", "-p", "-3600"},
       kPgFormatMann3600,
       true,
       false},
      {ConverterKind::kMistrel, {"TOP01.int", "microns", "1"}, kPgFormatMann3000, false, false},
  };
  for (const Case& c : cases) {
    ConverterOptions options;
    std::string error;
    ASSERT_EQ(ParseConverterArguments(c.kind, c.arguments, &options, &error), 0) << error;
    EXPECT_EQ(options.input, "TOP01.int");
    EXPECT_EQ(options.format, c.format);
    EXPECT_EQ(options.english, c.english);
    EXPECT_EQ(options.quiet, c.quiet);
  }
  ConverterOptions options;
  std::string error;
  ASSERT_EQ(ParseConverterArguments(ConverterKind::kMistrel, {"a.int", "mils", "2.5", "-3600"},
                                    &options, &error),
            0);
  EXPECT_EQ(options.scale, 2.5);
}

TEST(ConverterArgumentsTest, BadCommandLinesAreRefusedWithAReason) {
  struct Case {
    ConverterKind kind;
    std::vector<std::string> arguments;
    std::string reason;  // part of the message
  };
  const Case cases[] = {
      {ConverterKind::kFerolt, {}, "got 0"},
      {ConverterKind::kFerolt, {"a.int", "microns"}, "got 2"},
      {ConverterKind::kFerolt, {"a.int", "microns", "1", "extra"}, "got 4"},
      {ConverterKind::kFerolt, {"a.int", "inches", "1"}, "mils or microns"},
      {ConverterKind::kFerolt, {"a.int", "mils", "0"}, "positive"},
      {ConverterKind::kFerolt, {"a.int", "mils", "1.0x"}, "positive"},
      {ConverterKind::kFerolt, {"a.int", "mils", "nan"}, "positive"},
      {ConverterKind::kFerolt, {"a.int", "mils", "1", "-3600"}, "unknown option"},
      {ConverterKind::kMistrel, {"a.int", "mils", "1", "-3700"}, "unknown option"},
      {ConverterKind::kMistrel, {"a.int", "mils", "1", "-d:"}, "unknown option"},
  };
  for (const Case& c : cases) {
    ConverterOptions options;
    std::string error;
    EXPECT_EQ(ParseConverterArguments(c.kind, c.arguments, &options, &error), -1)
        << testing::PrintToString(c.arguments);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ConverterArgumentsTest, OutputNameIsTheInputNameInTheWorkingDirectory) {
  struct Case {
    ConverterKind kind;
    std::string input, output;
  };
  const Case cases[] = {
      {ConverterKind::kFerolt, "TOP01.int", "TOP01.em"},
      {ConverterKind::kMistrel, "TOP01.int", "TOP01.dwm"},
      {ConverterKind::kFerolt, "/data/dir/CHIP107.int", "CHIP107.em"},
      {ConverterKind::kFerolt, "sub\\a.b.int", "a.b.em"},
      {ConverterKind::kMistrel, "noext", "noext.dwm"},
      {ConverterKind::kFerolt, ".hidden", ".hidden.em"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConverterOutputName(c.kind, c.input), c.output);
}

TEST(ConverterArgumentsTest, RawUnitsFollowTheDivisorsOfTheReadingEngines) {
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatElectroMask, true), 100);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatElectroMask, false), 10);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatMann3000, true), 100);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatMann3000, false), 1);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatMann3600, true), 100);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatMann3600, false), 100);
  EXPECT_EQ(RawUnitsPerUserUnit(kPgFormatDraftek, false), 0);
}

// ---- Runs in a working directory ----

class ConverterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/converter_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ + "/jobs");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Work(const std::string& name) const { return dir_ + "/jobs/" + name; }

  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Work(name), std::ios::binary) << text;
  }
  std::string ReadText(const std::string& name) const {
    std::ifstream in(Work(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Writes an Intermediate file: quadrilaterals (four corners each) and then sectors,
  // all in thousandths of the layout unit.
  void WriteIntermediate(const std::string& name, const std::vector<PgOutputShape>& shapes) {
    PgOutputWriter writer;
    ASSERT_EQ(writer.OpenPgOutput(Work(name), kPgFormatIntermediate, kPgAscii), kPgOutputOk);
    for (const PgOutputShape& shape : shapes) ASSERT_EQ(writer.WritePgShape(shape), kPgOutputOk);
    ASSERT_EQ(writer.ClosePgOutput(), kPgOutputOk);
  }

  // Runs the program in the working directory; its result, with what it wrote to stderr.
  int32_t Run(const char* program, const std::string& arguments, std::string* errors = nullptr) {
    const std::string error_path = dir_ + "/stderr.txt";
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
    int32_t result = 0;
    int started = RunProgram({}, program, Work("").c_str(), arguments, &result, true);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(started, 1);
    std::ifstream in(error_path, std::ios::binary);
    if (errors) *errors = std::string(std::istreambuf_iterator<char>(in), {});
    return result;
  }

  // The flashes of a PG file as the readers give them.
  std::vector<FlashRecord> ReadFlashes(const std::string& name, int32_t format,
                                       int32_t* unit_code = nullptr) {
    std::vector<FlashRecord> flashes;
    std::unique_ptr<BufFile> file = BufFileOpen(Work(name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    if (!file) return flashes;
    PgReader reader;
    int32_t unit = 0;
    PgRecordReader read = PgRecordReaderFor(DetectPgFormat(&reader, file.get(), format, &unit));
    EXPECT_NE(read, nullptr);
    if (!read) return flashes;
    int result;
    while ((result = read(&reader)) == kPgReadFlash) flashes.push_back(reader.flash());
    EXPECT_EQ(result, kPgReadEndOfData);
    if (unit_code) *unit_code = unit;
    return flashes;
  }

  std::string dir_;
};

PgOutputShape Quad(std::array<int32_t, 8> points) {
  PgOutputShape shape;
  shape.points = points;
  return shape;
}

PgOutputShape Circle(int32_t cx, int32_t cy, int32_t radius) {
  PgOutputShape shape;
  shape.sector = 1;
  shape.centre_x = cx;
  shape.centre_y = cy;
  shape.sweep = 3600;
  shape.points = {cx + radius, cy};
  return shape;
}

double TotalArea(const std::vector<FlashRecord>& flashes) {
  double area = 0;
  for (const FlashRecord& f : flashes) area += static_cast<double>(f.w) * f.h;
  return area;
}

constexpr const char* kFerolt = FEROLT_PROGRAM;
constexpr const char* kMistrel = MISTREL_PROGRAM;

TEST_F(ConverterRunTest, FeroltWritesRectanglesAsFlashesAndCoversTheRest) {
  // In microns: a 100 x 50 rectangle, a 40 x 10 rectangle along (3, 4), a trapezoid, and a
  // circle of radius 20; feature size 2 microns, so the cover keeps to 1 micron.
  WriteIntermediate("TOP01.int", {Quad({0, 0, 100000, 0, 100000, 50000, 0, 50000}),
                                  Quad({200000, 0, 224000, 32000, 216000, 38000, 192000, 6000}),
                                  Quad({0, 100000, 100000, 100000, 80000, 140000, 20000, 140000}),
                                  Circle(300000, 300000, 20000)});
  WriteText("pg.cfg", "SMALLANGLE\n0.000000\n\nFEATURE\n2.000000\n\nPERCENT_BUTT\n0\n\n");
  // The turned rectangle's flash keeps the angle to a tenth of a degree, which moves its
  // corners by 20.6 microns (its half diagonal) times 0.0301 degrees, and grows to hold
  // them: one warning.
  ASSERT_EQ(Run(kFerolt, "TOP01.int microns 1.000000 -p -q"), 1);

  std::vector<FlashRecord> flashes = ReadFlashes("TOP01.em", kPgFormatElectroMask);
  ASSERT_GE(flashes.size(), 4u);
  // Electromask metric holds tenths of a micron.
  EXPECT_EQ(flashes[0].x, 500);
  EXPECT_EQ(flashes[0].y, 250);
  EXPECT_EQ(flashes[0].w, 1000);
  EXPECT_EQ(flashes[0].h, 500);
  EXPECT_EQ(flashes[0].angle, 0);
  EXPECT_EQ(flashes[1].x, 2080);
  EXPECT_EQ(flashes[1].y, 190);
  // The flash at 53.1 degrees grows by a raw unit each way to hold the rectangle at 53.13.
  EXPECT_EQ(flashes[1].w, 401);
  EXPECT_EQ(flashes[1].h, 101);
  EXPECT_EQ(flashes[1].angle, 531);  // atan2(4, 3)
  // The trapezoid and the circle are covered by staircases that straddle their edges:
  // their area comes out to within a quarter of a raw unit along the outline (the grid's
  // rounding goes either way).
  const double trapezoid = (1000 + 600) / 2.0 * 400, circle = std::numbers::pi * 200 * 200;
  const double covered = TotalArea(flashes) - 1000 * 500 - 401 * 101;
  EXPECT_NEAR(covered, trapezoid + circle,
              ((1000 + 600 + 2 * 448) + 2 * std::numbers::pi * 200) / 4);

  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("ferolt: TOP01.int -> TOP01.em (ElectroMask, microns, scale 1)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("feature size 2 microns (pg.cfg); flashes cover each shape to within 1 "
                     "microns of its edges\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("3 quadrilateral(s) and 1 sector(s): 2 rectangle(s) written as one flash"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("2 shape(s) that are not rectangles covered by " +
                     std::to_string(flashes.size() - 2) + " rectangle flash(es)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("ferolt: Warning: 1 rectangle flash(es) moved by up to 0.0768488 microns, 1 of them "
               "widened by up to 0.0989998 microns: "
               "the output's unit of 0.1 microns cannot hold their corners (1 of them "
               "turned, which no scale holds)\r\n"),
      std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(Work("TOP01.int")));  // the shell deletes it, not the converter
}

TEST_F(ConverterRunTest, PiecesOfAnAngledShapeAreExposedAcrossTheirCuts) {
  // An octagon (half widths 30 and 70 microns) cut into three slabs, turned by 30 degrees
  // about (500, 300) microns: the cuts run at 30 degrees, off the flash grid. The middle
  // slab is a rectangle and stays one flash; every point of the cuts deeper inside than
  // the tolerance (1 micron) is exposed.
  const double a = 30 * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  auto place = [&](double x, double y) {  // microns in the octagon's frame -> raw units
    return std::array<double, 2>{5000 + 10 * (x * c - y * s), 3000 + 10 * (x * s + y * c)};
  };
  const double slabs[3][4][2] = {{{-30, -70}, {30, -70}, {70, -30}, {-70, -30}},
                                 {{-70, -30}, {70, -30}, {70, 30}, {-70, 30}},
                                 {{-70, 30}, {70, 30}, {30, 70}, {-30, 70}}};
  std::vector<PgOutputShape> pieces;
  for (const auto& slab : slabs) {
    std::array<int32_t, 8> corners;
    for (int i = 0; i < 4; ++i) {
      const auto raw = place(slab[i][0], slab[i][1]);
      corners[2 * i] = static_cast<int32_t>(std::lround(raw[0] * 100));  // nanometres
      corners[2 * i + 1] = static_cast<int32_t>(std::lround(raw[1] * 100));
    }
    pieces.push_back(Quad(corners));
  }
  WriteIntermediate("TOP03.int", pieces);
  WriteText("pg.cfg", "FEATURE\n2.000000\n");
  ASSERT_EQ(Run(kFerolt, "TOP03.int microns 1.000000 -p -q"), 0);

  const std::vector<FlashRecord> flashes = ReadFlashes("TOP03.em", kPgFormatElectroMask);
  auto exposed = [&](std::array<double, 2> p) {
    return std::any_of(flashes.begin(), flashes.end(), [&](const FlashRecord& f) {
      const double t = f.angle / 1800.0 * std::numbers::pi, dx = p[0] - f.x, dy = p[1] - f.y;
      return std::fabs(dx * std::cos(t) + dy * std::sin(t)) <= f.w / 2.0 &&
             std::fabs(-dx * std::sin(t) + dy * std::cos(t)) <= f.h / 2.0;
    });
  };
  int bare = 0;
  for (double cut : {-30.0, 30.0}) {
    for (double x = -68; x <= 68; x += 0.25) bare += !exposed(place(x, cut));
  }
  EXPECT_EQ(bare, 0) << "points of the cuts left bare";
  EXPECT_EQ(std::count_if(
                flashes.begin(), flashes.end(),
                [](const FlashRecord& f) { return f.angle == 300 && f.w == 1400 && f.h == 600; }),
            1);
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("3 quadrilateral(s) and 0 sector(s): 1 rectangle(s) written as one flash"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("2 shape(s) that are not rectangles covered by " +
                     std::to_string(flashes.size() - 1) + " rectangle flash(es)\r\n"),
            std::string::npos)
      << log;
}

TEST_F(ConverterRunTest, SectorsKeepTheirSweepAndArea) {
  // A quarter ring from 45 to 135 degrees, radii 20 and 50 microns, centred at (10, 10)
  // microns, and the same turning clockwise: the reader gives both the same way round.
  for (int32_t sweep : {900, -900}) {
    SCOPED_TRACE(sweep);
    const double start = (sweep > 0 ? 45 : 135) * std::numbers::pi / 180;
    PgOutputShape sector;
    sector.sector = 1;
    sector.centre_x = sector.centre_y = 10000;
    sector.inner_radius = 20000;
    sector.sweep = sweep;
    sector.points = {static_cast<int32_t>(std::lround(10000 + 50000 * std::cos(start))),
                     static_cast<int32_t>(std::lround(10000 + 50000 * std::sin(start)))};
    WriteIntermediate("ARC.int", {sector});
    ASSERT_EQ(Run(kFerolt, "ARC.int microns 1.000000 -p -q"), 0);
    std::vector<FlashRecord> flashes = ReadFlashes("ARC.em", kPgFormatElectroMask);
    ASSERT_FALSE(flashes.empty());
    for (const FlashRecord& f : flashes) {
      for (int i = 0; i < 4; ++i) {
        int32_t x = 0, y = 0;
        AbsoluteFlashCorner(f, i, &x, &y);
        // In tenths of a micron: within the tolerance (half the default feature size of
        // 5 microns) of the ring and the quarter.
        const double dx = x - 100.0, dy = y - 100.0, r = std::hypot(dx, dy);
        EXPECT_GE(r, 200 - 25);
        EXPECT_LE(r, 500 + 25);
        EXPECT_GE(dy + 25 * std::numbers::sqrt2, std::fabs(dx)) << x << "," << y;
      }
    }
    const double ring = std::numbers::pi / 4 * (500 * 500 - 200 * 200);
    EXPECT_NEAR(TotalArea(flashes), ring, (2 * 300 + std::numbers::pi / 2 * 700) / 4);
  }
}

TEST_F(ConverterRunTest, PgLogIsAppendedToAndTheDefaultFeatureSizeNamed) {
  WriteText("pg.log", "libvantor.so - PG-writing library\r\n");
  WriteIntermediate("A.int", {Quad({0, 0, 10000, 0, 10000, 4000, 0, 4000})});
  ASSERT_EQ(Run(kFerolt, "A.int mils 1.000000 -p -q"), 0);
  const std::string log = ReadText("pg.log");
  EXPECT_EQ(log.rfind("libvantor.so - PG-writing library\r\nferolt: A.int -> A.em", 0), 0u) << log;
  EXPECT_NE(log.find("feature size 0.2 mils (default); flashes cover each shape to within 0.1 "
                     "mils"),
            std::string::npos)
      << log;
  // Electromask in mils holds hundredths of a mil.
  std::vector<FlashRecord> flashes = ReadFlashes("A.em", kPgFormatElectroMask);
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].x, 500);
  EXPECT_EQ(flashes[0].w, 1000);
  EXPECT_EQ(flashes[0].h, 400);
}

// -a and -d: change nothing in the flashes; pg.log names each once for the job, however
// many layers are converted, and only when it was given.
TEST_F(ConverterRunTest, ShortenFlashesAndTheDiskBufferAreNamedOnceAsWithoutEffect) {
  WriteText("pg.log", "libvantor.so - PG-writing library\r\n");
  const std::vector<PgOutputShape> shapes = {Quad({0, 0, 10000, 0, 10000, 4000, 0, 4000}),
                                             Quad({0, 0, 5000, 0, 3000, 2000, 0, 2000})};
  WriteIntermediate("A.int", shapes);
  WriteIntermediate("B.int", shapes);
  WriteIntermediate("C.int", shapes);
  // The same result with the options as without (the slanted shape's cover may warn).
  const int plain = Run(kFerolt, "C.int mils 1.000000 -p -q");
  ASSERT_GE(plain, 0);
  ASSERT_EQ(Run(kFerolt, "A.int mils 1.000000 -p -q -a -d:" + dir_), plain);
  ASSERT_EQ(Run(kFerolt, "B.int mils 1.000000 -p -q -a -d:" + dir_), plain);
  EXPECT_EQ(ReadText("A.em"), ReadText("C.em"));
  const std::string log = ReadText("pg.log");
  for (const char* note : {"No effect: -a (Shorten flashes to correct for odd angles): ",
                           "No effect: -d: (Use disk for PG buffer): "}) {
    const size_t at = log.find(note);
    EXPECT_NE(at, std::string::npos) << note << "\n" << log;
    EXPECT_GT(at, log.find("ferolt: C.int -> C.em")) << log;
    EXPECT_EQ(log.find(note, at + 1), std::string::npos) << log;
  }
}

TEST_F(ConverterRunTest, RectanglesKeepTheirEdgesOrTheMoveIsCountedWithTheExactScale) {
  // A flash's centre and sides are whole raw units; its edges go to the nearest whole
  // unit, and a side that is then odd grows by a unit where that moves it least, so that
  // edges shared with a neighbour stay shared, unless the side is as wide as drawn: a
  // rectangle alone then keeps its width half a unit off its edges. Electromask in microns
  // counts tenths of a micron: a side of 2.5 microns at 0 has edges no flash holds, twice
  // the scale holds them, and Mann 3600 (hundredths of a micron) holds them at the scale
  // given.
  struct Case {
    const char* program;
    std::string arguments;
    std::array<int32_t, 4> box;  // x, y, width, height in nanometres
    const char* output;
    int32_t format;
    std::array<int32_t, 4> flash;  // x, y, w, h in raw units
    int32_t result;
    const char* warning;  // the pg.log line after "<program>: Warning: ", empty for none
  };
  const Case cases[] = {
      {kFerolt,
       "microns 1 -q",
       {0, 0, 2500, 2000},
       "B.em",
       kPgFormatElectroMask,
       {13, 10, 25, 20},
       1,
       "1 rectangle flash(es) moved by up to 0.05 microns: the output's unit of 0.1 microns "
       "cannot hold their corners; the layer's rectangles along the axes would be exact at the "
       "converter's scale 2"},
      {kFerolt,
       "microns 2 -q",
       {0, 0, 2500, 2000},
       "B.em",
       kPgFormatElectroMask,
       {25, 20, 50, 40},
       0,
       ""},
      {kFerolt,
       "microns 1 -q",
       {700, 400, 900, 900},
       "B.em",
       kPgFormatElectroMask,
       {12, 9, 9, 9},
       1,
       "1 rectangle flash(es) moved by up to 0.0707107 microns: the output's unit of 0.1 "
       "microns cannot hold their corners; the layer's rectangles along the axes would be "
       "exact at the converter's scale 2"},
      {kFerolt,
       "microns 1 -q",
       {200, 600, 2000, 400},
       "B.em",
       kPgFormatElectroMask,
       {12, 8, 20, 4},
       0,
       ""},
      {kMistrel,
       "microns 1 -q -3600",
       {0, 0, 2500, 2000},
       "B.dwm",
       kPgFormatMann3600,
       {125, 100, 250, 200},
       0,
       ""},
      {kMistrel,
       "microns 1 -q -3000",
       {700, 400, 900, 900},
       "B.dwm",
       kPgFormatMann3000,
       {1, 1, 2, 2},
       1,
       "1 rectangle flash(es) moved by up to 0.989949 microns, 1 of them widened by up to 1.1 "
       "microns: the output's unit of 1 microns cannot hold their corners; the layer's rectangles "
       "along the axes would be exact at "
       "the converter's scale 20"},
      // Edges on 100 nm steps need a multiple of 2000 of this scale.
      {kFerolt,
       "microns 1.001 -q",
       {700, 400, 900, 900},
       "B.em",
       kPgFormatElectroMask,
       // 9.009 units wide: 9 keeps the width within the layout's rounding.
       {12, 9, 9, 9},
       1,
       "1 rectangle flash(es) moved by up to 0.0698633 microns, 1 of them narrowed by up to "
       "0.000899101 microns: the output's unit of 0.0999001 microns cannot hold their corners; "
       "no scale of the converter up to 1000 times this one holds the layer's rectangles along "
       "the axes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " " + std::to_string(c.box[0]) + "," + std::to_string(c.box[1]));
    fs::remove(Work("pg.log"));
    const auto [x, y, w, h] = c.box;
    WriteIntermediate("B.int", {Quad({x, y, x + w, y, x + w, y + h, x, y + h})});
    EXPECT_EQ(Run(c.program, "B.int " + c.arguments), c.result);
    const std::vector<FlashRecord> flashes = ReadFlashes(c.output, c.format);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ((std::array<int32_t, 4>{flashes[0].x, flashes[0].y, flashes[0].w, flashes[0].h}),
              c.flash);
    const std::string log = ReadText("pg.log");
    if (*c.warning == 0) {
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(std::string(c.program == kFerolt ? "ferolt" : "mistrel") +
                         ": Warning: " + c.warning + "\r\n"),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(ConverterRunTest, ExactScaleHintHoldsTheRectanglesLeftOutToo) {
  // A 1.43 x 1.51 micron rectangle beside one 5 nm wide: at scale 1 the thin one is left
  // out; the scale named must hold it too, and at that scale every flash is exact.
  WriteIntermediate("H.int", {Quad({0, 0, 1430, 0, 1430, 1510, 0, 1510}),
                              Quad({3000, 0, 3005, 0, 3005, 1000, 3000, 1000})});
  EXPECT_EQ(Run(kFerolt, "H.int microns 1 -q"), 2);
  const std::string log = ReadText("pg.log");
  EXPECT_NE(
      log.find(
          "the layer's rectangles along the axes would be exact at the converter's scale 40\r\n"),
      std::string::npos)
      << log;
  fs::remove(Work("pg.log"));
  EXPECT_EQ(Run(kFerolt, "H.int microns 40 -q"), 0) << ReadText("pg.log");
  EXPECT_EQ(ReadFlashes("H.em", kPgFormatElectroMask).size(), 2u);
}

TEST_F(ConverterRunTest, RectanglesThatRoundingJoinsAreCountedAndTouchingOnesStayTouching) {
  // Electromask in microns: tenths. Two rectangles 0.04 microns apart: the first's odd
  // side grows up to 3.8, the second starts at 3.7, so their flashes join (counted). Two
  // that touch at 15.85 keep one edge between them (15.85 for both, the half unit that
  // edge lies on), and a pair apart by
  // 0.3 stays apart: neither is counted.
  WriteIntermediate("J.int", {Quad({0, 0, 3700, 0, 3700, 3200, 0, 3200}),
                              Quad({3740, 0, 7000, 0, 7000, 3200, 3740, 3200}),
                              Quad({9635, 10000, 15850, 10000, 15850, 10370, 9635, 10370}),
                              Quad({15850, 10000, 22065, 10000, 22065, 10370, 15850, 10370}),
                              Quad({0, 20000, 1000, 20000, 1000, 21000, 0, 21000}),
                              Quad({1300, 20000, 2300, 20000, 2300, 21000, 1300, 21000})});
  const int32_t result = Run(kFerolt, "J.int microns 1 -q");
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("ferolt: Warning: 1 place(s) where rounding joins rectangles that are "
                     "apart; the narrowest gap closed is 0.04 microns\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("opens a gap"), std::string::npos) << log;
  const std::vector<FlashRecord> flashes = ReadFlashes("J.em", kPgFormatElectroMask);
  ASSERT_EQ(flashes.size(), 6u);
  EXPECT_EQ(flashes[2].x + flashes[2].w / 2.0, 158.5);
  EXPECT_EQ(flashes[3].x - flashes[3].w / 2.0, 158.5);
  // Those moved, and the join.
  const size_t at = log.find(" rectangle flash(es) moved");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(result, std::atoi(log.c_str() + log.rfind("Warning: ", at) + 9) + 1) << log;
}

TEST_F(ConverterRunTest, RectanglesKeepTheirWidthUnlessTheMoveOpensASlit) {
  // Electromask in microns: tenths. A box 1.1 microns wide with edges on whole tenths
  // keeps its width half a tenth off its edges, moved up as it would have grown, unless
  // something touches its lower edge that would not follow: then it grows to 1.2 instead,
  // whatever lies between the two in the file, and copies of it alike.
  const PgOutputShape odd = Quad({0, 0, 1100, 0, 1100, 2000, 0, 2000});
  const PgOutputShape held = Quad({-1000, 0, 0, 0, 0, 2000, -1000, 2000});
  const PgOutputShape far = Quad({50000, 0, 51000, 0, 51000, 1000, 50000, 1000});
  struct Case {
    const char* name;
    std::vector<PgOutputShape> shapes;
    std::vector<std::array<double, 2>> last_edges;  // x edges of the last flashes, in tenths
    const char* warning;
  };
  const Case cases[] = {
      {"alone", {odd}, {{0.5, 11.5}}, "1 rectangle flash(es) moved by up to 0.05 microns: "},
      {"after its neighbour above",
       {Quad({1100, 0, 2200, 0, 2200, 2000, 1100, 2000}), odd},
       {{11.5, 22.5}, {0.5, 11.5}},
       "2 rectangle flash(es) moved by up to 0.05 microns: "},
      {"beside a box held exactly",
       {held, odd},
       {{-10, 0}, {0, 12}},
       "1 rectangle flash(es) moved by up to 0.1 microns, 1 of them widened by up to 0.1 "
       "microns: "},
      {"copies beside a box held exactly",
       {held, odd, odd},
       {{0, 12}, {0, 12}},
       "2 rectangle flash(es) moved by up to 0.1 microns, 2 of them widened by up to 0.1 "
       "microns: "},
      {"beside a triangle, another shape between them in the file",
       {Quad({-1000, 0, 0, 0, 0, 2000, 0, 2000}), far, odd},
       {{0, 12}},
       "1 rectangle flash(es) moved by up to 0.1 microns, 1 of them widened by up to 0.1 "
       "microns: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work("pg.log"));
    WriteIntermediate("W.int", c.shapes);
    const int32_t result = Run(kFerolt, "W.int microns 1 -q");
    const std::string log = ReadText("pg.log");
    EXPECT_GE(result, 1) << log;
    EXPECT_NE(log.find(std::string("ferolt: Warning: ") + c.warning), std::string::npos) << log;
    EXPECT_EQ(log.find("opens a gap"), std::string::npos) << log;
    const std::vector<FlashRecord> flashes = ReadFlashes("W.em", kPgFormatElectroMask);
    ASSERT_GE(flashes.size(), c.last_edges.size());
    for (size_t k = 0; k < c.last_edges.size(); ++k) {
      const FlashRecord& f = flashes[flashes.size() - c.last_edges.size() + k];
      EXPECT_EQ((std::array<double, 2>{f.x - f.w / 2.0, f.x + f.w / 2.0}), c.last_edges[k]) << k;
      EXPECT_EQ(f.h, 20) << k;
    }
  }
}

TEST_F(ConverterRunTest, ContactsThatRoundingChangesAreCountedWhereverTheRectanglesAreInTheFile) {
  // Each pair has other rectangles between its two in the file. Joined: 0 to 3.7 grows to
  // 3.8, 3.74 to 7 starts at 3.7. A gap: 0.1 to 3.749 ends at 3.7 while 3.75 to 7 starts
  // at 3.75 (an edge on half a unit stays there), where the two were a nanometre apart,
  // within the layout's rounding. At a
  // corner: 20 to 23.74 grows to 23.8 and the rectangle above it from 23.74 starts at
  // 23.7, so that they share 0.1 microns of edge.
  const std::vector<std::array<int32_t, 4>> boxes = {
      {0, 0, 3700, 3200},         {100, 10000, 3749, 13200},  {20000, 0, 23740, 3200},
      {50000, 0, 51000, 1000},    {60000, 0, 61000, 1000},    {3740, 0, 7000, 3200},
      {3750, 10000, 7000, 13200}, {23740, 3200, 27000, 6000},
  };
  const char* const lines[] = {
      "1 place(s) where rounding joins rectangles that are apart; the narrowest gap closed is "
      "0.04 microns",
      "1 place(s) where rounding opens a gap between rectangles that touch; the widest is 0.05 "
      "microns",
      "1 place(s) where rectangles that met only at a corner share an edge after rounding; the "
      "longest shared edge is 0.1 microns",
  };
  // The same pairs in the opposite order of the file, and each pair once.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    std::vector<PgOutputShape> quads;
    for (const auto& [x0, y0, x1, y1] : boxes) {
      quads.push_back(Quad({x0, y0, x1, y0, x1, y1, x0, y1}));
    }
    if (reversed) std::reverse(quads.begin(), quads.end());
    fs::remove(Work("pg.log"));
    WriteIntermediate("K.int", quads);
    const int32_t result = Run(kFerolt, "K.int microns 1 -q");
    const std::string log = ReadText("pg.log");
    for (const char* line : lines) {
      EXPECT_NE(log.find(std::string("ferolt: Warning: ") + line + "\r\n"), std::string::npos)
          << log;
    }
    // The rectangles that moved, and the three pairs.
    const size_t at = log.find(" rectangle flash(es) moved");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(result, std::atoi(log.c_str() + log.rfind("Warning: ", at) + 9) + 3) << log;
  }
}

TEST_F(ConverterRunTest, CoverLineNamesTheFeatureSizeTheCoverUsed) {
  // The job's feature size is the one the engine handed the PG library, which its log
  // names; a feature size finer than the output's unit can flash is not the one used.
  struct Case {
    const char* pg_log;  // empty: no pg.log
    const char* program;
    const char* arguments;
    const char* line;  // after "<program>: "
  };
  const Case cases[] = {
      {"libvantor.so - PG-writing library\r\nPG_INIT: zero1=0 zero2=0 o=0 v=0 m=0 scale=1 "
       "c=0 a=0 feature_size=0.5 window=0\r\n",
       kMistrel, "A.int microns 1 -q -3600",
       "feature size 0.5 microns (the job's, in pg.log); flashes cover each shape to within "
       "0.25 microns of its edges"},
      {"", kMistrel, "A.int microns 1 -q -3600",
       "feature size 0.2 microns (pg.cfg); flashes cover each shape to within 0.1 microns of "
       "its edges"},
      {"", kFerolt, "A.int microns 1 -q",
       "feature size 0.2 microns (pg.cfg) is finer than the output's unit of 0.1 microns can "
       "flash; the cover used a feature size of 0.8 microns: flashes cover each shape to "
       "within 0.4 microns of its edges"},
  };
  WriteIntermediate("A.int", {Quad({0, 0, 10000, 0, 10000, 4000, 0, 4000})});
  WriteText("pg.cfg", "FEATURE\n0.2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(Work("pg.log"));
    if (*c.pg_log != 0) WriteText("pg.log", c.pg_log);
    ASSERT_EQ(Run(c.program, c.arguments), 0);
    const std::string log = ReadText("pg.log");
    EXPECT_NE(
        log.find(std::string(c.program == kFerolt ? "ferolt: " : "mistrel: ") + c.line + "\r\n"),
        std::string::npos)
        << log;
  }
}

// Whether every point of a lattice finer than the raw unit, inside the box (x0, y0, x1,
// y1 in raw units), lies inside some flash; and whether every flash lies within the box.
bool FlashesCoverExactly(const std::vector<FlashRecord>& flashes, double x0, double y0, double x1,
                         double y1) {
  auto inside = [](const FlashRecord& f, double x, double y, double slack) {
    const double t = f.angle / 1800.0 * std::numbers::pi, dx = x - f.x, dy = y - f.y;
    return std::fabs(dx * std::cos(t) + dy * std::sin(t)) <= f.w / 2.0 + slack &&
           std::fabs(-dx * std::sin(t) + dy * std::cos(t)) <= f.h / 2.0 + slack;
  };
  for (double x = x0 + 0.13; x < x1; x += 0.37) {
    for (double y = y0 + 0.11; y < y1; y += 0.37) {
      if (std::none_of(flashes.begin(), flashes.end(),
                       [&](const FlashRecord& f) { return inside(f, x, y, 0); })) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(ConverterRunTest, FlashLimitsOfPgCfgSplitCountAndBoundTheCover) {
  // Electromask in microns: tenths of a micron. A 5 x 3 micron rectangle, a maximum of
  // 2 microns: tiles of at most 20 raw units that tile it exactly (0% overlap) or reach
  // into their neighbours by the percentage asked, never beyond the rectangle.
  struct Case {
    const char* settings;
    size_t tiles;
    const char* line;  // after "ferolt: "
  };
  const Case cases[] = {
      {"METMAX\n2.0\n\nPERCENT_BUTT\n0\n\n", 6,
       "1 flash(es) larger than the maximum flash dimension of 2 microns split into 6 tile(s) "
       "that abut"},
      {"METMAX\n2.0\n\nPERCENT_BUTT\n25\n\n", 8,
       "1 flash(es) larger than the maximum flash dimension of 2 microns split into 8 tile(s), "
       "overlapping by 25%"},
      // The ENG records hold mils: a converter in microns takes the MET ones.
      {"ENGMAX\n0.01\n\n", 1, ""},
  };
  WriteIntermediate("R.int", {Quad({1000, 1000, 6000, 1000, 6000, 4000, 1000, 4000})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove(Work("pg.log"));
    WriteText("pg.cfg", c.settings);
    ASSERT_EQ(Run(kFerolt, "R.int microns 1 -q"), 0);
    const std::vector<FlashRecord> tiles = ReadFlashes("R.em", kPgFormatElectroMask);
    ASSERT_EQ(tiles.size(), c.tiles);
    double area = 0;
    for (const FlashRecord& t : tiles) {
      if (c.tiles > 1) {
        EXPECT_LE(std::max(t.w, t.h), 20);
      }
      EXPECT_GE(t.x - t.w / 2, 10);
      EXPECT_LE(t.x + t.w / 2, 60);
      EXPECT_GE(t.y - t.h / 2, 10);
      EXPECT_LE(t.y + t.h / 2, 40);
      area += double(t.w) * t.h;
    }
    EXPECT_TRUE(FlashesCoverExactly(tiles, 10, 10, 60, 40));
    if (std::string(c.settings).find("PERCENT_BUTT\n0") != std::string::npos) {
      EXPECT_EQ(area, 50 * 30);  // no tile overlaps another
    } else if (c.tiles > 1) {
      EXPECT_GT(area, 50 * 30);
    }
    const std::string log = ReadText("pg.log");
    if (*c.line != 0) {
      EXPECT_NE(log.find(std::string("ferolt: ") + c.line + "\r\n"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  }

  // A rectangle turned by 30 degrees splits into turned tiles that each hold their part.
  fs::remove(Work("pg.log"));
  WriteText("pg.cfg", "METMAX\n2.0\n\nPERCENT_BUTT\n0\n\n");
  const double a = std::numbers::pi / 6, ca = std::cos(a), sa = std::sin(a);
  std::array<int32_t, 8> turned;
  const double local[4][2] = {{0, 0}, {6000, 0}, {6000, 1000}, {0, 1000}};
  for (int k = 0; k < 4; ++k) {
    turned[2 * k] = static_cast<int32_t>(std::lround(20000 + local[k][0] * ca - local[k][1] * sa));
    turned[2 * k + 1] = static_cast<int32_t>(std::lround(local[k][0] * sa + local[k][1] * ca));
  }
  WriteIntermediate("T.int", {Quad(turned)});
  Run(kFerolt, "T.int microns 1 -q");
  const std::vector<FlashRecord> tiles = ReadFlashes("T.em", kPgFormatElectroMask);
  ASSERT_GE(tiles.size(), 3u);
  for (const FlashRecord& t : tiles) {
    EXPECT_EQ(t.angle, 300);
    EXPECT_LE(std::max(t.w, t.h), 20);
  }
  // Points of the rectangle (in raw units, along its own axes) lie in some tile.
  for (double u = 0.2; u < 60; u += 0.5) {
    for (double v = 0.2; v < 10; v += 0.5) {
      const double x = 200 + u * ca - v * sa, y = u * sa + v * ca;
      EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(),
                              [&](const FlashRecord& f) {
                                const double dx = x - f.x, dy = y - f.y;
                                return std::fabs(dx * ca + dy * sa) <= f.w / 2.0 &&
                                       std::fabs(-dx * sa + dy * ca) <= f.h / 2.0;
                              }))
          << u << "," << v;
    }
  }

  // The minimum: a rectangle 0.2 microns wide is counted (and written); the triangle is
  // wider. The sag bounds the triangle's cover, and the cover line names it.
  fs::remove(Work("pg.log"));
  WriteText("pg.cfg", "FEATURE\n5.0\n\nMETMIN\n0.3\n\nMETSAG\n0.5\n\n");
  WriteIntermediate("M.int", {Quad({0, 0, 5000, 0, 5000, 200, 0, 200}),
                              Quad({0, 10000, 20000, 10000, 0, 30000, 0, 30000})});
  EXPECT_EQ(Run(kFerolt, "M.int microns 1 -q"), 1);
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("ferolt: Warning: 1 shape(s) narrower than the minimum flash dimension of "
                     "0.3 microns; the narrowest measures 0.2 microns\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("flashes cover each shape to within 0.5 microns of its edges (the sag of "
                     "pg.cfg)\r\n"),
            std::string::npos)
      << log;
  const size_t fine = ReadFlashes("M.em", kPgFormatElectroMask).size();
  WriteText("pg.cfg", "FEATURE\n5.0\n\n");
  EXPECT_EQ(Run(kFerolt, "M.int microns 1 -q"), 0);
  EXPECT_LT(ReadFlashes("M.em", kPgFormatElectroMask).size(), fine);  // the sag is finer
}

// The limits, the sag and the feature size hold in the PG file as written, whatever the
// converter's scale s: the layout's 5 x 3 rectangle is 5s x 3s in the file, and its tiles
// keep within the maximum there; a 0.2-wide rectangle is below a minimum of 0.3 in the file
// at scale 1 and 0.5, not at scale 2; the cover keeps to the sag in the file. Each scale
// is given as the converter's argument and, as a second road to the same file, by scaling
// the Intermediate file (as the post-processor's Scale does) and converting at scale 1.
TEST_F(ConverterRunTest, FlashLimitsAndTheSagHoldInTheFileAtTheConvertersScale) {
  struct Case {
    const char* program;
    const char* unit;  // of the layout and the output
    const char* options;
    int32_t format;
    double raw_per_unit;
    double scale;
    const char* settings;
    uint64_t below_minimum;
  };
  constexpr const char* kMetric =
      "METMAX\n2.0\n\nMETMIN\n0.3\n\nMETSAG\n0.5\n\nPERCENT_BUTT\n0\n\n";
  constexpr const char* kEnglish =
      "ENGMAX\n2.0\n\nENGMIN\n0.3\n\nENGSAG\n0.5\n\nPERCENT_BUTT\n0\n\n";
  const Case cases[] = {
      {kFerolt, "microns", " -q", kPgFormatElectroMask, 10, 1, kMetric, 1},
      {kFerolt, "microns", " -q", kPgFormatElectroMask, 10, 2, kMetric, 0},
      {kMistrel, "microns", " -q -3600", kPgFormatMann3600, 100, 2, kMetric, 0},
      {kMistrel, "microns", " -q -3600", kPgFormatMann3600, 100, 0.5, kMetric, 1},
      {kMistrel, "mils", " -q -3000", kPgFormatMann3000, 100, 2, kEnglish, 0},
  };
  // The rectangle, the thin one and a triangle, in thousandths of the unit.
  const std::vector<std::array<int32_t, 8>> shapes = {
      {1000, 1000, 6000, 1000, 6000, 4000, 1000, 4000},
      {0, 6000, 5000, 6000, 5000, 6200, 0, 6200},
      {0, 10000, 20000, 10000, 0, 30000, 0, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.unit + c.options + " at scale " +
                 std::to_string(c.scale));
    const std::string suffix = c.program == kFerolt ? ".em" : ".dwm";
    std::string logs[2];
    std::vector<FlashRecord> files[2];
    for (const bool by_argument : {true, false}) {
      std::vector<PgOutputShape> quads;
      for (const auto& corners : shapes) {
        std::array<int32_t, 8> scaled;
        for (size_t i = 0; i < 8; ++i) {
          scaled[i] = static_cast<int32_t>(std::lround(corners[i] * (by_argument ? 1 : c.scale)));
        }
        quads.push_back(Quad(scaled));
      }
      const std::string input = by_argument ? "S.int" : "P.int";
      WriteIntermediate(input, quads);
      WriteText("pg.cfg", std::string("FEATURE\n5.0\n\n") + c.settings);
      fs::remove(Work("pg.log"));
      const std::string scale = by_argument ? std::to_string(c.scale) : "1";
      EXPECT_EQ(Run(c.program, input + " " + c.unit + " " + scale + c.options),
                static_cast<int32_t>(c.below_minimum));
      const std::string log = ReadText("pg.log");
      std::vector<FlashRecord>& flashes = files[by_argument ? 0 : 1];
      flashes = ReadFlashes(input.substr(0, 1) + suffix, c.format);
      ASSERT_FALSE(flashes.empty()) << log;
      for (const FlashRecord& f : flashes) {
        EXPECT_LE(std::max(f.w, f.h), 2.0 * c.raw_per_unit) << log;
      }
      EXPECT_EQ(log.find("Warning: 1 shape(s) narrower than the minimum flash dimension of 0.3 ") !=
                    std::string::npos,
                c.below_minimum == 1)
          << log;
      EXPECT_NE(log.find("flashes cover each shape to within 0.5 " + std::string(c.unit) +
                         " of its edges"),
                std::string::npos)
          << log;
      // At a converter's scale the lines say the lengths are the file's, with the layout's.
      const bool named = log.find(" flash(es) larger than the maximum flash dimension of 2 " +
                                  std::string(c.unit) +
                                  " (in the PG file as written at the converter's scale 2: 1 " +
                                  c.unit + " of the layout) split into") != std::string::npos;
      EXPECT_EQ(named, by_argument && c.scale == 2) << log;
      logs[by_argument ? 0 : 1] = log;
    }
    // Both roads give the same flashes.
    ASSERT_EQ(files[0].size(), files[1].size()) << logs[0] << logs[1];
    for (size_t i = 0; i < files[0].size(); ++i) {
      const FlashRecord &a = files[0][i], &b = files[1][i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.angle == b.angle)
          << "flash " << i;
    }
  }
}

TEST_F(ConverterRunTest, MistrelWritesMann3000And3600InTheUnitOfTheJob) {
  struct Case {
    std::string options;
    int32_t format;
    int32_t unit_code;  // as the PG -> GDSII engines detect it
    int32_t x, w;       // of a 10 x 4 rectangle centred at x = 5
  };
  const Case cases[] = {
      {"microns 1.000000 -p -q -3000", kPgFormatMann3000, 4, 5, 10},
      {"microns 1.000000 -p -q", kPgFormatMann3000, 4, 5, 10},
      {"mils 1.000000 -p -q -3000", kPgFormatMann3000, 1, 500, 1000},
      {"mils 1.000000 -p -q -3600", kPgFormatMann3600, 1, 500, 1000},
      {"microns 1.000000 -p -q -3600 -a", kPgFormatMann3600, 5, 500, 1000},
      {"microns 2.000000 -p -q -3600", kPgFormatMann3600, 5, 1000, 2000},
  };
  WriteIntermediate("CHIP07.int", {Quad({0, 0, 10000, 0, 10000, 4000, 0, 4000})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Run(kMistrel, "CHIP07.int " + c.options), 0);
    int32_t unit = 0;
    std::vector<FlashRecord> flashes = ReadFlashes("CHIP07.dwm", c.format, &unit);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(unit, c.unit_code);
    EXPECT_EQ(flashes[0].x, c.x);
    EXPECT_EQ(flashes[0].w, c.w);
    EXPECT_EQ(flashes[0].h, c.w * 4 / 10);
  }
}

TEST_F(ConverterRunTest, LostShapesAreCountedWarnings) {
  struct Case {
    std::string arguments;
    PgOutputShape lost;
    std::string warning;
  };
  const Case cases[] = {
      // Scale 10 puts the rectangle far outside what a flash can hold.
      {"A.int mils 10 -q", Quad({2000000000, 0, 2000001000, 0, 2000001000, 1000, 2000000000, 1000}),
       "ferolt: Warning: 1 shape(s) beyond the range of the output format were left out\r\n"},
      // 0.004 mil is less than half of the 0.01 mil that Electromask holds.
      {"A.int mils 1 -q", Quad({0, 5000, 1000, 5000, 1000, 5004, 0, 5004}),
       "ferolt: Warning: 1 rectangle(s) thinner than the output's unit were left out; the "
       "layer's rectangles along the axes would be exact at the converter's scale 5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove(Work("pg.log"));
    WriteIntermediate("A.int", {Quad({0, 0, 1000, 0, 1000, 1000, 0, 1000}), c.lost});
    ASSERT_EQ(Run(kFerolt, c.arguments), 1);
    EXPECT_EQ(ReadFlashes("A.em", kPgFormatElectroMask).size(), 1u);
    EXPECT_NE(ReadText("pg.log").find(c.warning), std::string::npos) << ReadText("pg.log");
  }
}

PgOutputShape Triangle(int32_t x, int32_t y, int32_t w, int32_t h) {
  return Quad({x, y, x + w, y, x + w / 2, y + h, x + w / 2, y + h});
}

TEST_F(ConverterRunTest, ShapesBelowTheResolutionAreCountedAndTheLargestNamed) {
  // Beside a 10 x 10 box, shapes just below and just above what the output can hold:
  // rectangles thinner or thicker than half a raw unit, triangles and a circle that
  // round to less or more than the flash grid of two raw units.
  struct Case {
    const char* program;
    std::string arguments;
    int32_t format;
    const char* output;
    std::vector<PgOutputShape> shapes;  // in thousandths of a micron
    int32_t result;
    size_t flashes;  // at least
    std::string warning;
  };
  const Case cases[] = {
      // Electromask in microns holds tenths of a micron, flashes sit on fifths.
      {kFerolt,
       "A.int microns 1 -q",
       kPgFormatElectroMask,
       "A.em",
       {Triangle(20000, 0, 60, 60), Triangle(30000, 0, 5000, 100), Circle(40000, 0, 40)},
       3,
       1,
       "ferolt: Warning: 3 shape(s) too small for a flash at the output's resolution were left "
       "out; the largest measures 5 x 0.1 microns\r\n"},
      {kFerolt,
       "A.int microns 1 -q",
       kPgFormatElectroMask,
       "A.em",
       // The triangle is narrower than twice the cover's tolerance: its cover changes its
       // area by 11%, a warning, and so does the layer's.
       {Triangle(20000, 0, 600, 600), Quad({30000, 0, 35000, 0, 35000, 60, 30000, 60}),
        Circle(40000, 0, 400)},
       3,
       4,
       "ferolt: Warning: 1 rectangle flash(es) moved by up to 0.1 microns, 1 of them widened by "
       "up to 0.14 microns: the output's unit of 0.1 microns cannot hold their corners; the "
       "layer's rectangles along the axes would be "
       "exact at the converter's scale 10\r\n"},
      // Mann 3000 in microns holds whole microns, flashes sit on two.
      {kMistrel,
       "A.int microns 1 -q -3000",
       kPgFormatMann3000,
       "A.dwm",
       {Triangle(20000, 0, 3000, 800), Quad({30000, 0, 35000, 0, 35000, 400, 30000, 400}),
        Circle(40000, 0, 400)},
       3,
       1,
       "mistrel: Warning: 2 shape(s) too small for a flash at the output's resolution were left "
       "out; the largest measures 3 x 0.8 microns\r\n"},
      {kMistrel,
       "A.int microns 1 -q -3000",
       kPgFormatMann3000,
       "A.dwm",
       {Triangle(20000, 0, 6000, 3000), Quad({30000, 0, 35000, 0, 35000, 600, 30000, 600}),
        Circle(40000, 0, 3000)},
       3,
       4,
       // 5 microns long, it keeps its length half a unit off; 0.6 wide, it grows to 2.
       "mistrel: Warning: 1 rectangle flash(es) moved by up to 1.11803 microns, 1 of them "
       "widened by up to 1.4 microns: the output's unit of 1 microns cannot hold their corners; "
       "the layer's rectangles along the axes would be exact at the converter's scale 10\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " " + std::to_string(c.result));
    fs::remove(Work("pg.log"));
    std::vector<PgOutputShape> shapes = {Quad({0, 0, 10000, 0, 10000, 10000, 0, 10000})};
    shapes.insert(shapes.end(), c.shapes.begin(), c.shapes.end());
    WriteIntermediate("A.int", shapes);
    WriteText("pg.cfg", "FEATURE\n0.2\n");
    EXPECT_EQ(Run(c.program, c.arguments), c.result) << ReadText("pg.log");
    EXPECT_GE(ReadFlashes(c.output, c.format).size(), c.flashes);
    const std::string log = ReadText("pg.log");
    if (c.warning.empty()) {
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
  }
}

// Angled shapes in microns, each given as the quadrilaterals the post-processor cuts it
// into, with its true area.
struct AngledShape {
  const char* name;
  std::vector<std::vector<std::array<double, 2>>> pieces;  // each 3 or 4 corners
  double area;
  // A rectangle written as one turned flash: how far its corners lie off the flash's
  // angle in tenths of a degree, in microns (0 for the others).
  double angle_stray = 0;
};

std::vector<std::vector<std::array<double, 2>>> Turned(
    std::vector<std::vector<std::array<double, 2>>> pieces, double degrees) {
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  for (auto& piece : pieces) {
    for (auto& p : piece) p = {p[0] * c - p[1] * s, p[0] * s + p[1] * c};
  }
  return pieces;
}

std::vector<AngledShape> AngledShapes() {
  const std::vector<std::vector<std::array<double, 2>>> octagon = {
      {{-8, -20}, {8, -20}, {20, -8}, {-20, -8}},
      {{-20, -8}, {20, -8}, {20, 8}, {-20, 8}},
      {{-20, 8}, {20, 8}, {8, 20}, {-8, 20}}};
  const double octagon_area = 40 * 40 - 2 * 12 * 12;
  return {
      {"45-degree triangle", {{{-20, -20}, {20, -20}, {-20, 20}}}, 800},
      {"arbitrary quadrilateral", {{{-18, -15}, {19, -10}, {13, 14}, {-14, 7}}}, 0},
      {"octagon", octagon, octagon_area},
      {"octagon turned 17 degrees", Turned(octagon, 17), octagon_area},
      {"rectangle turned 10.04 degrees", Turned({{{-30, -5}, {30, -5}, {30, 5}, {-30, 5}}}, 10.04),
       600, std::hypot(30, 5) * std::sin(0.04 * std::numbers::pi / 180)},
      {"trapezoid turned 63 degrees", Turned({{{-25, -10}, {25, -10}, {10, 10}, {-10, 10}}}, 63),
       700},
      {"sliver 3 microns thick at 21 degrees",
       Turned({{{-30, -1.5}, {30, -1.5}, {25, 1.5}, {-30, 1.5}}}, 21), 172.5},
  };
}

double ShoelaceArea(const std::vector<std::array<double, 2>>& ring) {
  double twice = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % ring.size()];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::fabs(twice) / 2;
}

// The area the flashes expose, in square microns. Cover flashes do not overlap each
// other, so their areas add up; a turned flash (a rectangle piece kept exact) may overlap
// them, and then the union is measured on a fine lattice of points around `centre_x`.
double UnionArea(const std::vector<FlashRecord>& flashes, double microns_per_raw, double centre_x) {
  if (std::all_of(flashes.begin(), flashes.end(),
                  [](const FlashRecord& f) { return f.angle == 0; })) {
    double area = 0;
    for (const FlashRecord& f : flashes) area += double(f.w) * f.h;
    return area * microns_per_raw * microns_per_raw;
  }
  struct Turned {
    double x, y, c, s, half_w, half_h, reach;
  };
  std::vector<Turned> turned;
  for (const FlashRecord& f : flashes) {
    const double t = f.angle / 1800.0 * std::numbers::pi;
    turned.push_back({f.x * microns_per_raw, f.y * microns_per_raw, std::cos(t), std::sin(t),
                      f.w / 2.0 * microns_per_raw, f.h / 2.0 * microns_per_raw,
                      std::hypot(f.w, f.h) / 2 * microns_per_raw});
  }
  const double step = 0.0497;  // microns, off every raw grid
  int64_t inside = 0;
  for (double x = centre_x - 35; x < centre_x + 35; x += step) {
    for (double y = -35; y < 35; y += step) {
      inside += std::any_of(turned.begin(), turned.end(), [&](const Turned& f) {
        const double dx = x - f.x, dy = y - f.y;
        if (std::fabs(dx) > f.reach || std::fabs(dy) > f.reach) return false;
        return std::fabs(dx * f.c + dy * f.s) <= f.half_w &&
               std::fabs(dy * f.c - dx * f.s) <= f.half_h;
      });
    }
  }
  return inside * step * step;
}

// A stripe 0.3 microns wide at 60 degrees, narrower than the cover's 0.4 microns at
// Electromask's tenth of a micron: in one piece, and cut in two as the post-processor
// cuts a shape at a corner of another. Each is a counted warning that names the change
// its flashes make to its area, and the layer's change is named too.
TEST_F(ConverterRunTest, ThinCoversAreCountedWithTheChangeTheyMake) {
  struct Case {
    const char* name;
    std::vector<PgOutputShape> pieces;
  };
  // From (x, 0) up to y = 5000 nm: 346 nm across along x, 2887 nm of run.
  auto stripe = [](int32_t x, int32_t y0, int32_t y1) {
    const int32_t run0 = y0 * 2887 / 5000, run1 = y1 * 2887 / 5000;
    return Quad({x + run0, y0, x + run0 + 346, y0, x + run1 + 346, y1, x + run1, y1});
  };
  const Case cases[] = {
      {"one piece", {stripe(0, 0, 5000)}},
      {"two pieces", {stripe(0, 0, 2500), stripe(0, 2500, 5000)}},
  };
  WriteText("pg.cfg", "FEATURE\n0.5\n");
  auto percent_after = [](const std::string& log, const std::string& before) {
    const size_t at = log.find(before);
    return at == std::string::npos ? -1000 : std::atof(log.c_str() + at + before.size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work("pg.log"));
    WriteIntermediate("S.int", c.pieces);
    const int32_t result = Run(kFerolt, "S.int microns 1 -q");
    const std::string log = ReadText("pg.log");
    double flash_area = 0;
    for (const FlashRecord& f : ReadFlashes("S.em", kPgFormatElectroMask)) {
      flash_area += 0.01 * f.w * f.h;  // square microns
    }
    const double change = (flash_area - 0.346 * 5) / (0.346 * 5) * 100;
    EXPECT_GT(std::fabs(change), 1) << flash_area;
    EXPECT_EQ(result, 2) << log;
    EXPECT_NE(log.find("ferolt: Warning: 1 shape(s) narrower than twice the cover's tolerance of "
                       "0.4 microns, which their flashes cannot follow"),
              std::string::npos)
        << log;
    EXPECT_NEAR(percent_after(log, "the largest change of a shape's area is "), std::fabs(change),
                1e-3)
        << log;
    EXPECT_NEAR(percent_after(log, "the area of the layer's shapes that are not rectangles by "),
                change, 1e-3)
        << log;
  }
}

TEST_F(ConverterRunTest, CopiesOfAShapeChangeTheAreaOfTheLayerAsDrawnNotOncePerCopy) {
  // A parallelogram 4 x 3 microns given once, twice and three times at one place: the
  // layer as drawn is one parallelogram, flashed once; its cover changes that area as
  // little whatever the copies (each copy's area was counted, and the layer's change
  // stated as -50% and -67%, more than 1%, for an output as exact as the one copy's).
  const PgOutputShape parallelogram = Quad({0, 0, 4000, 0, 5000, 3000, 1000, 3000});
  for (int copies = 1; copies <= 3; ++copies) {
    SCOPED_TRACE(copies);
    WriteText("pg.cfg", "FEATURE\n0.200000\n");
    WriteIntermediate("P.int", std::vector<PgOutputShape>(copies, parallelogram));
    fs::remove(Work("pg.log"));
    EXPECT_EQ(Run(kFerolt, "P.int microns 1 -q"), 0) << ReadText("pg.log");
    EXPECT_EQ(ReadText("pg.log").find("the cover changes the area"), std::string::npos)
        << ReadText("pg.log");
  }
}

TEST_F(ConverterRunTest, SlantedShapesApartAreCoveredEachAsItsOwnShape) {
  // Twenty stripes 346 nm across, slanted, a micron apart: their boxes overlap, but no
  // two touch. Each is a shape of its own, measured and covered alone, as it is in a file
  // of its own (they were gathered into one shape as large as the layer, measured as
  // one, and its cover kept as much memory as the layer's flashes).
  std::vector<PgOutputShape> stripes;
  for (int32_t k = 0; k < 20; ++k) {
    const int32_t x = k * 1000;
    stripes.push_back(Quad({x, 0, x + 346, 0, x + 346 + 2887, 5000, x + 2887, 5000}));
  }
  WriteText("pg.cfg", "FEATURE\n0.5\n");
  WriteIntermediate("S.int", stripes);
  Run(kFerolt, "S.int microns 1 -q");
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("ferolt: Warning: 20 shape(s) narrower than twice the cover's tolerance of "
                     "0.4 microns"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("leave a gap along the edge they share"), std::string::npos) << log;
}

TEST_F(ConverterRunTest, AngledShapesKeepTheirAreaAtTheRoadSettings) {
  // Feature size 0.5 microns, as the road runs. Each shape stands 100 microns from the
  // next, so its flashes are those whose centres lie within 50 microns of its own.
  std::vector<AngledShape> shapes = AngledShapes();
  std::vector<PgOutputShape> records;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i].area == 0) shapes[i].area = ShoelaceArea(shapes[i].pieces[0]);
    for (const auto& piece : shapes[i].pieces) {
      std::array<int32_t, 8> corners;
      for (size_t k = 0; k < 4; ++k) {
        const auto& p = piece[std::min(k, piece.size() - 1)];
        corners[2 * k] = static_cast<int32_t>(std::lround((100.0 * i + p[0]) * 1000));
        corners[2 * k + 1] = static_cast<int32_t>(std::lround(p[1] * 1000));
      }
      records.push_back(Quad(corners));
    }
  }
  WriteIntermediate("ANGLED.int", records);
  WriteText("pg.cfg", "FEATURE\n0.500000\n");
  struct Format {
    const char* program;
    const char* options;
    int32_t format;
    const char* output;
    double microns_per_raw;
    double relative;  // the area kept to this fraction, 0: to the grid only
  };
  const Format formats[] = {
      {kFerolt, "", kPgFormatElectroMask, "ANGLED.em", 0.1, 0.002},
      {kMistrel, " -3000", kPgFormatMann3000, "ANGLED.dwm", 1, 0},
      {kMistrel, " -3600", kPgFormatMann3600, "ANGLED.dwm", 0.01, 0},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.output + std::string(f.options));
    fs::remove(Work("pg.log"));
    const int32_t result =
        Run(f.program, "ANGLED.int microns 1.000000 -p -q" + std::string(f.options));
    const std::vector<FlashRecord> flashes = ReadFlashes(f.output, f.format);
    // The warnings are the turned rectangle flashes whose corners had to move, and the
    // shapes narrower than twice the cover's tolerance (the 3-micron sliver at Mann
    // 3000's micron): every other piece is covered and followed.
    const std::string log = ReadText("pg.log");
    const std::string moved_line = " rectangle flash(es) moved by up to ";
    const size_t at = log.find(moved_line);
    int64_t moved = 0;
    if (at != std::string::npos) {
      moved = std::atoll(log.c_str() + log.rfind("Warning: ", at) + std::strlen("Warning: "));
      EXPECT_NE(log.find("turned", at), std::string::npos) << log;
    }
    const bool coarse = f.microns_per_raw == 1;
    const std::string narrow =
        "Warning: 1 shape(s) narrower than twice the cover's tolerance of 4 microns";
    EXPECT_EQ(log.find(narrow) != std::string::npos, coarse) << log;
    EXPECT_EQ(result, moved + (coarse ? 1 : 0)) << log;
    EXPECT_LE(moved, std::count_if(flashes.begin(), flashes.end(),
                                   [](const FlashRecord& flash) { return flash.angle != 0; }));
    for (size_t i = 0; i < shapes.size(); ++i) {
      const AngledShape& shape = shapes[i];
      std::vector<FlashRecord> own;
      for (const FlashRecord& flash : flashes) {
        if (std::fabs(flash.x * f.microns_per_raw - 100.0 * i) < 50) own.push_back(flash);
      }
      const double area = UnionArea(own, f.microns_per_raw, 100.0 * i);
      double perimeter = 0;
      for (const auto& piece : shape.pieces) {
        for (size_t k = 0; k < piece.size(); ++k) {
          const auto& a = piece[k];
          const auto& b = piece[(k + 1) % piece.size()];
          perimeter += std::hypot(b[0] - a[0], b[1] - a[1]);
        }
      }
      std::printf("  %-12s %-36s %10.4f um2 of %10.4f (%+.3f%%)\n", f.output, shape.name, area,
                  shape.area, (area - shape.area) / shape.area * 100);
      if (shape.angle_stray > 0) {
        // A turned flash holds its rectangle (so that no gap opens to a neighbour): its
        // sides grow by what the centre's rounding (up to half a diagonal of a raw unit),
        // the whole raw units of its sides and the angle's tenths take.
        EXPECT_GE(area, shape.area * (1 - 1e-3)) << shape.name;
        const double grown = (std::sqrt(0.5) + 0.5) * f.microns_per_raw + shape.angle_stray;
        EXPECT_LE(area, shape.area + perimeter * grown + 4 * grown * grown) << shape.name;
        continue;
      }
      // The staircase is rounded to a grid of two raw units, either way: a quarter of a
      // raw unit along the outline (the cuts between pieces counted too) bounds what that
      // changes; a staircase inside the edges would lose half a step and more.
      EXPECT_NEAR(area, shape.area, perimeter * f.microns_per_raw / 4) << shape.name;
      if (f.relative > 0) {
        EXPECT_NEAR(area, shape.area, shape.area * f.relative) << shape.name;
      }
    }
  }
}

TEST_F(ConverterRunTest, AGroupOfManyTouchingPiecesIsCoveredInTimeThatGrowsWithIt) {
  // n x n houses of 10 x 10 microns, each a wall and an angled roof that the next row
  // stands on: all 2 n^2 pieces touch, so they are covered as one shape, and every cover
  // flash is checked against the walls for one that holds it. The best of two runs, in
  // seconds.
  auto convert = [this](int32_t n) {
    std::vector<PgOutputShape> pieces;
    for (int32_t row = 0; row < n; ++row) {
      for (int32_t column = 0; column < n; ++column) {
        const int32_t x = column * 10000, y = row * 10000;
        pieces.push_back(Quad({x, y, x + 10000, y, x + 10000, y + 8000, x, y + 8000}));
        pieces.push_back(
            Quad({x, y + 8000, x + 10000, y + 8000, x + 7000, y + 10000, x + 3000, y + 10000}));
      }
    }
    WriteIntermediate("HOUSES.int", pieces);
    WriteText("pg.cfg", "FEATURE\n0.500000\n");
    double best = HUGE_VAL;
    for (int run = 0; run < 2; ++run) {
      fs::remove(Work("pg.log"));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Run(kFerolt, "HOUSES.int microns 1.000000 -p -q"), 0);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  // Four times the pieces take about four times as long when each flash meets only the
  // walls around it, sixteen times when it meets all of them (as it did: 0.8 s, then
  // 13 s). The ratio, not a time, is what is checked, so that a slow build or a loaded
  // machine does not decide it.
  const double small = convert(50);
  const double large = convert(100);
  EXPECT_LT(large, 8 * small + 0.5) << "5000 pieces: " << small << " s, 20000: " << large << " s";
  const size_t flashes = ReadFlashes("HOUSES.em", kPgFormatElectroMask).size();
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("20000 quadrilateral(s) and 0 sector(s): 10000 rectangle(s) written as one "
                     "flash each\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("10000 shape(s) that are not rectangles covered by " +
                     std::to_string(flashes - 10000) + " rectangle flash(es)\r\n"),
            std::string::npos)
      << log;
}

TEST_F(ConverterRunTest, CopiesOfAShapeAtOnePlaceAreCoveredInTimeThatGrowsWithThem) {
  // n copies of a house (a wall and an angled roof) at one place, as an array of one
  // place flattens them: every edge had as many copies of itself to look over for the
  // edge it shares with a cut, and every roof as many copies of the walls' flashes, so
  // four times the copies took sixteen times as long (0.3 s, then 5.8 s). The best of
  // two runs, in seconds.
  auto convert = [this](int32_t copies) {
    std::vector<PgOutputShape> pieces;
    for (int32_t k = 0; k < copies; ++k) {
      pieces.push_back(Quad({0, 0, 10000, 0, 10000, 8000, 0, 8000}));
      pieces.push_back(Quad({0, 8000, 10000, 8000, 7000, 10000, 3000, 10000}));
    }
    WriteIntermediate("COPIES.int", pieces);
    WriteText("pg.cfg", "FEATURE\n0.500000\n");
    double best = HUGE_VAL;
    for (int run = 0; run < 2; ++run) {
      fs::remove(Work("pg.log"));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Run(kFerolt, "COPIES.int microns 1.000000 -p -q"), 0);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const double small = convert(2500);
  const double large = convert(10000);
  EXPECT_LT(large, 8 * small + 0.2) << "2500 copies: " << small << " s, 10000: " << large << " s";
  // Each copy's wall is its own flash; the roofs are covered once.
  const std::vector<FlashRecord> flashes = ReadFlashes("COPIES.em", kPgFormatElectroMask);
  const std::string log = ReadText("pg.log");
  EXPECT_NE(log.find("20000 quadrilateral(s) and 0 sector(s): 10000 rectangle(s) written as one "
                     "flash each\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("10000 shape(s) that are not rectangles covered by " +
                     std::to_string(flashes.size() - 10000) + " rectangle flash(es)\r\n"),
            std::string::npos)
      << log;
}

TEST_F(ConverterRunTest, APieceWhoseThinEndTheCoverCannotFollowIsNotLeftOut) {
  // A trapezoid 0.5 microns tall that runs out to a point 6.5 microns on, on a
  // rectangle: its cover holds most of it, so it is not "left out" (as it was, with its
  // box of 9 x 0.5 microns, at every scale).
  const std::vector<PgOutputShape> pieces = {
      Quad({7000, -6000, 16000, -6000, 16000, -4000, 7000, -4000}),
      Quad({7500, -4000, 9500, -4000, 16000, -3500, 7000, -3500})};
  WriteText("pg.cfg", "FEATURE\n0.500000\n");
  WriteIntermediate("T.int", pieces);
  for (const char* scale : {"20", "200", "2000"}) {
    SCOPED_TRACE(scale);
    fs::remove(Work("pg.log"));
    Run(kFerolt, std::string("T.int microns ") + scale + " -q");
    const std::string log = ReadText("pg.log");
    EXPECT_EQ(log.find("left out"), std::string::npos) << log;
    EXPECT_NE(log.find("1 shape(s) that are not rectangles covered by"), std::string::npos) << log;
  }
}

TEST_F(ConverterRunTest, AShapeCutApartByAPieceLeftOutIsCounted) {
  // A 10 micron body and a lobe that only a rectangle 40 nm tall (thinner than the
  // Electromask unit of 0.1 micron, so left out) joins to it: the lobe comes out apart
  // from the body, which the warnings say. The same thin rectangle along the body's side
  // cuts nothing.
  struct Case {
    const char* name;
    std::vector<PgOutputShape> pieces;
    bool cut;
  };
  const Case cases[] = {
      {"joining",
       {Quad({0, 0, 10000, 0, 10000, 10000, 0, 10000}),
        Quad({10000, 4980, 12000, 4980, 12000, 5020, 10000, 5020}),
        Quad({12000, 3000, 14000, 3000, 14000, 7000, 12000, 7000})},
       true},
      {"beside",
       {Quad({0, 0, 10000, 0, 10000, 10000, 0, 10000}),
        Quad({10000, 4980, 12000, 4980, 12000, 5020, 10000, 5020}),
        Quad({0, 10000, 4000, 10000, 4000, 14000, 0, 14000})},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIntermediate("C.int", c.pieces);
    fs::remove(Work("pg.log"));
    const int32_t result = Run(kFerolt, "C.int microns 1 -q");
    const std::string log = ReadText("pg.log");
    EXPECT_NE(log.find("1 rectangle(s) thinner than the output's unit were left out"),
              std::string::npos)
        << log;
    const bool cut = log.find(
                         "ferolt: Warning: 1 shape(s) cut apart where the pieces left out "
                         "of them joined their parts") != std::string::npos;
    EXPECT_EQ(cut, c.cut) << log;
    EXPECT_EQ(result, c.cut ? 2 : 1) << log;
  }
}

TEST_F(ConverterRunTest, PiecesOfACoveredShapeThatNoFlashReachesAreCounted) {
  // A 10 x 10 micron body with an angled roof, so that its pieces are covered together;
  // beside it the slivers of a layout whose corners lie a nanometre off: arms of 6.1 and
  // 3 microns by 1 nm that lead away from the body, and two 1 nm triangles on its side.
  // The cover's flashes come no nearer than the arms' roots; the triangles lie within
  // the cover's tolerance of the body's flash and are part of the cover.
  const std::vector<PgOutputShape> pieces = {
      Quad({0, 0, 10000, 0, 10000, 10000, 0, 10000}),
      Quad({0, 10000, 10000, 10000, 7000, 12000, 3000, 12000}),
      Quad({10000, 5000, 16100, 5000, 10000, 5001, 10000, 5001}),
      Quad({-3000, 3000, 0, 3000, 0, 3001, 0, 3001}),
      Quad({-1, 2000, 0, 2000, 0, 2001, 0, 2001}),
      Quad({-1, 7000, 0, 7000, 0, 7001, 0, 7001}),
  };
  WriteIntermediate("SLIVER.int", pieces);
  WriteText("pg.cfg", "FEATURE\n0.500000\n");
  // Scale 100 puts every corner on the output's unit of a nanometre; at scale 1 the
  // slivers are far below it.
  for (const char* scale : {"100", "1"}) {
    SCOPED_TRACE(scale);
    fs::remove(Work("pg.log"));
    EXPECT_EQ(Run(kFerolt, "SLIVER.int microns " + std::string(scale) + " -p -q"), 3);
    const std::string log = ReadText("pg.log");
    EXPECT_NE(log.find("ferolt: Warning: 2 shape(s) too small for a flash at the output's "
                       "resolution were left out; the largest measures 6.1 x 0.001 microns\r\n"),
              std::string::npos)
        << log;
    // The arms make the shape as drawn a nanometre thin, which no flash follows.
    EXPECT_NE(log.find("ferolt: Warning: 1 shape(s) narrower than twice the cover's tolerance"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("6 quadrilateral(s) and 0 sector(s): 1 rectangle(s) written as one flash"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("3 shape(s) that are not rectangles covered by"), std::string::npos) << log;
  }
}

// A 4 x 4 micron square cut by a slanted line from (0, s) to (4, t): the lower half in two
// pieces whose corner on the cut is a nanometre off the line (as a trapezoid cut rounds
// it), the upper half in one. The pieces of the cut's two sides never coincide.
struct SlantedCut {
  int32_t s, t;
};
std::vector<PgOutputShape> CutSquare(const SlantedCut& c, bool apart) {
  const int32_t middle = (c.s + c.t) / 2 - 1;
  std::vector<PgOutputShape> shapes = {
      Quad({0, 0, 2000, 0, 2000, middle, 0, c.s}),
      Quad({2000, 0, 4000, 0, 4000, c.t, 2000, middle}),
  };
  // A shape far away between the halves ends the first one's group: covered apart.
  if (apart) shapes.push_back(Quad({20000, 0, 21000, 0, 21000, 1000, 20000, 1000}));
  shapes.push_back(Quad({0, c.s, 4000, c.t, 4000, 4000, 0, 4000}));
  return shapes;
}

const SlantedCut kSlantedCuts[] = {{300, 3700},  {1230, 2710}, {3555, 415}, {905, 1905},
                                   {2222, 3333}, {1777, 610},  {455, 2345}, {3100, 1290},
                                   {2640, 2010}, {610, 3390},  {1015, 985}, {3675, 2805}};

// Points of the cut, in thousandths, that no flash (raw units of ten thousandths) holds,
// away from the square's sides by more than the cover's tolerance.
std::vector<std::array<double, 2>> OpenOnTheCut(const SlantedCut& c,
                                                const std::vector<FlashRecord>& flashes,
                                                double scale = 1) {
  std::vector<std::array<double, 2>> open;
  for (int k = 1; k < 400; ++k) {
    const double x = 4000.0 * k / 400, y = c.s + (c.t - c.s) * x / 4000;
    if (x < 150 || x > 3850 || y < 150 || y > 3850) continue;
    const bool held = std::any_of(flashes.begin(), flashes.end(), [&](const FlashRecord& f) {
      return std::fabs(x * scale / 10 - f.x) <= f.w / 2.0 &&
             std::fabs(y * scale / 10 - f.y) <= f.h / 2.0;
    });
    if (!held) open.push_back({x, y});
  }
  return open;
}

TEST_F(ConverterRunTest, PiecesCutAlongASlantOpenNoSlitAndCoversApartCountTheirGap) {
  WriteText("pg.cfg", "FEATURE\n0.200000\n");
  int counted = 0;
  for (const SlantedCut& c : kSlantedCuts) {
    SCOPED_TRACE(std::to_string(c.s) + " to " + std::to_string(c.t));
    // Covered as one shape: the cut is exposed wherever the square is.
    WriteIntermediate("CUT.int", CutSquare(c, false));
    fs::remove(Work("pg.log"));
    Run(kMistrel, "CUT.int microns 1 -q -3600");
    EXPECT_EQ(OpenOnTheCut(c, ReadFlashes("CUT.dwm", kPgFormatMann3600)),
              (std::vector<std::array<double, 2>>{}))
        << ReadText("pg.log");
    EXPECT_EQ(ReadText("pg.log").find("covered apart"), std::string::npos) << ReadText("pg.log");
    // Covered apart, each half by its own staircase: a slit either cover leaves is a
    // counted warning whose widest gap is at least the one seen.
    WriteIntermediate("CUT.int", CutSquare(c, true));
    fs::remove(Work("pg.log"));
    const int32_t result = Run(kMistrel, "CUT.int microns 1 -q -3600");
    const std::string log = ReadText("pg.log");
    const auto open = OpenOnTheCut(c, ReadFlashes("CUT.dwm", kPgFormatMann3600));
    const std::string warning =
        "mistrel: Warning: 1 place(s) where shapes that touch, covered apart, leave a gap "
        "along the edge they share; the widest is ";
    const size_t at = log.find(warning);
    if (!open.empty()) {
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_GE(result, 1);
      EXPECT_GT(std::atof(log.c_str() + at + warning.size()), 0.0) << log;
    }
    if (at != std::string::npos) ++counted;
  }
  // The table holds slits to count.
  EXPECT_GT(counted, 0);
}

TEST_F(ConverterRunTest, HalvesOfManyFlashesCoveredApartCountTheirGap) {
  // At scale 600 the two halves of most cuts take more flashes than a batch of the seam
  // check holds (8192), and the later half reaches it in parts: a slit either cover
  // leaves is counted as at scale 1.
  WriteText("pg.cfg", "FEATURE\n0.200000\n");
  int open_in_parts = 0;
  for (const SlantedCut& c : kSlantedCuts) {
    SCOPED_TRACE(std::to_string(c.s) + " to " + std::to_string(c.t));
    WriteIntermediate("CUT.int", CutSquare(c, true));
    fs::remove(Work("pg.log"));
    Run(kMistrel, "CUT.int microns 600 -q -3600");
    const std::string log = ReadText("pg.log");
    const std::vector<FlashRecord> flashes = ReadFlashes("CUT.dwm", kPgFormatMann3600);
    if (OpenOnTheCut(c, flashes, 600).empty()) continue;
    open_in_parts += flashes.size() > 8192 + 1;
    EXPECT_NE(log.find("covered apart, leave a gap along the edge they share"), std::string::npos)
        << log;
  }
  EXPECT_GT(open_in_parts, 0);
}

TEST_F(ConverterRunTest, FailuresLeaveNoOutputAndKeepAnOlderOne) {
  WriteIntermediate("GOOD.int", {Quad({0, 0, 1000, 0, 1000, 1000, 0, 1000})});
  std::string good = ReadText("GOOD.int");
  WriteText("CUT.int", good.substr(0, good.size() - 5));
  WriteText("CUT.em", "an older result");
  WriteText("TEXT.int", "<X1Y1W1V1U0SZ");
  WriteText("SELF.em", good);  // an Intermediate file named like ferolt's own result

  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"CUT.int microns 1.000000 -p -q", "ends before its last record"},
      {"MISSING.int microns 1.000000 -p -q", "cannot open MISSING.int"},
      {"TEXT.int microns 1.000000 -p -q", "not an Intermediate PG file"},
      {"SELF.em microns 1.000000 -p -q", "would replace the input"},
      {"GOOD.int furlongs 1.000000", "mils or microns"},
  };
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(Run(kFerolt, c.arguments, &errors), -1) << c.arguments;
    EXPECT_NE(errors.find("ferolt: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  EXPECT_EQ(ReadText("CUT.em"), "an older result");
  EXPECT_EQ(ReadText("SELF.em"), good);
  EXPECT_FALSE(fs::exists(Work("MISSING.em")));
  EXPECT_FALSE(fs::exists(Work("TEXT.em")));
  EXPECT_FALSE(fs::exists(Work("GOOD.em")));
  for (const auto& entry : fs::directory_iterator(Work(""))) {
    EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos)
        << "temporary file left: " << entry.path();
  }
  EXPECT_NE(ReadText("pg.log").find("ferolt: Error: CUT.int: the file ends before its last "
                                    "record; no output was written.\r\n"),
            std::string::npos);
}

// A disk that is full (the result's name leads to /dev/full, where every write fails with
// ENOSPC): the failure names the system's reason on standard error and in pg.log.
TEST_F(ConverterRunTest, AFullDiskIsToldWithTheSystemsReason) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  std::vector<PgOutputShape> shapes;
  for (int32_t i = 0; i < 20000; ++i) {
    shapes.push_back(
        Quad({i * 2000, 0, i * 2000 + 1000, 0, i * 2000 + 1000, 1000, i * 2000, 1000}));
  }
  WriteIntermediate("FULL.int", shapes);
  fs::create_symlink("/dev/full", Work("FULL.em"));
  std::string errors;
  EXPECT_EQ(Run(kFerolt, "FULL.int microns 1 -q", &errors), -1);
  EXPECT_NE(errors.find("ferolt: cannot write FULL.em: No space left on device"), std::string::npos)
      << errors;
  EXPECT_NE(ReadText("pg.log").find(": No space left on device; no output was written."),
            std::string::npos)
      << ReadText("pg.log");
}

// A conversion that would write hundreds of millions of tiles (one large rectangle, a
// maximum flash dimension of one micron), stopped part way: by SIGTERM (the
// shell's Cancel), and by the end of the shell that waits for it (killed). Either way the
// converter ends, removes its temporary and leaves the earlier result byte for byte.
class ConverterStopTest : public ConverterRunTest {
 protected:
  void SetUp() override {
    ConverterRunTest::SetUp();
    WriteIntermediate("BIG.int", {Quad({0, 0, 20000000, 0, 20000000, 20000000, 0, 20000000})});
    WriteText("pg.cfg", "METMAX\n1.0\n\nPERCENT_BUTT\n0\n\n");
    WriteText("BIG.em", "the earlier result");
  }
  bool TemporaryThere() const {
    for (const auto& entry : fs::directory_iterator(Work(""))) {
      if (entry.path().filename().string().find(".~") != std::string::npos) return true;
    }
    return false;
  }
  // Waits until the converter writes its temporary: it is converting.
  bool WaitForTemporary() const {
    for (int i = 0; i < 2000 && !TemporaryThere(); ++i) usleep(5000);
    return TemporaryThere();
  }
  void ExpectEarlierResultAlone() {
    EXPECT_EQ(ReadText("BIG.em"), "the earlier result");
    EXPECT_FALSE(TemporaryThere()) << "temporary file left";
  }
};

TEST_F(ConverterStopTest, SigtermCancelsAndLeavesTheEarlierResult) {
  pid_t pid = 0;
  bool signalled = false;
  int32_t result = 0;
  const auto start = std::chrono::steady_clock::now();
  const PumpCallback pump = [&] {
    if (signalled || pid <= 0 || !TemporaryThere()) return;
    kill(pid, SIGTERM);
    signalled = true;
  };
  ASSERT_EQ(
      RunProgram(pump, kFerolt, Work("").c_str(),
                 std::vector<std::string>{"BIG.int", "microns", "1", "-q"}, &result, true, &pid),
      1);
  EXPECT_TRUE(signalled) << "the conversion ended before it could be cancelled";
  EXPECT_EQ(result, CancelledExitCode);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ExpectEarlierResultAlone();
  EXPECT_NE(ReadText("pg.log").find(
                "\r\nferolt: BIG.int: the conversion was cancelled by the user; no output was "
                "written.\r\n"),
            std::string::npos)
      << ReadText("pg.log");
}

TEST_F(ConverterStopTest, TheEndOfTheWaitingShellEndsTheConversion) {
  int pid_pipe[2];
  ASSERT_EQ(pipe(pid_pipe), 0);
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // The shell: runs the converter and waits for it, as Tabrun does, until it is killed.
    close(pid_pipe[0]);
    pid_t converter = 0;
    int32_t result = 0;
    const PumpCallback pump = [&] {
      if (converter <= 0) return;
      (void)!write(pid_pipe[1], &converter, sizeof converter);
      converter = -1;
    };
    RunProgram(pump, kFerolt, Work("").c_str(),
               std::vector<std::string>{"BIG.int", "microns", "1", "-q"}, &result, true,
               &converter);
    _exit(0);
  }
  close(pid_pipe[1]);
  pid_t converter = 0;
  ASSERT_EQ(read(pid_pipe[0], &converter, sizeof converter),
            static_cast<ssize_t>(sizeof converter));
  close(pid_pipe[0]);
  ASSERT_TRUE(WaitForTemporary());
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  // The converter is nobody's child now: it is gone (or a zombie) once /proc says so.
  const auto ended = [converter] {
    std::ifstream stat("/proc/" + std::to_string(converter) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close_paren = text.rfind(')');
    return text.empty() || (close_paren != std::string::npos && text.size() > close_paren + 2 &&
                            text[close_paren + 2] == 'Z');
  };
  bool gone = false;
  for (int i = 0; i < 2000 && !(gone = ended()); ++i) usleep(10000);
  if (!gone) kill(converter, SIGKILL);
  EXPECT_TRUE(gone) << "the converter went on after its shell ended";
  ExpectEarlierResultAlone();
}

// Records read on a thread of their own give the bytes, pg.log lines, messages and
// results of a run on one thread: for a file of several read-ahead batches of
// rectangles, turned rectangles, pieces of one shape, rectangles too thin to write,
// rectangles whose flashes keep their width and sectors, and for the same file cut short
// or holding a corner that cannot be read after several batches.
TEST_F(ConverterRunTest, ReadingOnASecondThreadChangesNoByte) {
  std::vector<PgOutputShape> shapes;
  for (int32_t i = 0; i < 15000; ++i) {
    const int32_t x = i % 200 * 50000, y = i / 200 * 50000, w = 4000 + i % 7 * 1000;
    switch (i % 5) {
      case 0:
      case 1:
        shapes.push_back(Quad({x, y, x + w, y, x + w, y + 3000, x, y + 3000}));
        break;
      case 2:  // turned by atan(3 / 4)
        shapes.push_back(Quad({x, y, x + 4000, y + 3000, x + 1000, y + 7000, x - 3000, y + 4000}));
        break;
      case 3:  // two pieces of a trapezoid, sharing their cut
        shapes.push_back(Quad({x, y, x + 9000, y, x + 7000, y + 2000, x + 2000, y + 2000}));
        shapes.push_back(
            Quad({x + 2000, y + 2000, x + 7000, y + 2000, x + 5000, y + 4000, x + 4000, y + 4000}));
        break;
      default:
        shapes.push_back(Quad({x, y, x + 3, y, x + 3, y + 1, x, y + 1}));  // below a raw unit
    }
  }
  // Rectangles an odd number of tenths wide, every second one beside a box held exactly:
  // the flashes from the first of them on wait for the end of the layer.
  for (int32_t i = 0; i < 3000; ++i) {
    const int32_t x = i % 100 * 50000, y = -100000 - i / 100 * 10000;
    if (i % 2 == 0) shapes.push_back(Quad({x - 1000, y, x, y, x, y + 2000, x - 1000, y + 2000}));
    shapes.push_back(Quad({x, y, x + 1100, y, x + 1100, y + 2000, x, y + 2000}));
  }
  for (int32_t i = 0; i < 300; ++i) shapes.push_back(Circle(i * 40000, -50000, 3000 + i * 10));
  WriteIntermediate("MANY.int", shapes);
  const std::string many = ReadText("MANY.int");
  WriteText("CUT.int", many.substr(0, many.size() * 3 / 4));
  shapes[14000] = Quad({0, 0, INT32_MAX, 0, INT32_MAX, 1000, 0, 1000});
  WriteIntermediate("BAD.int", shapes);

  struct Outcome {
    int32_t result;
    std::string errors, output, log;
  };
  auto convert = [&](const char* program, const std::string& input, const char* threads) {
    const std::string name = program == kFerolt ? "FEROLT_THREADS" : "MISTREL_THREADS";
    setenv(name.c_str(), threads, 1);
    fs::remove(Work("pg.log"));
    Outcome outcome;
    outcome.result = Run(program, input + ".int microns 1.000000 -p -q", &outcome.errors);
    unsetenv(name.c_str());
    outcome.output = ReadText(input + (program == kFerolt ? ".em" : ".dwm"));
    outcome.log = ReadText("pg.log");
    return outcome;
  };
  for (const char* program : {kFerolt, kMistrel}) {
    for (const std::string input : {"MANY", "CUT", "BAD"}) {
      SCOPED_TRACE(std::string(program) + " " + input);
      const Outcome one = convert(program, input, "1");
      if (input == "MANY") {
        EXPECT_GT(one.result, 0);  // the lost shapes are warnings
        EXPECT_GT(one.output.size(), 100000u);
      } else {
        EXPECT_EQ(one.result, -1);
        EXPECT_NE(one.errors.find(input == "CUT" ? "ends before its last record"
                                                 : "holds data that cannot be read"),
                  std::string::npos)
            << one.errors;
        EXPECT_EQ(one.output, "");
      }
      for (const char* threads : {"2", "4"}) {
        const Outcome more = convert(program, input, threads);
        EXPECT_EQ(more.result, one.result) << threads;
        EXPECT_EQ(more.errors, one.errors) << threads;
        EXPECT_TRUE(more.output == one.output) << threads;
        EXPECT_EQ(more.log, one.log) << threads;
      }
    }
  }

  // Where the user may start no more threads, the records are read on the converting one.
  const std::string expected = convert(kFerolt, "MANY", "1").output;
  test_support::HandOver(dir_);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              ConverterOptions options;
              std::string error;
              ConversionCounts counts;
              if (!test_support::ForbidNewThreads() || chdir(Work("").c_str()) != 0 ||
                  ParseConverterArguments(ConverterKind::kFerolt,
                                          {"MANY.int", "microns", "1.000000", "-p", "-q"}, &options,
                                          &error) != 0) {
                return false;
              }
              options.threads = 4;
              const double feature = ReadFeatureSize(Work("pg.cfg"), false).value;
              return ConvertIntermediateFile(ConverterKind::kFerolt, options, feature, &counts,
                                             &error) > 0 &&
                     ReadText("MANY.em") == expected;
            }),
            true);
}

TEST_F(ConverterRunTest, HelpPrintsTheUsage) {
  EXPECT_EQ(Run(kMistrel, "--help"), 0);
  std::string errors;
  EXPECT_EQ(Run(kMistrel, "", &errors), -1);
  EXPECT_NE(errors.find("usage: mistrel <file>.int <mils|microns> <scale>"), std::string::npos)
      << errors;
}

TEST_F(ConverterRunTest, FeatureSizeComesFromTheFeatureRecordOfPgCfg) {
  struct Case {
    std::string text;
    double value;
    bool from_settings;
  };
  const Case cases[] = {
      {"SCALE\n1.000000\n\nFEATURE\n0.500000\n\n", 0.5, true},
      {"FEATURE\r\n1.25\r\n\r\n", 1.25, true},
      {"FEATURE\n\n", 5.0, false},
      {"FEATURE\n-1.0\n\n", 5.0, false},
      {"FEATURE\nabc\n\n", 5.0, false},
      {"FEATURES\n3.0\n\n", 5.0, false},
      {"SCALE\n2.0\n\n", 5.0, false},
  };
  for (const Case& c : cases) {
    WriteText("pg.cfg", c.text);
    FeatureSize feature = ReadFeatureSize(Work("pg.cfg"), false);
    EXPECT_EQ(feature.value, c.value) << c.text;
    EXPECT_EQ(feature.from_settings, c.from_settings) << c.text;
  }
  EXPECT_EQ(ReadFeatureSize(Work("missing.cfg"), true).value, 0.2);
}

}  // namespace
}  // namespace kavrinth
