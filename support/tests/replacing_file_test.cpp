// Tests of the output file that replaces its target only when complete: commit, abandon,
// failed writes (a file-size limit), links, modes and devices.
#include "support/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

namespace fs = std::filesystem;

using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

std::set<std::string> NamesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ReplacingFileTest, CommitReplacesAndKeepsTheMode) {
  TempDir dir("replacing");
  const std::string target = dir.path() + "/out.gds";
  WriteBytes(target, "old content");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  ReplacingFile file;
  ASSERT_TRUE(file.Open(target));
  EXPECT_EQ(fs::path(file.temporary()).parent_path(), fs::path(target).parent_path());
  EXPECT_TRUE(file.Write("new "));
  EXPECT_TRUE(file.Write(std::string(100000, 'x')));
  // Nothing replaced before the commit.
  EXPECT_EQ(ReadBytes(target), "old content");
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_EQ(ReadBytes(target), "new " + std::string(100000, 'x'));
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"out.gds"});

  // A new file gets the umask's mode, and a stream writes as the descriptor does.
  const mode_t mask = ::umask(027);
  ReplacingFile fresh;
  ASSERT_TRUE(fresh.Open(dir.path() + "/new.txt"));
  ASSERT_NE(fresh.stream(), nullptr);
  std::fprintf(fresh.stream(), "%d lines\r\n", 3);
  EXPECT_TRUE(fresh.Write("end"));
  EXPECT_EQ(fresh.Commit(), 0);
  ::umask(mask);
  EXPECT_EQ(ReadBytes(dir.path() + "/new.txt"), "3 lines\r\nend");
  EXPECT_EQ(ModeOf(dir.path() + "/new.txt"), 0640u);
}

TEST(ReplacingFileTest, AFailedOrAbandonedFileLeavesTheTargetAsItWas) {
  TempDir dir("replacing");
  const std::string target = dir.path() + "/out.gds";
  WriteBytes(target, "earlier output");
  for (const char* way : {"abandon", "destroy", "failed", "reopen"}) {
    SCOPED_TRACE(way);
    {
      ReplacingFile file;
      ASSERT_TRUE(file.Open(target));
      file.Write("half");
      const std::string way_name = way;
      if (way_name == "abandon") file.Abandon();
      if (way_name == "failed") {
        file.SetFailed(ENOSPC);
        EXPECT_FALSE(file.Write("more"));
        EXPECT_EQ(file.Commit(), ENOSPC);
        EXPECT_EQ(file.ErrorText(), target + ": No space left on device");
      }
      // Opening again abandons the first temporary.
      if (way_name == "reopen") {
        ASSERT_TRUE(file.Open(target));
      }
    }
    EXPECT_EQ(ReadBytes(target), "earlier output");
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"out.gds"});
  }
}

// Under a file-size limit the write fails with EFBIG instead of the signal killing the
// process; the earlier file stays and no temporary is left. Run in a child, whose limit
// and signal setting end with it.
TEST(ReplacingFileTest, AFileSizeLimitIsAFailedWrite) {
  TempDir dir("replacing");
  const std::string target = dir.path() + "/big.em";
  WriteBytes(target, "earlier");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IgnoreFileSizeSignal();
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ReplacingFile file;
    if (!file.Open(target)) ::_exit(10);
    const std::string block(4096, 'b');
    for (int i = 0; i < 4; ++i) file.Write(block);
    ::_exit(file.error() == EFBIG && file.Commit() == EFBIG ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(target), "earlier");
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"big.em"});
}

// A program without a Cancel of its own, ended by SIGTERM while it writes, removes its
// temporaries first; a file it committed before stays.
TEST(ReplacingFileTest, ASignalRemovesTheOpenTemporaries) {
  TempDir dir("replacing");
  const std::string first = dir.path() + "/report.ssn";
  const std::string second = dir.path() + "/out.em";
  WriteBytes(first, "earlier report");
  WriteBytes(second, "earlier output");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemoveTemporariesOnSignal();
    ReplacingFile done, report, output;
    if (!done.Open(dir.path() + "/done.txt") || !done.Write("done") || done.Commit() != 0) {
      ::_exit(10);
    }
    if (!report.Open(first) || !output.Open(second)) ::_exit(11);
    report.Write(std::string(10000, 'r'));
    output.Write(std::string(10000, 'o'));
    ::raise(SIGTERM);
    ::_exit(12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadBytes(first), "earlier report");
  EXPECT_EQ(ReadBytes(second), "earlier output");
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"done.txt", "out.em", "report.ssn"}));
}

