// One job of the engine run in this process with the recording PG library: the counting
// and the real pass, the translated stream, the log, and every failure path.
#include "tabreng/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <variant>

#include "gdsii/library.h"
#include "platform/process.h"
#include "support/notifier.h"
#include "support/progress_sink.h"
#include "tabreng/header_stream.h"
#include "tabreng/tests/engine_test_support.h"
#include "tabreng/work_arrays.h"
#include "testing/unprivileged.h"

namespace kavrinth {
namespace {

using testing::Layout;
using testing::ReadRecords;
using testing::ScratchJob;
using testing::Square;

// Runs the engine in this process against the chip stream and scan report that the EngineTest
// fixture writes into a scratch job. It uses a recording PG library, a scripted notifier and a
// recording progress sink, so each test can read back the PG calls, shown messages and progress
// lines next to the .gdx, .hdx and .log files. Run builds the command line, and the return value
// is the count checked everywhere: warnings plus errors, -1 on a failure, CancelledExitCode on a
// cancel. PostProcessorTest adds a post-processor library in the bin directory, steered through
// environment variables. kChipReport lists data on layers 1, 2, 3 and 5, SUB below TOP, and OTHER
// as a second independent structure.
constexpr const char* kChipReport =
    "LAYERS_CONTAINING_DATA\n------\n1,2,3,5\n\n"
    "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n  |__ SUB\nOTHER\n";

// TOP references SUB and OTHER; only TOP and SUB are below TOP in the report.
// Its text, not stroked, is left out of the PG data: every run that makes PG data
// counts it as a warning.
constexpr int32_t kChipTexts = 1;
// Writes the three-structure chip most tests use. TOP has a zero-width path on layer 1, two
// 100-wide paths on layer 3 (one flush-ended, one of path type 2), a boundary on 1, a box on 2 and
// one text. SUB has a boundary and a zero-width path on layer 5. OTHER has one boundary on layer
// 1. unit is the user unit name handed to Layout, "UM" unless a caller asks for "MIL".
void WriteChip(const std::string& path, const std::string& unit = "UM") {
  Layout l(path, unit);
  l.Begin("TOP");
  l.Sref("SUB", {0, 0});
  l.Sref("OTHER", {5000, 0});
  l.Boundary(1, Square(0, 0, 1000));
  l.Box(2, Square(2000, 0, 500));
  l.Path(1, 0, 0, {{0, 0}, {500, 0}, {500, 500}});
  l.Path(3, 100, 0, {{0, 0}, {1000, 0}});
  l.Path(3, 100, 2, {{0, 2000}, {1000, 2000}, {1000, 3000}});
  l.Text(1, "LABEL", {10, 10});
  l.End();
  l.Begin("SUB");
  l.Boundary(5, Square(100, 100, 200));
  l.Path(5, 0, 0, {{0, 0}, {0, 900}});
  l.End();
  l.Begin("OTHER");
  l.Boundary(1, Square(0, 0, 10));
  l.End();
  l.Finish();
}

// The element-level outline of a stream: names, element kinds and layers.
std::vector<std::string> Outline(const std::string& path) {
  std::vector<std::string> outline;
  for (const testing::ReadRecord& r : ReadRecords(path)) {
    // Only names, element kinds and LAYER records make entries; coordinates, widths and data types
    // fall through to default. So a structure shows as its name, then each element's kind followed
    // by its layer, for example "BOUNDARY", "LAYER 1".
    switch (r.type) {
      case kGdsStrName:
      case kGdsSname:
        outline.push_back(std::string(GdsRecordName(r.type)) + " " + r.text);
        break;
      case kGdsLayer:
        outline.push_back("LAYER " + std::to_string(r.ints.at(0)));
        break;
      case kGdsBoundary:
      case kGdsBox:
      case kGdsPath:
      case kGdsText:
      case kGdsSref:
      case kGdsEndStr:
      case kGdsEndLib:
        outline.emplace_back(GdsRecordName(r.type));
        break;
      default:
        break;
    }
  }
  return outline;
}

// Fixture shared by the engine tests. The members are built in declaration order before the
// constructor body runs, so the scratch job already exists when chip.gds and chip.ssn are written
// into it. The sink and notifier are installed for the whole test and undone in the destructor.
class EngineTest : public ::testing::Test {
 public:
  // The cancel flag is process-wide, so it is cleared before every test and again afterwards;
  // otherwise a cancel left by an earlier test would end this one's runs at once.
  EngineTest() {
    ResetCancelForTesting();
    WriteChip("chip.gds");
    ScratchJob::Write("chip.ssn", kChipReport);
    environment_.program_directory = job_.bin();
    environment_.pg = &pg_;
  }
  // Puts back whatever sink was installed before this fixture, so the recording sink, which dies
  // with the fixture, is never left installed.
  ~EngineTest() override {
    SetProgressSink(previous_sink_);
    ResetCancelForTesting();
  }

  // Each option is added after the five fixed words, so a test passes only what it varies. The "="
  // defaults let the engine take the layers and the top from the scan report.
  int32_t Run(std::vector<std::string> options, const std::string& input = "chip.gds",
              const std::string& layers = "=", const std::string& top = "=") {
    // The words are the program path, the input, the feature size 1.5 (checked against PG_INIT
    // below), the layer list and the top structure.
    std::vector<std::string> words = {"/opt/bin/tabreng", input, "1.5", layers, top};
    words.insert(words.end(), options.begin(), options.end());
    return RunEngine(words, environment_);
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const Message& m : notifier_.shown) texts.push_back(m.text);
    return texts;
  }

  // Matches the encoded form exactly, trailing newline included, so "STATUS 2 SUB\n" does not
  // match "STATUS 2 SUBX\n".
  bool Sent(const std::string& encoded) const {
    return std::any_of(sink_.lines.begin(), sink_.lines.end(), [&](const ProgressLine& line) {
      return EncodeProgressLine(line) == encoded;
    });
  }

