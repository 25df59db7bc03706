// Tests of libvantor.so through its C entry points, as the engine calls them:
// pg.cfg and pg.log in the working directory, counts, errors and misuse.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "companions/vantor/vantor.h"

namespace {

using Ring = std::vector<int32_t>;

constexpr char kPgCfg[] =
    "SMALLANGLE\n0.000000\n\nSCALE\n1.000000\n\nFEATURE\n0.200000\n\n"
    "PERCENT_BUTT\n0\n\n\nPG_OUTPUT\n1 out1.pg\n";

// An E lying on its back: a base and three teeth, four trapezoids.
const Ring kComb = {0, 0, 5, 0, 5, 2, 4, 2, 4, 1, 3, 1, 3, 3, 2, 3, 2, 1, 1, 1, 1, 4, 0, 4, 0, 0};
const Ring kSquare = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};

class VantorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/vantor_library_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    // pg.cfg and pg.log are found and created in the current directory, so each test works in a
    // fresh directory of its own, and this change comes before any library call.
    std::filesystem::current_path(directory_);
    // Whatever an earlier test left open or counted is ended here.
    PG_CLOSE(nullptr, nullptr, nullptr);
  }
  // The run is closed before the directory is left and removed, so pg.log is closed while its
  // directory still exists.
  void TearDown() override {
    PG_CLOSE(nullptr, nullptr, nullptr);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  // Binary mode keeps the bytes exactly as given, so "\r\n" line ends written into pg.cfg, or read
  // back from pg.log, are compared without any conversion.
  static void WriteFile(const std::string& name, std::string_view text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The defaults match the PgInitValues defaults (-1 for v, 1e20 for scale, 0 for window), so a
  // test states only the values it means to see logged. feature is passed as 0.2.
  static int32_t Init(int32_t v = -1, double scale = 1e20, uint32_t window = 0) {
    int32_t zero1 = 0, zero2 = 0, o = -1, m = -1;
    double c = 1e20, a = 1e20, feature = 0.2;
    return PG_INIT(&zero1, &zero2, &o, &v, &m, &scale, &c, &a, &feature, &window);
  }

  // PG with the structure name in a 34-byte buffer, as the engine passes it.
  static int32_t Pg(const Ring& ring, std::vector<PgTrapezoid>& table, double fixup,
                    const std::string& name) {
    // The name is padded with NULs to the 34 bytes passed as its length, so StructureName stops at
    // the first NUL: "TOP" is logged as TOP.
    std::string buffer = name;
    buffer.resize(34, '\0');
    // The ring holds x,y pairs, so the count is half its size. A closed ring such as kSquare
    // counts its repeated first point, giving 5.
    int32_t count = static_cast<int32_t>(ring.size() / 2);
    int32_t capacity = static_cast<int32_t>(table.size());
    double one = 1.0;
    return PG(ring.data(), &count, &one, table.data(), &capacity, &fixup, buffer.data(), 34);
  }

  // "TOP" is passed with length 3 and no terminating NUL is needed, because the length ends the
  // name.
  static int32_t Path(const Ring& ring) {
    int32_t count = static_cast<int32_t>(ring.size() / 2);
    double one = 1.0, fixup = 0.001;
    return PG_PATH(ring.data(), &count, &one, &fixup, "TOP", 3);
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// The first Init fails because there is no pg.cfg. The second fails because pg.cfg is a directory.
// In both cases no pg.log appears, so the settings must be read before the log is created.
TEST_F(VantorLibraryTest, InitFailsWithoutPgCfgAndCreatesNoLog) {
  EXPECT_EQ(Init(), PG_INIT_FAILED);
  EXPECT_FALSE(std::filesystem::exists("pg.log"));
  std::filesystem::create_directory("pg.cfg");  // there, but not readable as a file
  EXPECT_EQ(Init(), PG_INIT_FAILED);
  EXPECT_FALSE(std::filesystem::exists("pg.log"));
}

// Only PG.CFG exists here, so the "Settings:" line in the header shows which file name was
// actually opened.
TEST_F(VantorLibraryTest, InitFindsPgCfgWrittenInCapitals) {
  WriteFile("PG.CFG", kPgCfg);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(PG_CLOSE(nullptr, nullptr, nullptr), 0);
  EXPECT_NE(ReadFile("pg.log").find("Settings: PG.CFG\r\n"), std::string::npos);
}

// A directory named pg.log blocks creating the log even though pg.cfg can be read.
TEST_F(VantorLibraryTest, InitFailsWhenPgLogCannotBeCreated) {
  WriteFile("pg.cfg", kPgCfg);
  std::filesystem::create_directory("pg.log");
  EXPECT_EQ(Init(), PG_INIT_FAILED);
}

TEST_F(VantorLibraryTest, ARunWritesItsValuesRecordsProblemsAndCounts) {
  WriteFile("pg.cfg", kPgCfg);
  // v=2 shows up later as a "No effect: tabreng's -v 2" line. The window 0x1234 is logged in
  // decimal as 4660.
  ASSERT_EQ(Init(2, 1.5, 0x1234), 0);

  std::vector<PgTrapezoid> table(8192);
  // At a unit factor of 0.001, one database unit is one PG unit, so the single trapezoid has
  // exactly the square's corners.
  ASSERT_EQ(Pg(kSquare, table, 0.001, "TOP"), 1);
  EXPECT_EQ(std::vector<int32_t>(table[0].xy, table[0].xy + 8),
            (std::vector<int32_t>{0, 0, 10, 0, 10, 10, 0, 10}));
  // 10 nm database units: 10 PG units (nanometres) each, and back again the
  // way the engine writes them.
  ASSERT_EQ(Pg(kSquare, table, 0.01, "TOP"), 1);
  // At a unit factor of 0.01, each database unit is 10 PG units, so the corner at 10 comes back as
  // 10 × 10 = 100.
  EXPECT_EQ(table[0].xy[4], 100);
  // Converting back gives 100 × 0.001 / 0.01 = 10, the original database coordinate.
  EXPECT_EQ(std::lround(table[0].xy[4] * 0.001 / 0.01), 10);

  // All four points lie on the x axis, so the polygon has no area. It counts as a warning and
  // returns 0 trapezoids.
  EXPECT_EQ(Pg({0, 0, 10, 0, 20, 0, 0, 0}, table, 0.001, "TOP"), 0);
  std::vector<PgTrapezoid> small(3);
  // The comb needs four trapezoids but the table holds three. The table is filled, 3 is returned,
  // and one error is counted.
  EXPECT_EQ(Pg(kComb, small, 0.001, "CELL_A"), 3);
  EXPECT_EQ(Path({0, 0, 100, 0}), 0);
  EXPECT_EQ(Path({0, 0, 100, 0, 100, 100}), 0);

  // warnings 1 comes from the no-area polygon and errors 1 from the full table. In the log below,
  // Polygons counts all four PG calls, and Trapezoids is 1 + 1 + 0 + 3 = 5.
  int32_t zero = 0, warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(&zero, &warnings, &errors), 0);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(errors, 1);
  // The whole log in order: the banner, the PG_INIT values, the settings file, the records, one
  // line per record without effect (here only SMALLANGLE), then each problem, then the counts.
  EXPECT_EQ(ReadFile("pg.log"),
            "libvantor.so - PG-writing library\r\n"
            "PG_INIT: zero1=0 zero2=0 o=-1 v=2 m=-1 scale=1.5 c=1e+20 a=1e+20 "
            "feature_size=0.2 window=4660\r\n"
            "Settings: pg.cfg\r\n"
            "Records: SMALLANGLE SCALE FEATURE PERCENT_BUTT PG_OUTPUT\r\n"
            "No effect: tabreng's -v 2: the PG library gives the engine's -o, -v, -m, -c and -a "
            "no meaning; the Configuration values come through pg.cfg.\r\n"
            "No effect: SMALLANGLE 0.000000 (Angle): the trapezoids keep every edge at the "
            "angle it was drawn, so no edge near an axis is straightened.\r\n"
            "Warning: structure \"TOP\": the polygon has no area; no trapezoid was returned.\r\n"
            "Error: structure \"CELL_A\": the polygon of 13 points needs more than 3 "
            "trapezoids; only 3 were returned.\r\n"
            "Polygons: 4\r\n"
            "Trapezoids: 5\r\n"
            "Paths: 2\r\n"
            "Warnings: 1\r\n"
            "Errors: 1\r\n");
}

// Half-nanometre database units in a layout in microns: a corner on an odd half lies
// between the PG units the trapezoids come back in. Each such polygon is a counted warning
// with the largest move; a polygon on whole PG units, at that unit or any whole multiple,
// is none.
TEST_F(VantorLibraryTest, CornersBetweenPgUnitsAreCountedWithTheirLargestMove) {
  // A unit factor of 0.0005 makes each database unit half a PG unit.
  WriteFile("pg.cfg", kPgCfg);
  ASSERT_EQ(Init(), 0);
  std::vector<PgTrapezoid> table(64);
  // At 0.001, each corner is a whole PG unit, so no warning is counted.
  ASSERT_EQ(Pg(kSquare, table, 0.001, "TOP"), 1);
  // 10 database units is 5 PG units, a whole number, so this square is on the grid as well.
  ASSERT_EQ(Pg(kSquare, table, 0.0005, "TOP"), 1);  // even: 0..5 PG units
  // x = 11 is 5.5 PG units, so this polygon is off the grid. Its corners move by 0.5 PG units
  // along x only.
  ASSERT_EQ(Pg({0, 0, 11, 0, 11, 10, 0, 10, 0, 0}, table, 0.0005, "TOP"), 1);
  // Here both x and y are 11, so a corner moves by 0.5 in each direction: √(0.5² + 0.5²) ≈ 0.7071
  // PG units, which is the 0.000707107 user units logged.
  ASSERT_EQ(Pg({0, 0, 11, 0, 11, 11, 0, 11, 0, 0}, table, 0.0005, "TOP"), 1);
  int32_t zero = 0, warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(&zero, &warnings, &errors), 0);
  // Each off-grid polygon is its own warning, 2 in total, even though both share one summary line
  // in the log.
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(errors, 0);
  const std::string log = ReadFile("pg.log");
  EXPECT_NE(log.find("Warning: 2 polygon(s) have corners on the layout's grid between the "
                     "thousandths of the user unit that trapezoids are returned in: they move "
                     "to that grid, by up to 0.000707107 user units.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warnings: 2\r\n"), std::string::npos) << log;
}

// The sheet's values that change nothing in the PG data are each named once, with the
// value pg.cfg holds and the reason; the others are not.
TEST_F(VantorLibraryTest, RecordsWithoutEffectAreNamedOnceWithTheirReason) {
  // This pg.cfg uses CRLF line ends and holds VERIFY twice. Only the first VERIFY, with value 7,
  // may be named.
  WriteFile("pg.cfg",
            "SMALLANGLE\r\n0.500000\r\n\r\nSCALE\r\n2.000000\r\n\r\nCOMPENSATION\r\n"
            "-0.100000\r\n\r\nVERIFY\r\n7\r\n\r\nOLEVEL\r\n3\r\n\r\nFILLMODE\r\n0\r\n\r\n"
            "VERIFY\r\n2\r\n\r\n");
  // Records without effect are only named in the log. They add no warning, which is why warnings
  // stays 0 below.
  ASSERT_EQ(Init(), 0);
  int32_t zero = 0, warnings = -1, errors = -1;
  ASSERT_EQ(PG_CLOSE(&zero, &warnings, &errors), 0);
  EXPECT_EQ(warnings, 0);
  const std::string log = ReadFile("pg.log");
  for (const char* line :
       {"No effect: SMALLANGLE 0.500000 (Angle): ", "No effect: VERIFY 7 (Verify Level): ",
        "No effect: OLEVEL 3 (Optimization): ", "No effect: FILLMODE 0 (Data Mode): "}) {
    // The second find starts one byte past the first match, so a repeated line for the same record
    // fails the test.
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("No effect: VERIFY 2"), std::string::npos);
  EXPECT_EQ(log.find("No effect: SCALE"), std::string::npos);
  EXPECT_EQ(log.find("No effect: COMPENSATION"), std::string::npos);
}

// A decomposition prepared on another thread gives what PG gives by itself, in the table
// and in pg.log; PG takes it only for the call it was prepared for, and only once.
TEST_F(VantorLibraryTest, APreparedDecompositionChangesNothingPgReturnsOrLogs) {
  WriteFile("pg.cfg", kPgCfg);
  // A nine-point star that needs more than three trapezoids. It is the polygon sent into the
  // three-entry table.
  const Ring star = {0, 0, 40, 30, 80, 0, 55, 45, 80, 90, 40, 60, 0, 90, 25, 45, 0, 0};
  // The comb appears twice, so the last call repeats a polygon that an earlier preparation was
  // made for.
  const std::vector<const Ring*> rings = {&kComb, &kSquare, &star, &kComb};
  struct Run {
    std::vector<int32_t> returned;
    std::vector<std::vector<int32_t>> tables;
    std::string log;
  };
  // mode 0: PG alone; 1: every call prepared; 2: each call handed the preparation of
  // another polygon, of the same polygon in another table, or one already taken.
  const auto run = [&](int mode) {
    Run result;
    EXPECT_EQ(Init(), 0);
    std::vector<PgTrapezoid> table(16), small(3), other(16);
    for (size_t i = 0; i < rings.size(); ++i) {
      const Ring& ring = *rings[i];
      // The star at index 2 goes into the three-entry table, so a preparation also has to
      // reproduce the full-table error.
      std::vector<PgTrapezoid>& into = i == 2 ? small : table;
      const int32_t count = static_cast<int32_t>(ring.size() / 2);
      const int32_t capacity = static_cast<int32_t>(into.size());
      const double fixup = 0.001;
      PgPrepared prepared{};
      if (mode == 1) {
        // The table is cleared first, so the values compared afterwards are only those PG_PREPARE
        // wrote. PG given a matching preparation leaves the table as it stands.
        for (PgTrapezoid& t : into) t = PgTrapezoid{};
        // PG_PREPARE returns 1 even for the star in the small table. It refuses only the arguments
        // PG refuses, and a full table is an error PG reports, not a refusal.
        EXPECT_EQ(PG_PREPARE(ring.data(), &count, into.data(), &capacity, &fixup, &prepared), 1);
        PG_USE_PREPARED(&prepared);
      } else if (mode == 2) {
        // Even indices prepare the next ring into the same table. Odd indices prepare the same
        // ring into the other table. Neither matches the PG call that follows, so PG must
        // decompose the polygon itself.
        const Ring& wrong = *rings[(i + 1) % rings.size()];
        const int32_t wrong_count = static_cast<int32_t>(wrong.size() / 2);
        const int32_t other_capacity = static_cast<int32_t>(other.size());
        if (i % 2 == 0) {
          PG_PREPARE(wrong.data(), &wrong_count, into.data(), &capacity, &fixup, &prepared);
        } else {
          PG_PREPARE(ring.data(), &count, other.data(), &other_capacity, &fixup, &prepared);
        }
        PG_USE_PREPARED(&prepared);
        if (i == 3) {
          // Another call of the library in between drops it.
          PG_PREPARE(ring.data(), &count, into.data(), &capacity, &fixup, &prepared);
          PG_USE_PREPARED(&prepared);
          Path({0, 0, 10, 0});
          // The table is cleared, so if PG used the preparation that the PG_PATH call dropped, the
          // zeros would differ from the run without preparation.
          for (PgTrapezoid& t : into) t = PgTrapezoid{};
        }
      }
      result.returned.push_back(Pg(ring, into, fixup, "TOP"));
      std::vector<int32_t> values;
      // PG returns the number of entries filled; std::max keeps the copy loop empty for any
      // negative return.
      for (int32_t k = 0; k < std::max(result.returned.back(), 0); ++k) {
        values.insert(values.end(), into[k].xy, into[k].xy + 8);
      }
      result.tables.push_back(values);
    }
    PG_CLOSE(nullptr, nullptr, nullptr);
    result.log = ReadFile("pg.log");
    return result;
  };
  const Run alone = run(0);
  // The star returns 3 of the trapezoids it needs, so Trapezoids in the log is 4 + 1 + 3 + 4 = 12.
  EXPECT_EQ(alone.returned, (std::vector<int32_t>{4, 1, 3, 4}));
  EXPECT_NE(alone.log.find("needs more than 3 trapezoids"), std::string::npos);
  EXPECT_NE(alone.log.find("Trapezoids: 12"), std::string::npos);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const Run other = run(mode);
    EXPECT_EQ(other.returned, alone.returned);
    EXPECT_EQ(other.tables, alone.tables);
    // Only mode 1 logs the same text. Mode 2 makes an extra PG_PATH call, which adds to the Paths
    // count.
    if (mode == 1) {
      EXPECT_EQ(other.log, alone.log);
    }
  }
  // The prepared call keeps the table as it stands; PG is handed a preparation once.
  ASSERT_EQ(Init(), 0);
  const int32_t five = 5, two = 2, capacity = 16;
  const double fixup = 0.001, bad_fixup = 0;
  std::vector<PgTrapezoid> table(16);
  PgPrepared prepared{};
  ASSERT_EQ(PG_PREPARE(kSquare.data(), &five, table.data(), &capacity, &fixup, &prepared), 1);
  // The mark is placed after preparation. If PG used the preparation, it keeps the mark; if it
  // decomposed again, it would overwrite it.
  table[0].xy[0] = 12345;
  PG_USE_PREPARED(&prepared);
  EXPECT_EQ(Pg(kSquare, table, fixup, "TOP"), 1);
  EXPECT_EQ(table[0].xy[0], 12345);
  // No PG_USE_PREPARED came before this call, so PG decomposes the polygon itself and rewrites the
  // corner to 0.
  EXPECT_EQ(Pg(kSquare, table, fixup, "TOP"), 1);
  EXPECT_EQ(table[0].xy[0], 0);
  PG_CLOSE(nullptr, nullptr, nullptr);
  // Arguments PG refuses are not prepared.
  EXPECT_EQ(PG_PREPARE(kSquare.data(), &two, table.data(), &capacity, &fixup, &prepared), 0);
  EXPECT_EQ(PG_PREPARE(kSquare.data(), &five, table.data(), &capacity, &bad_fixup, &prepared), 0);
  EXPECT_EQ(PG_PREPARE(kSquare.data(), &five, nullptr, &capacity, &fixup, &prepared), 0);
}