TEST(ReplacingFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  TempDir dir("replacing");
  fs::create_directories(dir.path() + "/data");
  const std::string real = dir.path() + "/data/chip.gds";
  WriteBytes(real, "old");
  // A relative link, and a link to that link, in another directory than the file.
  fs::create_symlink("data/chip.gds", dir.path() + "/link1");
  fs::create_symlink(dir.path() + "/link1", dir.path() + "/link2");
  fs::create_symlink("data/missing.gds", dir.path() + "/dangling");

  ReplacingFile file;
  ASSERT_TRUE(file.Open(dir.path() + "/link2"));
  EXPECT_EQ(file.target(), dir.path() + "/data/chip.gds");
  EXPECT_EQ(fs::path(file.temporary()).parent_path(), fs::path(real).parent_path());
  file.Write("new");
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() + "/link1"));
  EXPECT_TRUE(fs::is_symlink(dir.path() + "/link2"));
  EXPECT_EQ(ReadBytes(real), "new");

  // A dangling link makes the file it names.
  ASSERT_TRUE(file.Open(dir.path() + "/dangling"));
  file.Write("made");
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() + "/dangling"));
  EXPECT_EQ(ReadBytes(dir.path() + "/data/missing.gds"), "made");
  EXPECT_EQ(NamesIn(dir.path() + "/data"), (std::set<std::string>{"chip.gds", "missing.gds"}));
}

TEST(ReplacingFileTest, DevicesAreWrittenInPlaceAndDirectoriesRefused) {
  ReplacingFile null_device;
  ASSERT_TRUE(null_device.Open("/dev/null"));
  EXPECT_TRUE(null_device.temporary().empty());
  EXPECT_TRUE(null_device.Write("gone"));
  EXPECT_EQ(null_device.Commit(), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A link to a pipe, as /dev/stdout is under a shell's pipe: written through the link.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ReplacingFile piped;
  ASSERT_TRUE(piped.Open("/proc/self/fd/" + std::to_string(pipe_fds[1])));
  EXPECT_TRUE(piped.Write("through"));
  EXPECT_EQ(piped.Commit(), 0);
  ::close(pipe_fds[1]);
  char got[16] = {};
  EXPECT_EQ(::read(pipe_fds[0], got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(pipe_fds[0]);

  // A full disk: the write's error is kept and Commit reports it.
  ReplacingFile full;
  ASSERT_TRUE(full.Open("/dev/full"));
  EXPECT_FALSE(full.Write("data"));
  EXPECT_EQ(full.error(), ENOSPC);
  EXPECT_EQ(full.Commit(), ENOSPC);

  TempDir dir("replacing");
  fs::create_directories(dir.path() + "/out.gds");
  ReplacingFile directory;
  EXPECT_FALSE(directory.Open(dir.path() + "/out.gds"));
  EXPECT_EQ(directory.error(), EISDIR);
  // A directory that cannot be written to holds no temporary.
  ReplacingFile missing;
  EXPECT_FALSE(missing.Open(dir.path() + "/no/such/dir/out.gds"));
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST(ReplacingFileTest, CommitMovingAsideHandsTheOldFileBack) {
  TempDir dir("replacing");
  const std::string target = dir.path() + "/out.gds";
  WriteBytes(target, "old");
  ReplacingFile file;
  ASSERT_TRUE(file.Open(target));
  file.Write("new");
  std::string aside;
  EXPECT_EQ(file.CommitMovingAside(&aside), 0);
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(ReadBytes(aside), "old");
  fs::remove(aside);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"out.gds"});

  // After a failure nothing moves.
  ASSERT_TRUE(file.Open(target));
  file.Write("newer");
  file.SetFailed(EIO);
  EXPECT_EQ(file.CommitMovingAside(&aside), EIO);
  EXPECT_TRUE(aside.empty());
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"out.gds"});
}

}  // namespace
}  // namespace kavrinth