  // Declared first so the working directory exists before any other member or the constructor body
  // touches a file.
  ScratchJob job_;
  RecordingPgLibrary pg_;
  EngineEnvironment environment_;
  ScriptedNotifier notifier_;
  // Routes the engine's messages to notifier_ for the fixture's lifetime; it must come after
  // notifier_, which it points at.
  ScopedNotifier scoped_{&notifier_};
  RecordingProgressSink sink_;
  // Installs sink_ while the fixture is built and keeps the old sink for the destructor; sink_ is
  // declared above, so it is already constructed when its address is handed over.
  ProgressSink* previous_sink_ = SetProgressSink(&sink_);
};

TEST_F(EngineTest, CountingPassReturnsTheElementsThatWouldGoToPg) {
  // Two zero-width paths and the outlines of the two wide paths.
  EXPECT_EQ(Run({"-s1.0", "-polycnt"}), 4);
  EXPECT_TRUE(pg_.polygons.empty());
  EXPECT_TRUE(pg_.paths.empty());
  // The counting pass opens and closes PG but sends it no shapes.
  EXPECT_EQ(pg_.order, (std::vector<std::string>{"INIT", "CLOSE"}));
  EXPECT_TRUE(Sent("STATUS 1 Scanning Structure...\n"));
  EXPECT_TRUE(Messages().empty());

  // Boundaries and boxes count too when they go to PG.
  pg_ = RecordingPgLibrary();
  // With -pg the three selected boundaries and boxes (TOP's boundary and box, SUB's boundary) join
  // the four paths: 4 + 3 = 7. OTHER's boundary is not counted, as OTHER is not below TOP.
  EXPECT_EQ(Run({"-polycnt", "-pg"}), 7);
}

// The counting run cuts the structures into runs counted on several threads, and the
// translate pass reads runs of them on several threads: the count, the translated
// stream, the PG calls, the log, the progress lines and a failure's message are those
// of one thread.
TEST_F(EngineTest, CountingOnThreadsGivesWhatOneThreadGives) {
  // 60 structures below TOP: boundaries, wide and zero-width paths, a width the engine
  // narrows (a warning) in every seventh; an unselected structure among them; the last
  // element of S20 without its ENDEL; with `bad_layer`, a layer beyond 1023 in the 45th,
  // which fails the run there.
  const auto write = [](bool bad_layer) {
    {
      // Each S structure holds 5 to 8 boundary/path pairs (5 + s % 4). Over the 60 structures that
      // is 300 + 15 × (0 + 1 + 2 + 3) = 390 pairs, so the -pg count checked below is well above
      // 600.
      Layout l("many.gds");
      l.Begin("TOP");
      for (int s = 0; s < 60; ++s) l.Sref("S" + std::to_string(s), {0, s * 1000});
      l.End();
      for (int s = 0; s < 60; ++s) {
        if (s == 30) {
          l.Begin("UNUSED");
          l.Boundary(1, Square(0, 0, 70));
          l.End();
        }
        l.Begin("S" + std::to_string(s));
        for (int i = 0; i < 5 + s % 4; ++i) {
          l.Boundary(1 + i % 3, Square(i * 100, 0, 50));
          // Paths on even i are 20 wide and go to PG as outlines; the others have width 0. i % 3
          // varies the path type.
          l.Path(2, i % 2 == 0 ? 20 : 0, i % 3, {{0, i * 10}, {300, i * 10 + 40}, {500, i * 10}});
        }
        // Width INT32_MIN is the width the engine narrows and logs as a warning; it appears in S3,
        // S10, S17 and so on.
        if (s % 7 == 3) l.Path(3, INT32_MIN, 0, {{0, 0}, {100, 0}});
        if (bad_layer && s == 45) l.Boundary(2000, Square(0, 0, 10));
        if (s == 20) l.Boundary(3, Square(5, 5, 20));
        l.End();
      }
      l.Finish();
    }
    // S20's last boundary loses its ENDEL: it runs into the ENDSTR.
    std::string bytes = ScratchJob::Read("many.gds");
    // The search for the end is started at S20's name, so the bytes erased are in S20 and no other
    // structure.
    const size_t s20 = bytes.find(std::string("\x06\x06S20", 5));
    ASSERT_NE(s20, std::string::npos);
    const size_t end = bytes.find(std::string("\x00\x04\x11\x00\x00\x04\x07\x00", 8), s20);
    ASSERT_NE(end, std::string::npos);
    // Erases the four bytes at the match, joining the last boundary directly to what follows it.
    bytes.erase(end, 4);
    ScratchJob::Write("many.gds", bytes);
    // The report names all 60 S structures below TOP but not UNUSED, so UNUSED is read yet left
    // unselected.
    std::string report =
        "LAYERS_CONTAINING_DATA\n--\n1,2,3\n\nHIERARCHY of INDEPENDENT STRUCTURES\nTOP\n";
    for (int s = 0; s < 60; ++s) report += "  |__ S" + std::to_string(s) + "\n";
    ScratchJob::Write("many.ssn", report);
  };
  // Everything a run leaves that must not depend on the thread count. stream, calls and prepared
  // are filled only by translate.
  struct Outcome {
    int32_t result = 0;
    std::string log;
    std::vector<std::string> progress, messages;
    std::string stream;
    std::vector<std::string> calls;
    size_t prepared = 0;  // PG calls handed trapezoids worked out ahead
  };
  // Gathers the run's result with the log, encoded progress lines and messages it left; the caller
  // clears sink_ and notifier_ first.
  const auto outcome_of = [&](int32_t result) {
    Outcome outcome;
    outcome.result = result;
    outcome.log = ScratchJob::Read("many.log");
    for (const ProgressLine& line : sink_.lines)
      outcome.progress.push_back(EncodeProgressLine(line));
    outcome.messages = Messages();
    return outcome;
  };
  // The counting pass with boundaries and boxes, on the given number of threads.
  const auto run = [&](int threads) {
    environment_.threads = threads;
    sink_.lines.clear();
    notifier_.shown.clear();
    return outcome_of(Run({"-polycnt", "-pg"}, "many.gds"));
  };
  // The real pass with a fresh PG recorder and no post-processor. The expected count 900 only
  // shapes the percentage lines, so it must stay the same for every thread count.
  const auto translate = [&](int threads) {
    environment_.threads = threads;
    sink_.lines.clear();
    notifier_.shown.clear();
    pg_ = RecordingPgLibrary();
    // The recorder works out trapezoids ahead; prepared_taken counts the PG calls that used them,
    // checked against the polygon count below.
    pg_.prepares = true;
    Outcome outcome = outcome_of(Run({"-pg", "-opost", "-polycnt:900"}, "many.gds"));
    outcome.stream = ScratchJob::Read("many.gdx");
    outcome.prepared = pg_.prepared_taken;
    outcome.calls = testing::PgCallTexts(pg_, false);
    return outcome;
  };
  for (bool bad_layer : {false, true}) {
    SCOPED_TRACE(bad_layer);
    write(bad_layer);
    const Outcome one = run(1);
    // Removes the stream of the previous iteration, so a failed translate that writes none reads
    // as empty and not as an old file.
    std::remove("many.gdx");
    const Outcome one_translated = translate(1);
    if (bad_layer) {
      EXPECT_EQ(one.result, -1);
      ASSERT_EQ(one.messages.size(), 1u);
      EXPECT_NE(one.messages[0].find("Layer 2000 in structure S45"), std::string::npos);
      EXPECT_EQ(one_translated.result, -1);
      EXPECT_EQ(one_translated.messages, one.messages);
      EXPECT_TRUE(one_translated.stream.empty());
      // PG has already received the polygons of the structures before S45 when the bad layer ends
      // the run.
      EXPECT_GT(pg_.polygons.size(), 300u);
    } else {
      // The narrowed width is logged both in the counting pass and in the translate pass.
      EXPECT_GT(one.result, 600);
      EXPECT_NE(one.log.find("Warning: a width of -2147483648"), std::string::npos);
      EXPECT_GT(one_translated.result, 0);
      EXPECT_NE(one_translated.log.find("Warning: a width of -2147483648"), std::string::npos);
      EXPECT_GT(one_translated.stream.size(), 20000u);
      EXPECT_NE(one_translated.stream.find("S59"), std::string::npos);
    }
    // Every multi-thread outcome is compared field by field with the one-thread outcome of the
    // same input.
    for (int threads : {2, 5, 8}) {
      SCOPED_TRACE(threads);
      const Outcome many = run(threads);
      EXPECT_EQ(many.result, one.result);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.progress, one.progress);
      EXPECT_EQ(many.messages, one.messages);
      const Outcome translated = translate(threads);
      EXPECT_EQ(translated.result, one_translated.result);
      EXPECT_TRUE(translated.stream == one_translated.stream) << "the translated streams differ";
      EXPECT_TRUE(translated.calls == one_translated.calls) << "the PG calls differ";
      EXPECT_EQ(translated.log, one_translated.log);
      EXPECT_EQ(translated.progress, one_translated.progress);
      EXPECT_EQ(translated.messages, one_translated.messages);
      // Every PG polygon call of the run used a table worked out ahead.
      EXPECT_EQ(translated.prepared, pg_.polygons.size());
    }
    // Where the user may start no more threads, the passes run on this one instead.
    test_support::HandOver(job_.path());
    // The lambda folds every comparison into one bool; a false result, or a failure to forbid new
    // threads, fails the single EXPECT_EQ.
    EXPECT_EQ(test_support::RunUnprivileged([&] {
                if (!test_support::ForbidNewThreads()) return false;
                const Outcome many = run(8);
                const Outcome translated = translate(8);
                return many.result == one.result && many.log == one.log &&
                       many.progress == one.progress && many.messages == one.messages &&
                       translated.result == one_translated.result &&
                       translated.stream == one_translated.stream &&
                       translated.calls == one_translated.calls &&
                       translated.log == one_translated.log &&
                       translated.progress == one_translated.progress &&
                       translated.messages == one_translated.messages;
              }),
              true);
  }
}