TEST_F(VantorLibraryTest, EveryBadPolygonIsACountedErrorThatFillsNothing) {
  WriteFile("pg.cfg", kPgCfg);
  ASSERT_EQ(Init(), 0);
  std::vector<PgTrapezoid> table(16);
  // Every corner starts at -7, so any write made by a refused call would show in the check below.
  for (PgTrapezoid& t : table) std::fill(std::begin(t.xy), std::end(t.xy), -7);
  int32_t count = 5, two = 2, none = 0, negative = -3, capacity = 16;
  double one = 1.0, fixup = 0.001, zero_fixup = 0.0, negative_fixup = -0.001, huge_fixup = 1e6;
  double nan = std::numeric_limits<double>::quiet_NaN();
  double infinite = std::numeric_limits<double>::infinity();
  struct Case {
    const int32_t* points;
    const int32_t* count;
    PgTrapezoid* table;
    const int32_t* capacity;
    const double* fixup;
    const char* logged;
  };
  const Case cases[] = {
      {nullptr, &count, table.data(), &capacity, &fixup, "a null pointer"},
      {kSquare.data(), nullptr, table.data(), &capacity, &fixup, "a null pointer"},
      {kSquare.data(), &count, nullptr, &capacity, &fixup, "a null pointer"},
      {kSquare.data(), &count, table.data(), nullptr, &fixup, "a null pointer"},
      {kSquare.data(), &count, table.data(), &capacity, nullptr, "a null pointer"},
      {kSquare.data(), &two, table.data(), &capacity, &fixup, "a polygon of 2 point(s)"},
      {kSquare.data(), &none, table.data(), &capacity, &fixup, "a polygon of 0 point(s)"},
      {kSquare.data(), &negative, table.data(), &capacity, &fixup, "a polygon of -3 point(s)"},
      {kSquare.data(), &count, table.data(), &capacity, &zero_fixup, "unit factor 0 is not"},
      {kSquare.data(), &count, table.data(), &capacity, &negative_fixup, "unit factor -0.001"},
      {kSquare.data(), &count, table.data(), &capacity, &nan, "unit factor nan"},
      {kSquare.data(), &count, table.data(), &capacity, &infinite, "unit factor inf"},
      // 10 database units at a thousand million PG units each overflow int32.
      {kSquare.data(), &count, table.data(), &capacity, &huge_fixup, "outside the 32-bit range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // The name "BAD" with length 3 is what each logged error names.
    EXPECT_EQ(PG(c.points, c.count, &one, c.table, c.capacity, c.fixup, "BAD", 3), 0);
  }
  for (const PgTrapezoid& t : table) EXPECT_EQ(t.xy[0], -7);
  int32_t warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(nullptr, &warnings, &errors), 0);
  EXPECT_EQ(warnings, 0);
  // Each of the 13 cases counts exactly one error.
  EXPECT_EQ(errors, static_cast<int32_t>(std::size(cases)));
  std::string log = ReadFile("pg.log");
  for (const Case& c : cases) {
    EXPECT_NE(log.find(std::string("Error: structure \"BAD\": ")), std::string::npos);
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
  }
}

