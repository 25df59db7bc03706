// Every command-line program that writes a file a user reads, run over an earlier output
// of the same name and made to fail: by a bad input, by a Cancel (SIGTERM while it writes
// the new output) and by a full disk (a file-size limit set in the child as `ulimit -f`
// sets it, with SIGXFSZ at its default action). The run ends with a failure or the
// cancelled status, never killed by a signal; the earlier output is still there byte for
// byte; no temporary is left beside it; and a full disk is named with the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "pg2gds/pg_writer.h"
#include "tests/robustness/robustness_support.h"

namespace kavrinth {
namespace {

using namespace robustness;

enum class Failure { kBadInput, kCancel, kFullDisk };

// How a program ends on SIGTERM: with the cancelled status 130 after its Cancel, or as the
// signal ends it once it removed its temporaries (a program without a Cancel of its own).
enum class OnSigterm { kCancelled, kEndedBySignal, kNotTried };

struct ProgramCase {
  const char* name;
  std::function<void()> make_inputs;
  std::vector<std::string> argv;
  std::string output;  // the file the run replaces, in the working directory
  std::function<void()> spoil_input;
  OnSigterm on_sigterm = OnSigterm::kCancelled;
  // The file-size limit in bytes: above every file the run writes before the output, and
  // below the output.
  rlim_t size_limit = 1 << 20;
  // Bytes of the new output's temporary at which the Cancel comes.
  uintmax_t cancel_at = 1 << 20;
  // Where the run names the reason of a failed write; empty: its standard error.
  std::string reason_file = {};
};

const std::string kEarlier = "the output of an earlier run, kept byte for byte\r\n";
const std::string kProgramDir = kBinDir;
constexpr int kBigFlashes = 2000000;
constexpr int kArraySide = 1500;  // the post-processor draws 1500 x 1500 squares

std::string Bin(const char* program) { return kBinDir + "/" + program; }

// A GDSII library of a structure TOP with an array of a structure SUB holding one square
// on layer 1, and the scan report and pg.cfg of a job that translates it: quick for the
// engine, long for the post-processor, whose Intermediate file TOP01.int is large.
void MakeArrayJob() {
  GdsWriter writer;
  ASSERT_EQ(writer.OpenLibrary("chip.gds", "UM", 0.001, "", 1.0, false), kGdsOk);
  writer.SetFlags(kGdsNoSpooling);
  writer.BeginStructure("SUB");
  const std::vector<GdsIntPoint> square = {{0, 0}, {500, 0}, {500, 500}, {0, 500}, {0, 0}};
  writer.WriteBoundaryEx(std::span<const GdsIntPoint>(square), 1, 0, 0, 0);
  writer.EndStructure();
  writer.BeginStructure("TOP");
  const int32_t extent = kArraySide * 1000;
  const std::vector<GdsIntPoint> corners = {{0, 0}, {extent, 0}, {0, extent}};
  writer.WriteArefEx("SUB", std::span<const GdsIntPoint>(corners), std::nullopt, kArraySide,
                     kArraySide, 1.0, 0.0, false, 0, 0);
  writer.EndStructure();
  ASSERT_EQ(writer.EndLibrary(), kGdsOk);
  WriteFile("chip.ssn",
            "LAYERS_CONTAINING_DATA\r\n--\r\n1\r\n\r\n"
            "HIERARCHY of INDEPENDENT STRUCTURES\r\nTOP\r\n  |__ SUB\r\n");
  WriteFile("pg.cfg", "SMALLANGLE\r\n0.1\r\n\r\n");
}

// A GDSII library of 400 structures, whose scan report lists every one.
void MakeManyStructures(const std::string& path) {
  GdsWriter writer;
  ASSERT_EQ(writer.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  writer.SetFlags(kGdsNoSpooling);
  const std::vector<GdsIntPoint> square = {{0, 0}, {500, 0}, {500, 500}, {0, 500}, {0, 0}};
  for (int i = 0; i < 400; ++i) {
    writer.BeginStructure("STRUCTURE_" + std::to_string(i));
    writer.WriteBoundaryEx(std::span<const GdsIntPoint>(square), 1 + i % 7, 0, 0, 0);
    writer.EndStructure();
  }
  ASSERT_EQ(writer.EndLibrary(), kGdsOk);
}

// An Intermediate file of a million rectangles, as the post-processor writes them.
void MakeIntermediateFile() {
  PgOutputWriter writer;
  ASSERT_EQ(writer.OpenPgOutput("c.int", kPgFormatIntermediate, kPgAscii), kPgOutputOk);
  for (int i = 0; i < 1000000; ++i) {
    PgOutputShape shape;
    const int32_t x = i % 1000 * 40000, y = i / 1000 * 40000;
    shape.points = {x, y, x + 20000, y, x + 20000, y + 10000, x, y + 10000};
    ASSERT_EQ(writer.WritePgShape(shape), kPgOutputOk);
  }
  ASSERT_EQ(writer.ClosePgOutput(), kPgOutputOk);
}

void SpoilIntermediateFile() { WriteFile("c.int", "this is no Intermediate file\r\n"); }

// A job whose first file converts and whose second does not: the run fails after it
// wrote flashes of the first.
const char kSmallElectromask[] = "<\"two flashes\"\r\nX100Y200W30V10U0S\r\nX50S\r\nZ";
const char kSmallMann[] = "\"T300M two flashes\"\r\nX10Y20W4H2A0;\r\nX30;\r\n$";

const ProgramCase kPrograms[] = {
    {"Corvitex",
     [] {
       WriteFile("big.em", ElectromaskFile(kBigFlashes));
       WriteFile("job.job", EngineJob("big.em"));
     },
     {Bin("corvitex"), "@job.job", "-o:out.gds", "-u:E"},
     "out.gds",
     // A GDSII file listed as a PG file, after one that converts.
     [] {
       WriteFile("a.em", kSmallElectromask);
       MakeManyStructures("lib.gds");
       WriteFile("job.job",
                 "[General]\r\nlayers=layer0,layer1\r\n[layer0]\r\nlayer=1,a.em\r\n"
                 "[layer1]\r\nlayer=2,lib.gds\r\n");
     }},
    {"Corvaxen",
     [] {
       WriteFile("big.dwm", Mann3000File(kBigFlashes));
       WriteFile("job.job", EngineJob("big.dwm"));
     },
     {Bin("corvaxen"), "@job.job", "-o:out.gds", "-u:M", "-3000"},
     "out.gds",
     // A Mann file that ends without its end mark, after one that converts.
     [] {
       WriteFile("a.dwm", kSmallMann);
       std::string cut = kSmallMann;
       cut.pop_back();
       WriteFile("b.dwm", cut);
       WriteFile("job.job",
                 "[General]\r\nlayers=layer0,layer1\r\n[layer0]\r\nlayer=1,a.dwm\r\n"
                 "[layer1]\r\nlayer=2,b.dwm\r\n");
     }},
    {"TabrengIntermediateFile",
     MakeArrayJob,
     {Bin("tabreng"), "chip.gds", "1.5", "=", "="},
     "TOP01.int",
     // The GDSII file cut short of its ENDLIB record.
     [] {
       const std::string library = ReadFile("chip.gds");
       WriteFile("chip.gds", library.substr(0, library.find(std::string("\0\4\4\0", 4))));
     },
     OnSigterm::kCancelled,
     1 << 20,
     1 << 16,
     // The engine leaves the post-processor's reason to pg.log, where Tabrun reads it.
     "pg.log"},
    {"SelvarScanReport",
     [] { MakeManyStructures("chip.gds"); },
     {Bin("selvar"), "chip.gds", "-sh", "-o:chip.ssn"},
     "chip.ssn",
     [] { WriteFile("chip.gds", "no GDSII file at all"); },
     OnSigterm::kNotTried,  // the report is written at the end, in a moment
     2048},
    {"Ferolt",
     MakeIntermediateFile,
     {Bin("ferolt"), "c.int", "microns", "1.0", "-q"},
     "c.em",
     SpoilIntermediateFile,
     OnSigterm::kEndedBySignal,
     1 << 16,
     256 << 10},
    {"Mistrel",
     MakeIntermediateFile,
     {Bin("mistrel"), "c.int", "microns", "1.0", "-q"},
     "c.dwm",
     SpoilIntermediateFile,
     OnSigterm::kEndedBySignal,
     1 << 16,
     256 << 10},
};

struct FailedRunCase {
  const ProgramCase* program;
  Failure failure;
};

void PrintTo(const FailedRunCase& c, std::ostream* out) { *out << c.program->name; }

std::string CaseName(const ::testing::TestParamInfo<FailedRunCase>& info) {
  static const char* const kFailureNames[] = {"BadInput", "Cancel", "FullDisk"};
  return std::string(info.param.program->name) +
         kFailureNames[static_cast<int>(info.param.failure)];
}

std::vector<FailedRunCase> AllCases() {
  std::vector<FailedRunCase> cases;
  for (const ProgramCase& program : kPrograms) {
    cases.push_back({&program, Failure::kBadInput});
    if (program.on_sigterm != OnSigterm::kNotTried) cases.push_back({&program, Failure::kCancel});
    cases.push_back({&program, Failure::kFullDisk});
  }
  return cases;
}

struct ChildEnd {
  int status = 0;
  std::string errors;  // what it wrote to stderr
  bool signalled = false;
};

// Runs the program in the current directory, with stderr into a file outside it. With a
// limit, the child's file size is limited as by `ulimit -f`. `cancel_when` is asked every
// millisecond while the child runs; the child gets SIGTERM the first time it says yes.
ChildEnd RunChild(const std::vector<std::string>& argv, rlim_t limit,
                  const std::function<bool()>& cancel_when) {
  ChildEnd end;
  char errors_path[] = "/tmp/kavrinth-failed-run-stderr-XXXXXX";
  const int errors_fd = ::mkstemp(errors_path);
  EXPECT_GE(errors_fd, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors_fd, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);
    if (limit > 0) {
      const rlimit size{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  EXPECT_GT(child, 0);
  for (;;) {
    const pid_t ended = ::waitpid(child, &end.status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (cancel_when && !end.signalled && cancel_when()) {
      end.signalled = ::kill(child, SIGTERM) == 0;
    }
    ::usleep(1000);
  }
  ::close(errors_fd);
  end.errors = ReadFile(errors_path);
  ::unlink(errors_path);
  return end;
}

// True once a temporary beside the output holds at least `bytes`.
bool TemporaryGrown(const std::string& output, uintmax_t bytes) {
  for (const std::string& name : NamesIn(".")) {
    std::error_code error;
    if (name.starts_with(output + ".") && std::filesystem::file_size(name, error) >= bytes) {
      return true;
    }
  }
  return false;
}

class FailedRunTest : public ::testing::TestWithParam<FailedRunCase> {
 protected:
  FailedRunTest() { ::setenv("KAVRINTH_PROGRAM_DIR", kProgramDir.c_str(), 1); }
  ~FailedRunTest() override { ::unsetenv("KAVRINTH_PROGRAM_DIR"); }
  ScratchDirectory scratch_;
};

TEST_P(FailedRunTest, LeavesTheEarlierOutputAsItWas) {
  const ProgramCase& program = *GetParam().program;
  const Failure failure = GetParam().failure;
  program.make_inputs();
  WriteFile(program.output, kEarlier);
  if (failure == Failure::kBadInput) program.spoil_input();

  std::function<bool()> cancel_when;
  if (failure == Failure::kCancel) {
    cancel_when = [&] { return TemporaryGrown(program.output, program.cancel_at); };
  }
  const ChildEnd end =
      RunChild(program.argv, failure == Failure::kFullDisk ? program.size_limit : 0, cancel_when);

  if (failure == Failure::kCancel) {
    EXPECT_TRUE(end.signalled) << "the run ended before its output grew";
    const bool cancelled = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 130;
    const bool ended_by_signal = WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM;
    EXPECT_TRUE(cancelled || (program.on_sigterm == OnSigterm::kEndedBySignal && ended_by_signal))
        << "status " << end.status << ": " << end.errors;
  } else {
    ASSERT_TRUE(WIFEXITED(end.status)) << "ended by signal " << WTERMSIG(end.status);
    EXPECT_EQ(WEXITSTATUS(end.status), 1) << end.errors;
  }
  if (failure == Failure::kFullDisk) {
    const std::string reasons =
        program.reason_file.empty() ? end.errors : ReadFile(program.reason_file);
    EXPECT_NE(reasons.find(program.output), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("File too large"), std::string::npos) << reasons;
  }
  EXPECT_TRUE(ReadFile(program.output) == kEarlier) << program.output << " was replaced";
  EXPECT_EQ(TemporaryNames(scratch_.Names()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedRunTest, ::testing::ValuesIn(AllCases()), CaseName);

// Each program writes its output where nothing is in the way, so the failures above come
// from what each case did.
class FailedRunBaselineTest : public ::testing::TestWithParam<const ProgramCase*> {
 protected:
  FailedRunBaselineTest() { ::setenv("KAVRINTH_PROGRAM_DIR", kProgramDir.c_str(), 1); }
  ~FailedRunBaselineTest() override { ::unsetenv("KAVRINTH_PROGRAM_DIR"); }
  ScratchDirectory scratch_;
};

TEST_P(FailedRunBaselineTest, ReplacesTheEarlierOutput) {
  const ProgramCase& program = *GetParam();
  program.make_inputs();
  WriteFile(program.output, kEarlier);
  const ChildEnd end = RunChild(program.argv, 0, nullptr);
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0) << end.errors;
  EXPECT_GT(std::filesystem::file_size(program.output), program.size_limit);
  EXPECT_EQ(TemporaryNames(scratch_.Names()), std::vector<std::string>());
}

// Not tabreng: its post-processor takes long over the whole array; its Cancel case shows
// that the output's temporary grows beyond the size limit of its full-disk case.
INSTANTIATE_TEST_SUITE_P(Programs, FailedRunBaselineTest, ::testing::ValuesIn([] {
                           std::vector<const ProgramCase*> programs;
                           for (const ProgramCase& program : kPrograms) {
                             if (!std::string(program.name).starts_with("Tabreng")) {
                               programs.push_back(&program);
                             }
                           }
                           return programs;
                         }()),
                         [](const ::testing::TestParamInfo<const ProgramCase*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace kavrinth