// The expected count decides the step. With 7 elements and -polycnt:7, element k shows
// floor(100k/7): 14, 28, 42, 57, 71, 85, 100. With 200, the values are 0, 0, 1, 1, 2, 2, 3, so
// each of 0 to 3 is shown once. With 3, the count reaches 100% at the third element, and the later
// four show nothing.
TEST_F(EngineTest, ThePercentageShowsEachValueItReachesOnce) {
  // Seven elements go to PG; the expected count decides the steps.
  struct Case {
    std::string expected;
    std::vector<std::string> percentages;
  } cases[] = {
      {"7", {"14%", "28%", "42%", "57%", "71%", "85%", "100%"}},
      {"3", {"33%", "66%", "100%"}},
      {"200", {"0%", "1%", "2%", "3%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    sink_.lines.clear();
    pg_ = RecordingPgLibrary();
    // The run's result is the one text left out of the PG data, whatever the expected count.
    ASSERT_EQ(Run({"-pg", "-opost", "-polycnt:" + c.expected}), kChipTexts);
    ASSERT_EQ(pg_.polygons.size() + pg_.paths.size(), 7u);
    std::vector<std::string> shown;
    for (const ProgressLine& line : sink_.lines) {
      const std::string text = EncodeProgressLine(line);
      // Only the percentage lines of TEXT 2 are kept; other TEXT 2 lines, without '%', are
      // skipped.
      if (text.rfind("TEXT 2 ", 0) == 0 && text.find('%') != std::string::npos) {
        // Drops the 7-character "TEXT 2 " prefix and the newline: "TEXT 2 14%\n" (11 characters)
        // gives substr(7, 3) = "14%".
        shown.push_back(text.substr(7, text.size() - 8));
      }
    }
    EXPECT_EQ(shown, c.percentages);
  }
}

TEST_F(EngineTest, RealPassHandsOffAndWritesTheTranslatedStream) {
  // The result adds the library's close warnings and errors to the engine's own: 2 + 1 + 1 text =
  // 4.
  pg_.close_warnings = 2;
  pg_.close_errors = 1;
  // -opost leaves the post-processor out, so the run ends after the streams are written.
  ASSERT_EQ(Run({"-s1.0", "-polycnt:4", "-opost"}), 3 + kChipTexts);
  EXPECT_TRUE(Messages().empty()) << Messages()[0];

  // PG_INIT gets the command line's values; then the paths in file order.
  ASSERT_TRUE(pg_.init);
  EXPECT_EQ(pg_.init->scale, 1.0);
  EXPECT_EQ(pg_.init->feature_size, 1.5);
  // The option not given on the command line reaches PG_INIT as -1.
  EXPECT_EQ(pg_.init->o, -1);
  // Without -pg, boundaries and boxes stay out of PG. TOP's zero-width path goes as a PATH, its
  // two wide paths as polygons (PG), then SUB's path.
  EXPECT_EQ(pg_.order, (std::vector<std::string>{"INIT", "PATH", "PG", "PG", "PATH", "CLOSE"}));
  ASSERT_EQ(pg_.paths.size(), 2u);
  EXPECT_EQ(pg_.paths[0].points, (std::vector<int32_t>{0, 0, 500, 0, 500, 500}));
  EXPECT_EQ(pg_.paths[0].name, "TOP");
  EXPECT_EQ(pg_.paths[1].name, "SUB");
  EXPECT_DOUBLE_EQ(pg_.paths[0].fixup, 0.001);  // a micron user unit is metric
  ASSERT_EQ(pg_.polygons.size(), 2u);
  // The flush-ended 100-wide path from (0,0) to (1000,0) becomes the rectangle y = ±50, closed
  // back on its first point.
  EXPECT_EQ(pg_.polygons[0].points,
            (std::vector<int32_t>{0, 50, 1000, 50, 1000, -50, 0, -50, 0, 50}));
  // The square-ended path reaches half its width beyond its ends; its turn is mitred.
  EXPECT_EQ(pg_.polygons[1].points,
            (std::vector<int32_t>{-50, 2050, 950, 2050, 950, 3050, 1000, 3050, 1050, 3050, 1050,
                                  1950, -50, 1950, -50, 2050}));

  // OTHER and TOP's reference to it are gone. The box and the zero-width path stay as they are,
  // and each wide path comes back as a layer-3 BOUNDARY. The text stays in the stream though it is
  // left out of the PG data.
  EXPECT_EQ(Outline("chip.gdx"),
            (std::vector<std::string>{
                "STRNAME TOP", "SREF", "SNAME SUB", "BOUNDARY", "LAYER 1",     "BOX",
                "LAYER 2",     "PATH", "LAYER 1",   "BOUNDARY", "LAYER 3",     "BOUNDARY",
                "LAYER 3",     "TEXT", "LAYER 1",   "ENDSTR",   "STRNAME SUB", "BOUNDARY",
                "LAYER 5",     "PATH", "LAYER 5",   "ENDSTR",   "ENDLIB"}));
  // Each trapezoid comes back as the boundary of its corners in database units.
  const std::vector<testing::ReadRecord> records = ReadRecords("chip.gdx");
  // The first layer-3 record belongs to the first trapezoid; two records on from it is the one the
  // test reads the corners from.
  const auto first_trapezoid = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r.type == kGdsLayer && r.ints[0] == 3;
  });
  ASSERT_NE(first_trapezoid, records.end());
  EXPECT_EQ((first_trapezoid + 2)->ints,
            (std::vector<int32_t>{0, -50, 1000, -50, 1000, 50, 0, 50, 0, -50}));

  // The stream up to UNITS is the input's, and the file is padded to 2048 bytes.
  const std::string input = ScratchJob::Read("chip.gds");
  const std::string output = ScratchJob::Read("chip.gdx");
  EXPECT_EQ(output.size() % 2048, 0u);
  // records[3] must be UNITS; the sizes of the first four records give the length of the part
  // copied unchanged.
  const size_t units = records[3].bytes.size();
  ASSERT_EQ(records[3].type, kGdsUnits);
  const size_t prefix =
      records[0].bytes.size() + records[1].bytes.size() + records[2].bytes.size() + units;
  EXPECT_EQ(output.substr(0, prefix), input.substr(0, prefix));

  const std::string log = ScratchJob::Read("chip.log");
  // Both sides are cut to 60 characters, so only the opening of the options block is compared: the
  // blank lines, the heading, the program path and the input.
  EXPECT_EQ(log.substr(0, 60),
            std::string("\r\n\r\nTranslation Options:\r\n  /opt/bin/tabreng\r\n  chip.gds\r\n  1.5")
                .substr(0, 60));
  EXPECT_NE(log.find("  -polycnt:4\r\n  -opost\r\n"), std::string::npos);
  // The log names the selected top and then each selected structure, TOP and SUB, without OTHER.
  EXPECT_NE(log.find("\r\n\r\nTop Structure Selected: TOP\r\n\r\nTOP\r\nSUB\r\n\r\n"),
            std::string::npos);
  // The library's two warnings and the text left out.
  EXPECT_NE(log.find("\r\n\r\n3 warning(s) and 1 error(s) are detected in the translations.\r\n"),
            std::string::npos);

  EXPECT_TRUE(Sent("STATUS 1 Translating Structure...\n"));
  EXPECT_TRUE(Sent("STATUS 2 SUB\n"));
  EXPECT_TRUE(Sent("TEXT 2 100%\n"));
  EXPECT_TRUE(Sent("TEXT 1 Generating INT Data...\n"));
  EXPECT_TRUE(Sent("LIST-ADD 5\n"));
}

// The file order here puts the unselected OTHER between TOP and SUB. The check covers one thread
// and four, as the structure boundaries are found the same way on both.
TEST_F(EngineTest, AnUnselectedStructureLeavesTheStructuresAfterItWhole) {
  // OTHER is not below TOP: it is left out of the translated stream, and SUB after it
  // keeps its BGNSTR.
  {
    Layout l("order.gds");
    l.Begin("TOP");
    l.Sref("SUB", {0, 0});
    l.Boundary(1, Square(0, 0, 1000));
    l.End();
    l.Begin("OTHER");
    l.Boundary(1, Square(0, 0, 10));
    l.End();
    l.Begin("SUB");
    l.Boundary(5, Square(100, 100, 200));
    l.End();
    l.Finish();
  }
  ScratchJob::Write("order.ssn",
                    "LAYERS_CONTAINING_DATA\n--\n1,5\n\n"
                    "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n  |__ SUB\nOTHER\n");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    environment_.threads = threads;
    // Only the structure framing is compared, so each BGNSTR must come before its STRNAME and none
    // may be lost after OTHER is skipped.
    ASSERT_GE(Run({"-opost"}, "order.gds"), 0);
    std::vector<std::string> framing;
    for (const testing::ReadRecord& r : ReadRecords("order.gdx")) {
      if (r.type == kGdsBgnStr || r.type == kGdsEndStr || r.type == kGdsEndLib) {
        framing.emplace_back(GdsRecordName(r.type));
      } else if (r.type == kGdsStrName) {
        framing.push_back("STRNAME " + r.text);
      }
    }
    EXPECT_EQ(framing, (std::vector<std::string>{"BGNSTR", "STRNAME TOP", "ENDSTR", "BGNSTR",
                                                 "STRNAME SUB", "ENDSTR", "ENDLIB"}));
  }
}