TEST_F(VantorLibraryTest, BadPathsAreCountedErrors) {
  WriteFile("pg.cfg", kPgCfg);
  ASSERT_EQ(Init(), 0);
  int32_t one_point = 1;
  // A null point array, a single point, and a null count each return -1. None of them adds to the
  // Paths count.
  EXPECT_EQ(PG_PATH(nullptr, &one_point, nullptr, nullptr, "P", 1), -1);
  EXPECT_EQ(PG_PATH(kSquare.data(), &one_point, nullptr, nullptr, "P", 1), -1);
  EXPECT_EQ(PG_PATH(kSquare.data(), nullptr, nullptr, nullptr, "P", 1), -1);
  int32_t warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(nullptr, &warnings, &errors), 0);
  EXPECT_EQ(errors, 3);
  EXPECT_NE(ReadFile("pg.log").find("Paths: 0\r\n"), std::string::npos);
}

TEST_F(VantorLibraryTest, StructureNamesStopAtTheirEndAndStayOnOneLine) {
  WriteFile("pg.cfg", kPgCfg);
  ASSERT_EQ(Init(), 0);
  // A table of no capacity: each call is an error that names its structure.
  std::vector<PgTrapezoid> none(1);
  int32_t count = 5, capacity = 0;
  double one = 1.0, fixup = 0.001;
  // sizeof includes the embedded NUL and the trailing one, so the length reaches past the NUL. The
  // name must still stop at "CELL\nX", and the newline is logged as '?'.
  const char name[] = "CELL\nX\0GARBAGE";
  PG(kSquare.data(), &count, &one, none.data(), &capacity, &fixup, name, sizeof name);
  // A length of 4 cuts "LONGNAME" to LONG without needing any NUL.
  PG(kSquare.data(), &count, &one, none.data(), &capacity, &fixup, "LONGNAME", 4);
  // A null name still logs an error, with the name shown as empty quotes.
  PG(kSquare.data(), &count, &one, none.data(), &capacity, &fixup, nullptr, 34);
  PG_CLOSE(nullptr, nullptr, nullptr);
  std::string log = ReadFile("pg.log");
  EXPECT_NE(log.find("structure \"CELL?X\": "), std::string::npos);
  EXPECT_NE(log.find("structure \"LONG\": "), std::string::npos);
  EXPECT_NE(log.find("structure \"\": "), std::string::npos);
  EXPECT_EQ(log.find("GARBAGE"), std::string::npos);
}

TEST_F(VantorLibraryTest, CallsOutsideARunAreHarmlessCountedErrors) {
  std::vector<PgTrapezoid> table(8);
  // Before any Init, PG returns 0 and PG_PATH returns -1. Both are held as stray calls for the
  // next run's log.
  EXPECT_EQ(Pg(kSquare, table, 0.001, "EARLY"), 0);
  EXPECT_EQ(Path({0, 0, 1, 1}), -1);

  WriteFile("pg.cfg", kPgCfg);
  ASSERT_EQ(Init(), 0);
  int32_t warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(nullptr, &warnings, &errors), 0);
  EXPECT_EQ(errors, 2);  // the two calls made before the run
  std::string log = ReadFile("pg.log");
  EXPECT_NE(log.find("Error: 2 call(s) came while no run was open.\r\n"), std::string::npos);

  // After the run has closed, stray calls are counted again. The second close returns -1 but still
  // hands back the counts. No log is open, so pg.log is left unchanged.
  EXPECT_EQ(Pg(kSquare, table, 0.001, "LATE"), 0);
  EXPECT_EQ(Path({0, 0, 1, 1}), -1);
  EXPECT_EQ(PG_CLOSE(nullptr, &warnings, &errors), -1);
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(errors, 3);  // two late calls and the second close
  EXPECT_EQ(ReadFile("pg.log"), log);
}

TEST_F(VantorLibraryTest, AFailedWriteOfPgLogIsAnError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  WriteFile("pg.cfg", kPgCfg);
  // pg.log opens normally through the link, but every write to /dev/full fails, so the failure
  // shows up when the log is written and closed, as one error.
  std::filesystem::create_symlink("/dev/full", "pg.log");
  ASSERT_EQ(Init(), 0);
  int32_t warnings = -1, errors = -1;
  EXPECT_EQ(PG_CLOSE(nullptr, &warnings, &errors), 0);
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(errors, 1);
}

}  // namespace