// The same input runs with an empty GDS.CFG and with one that turns qualification off. The stream,
// the PG names and the header stream's layer file name must all follow the setting.
TEST_F(EngineTest, GdsQualifyMakesStructureNamesPlainInTheStreamAndThePgNames) {
  // Names with characters outside letters, digits, '$' and '_'; the report draws them as
  // they stand. GDSQUALIFY is on unless GDS.CFG turns it off.
  Layout l("odd.gds");
  l.Begin("TOP-1");
  l.Sref("SUB.A", {0, 0});
  l.Path(1, 0, 0, {{0, 0}, {500, 0}});
  l.End();
  l.Begin("SUB.A");
  l.Path(1, 0, 0, {{0, 0}, {0, 900}});
  l.End();
  l.Finish();
  ScratchJob::Write("odd.ssn",
                    "LAYERS_CONTAINING_DATA\n------\n1\n\n"
                    "HIERARCHY of INDEPENDENT STRUCTURES\nTOP-1\n  |__ SUB.A\n");
  struct Case {
    const char* settings;
    std::vector<std::string> outline;
    std::vector<std::string> pg_names;
  };
  // Qualified, '-' and '.' become '_', in STRNAME and SNAME alike, so the reference still finds
  // its structure.
  const Case cases[] = {
      {"",
       {"STRNAME TOP_1", "SREF", "SNAME SUB_A", "PATH", "LAYER 1", "ENDSTR", "STRNAME SUB_A",
        "PATH", "LAYER 1", "ENDSTR", "ENDLIB"},
       {"TOP_1", "SUB_A"}},
      {"GDSQUALIFY\nOFF\n",
       {"STRNAME TOP-1", "SREF", "SNAME SUB.A", "PATH", "LAYER 1", "ENDSTR", "STRNAME SUB.A",
        "PATH", "LAYER 1", "ENDSTR", "ENDLIB"},
       {"TOP-1", "SUB.A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // An empty settings file leaves every setting at its default.
    ScratchJob::Write("GDS.CFG", c.settings);
    pg_.paths.clear();
    ASSERT_EQ(Run({"-s1.0", "-opost"}, "odd.gds"), 0) << (Messages().empty() ? "" : Messages()[0]);
    EXPECT_EQ(Outline("odd.gdx"), c.outline);
    std::vector<std::string> names;
    for (const auto& path : pg_.paths) names.push_back(path.name);
    EXPECT_EQ(names, c.pg_names);
    // The layer's output name in the header stream starts with the top's first six.
    const std::string output_name = c.pg_names[0] + "01.gbr";
    EXPECT_NE(ScratchJob::Read("odd.hdx").find(output_name), std::string::npos) << output_name;
  }
}

TEST_F(EngineTest, TheSettingsFileNamedIsReadAndAnotherSpellingOfItIsOnlyLogged) {
  // GDS.CFG left by an earlier run turns the name qualification off; gds.cfg, the file
  // just written, leaves it on. Whichever is named is read; the other is named in the log.
  Layout l("odd.gds");
  l.Begin("TOP-1");
  l.Path(1, 0, 0, {{0, 0}, {500, 0}});
  l.End();
  l.Finish();
  ScratchJob::Write("odd.ssn",
                    "LAYERS_CONTAINING_DATA\n------\n1\n\n"
                    "HIERARCHY of INDEPENDENT STRUCTURES\nTOP-1\n");
  // Both spellings are written, so the two cases differ only in the -cfg option.
  ScratchJob::Write("GDS.CFG", "GDSQUALIFY\nOFF\n");
  ScratchJob::Write("gds.cfg", "GDSQUALIFY\nON\n");
  struct Case {
    std::vector<std::string> options;
    std::string pg_name;
    std::string log_line;
  };
  // With -cfg:gds.cfg the lower-case file is read and qualification stays on; without it GDS.CFG
  // is read and turns qualification off. Either way the other file is only named in the log.
  const Case cases[] = {
      {{"-s1.0", "-opost", "-cfg:gds.cfg"},
       "TOP_1",
       "\r\nSettings file 'GDS.CFG' is not read: the settings are read from 'gds.cfg'.\r\n"},
      {{"-s1.0", "-opost"},
       "TOP-1",
       "\r\nSettings file 'gds.cfg' is not read: the settings are read from 'GDS.CFG'.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pg_name);
    pg_.paths.clear();
    ASSERT_EQ(Run(c.options, "odd.gds"), 0) << (Messages().empty() ? "" : Messages()[0]);
    ASSERT_FALSE(pg_.paths.empty());
    EXPECT_EQ(pg_.paths[0].name, c.pg_name);
    EXPECT_NE(ScratchJob::Read("odd.log").find(c.log_line), std::string::npos)
        << ScratchJob::Read("odd.log");
  }
  // With one spelling only, the log says nothing of it.
  std::filesystem::remove("GDS.CFG");
  ASSERT_EQ(Run({"-s1.0", "-opost", "-cfg:gds.cfg"}, "odd.gds"), 0);
  EXPECT_EQ(ScratchJob::Read("odd.log").find("Settings file"), std::string::npos);
}

TEST_F(EngineTest, MilUnitsGiveFixupInMils) {
  // The same chip with a MIL user unit; the PG data must not change in amount.
  WriteChip("mil.gds", "MIL");
  ScratchJob::Write("mil.ssn", kChipReport);
  ASSERT_EQ(Run({"-opost"}, "mil.gds"), kChipTexts);
  ASSERT_FALSE(pg_.paths.empty());
  // A database unit of 0.001 mil.
  EXPECT_DOUBLE_EQ(pg_.paths[0].fixup, 0.001);
  EXPECT_EQ(pg_.polygons.size(), 2u);
}

TEST_F(EngineTest, HandOffModeReplacesBoundariesAndBoxesByTrapezoids) {
  // The first polygon call gets this two-trapezoid table; later calls get the recorder's default.
  pg_.tables.push_back({PgTrapezoid{{0, 0, 1000, 0, 1000, 500, 0, 500}},
                        PgTrapezoid{{0, 500, 1000, 500, 1000, 1000, 0, 1000}}});
  // -pg without a count: the boundaries and the box go to PG as polygons too.
  ASSERT_EQ(Run({"-pg", "-opost"}), kChipTexts);
  // The boundary of TOP, its box, the two path outlines, SUB's boundary.
  ASSERT_EQ(pg_.polygons.size(), 5u);
  // The box reaches PG as a closed five-point polygon, the first of the polygon calls.
  EXPECT_EQ(pg_.polygons[0].points,
            (std::vector<int32_t>{0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0}));
  const std::vector<std::string> outline = Outline("chip.gdx");
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "BOX"), 0);
  // Two trapezoids for the first boundary, one for each other polygon.
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "BOUNDARY"), 6);
}

TEST_F(EngineTest, LayerSelectionDropsElements) {
  // -x3 leaves out layer 3, where both wide paths lie, so no polygon reaches PG; the two
  // zero-width paths still do.
  ASSERT_EQ(Run({"-opost", "-x3"}), kChipTexts);
  EXPECT_TRUE(pg_.polygons.empty());
  EXPECT_EQ(pg_.paths.size(), 2u);

  pg_ = RecordingPgLibrary();
  // The layer list "1" keeps TOP's layer-1 path and drops SUB's layer-5 path, the layer-2 box and
  // both layer-3 paths.
  ASSERT_EQ(Run({"-opost"}, "chip.gds", "1"), kChipTexts);
  EXPECT_EQ(pg_.paths.size(), 1u);
  const std::vector<std::string> outline = Outline("chip.gdx");
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "LAYER 5"), 0);
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "LAYER 2"), 0);
  // TOP's layer-1 boundary, zero-width path and text; OTHER's layer-1 boundary is not selected.
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "LAYER 1"), 3);
}

// The stand-in post-processor of the tests in place of libquenrix.so.
void InstallFakePostProcessor(const std::string& bin) {
  // The library built at TABRENG_FAKE_QUENRIX replaces libquenrix.so in the bin directory,
  // overwriting whatever is there.
  std::filesystem::copy_file(TABRENG_FAKE_QUENRIX, bin + "/libquenrix.so",
                             std::filesystem::copy_options::overwrite_existing);
}

// The lines the stand-in post-processor wrote about its call, or none.
std::vector<std::string> PostProcessorCall() {
  // The file is missing when the post-processor was never called; the test expects no lines in
  // that case.
  std::vector<std::string> lines;
  std::istringstream in(ScratchJob::Read("quenrix_call.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Installs the post-processor in the job's bin directory before each test. The destructor clears
// the two environment variables that set its result and its cancel, so no test passes them on to
// the next.
class PostProcessorTest : public EngineTest {
 public:
  PostProcessorTest() { InstallFakePostProcessor(job_.bin()); }
  ~PostProcessorTest() override {
    unsetenv("TABRENG_FAKE_RESULT");
    unsetenv("TABRENG_FAKE_CANCEL");
  }
  std::string Library() const { return job_.bin() + "/libquenrix.so"; }
};

TEST_F(PostProcessorTest, GetsTheHeaderStreamAndItsResultCountsAsWarnings) {
  // 7 post-processor warnings, 2 library warnings, 1 library error and the text: 7 + 2 + 1 + 1 =
  // 11 = 10 + kChipTexts.
  setenv("TABRENG_FAKE_RESULT", "7", 1);
  pg_.close_warnings = 2;
  pg_.close_errors = 1;
  EXPECT_EQ(Run({"-polycnt:4"}), 10 + kChipTexts);
  // The library is called with two arguments, its own path and the header stream, and it finds the
  // header readable.
  EXPECT_EQ(PostProcessorCall(), (std::vector<std::string>{
                                     "argc 2", "argv " + Library(), "argv chip.hdx",
                                     "terminated yes", "window 0", "cancel 0", "header readable"}));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Sent("TEXT 1 Generating INT Data...\n"));
  // After a successful post-processor call, both temporary streams are removed.
  EXPECT_FALSE(ScratchJob::Exists("chip.gdx"));
  EXPECT_FALSE(ScratchJob::Exists("chip.hdx"));
  // The totals count the library's, the post-processor's and the engine's own warnings.
  EXPECT_NE(ScratchJob::Read("chip.log").find("10 warning(s) and 1 error(s)"), std::string::npos);
}

// The totals line counts every warning the result counts, the engine's own (here the text
// left out of the PG data) among them, so that it adds up to the result.
TEST_F(PostProcessorTest, TheTotalsLineAddsUpToTheResult) {
  struct Case {
    const char* name;
    int32_t pg_warnings, pg_errors;
    const char* post_processor_result;  // nullptr: -opost
    int32_t result;
    const char* totals;
  };
  // Result = library warnings + library errors + post-processor result + text. The totals line
  // counts warnings separately: 2 + 4 + 1 = 7 warnings and 0 errors, for a result of 7.
  const Case cases[] = {
      {"the engine's own only", 0, 0, nullptr, kChipTexts, "1 warning(s) and 0 error(s)"},
      {"with the library's", 2, 1, nullptr, 3 + kChipTexts, "3 warning(s) and 1 error(s)"},
      {"with the post-processor's", 2, 0, "4", 6 + kChipTexts, "7 warning(s) and 0 error(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pg_.close_warnings = c.pg_warnings;
    pg_.close_errors = c.pg_errors;
    // Only the post-processor cases set a result; -opost runs skip the library entirely.
    if (c.post_processor_result != nullptr)
      setenv("TABRENG_FAKE_RESULT", c.post_processor_result, 1);
    EXPECT_EQ(Run(c.post_processor_result != nullptr ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"-opost"}),
              c.result);
    const std::string log = ScratchJob::Read("chip.log");
    EXPECT_NE(
        log.find("\r\n\r\n" + std::string(c.totals) + " are detected in the translations.\r\n"),
        std::string::npos)
        << log;
    // Cleared in the loop so the next case does not pass a result on to a run without it.
    unsetenv("TABRENG_FAKE_RESULT");
  }
}

TEST_F(PostProcessorTest, DebugOptionsArePassedOnAndDbgxKeepsTheStreams) {
  // The debug option becomes a third argument, after the library path and the header stream.
  ASSERT_EQ(Run({"-dbg"}), kChipTexts);
  EXPECT_EQ(PostProcessorCall().at(3), "argv -debug");
  EXPECT_FALSE(ScratchJob::Exists("chip.hdx"));
  // -dbgx keeps both streams after the call; -dbg removes them like a normal run.
  ASSERT_EQ(Run({"-dbgx"}), kChipTexts);
  EXPECT_EQ(PostProcessorCall().at(3), "argv -debugx");
  EXPECT_TRUE(ScratchJob::Exists("chip.gdx"));
  EXPECT_TRUE(ScratchJob::Exists("chip.hdx"));
}

TEST_F(PostProcessorTest, NotCalledInTheCountingPass) {
  // The counting pass returns its count of four paths before any post-processing and writes no
  // stream.
  EXPECT_EQ(Run({"-polycnt"}), 4);
  EXPECT_FALSE(ScratchJob::Exists("quenrix_call.txt"));
  EXPECT_FALSE(ScratchJob::Exists("chip.gdx"));
  EXPECT_FALSE(ScratchJob::Exists("chip.hdx"));
}

TEST_F(PostProcessorTest, ANegativeResultFailsTheJobWithoutAMessage) {
  // A negative post-processor result makes the run return -1 but shows no message; the cause goes
  // only to the log.
  setenv("TABRENG_FAKE_RESULT", "-3", 1);
  EXPECT_EQ(Run({}), -1);
  EXPECT_TRUE(Messages().empty());
  const std::string log = ScratchJob::Read("chip.log");
  // The totals count the failure, and stand before it.
  const size_t totals = log.find(" warning(s) and 1 error(s) are detected in the translations.");
  EXPECT_NE(totals, std::string::npos) << log;
  EXPECT_EQ(log.find(" 0 error(s)"), std::string::npos) << log;
  EXPECT_GT(log.find("The post processor failed with the result -3."), totals) << log;
  EXPECT_NE(log.find("The post processor failed with the result -3."), std::string::npos);
  EXPECT_FALSE(ScratchJob::Exists("chip.gdx"));
}

TEST_F(PostProcessorTest, CancelFromThePostProcessorWinsOverItsResult) {
  setenv("TABRENG_FAKE_RESULT", "5", 1);
  setenv("TABRENG_FAKE_CANCEL", "1", 1);
  // The post-processor's result 5 is ignored once it has cancelled.
  EXPECT_EQ(Run({}), CancelledExitCode);
}

// Stopped by the Cancel, the post-processor has not failed: the log says it was cancelled.
TEST_F(PostProcessorTest, AFailureForTheCancelIsLoggedAsTheCancel) {
  setenv("TABRENG_FAKE_RESULT", "-1", 1);
  setenv("TABRENG_FAKE_CANCEL", "1", 1);
  // The cancel wins over the negative result, and the log names the cancel, not a failure.
  EXPECT_EQ(Run({}), CancelledExitCode);
  EXPECT_TRUE(ScratchJob::Exists("quenrix_call.txt"));
  const std::string log = ScratchJob::Read("chip.log");
  EXPECT_NE(log.find("The translation was cancelled."), std::string::npos) << log;
  EXPECT_EQ(log.find("post processor failed"), std::string::npos) << log;
}

TEST_F(PostProcessorTest, ALibraryThatCannotBeLoadedLeavesTheStreams) {
  struct Case {
    const char* name;
    std::function<void(const std::string& library)> arrange;
    std::string message;
  };
  // One file that is not a library at all, and one real library from the bin directory that lacks
  // the expected entry point.
  const Case cases[] = {
      {"not a library", [](auto& library) { ScratchJob::Write(library, "not a library"); },
       "Error occurred in loading library '{lib}'."},
      {"no entry",
       [](auto& library) {
         std::filesystem::copy_file(std::string(KAVRINTH_BIN_DIR) + "/libvantor.so", library,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "Error occurred in loading function in library '{lib}'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own working directory, so the chip and report are written again and the
    // program directory moves to the new bin.
    ScratchJob job;
    WriteChip("chip.gds");
    ScratchJob::Write("chip.ssn", kChipReport);
    environment_.program_directory = job.bin();
    const std::string library = job.bin() + "/libquenrix.so";
    c.arrange(library);
    notifier_.shown.clear();
    EXPECT_EQ(Run({}), -1);
    std::string message = c.message;
    // "{lib}" is five characters, replaced by the library's full path.
    message.replace(message.find("{lib}"), 5, library);
    EXPECT_EQ(Messages(), std::vector<std::string>{message});
    EXPECT_NE(ScratchJob::Read("chip.log").find(message), std::string::npos);
    // When loading fails, the streams stay behind so the job can be looked into.
    EXPECT_TRUE(ScratchJob::Exists("chip.gdx"));
    EXPECT_TRUE(ScratchJob::Exists("chip.hdx"));
  }
}

// The header stream as the post-processor reads it: one line per element.
std::vector<std::string> HeaderEntries(const std::string& path, GdsLibrary* library) {
  std::string error;
  EXPECT_EQ(GdsReadLibrary(path, library, &error), 0) << error;
  std::vector<std::string> entries;
  // One entry per element of the library read. Named settings print as text=value, with their
  // setting kind in brackets unless it is text. Layer files and apertures print their fields. Any
  // other kind gives an empty line.
  for (const GdsElement& e : library->elements) {
    std::ostringstream line;
    if (e.kind == kGdsExtNamedSetting) {
      line << e.text << "=";
      std::visit([&](const auto& value) { line << value; }, e.SettingValue());
      if (e.setting_kind != kGdsSettingText) line << " (" << e.setting_kind << ")";
    } else if (e.kind == kGdsExtLayerFile) {
      line << "layer " << e.uinteger << " " << e.ustring;
    } else if (e.kind == kGdsExtAperture) {
      line << "aperture " << e.uinteger << " " << e.ustring << " " << e.elflags << " " << e.pathtype
           << " " << e.mags.at(0) << " " << e.mags.at(1);
    }
    entries.push_back(line.str());
  }
  return entries;
}

TEST_F(PostProcessorTest, TheHeaderStreamCarriesTheSettingsLayersAndApertures) {
  // A MIN_LINE, a MAP_CIRCLE, a GERBER aperture file and two REFLIBS; the other settings keep
  // their defaults in the header.
  ScratchJob::Write("GDS.CFG",
                    "MIN_LINE\n0.5\n\nMAP_CIRCLE\nON\n\nGERBER\napt.cfg\n"
                    "\nREFLIBS\nlib.one\nlib.two\n");
  // Two apertures, D10 and D11, with F and D giving elflags 0 and 1. The aperture file's ETCH and
  // FTEXT reach GBR$ETCH and GBR$FTEXT.
  ScratchJob::Write("apt.cfg", "ETCH 0.25\nD10 a F ROUND 1.5\nD11 b D ROUND 2\nFTEXT D44\n");
  // Layers 1 and 5 and the top TOP give the layer files TOP01.gbr and TOP05.gbr; -s2.5 gives
  // PG$SCALE.
  ASSERT_EQ(Run({"-s2.5"}, "chip.gds", "1,5", "TOP"), 0);
  GdsLibrary header;
  const std::vector<std::string> expected = {"$TOPSTR$=TOP",
                                             "GBR$POLYFILL=0 (3)",
                                             "GBR$LCLFILL=1 (3)",
                                             "GBR$ETCH=0.25 (2)",
                                             "GBR$PRESCL=1 (3)",
                                             "GBR$MAPCIR=1 (3)",
                                             "GBR$UNIT=1 (3)",
                                             "GBR$FMT1=2 (3)",
                                             "GBR$FMT2=4 (3)",
                                             "GBR$SCAL=1 (3)",
                                             "GBR$CR=0 (3)",
                                             "GBR$LEAD=0 (3)",
                                             "GBR$CIRC=0 (3)",
                                             "ARCRES=4 (2)",
                                             "GBR$TEXT=0 (3)",
                                             "GBR$FTEXT=44 (3)",
                                             "GBR$TEXTSCALE=0.142857 (2)",
                                             "GBR$FTEXTSCALE=0.02 (2)",
                                             "GBR$LINE=10 (3)",
                                             "GBR$TRACE$=0 (3)",
                                             "GBR$OUTLN0=1 (3)",
                                             "GBR$OUTLN1=10 (3)",
                                             "GBR$OUTLN2=10 (3)",
                                             "GBR$START$=10 (3)",
                                             "GBR$MLT$=1 (2)",
                                             "GBR$XOFF=0 (2)",
                                             "GBR$YOFF=0 (2)",
                                             "GBR$STYLE=0 (3)",
                                             "GBR$FLOAT0=1 (3)",
                                             "GBR$EXCLD0=0 (3)",
                                             "layer 1 TOP01.gbr",
                                             "layer 5 TOP05.gbr",
                                             "GBR$NOAPTS=2 (3)",
                                             "aperture 10 a 0 0 1.5 0",
                                             "aperture 11 b 1 0 2 0",
                                             "GBR$UNIT=3 (3)",
                                             "PG$SCALE=2.5 (2)",
                                             "$FIXUP$=1 (2)",
                                             "$JUMP$=chip.gdx"};
  // The entries are read from quenrix_header.copy, the header stream as the post-processor saw it,
  // since chip.hdx is removed after the call.
  const std::vector<std::string> entries = HeaderEntries("quenrix_header.copy", &header);
  // Compared in two halves, so that a difference shows in the message.
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 30),
            std::vector<std::string>(expected.begin(), expected.begin() + 30));
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 30, entries.end()),
            std::vector<std::string>(expected.begin() + 30, expected.end()));
  // Written before the input's units were known: "USER" of size 0.
  EXPECT_EQ(header.user_units_per_database_unit, 0);
  EXPECT_EQ(header.metres_per_database_unit, 0);
  EXPECT_EQ(header.reflibs, (std::vector<std::string>{"lib.one", "lib.two"}));
  // The header stream carries settings only, with no structures.
  EXPECT_TRUE(header.structures.empty());

  // A mil user unit gives GBR$UNIT 1 at the end; without -s there is no PG$SCALE.
  WriteChip("mil.gds", "MIL");
  ScratchJob::Write("mil.ssn", kChipReport);
  // Run without -s: the header's last three entries drop PG$SCALE and end with the unit, the fixup
  // and the stream name.
  ASSERT_EQ(Run({}, "mil.gds"), 0);
  const std::vector<std::string> mil = HeaderEntries("quenrix_header.copy", &header);
  EXPECT_EQ(std::vector<std::string>(mil.end() - 3, mil.end()),
            (std::vector<std::string>{"GBR$UNIT=1 (3)", "$FIXUP$=1 (2)", "$JUMP$=mil.gdx"}));
}

TEST(LayerOutputNames, FirstSixCharactersOfTheTopAndTwoDigits) {
  // The top is cut to six characters and the layer padded to at least two digits: "CHIPTOP", 5
  // gives "CHIPTO05". A layer of three digits keeps all three, and a short top keeps its length.
  EXPECT_EQ(LayerOutputName("CHIPTOP", 5), "CHIPTO05.gbr");
  EXPECT_EQ(LayerOutputName("CHIPTOP", 123), "CHIPTO123.gbr");
  EXPECT_EQ(LayerOutputName("AB", 10), "AB10.gbr");
}

// -stderr <file>: the log goes to standard error, which goes to that file; there is no
// .log and no .err file.
TEST_F(EngineTest, LogGoesIntoTheFileStderrNames) {
  // The file named after -stderr receives the whole log, from the options block to the totals
  // line.
  ASSERT_EQ(Run({"-opost", "-stderr", "first.txt"}), kChipTexts);
  EXPECT_FALSE(ScratchJob::Exists("chip.log"));
  EXPECT_FALSE(ScratchJob::Exists("chip.err"));
  const std::string log = ScratchJob::Read("first.txt");
  EXPECT_NE(log.find("Translation Options:"), std::string::npos) << log;
  EXPECT_NE(log.find("warning(s) and 0 error(s) are detected in the translations."),
            std::string::npos)
      << log;
}

// Cancels the run at the first polygon.
class CancellingPg : public RecordingPgLibrary {
 public:
  // Requests the cancel on every polygon and still records it, so the first polygon is recorded
  // and the engine stops before a second.
  int32_t Polygon(const int32_t* points, int32_t count, PgTrapezoid* table, int32_t capacity,
                  double fixup, const char* name) override {
    RequestCancel();
    return RecordingPgLibrary::Polygon(points, count, table, capacity, fixup, name);
  }
};

TEST_F(EngineTest, CancelEndsWithTheCancelledResultAndStillClosesPg) {
  // The cancelling library replaces the fixture's recorder for this run only.
  CancellingPg pg;
  environment_.pg = &pg;
  EXPECT_EQ(Run({"-polycnt:4"}), CancelledExitCode);
  // PG is closed once even though the run was cancelled.
  EXPECT_EQ(pg.close_calls, 1);
  EXPECT_EQ(pg.polygons.size(), 1u);
  EXPECT_NE(ScratchJob::Read("chip.log").find("The translation was cancelled."), std::string::npos);
  EXPECT_FALSE(ScratchJob::Exists("chip.gdx"));
  EXPECT_FALSE(ScratchJob::Exists("chip.hdx"));
}

TEST_F(EngineTest, ReturnedEntryCountIsTrustedOnlyWithinTheTable) {
  // Every polygon call returns -5. Each of the two wide paths is counted as one warning and writes
  // no trapezoids, so no layer-3 record appears.
  pg_.forced_result = -5;
  ASSERT_EQ(Run({"-opost"}), 2 + kChipTexts);  // one counted warning per polygon
  const std::string log = ScratchJob::Read("chip.log");
  size_t warnings = 0;
  for (size_t at = log.find("Warning: "); at != std::string::npos;
       at = log.find("Warning: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u + kChipTexts);
  const std::vector<std::string> outline = Outline("chip.gdx");
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "LAYER 3"), 0);

  pg_ = RecordingPgLibrary();
  // A count one past the table is held to the table's capacity, so each of the two paths writes
  // kPgTableCapacity trapezoids and is still counted as a warning.
  pg_.forced_result = kPgTableCapacity + 1;
  ASSERT_EQ(Run({"-opost"}), 2 + kChipTexts);
  const std::vector<std::string> full = Outline("chip.gdx");
  EXPECT_EQ(std::count(full.begin(), full.end(), "LAYER 3"), 2 * kPgTableCapacity);
}

// -prune drops the structures below the top that hold nothing the job translates (nothing
// at all, or only elements on layers left out) and repeats the pass; a structure that holds
// only paths holds PG data and stays, and so does the top, whatever it holds.
TEST_F(EngineTest, PruneRemovesOnlyStructuresWithNothingTranslatedAndRepeats) {
  {
    // PATHS holds only a 20-wide path, EMPTY holds nothing, and OFFLAYER holds a boundary on layer
    // 7, which the layer list "1" leaves out.
    Layout l("prune.gds");
    l.Begin("TOP");
    l.Sref("PATHS", {0, 0});
    l.Sref("EMPTY", {0, 0});
    l.Sref("OFFLAYER", {0, 0});
    l.Boundary(1, Square(0, 0, 10));
    l.End();
    l.Begin("PATHS");
    l.Path(1, 20, 0, {{0, 0}, {100, 0}});
    l.End();
    l.Begin("EMPTY");
    l.End();
    l.Begin("OFFLAYER");
    l.Boundary(7, Square(0, 0, 10));
    l.End();
    l.Finish();
  }
  ScratchJob::Write("prune.ssn",
                    "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n  |__ PATHS\n  |__ EMPTY\n"
                    "  |__ OFFLAYER\n");
  // The result is 0: without -pg the boundaries stay out of PG, and there is no text.
  ASSERT_EQ(Run({"-opost", "-prune"}, "prune.gds", "1"), 0);
  EXPECT_EQ(Outline("prune.gdx"),
            (std::vector<std::string>{"STRNAME TOP", "SREF", "SNAME PATHS", "BOUNDARY", "LAYER 1",
                                      "ENDSTR", "STRNAME PATHS", "PATH", "LAYER 1", "ENDSTR",
                                      "ENDLIB"}));
  // The path went to PG in the first run only.
  EXPECT_EQ(pg_.polygons.size(), 1u);

  // A top that holds only paths, or nothing, is the structure the layer files come from;
  // a path's trapezoids come back as boundaries.
  const std::pair<bool, std::vector<std::string>> tops[] = {
      {true, {"STRNAME TOP", "BOUNDARY", "LAYER 1", "ENDSTR", "ENDLIB"}},
      {false, {"STRNAME TOP", "ENDSTR", "ENDLIB"}},
  };
  // A top holding only a path keeps the path's trapezoid as a boundary; an empty top stays as an
  // empty structure.
  for (const auto& [with_path, outline] : tops) {
    SCOPED_TRACE(with_path);
    {
      Layout l("top.gds");
      l.Begin("TOP");
      if (with_path) l.Path(1, 20, 0, {{0, 0}, {100, 0}});
      l.End();
      l.Finish();
    }
    ScratchJob::Write("top.ssn", "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n");
    pg_ = RecordingPgLibrary();
    ASSERT_EQ(Run({"-opost", "-prune"}, "top.gds"), 0);
    EXPECT_EQ(Outline("top.gdx"), outline);
    EXPECT_EQ(pg_.polygons.size(), with_path ? 1u : 0u);
  }

  // Where the user may start no more threads, the stream a repeat replaces is removed on
  // the engine's own thread.
  const std::string pruned = ScratchJob::Read("prune.gdx");
  // True when no file whose name starts with prune.gdx remains besides prune.gdx itself, so the
  // repeat leaves no other copy of the stream.
  const auto only_the_stream = [] {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("prune.gdx") && name != "prune.gdx") return false;
    }
    return true;
  };
  test_support::HandOver(job_.path());
  // The repeat pass must give the same stream as before and leave no other copy of it, with thread
  // creation forbidden.
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              return test_support::ForbidNewThreads() &&
                     Run({"-opost", "-prune"}, "prune.gds", "1") == 0 &&
                     ScratchJob::Read("prune.gdx") == pruned && only_the_stream();
            }),
            true);
}

// "=" takes the report's own top: of its independent structures, the one with the deepest
// hierarchy, the last of equally deep ones. The log names the structure taken and the
// others, also with -q, so that a user who meant another sees it.
TEST_F(EngineTest, TheLogNamesTheTopThatEqualsSignTook) {
  // In the second report OTHER has no children, while TOP and SUB each have one level below them.
  // The two are equally deep, so the last, SUB, is taken.
  const std::pair<std::string, std::string> cases[] = {
      {kChipReport,
       "\r\nThe top structure '=' is TOP: of the scan report's 2 independent structures (TOP, "
       "OTHER), the one with the deepest hierarchy, the last of equally deep ones. To translate "
       "another, name it as the fourth word.\r\n"},
      {"HIERARCHY of INDEPENDENT STRUCTURES\nOTHER\nTOP\n  |__ SUB\nSUB\n  |__ OTHER\n",
       "\r\nThe top structure '=' is SUB: of the scan report's 3 independent structures (OTHER, "
       "TOP, SUB), the one with the deepest hierarchy, the last of equally deep ones. To "
       "translate another, name it as the fourth word.\r\n"},
      {"HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n  |__ SUB\n",
       "\r\nThe top structure '=' is TOP, the scan report's only independent structure.\r\n"},
  };
  for (const auto& [report, line] : cases) {
    SCOPED_TRACE(report);
    ScratchJob::Write("chip.ssn", report);
    // -q is passed so the check shows the line is written even then.
    ASSERT_GE(Run({"-opost", "-q"}), 0);
    EXPECT_NE(ScratchJob::Read("chip.log").find(line), std::string::npos)
        << ScratchJob::Read("chip.log");
  }
  // A top named outright needs no such line.
  ASSERT_GE(Run({"-opost"}, "chip.gds", "=", "TOP"), 0);
  EXPECT_EQ(ScratchJob::Read("chip.log").find("The top structure '='"), std::string::npos);
}

TEST_F(EngineTest, ScanModeListsUnitsWidthsAndCircles) {
  {
    Layout l("scan.gds");
    l.Begin("TOP");
    testing::Points circle;
    // 33 points with i % 32 turning the last back onto the first, so the boundary closes on a
    // circle of radius 50000.
    for (int i = 0; i <= 32; ++i) {
      const double angle = 2 * 3.141592653589793 * (i % 32) / 32;
      circle.push_back({static_cast<int32_t>(std::lround(50000 * std::cos(angle))),
                        static_cast<int32_t>(std::lround(50000 * std::sin(angle)))});
    }
    l.Boundary(1, circle);
    l.Path(1, 250, 0, {{0, 0}, {100, 0}});
    l.End();
    l.Finish();
  }
  ScratchJob::Write("scan.ssn", "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n");
  // -scan returns 0: it translates nothing, so no text is counted as left out.
  ASSERT_EQ(Run({"-scan"}, "scan.gds"), 0);
  const std::string log = ScratchJob::Read("scan.log");
  // The units, in inches and in millimetres, for the stream's micron user unit.
  EXPECT_NE(log.find("U:0.001 1e-09 1e-06\nI:3.93701e-05\nM:0.001\n"), std::string::npos);
  EXPECT_NE(log.find("# a 0.00787402 draw in inches, or a 0.2 draw in mm.\n"), std::string::npos);
  EXPECT_NE(log.find("W:250\n"), std::string::npos);
  const size_t circle = log.find("\nC:");
  ASSERT_NE(circle, std::string::npos);
  // The radius is read from the characters after "C:", allowing rounding of the points to whole
  // units.
  EXPECT_NEAR(std::stod(log.substr(circle + 3)), 50000, 1);
  EXPECT_EQ(log.find("\nC:", circle + 1), std::string::npos) << "each radius is listed once";
  EXPECT_EQ(log.find("Top Structure Selected"), std::string::npos);
  // Scan mode writes no streams, and boundaries go to PG.
  EXPECT_FALSE(ScratchJob::Exists("scan.gdx"));
  EXPECT_FALSE(ScratchJob::Exists("scan.hdx"));
  // The circle boundary and the 250-wide path's outline.
  EXPECT_EQ(pg_.polygons.size(), 2u);
}

TEST_F(EngineTest, NoZeroFillWhenTheStreamEndsOnABlock) {
  // Writes a one-text stream whose size is set by the text's length.
  const auto write = [](size_t text_length) {
    Layout l("fill.gds");
    l.Begin("TOP");
    l.Text(1, std::string(text_length, 'x'), {0, 0});
    l.End();
    l.Finish();
  };
  ScratchJob::Write("fill.ssn", "HIERARCHY of INDEPENDENT STRUCTURES\nTOP\n");
  write(100);
  ASSERT_EQ(Run({"-opost"}, "fill.gds"), 1);  // the text, left out of the PG data
  const std::vector<testing::ReadRecord> records = ReadRecords("fill.gdx");
  // The bytes in records, which the padding must round up to the next multiple of 2048.
  const size_t used =
      std::accumulate(records.begin(), records.end(), size_t{0},
                      [](size_t sum, const auto& r) { return sum + r.bytes.size(); });
  ASSERT_NE(used % 2048, 0u);
  EXPECT_EQ(ScratchJob::Read("fill.gdx").size(), (used / 2048 + 1) * 2048);

  // Lengthening the text by what the first file's padding held makes the records end exactly on a
  // block. For example, used = 300 lengthens it by 1748, and the records fill 2048.
  write(100 + 2048 - used % 2048);
  ASSERT_EQ(Run({"-opost"}, "fill.gds"), 1);  // the text, left out of the PG data
  EXPECT_EQ(ScratchJob::Read("fill.gdx").size(), (used / 2048 + 1) * 2048);
  const std::vector<testing::ReadRecord> exact = ReadRecords("fill.gdx");
  // The records fill the whole file, so not one zero byte was added.
  EXPECT_EQ(std::accumulate(exact.begin(), exact.end(), size_t{0},
                            [](size_t sum, const auto& r) { return sum + r.bytes.size(); }),
            (used / 2048 + 1) * 2048);
}

// Bytes of a stream file with one element, for malformed-input cases.
std::string TruncatedChip() {
  std::string bytes = ScratchJob::Read("chip.gds");
  // Everything from the last match of the four-byte pattern on is dropped, so the read fails
  // before the end of the library.
  const size_t end = bytes.rfind(std::string("\x00\x04\x04\x00", 4));
  return bytes.substr(0, end);
}

TEST_F(EngineTest, UnreadableInputFailsAfterClosingPgAndLogsTheCause) {
  ScratchJob::Write("cut.gds", TruncatedChip());
  ScratchJob::Write("cut.ssn", kChipReport);
  // An unreadable input ends the run with -1, after PG was closed once and the totals line was
  // logged.
  EXPECT_EQ(Run({"-opost"}, "cut.gds"), -1);
  EXPECT_EQ(pg_.close_calls, 1);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_NE(notifier_.shown[0].text.find("ends without ENDLIB"), std::string::npos);
  const std::string log = ScratchJob::Read("cut.log");
  EXPECT_NE(log.find("ends without ENDLIB"), std::string::npos);
  EXPECT_NE(log.find("warning(s) and"), std::string::npos);
  EXPECT_FALSE(ScratchJob::Exists("cut.gdx"));
  EXPECT_FALSE(ScratchJob::Exists("cut.hdx"));

  // With -dbgx the temporaries stay for a look.
  EXPECT_EQ(Run({"-dbgx"}, "cut.gds"), -1);
  EXPECT_TRUE(ScratchJob::Exists("cut.hdx"));
}

// Builds one stream record: a two-byte big-endian length that counts the four header bytes, then
// the record type, the data type and the data. An empty record has length 4.
std::string Record(int type, int data_type, const std::string& data) {
  const size_t length = data.size() + 4;
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
                     static_cast<char>(type), static_cast<char>(data_type)} +
         data;
}

TEST_F(EngineTest, MalformedRecordsGiveAClearMessage) {
  std::string start;
  {
    // HEADER .. UNITS of a real stream.
    const std::vector<testing::ReadRecord> records = ReadRecords("chip.gds");
    // The first four records of a real stream are kept, so the cases below change only what
    // follows UNITS.
    for (size_t i = 0; i < 4; ++i) start.append(records[i].bytes.begin(), records[i].bytes.end());
  }
  // A BGNSTR with 24 bytes of data, which every case that is not a whole file begins its structure
  // with.
  const std::string begin = Record(kGdsBgnStr, 2, std::string(24, '\0'));
  const std::string end = Record(kGdsEndStr, 0, "") + Record(kGdsEndLib, 0, "");
  const std::string long_name(40, 'L');
  struct Case {
    const char* name;
    std::string body;
    std::string top;
    std::string message_part;
    bool whole_file = false;  // the body is the whole file, not what follows UNITS
  };
  // odd length gives STRNAME "TOP" a length of 3 + 4 = 7. short length declares a length of 2.
  // long name has 40 characters. layer gives a boundary an out-of-range layer. units replaces the
  // whole file with a HEADER and a UNITS record.
  const Case cases[] = {
      {"gzip-compressed", std::string("\x1f\x8b\x08\x00", 4) + ScratchJob::Read("chip.gds"), "TOP",
       "Unable to read the GDS file 'bad.gds': the file is compressed (gzip), not a GDSII "
       "stream; decompress it first (gunzip).",
       true},
      {"odd length", begin + Record(kGdsStrName, 6, "TOP") + end, "TOP", "is odd"},
      {"short length", begin + std::string("\x00\x02\x06\x06", 4) + end, "TOP", "below 4"},
      {"long name", begin + Record(kGdsStrName, 6, long_name) + end, long_name,
       "is longer than 33 characters"},
      {"layer",
       begin + Record(kGdsStrName, 6, std::string("TOP\0", 4)) + Record(kGdsBoundary, 0, "") +
           Record(kGdsLayer, 2, std::string("\x07\xD0", 2)) + end,
       "TOP", "Layer 2000 in structure TOP"},
      {"units",
       Record(kGdsHeader, 2, std::string("\x02\x58", 2)) +
           Record(kGdsUnits, 5, std::string(16, '\0')) + end,
       "TOP", "malformed UNITS record", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifier_.shown.clear();
    pg_ = RecordingPgLibrary();
    // Whole-file cases are written as they stand; the others follow the real HEADER to UNITS
    // prefix.
    const std::string body = c.whole_file ? c.body : start + c.body;
    ScratchJob::Write("bad.gds", body);
    // The report names the case's top, so selection succeeds and the failure comes from reading
    // the stream.
    ScratchJob::Write("bad.ssn", "HIERARCHY of INDEPENDENT STRUCTURES\n" + c.top + "\n");
    EXPECT_EQ(Run({"-opost"}, "bad.gds"), -1);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_NE(notifier_.shown[0].text.find(c.message_part), std::string::npos)
        << notifier_.shown[0].text;
    EXPECT_NE(ScratchJob::Read("bad.log").find(c.message_part), std::string::npos);
  }
}

TEST_F(EngineTest, JobFailuresShowTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(EngineTest&, const std::string& bin)> arrange;
    std::vector<std::string> options;
    std::string input;
    std::string top;
    std::string message;
  };
  // Each case arranges one missing or unusable file, or one bad option or name. Every case must
  // end in -1, with a warning message as its last shown message.
  const Case cases[] = {
      {"scanner",
       [](auto&, auto& bin) { std::filesystem::remove(bin + "/selvar"); },
       {},
       "chip.gds",
       "=",
       "Unable to find scanning module: {bin}/selvar"},
      {"post processor",
       [](auto&, auto& bin) { std::filesystem::remove(bin + "/libquenrix.so"); },
       {},
       "chip.gds",
       "=",
       "Unable to find post processor: {bin}/libquenrix.so"},
      {"input",
       [](auto&, auto&) { std::filesystem::create_directory("dir.gds"); },
       {},
       "dir.gds",
       "=",
       "Unable to open input file 'dir.gds'."},
      {"stdout",
       [](auto&, auto&) { std::filesystem::create_directory("chip.out"); },
       {},
       "chip.gds",
       "=",
       "Unable to open file 'chip.out' for redirection of stdout."},
      {"stderr",
       [](auto&, auto&) { std::filesystem::create_directory("chip.err"); },
       {},
       "chip.gds",
       "=",
       "Unable to open file 'chip.err' for redirection of stderr."},
      {"log",
       [](auto&, auto&) { std::filesystem::create_directory("chip.log"); },
       {},
       "chip.gds",
       "=",
       "Unable to open file 'chip.log' for logging."},
      {"translated",
       [](auto&, auto&) { std::filesystem::create_directory("chip.gdx"); },
       {},
       "chip.gds",
       "=",
       "Unable to open GDS file 'chip.gdx' for output."},
      {"null",
       [](auto& t, auto&) { t.environment_.null_device = "/nonexistent/null"; },
       {},
       "chip.gds",
       "=",
       "Unable to open NULL file 'NUL' for output."},
      {"no match",
       [](auto&, auto&) {},
       {},
       "chip.gds",
       "NOPE",
       "No match to designated top structure NOPE."},
      {"partial name",
       [](auto&, auto&) {},
       {},
       "chip.gds",
       "SU",
       "No match to designated top structure SU."},
      // Without a usable scan report no structure can be chosen: the message says how to
      // make one.
      {"no scan report",
       [](auto&, auto&) { std::filesystem::remove("chip.ssn"); },
       {},
       "chip.gds",
       "TOP",
       "The scan report 'chip.ssn' does not exist in the working directory, so no structure can "
       "be selected.\nMake it with: selvar chip.gds -sh -o:chip.ssn"},
      {"scan report unreadable",
       [](auto&, auto&) {
         std::filesystem::remove("chip.ssn");
         std::filesystem::create_directory("chip.ssn");
       },
       {},
       "chip.gds",
       "=",
       "The scan report 'chip.ssn' cannot be read, so no structure can be selected.\nMake it "
       "again with: selvar chip.gds -sh -o:chip.ssn"},
      {"scan report without hierarchy",
       [](auto&, auto&) { ScratchJob::Write("chip.ssn", "LAYERS_CONTAINING_DATA\n------\n1\n\n"); },
       {},
       "chip.gds",
       "TOP",
       "The scan report 'chip.ssn' holds no structure hierarchy, so no structure can be "
       "selected.\nMake it again with: selvar chip.gds -sh -o:chip.ssn"},
      {"pg.cfg",
       [](auto& t, auto&) { t.pg_.init_result = kPgInitFailed; },
       {},
       "chip.gds",
       "=",
       "Error occurred in getting translation options from pg.cfg.\nThe PG settings file pg.cfg "
       "is not in the working directory {dir}. Tabrun writes it, with gds.cfg, from the job's CFG "
       "file before each translation; "
       "from a terminal, copy the CFG file there as pg.cfg and gds.cfg (as tools/demo.sh does "
       "with demo.cfg).\n"},
      {"input is a side file",
       [](auto&, auto&) {
         std::filesystem::copy_file("chip.gds", "chip.log");
         ScratchJob::Write("chip.ssn", kChipReport);
       },
       {},
       "chip.log",
       "=",
       "The output file 'chip.log' would overwrite the input file 'chip.log'."},
      {"stderr onto input",
       [](auto&, auto&) {},
       {"-stderr", "chip.gds"},
       "chip.gds",
       "=",
       "The output file 'chip.gds' would overwrite the input file 'chip.gds'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory and environment per case, so a directory made or a file removed in one
    // case cannot affect the next.
    ScratchJob job;  // a fresh working directory for each case
    WriteChip("chip.gds");
    ScratchJob::Write("chip.ssn", kChipReport);
    notifier_.shown.clear();
    pg_ = RecordingPgLibrary();
    environment_ = EngineEnvironment();
    environment_.program_directory = job.bin();
    environment_.pg = &pg_;
    c.arrange(*this, job.bin());
    // Only a regular input file is read before the run and compared after it; a directory input is
    // skipped.
    const bool regular = std::filesystem::is_regular_file(c.input);
    const std::string input_before = regular ? ScratchJob::Read(c.input) : "";
    EXPECT_EQ(Run(c.options, c.input, "=", c.top), -1);
    ASSERT_FALSE(notifier_.shown.empty());
    std::string message = c.message;
    // "{bin}" and "{dir}" are five characters, replaced by the job's bin directory and the working
    // directory.
    if (const size_t at = message.find("{bin}"); at != std::string::npos) {
      message.replace(at, 5, job.bin());
    }
    if (const size_t at = message.find("{dir}"); at != std::string::npos) {
      message.replace(at, 5, std::filesystem::current_path().string());
    }
    EXPECT_EQ(notifier_.shown.back().text, message);
    EXPECT_EQ(notifier_.shown.back().icon, MessageIcon::kWarning);
    if (regular) {
      EXPECT_EQ(ScratchJob::Read(c.input), input_before) << "the input is untouched";
    }
    // PG must be closed exactly when PG_INIT was called and did not fail; a failure before
    // PG_INIT, or at it, leaves it unclosed.
    EXPECT_EQ(pg_.close_calls, pg_.init && pg_.init_result != kPgInitFailed ? 1 : 0);
  }
}

TEST_F(EngineTest, MissingFontIsOnlyAWarning) {
  // Without the font the run still returns its usual count; the only message names the missing
  // file.
  std::filesystem::remove(job_.bin() + "/mirelt.shx");
  EXPECT_EQ(Run({"-opost"}), kChipTexts);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Unable to find support file: " + job_.bin() + "/mirelt.shx"});
}

TEST_F(EngineTest, EveryWorkArrayFailureNamesItsArray) {
  // budget is the sum of the sizes of arrays 0 to i-1. Setting budget + 1 lets every earlier array
  // fit and makes array i fail. For i = 0 the budget is 1 byte.
  size_t budget = 0;
  for (size_t i = 0; i < kWorkArrayTable.size(); ++i) {
    SCOPED_TRACE(i);
    notifier_.shown.clear();
    environment_.work_array_budget = budget + 1;  // one byte short of array i
    EXPECT_EQ(Run({"-opost"}), -1);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, kWorkArrayTable[i].message);
    // Arrays 0 to 4 and 8 to 10 are sized as doubles, the rest as 32-bit integers.
    const size_t element_size = (i <= 4 || (i >= 8 && i <= 10)) ? sizeof(double) : sizeof(int32_t);
    budget += kWorkArrayTable[i].elements * element_size;
  }
  // The exact total of all arrays is enough for the run to succeed.
  environment_.work_array_budget = budget;
  EXPECT_EQ(Run({"-opost"}), kChipTexts);
}

TEST(EngineDirectoryTest, UnreadableProgramPathIsAFailure) {
  // A given directory is used with its trailing slash dropped; with none, the program's path is
  // read from the link.
  EXPECT_EQ(EngineDirectory("/opt/kavrinth/bin/", "/proc/self/exe"), "/opt/kavrinth/bin");
  EXPECT_TRUE(EngineDirectory(nullptr, "/proc/self/exe").has_value());
  // An empty directory with a link that cannot be read gives no directory.
  EXPECT_FALSE(EngineDirectory("", "/nonexistent/link").has_value());
}

}  // namespace
}  // namespace kavrinth
