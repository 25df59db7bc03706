// Whole-file reads and safe replacing writes and moves.
#include "tabrun/core/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "support/replacing_file.h"

namespace kavrinth {
namespace {

namespace fs = std::filesystem;

// Formats the text put into *error by the replacing operations, e.g. "'a.cfg': No such file or
// directory".
std::string Reason(const std::string& path, int error) {
  return "'" + path + "': " + std::strerror(error);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const std::string resolved = ResolveExistingPath(path);
  // ResolveExistingPath finds the file whatever the case of its last component, so a name typed in
  // another case still reads.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  // A directory can be opened read-only, so it is refused here by its mode rather than by a later
  // read error.
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other read error drops the bytes gathered so far.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    // End of file; an empty file gives an empty string, not nothing.
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

int WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error,
                       int* cause) {
  // The file a symbolic link names is replaced, with its mode; the old one stays whole
  // until the new one is complete.
  ReplacingFile file;
  // Open's error number is taken when it fails; otherwise Commit's result decides, and the old
  // file stays until Commit succeeds.
  int failure = file.Open(NativePath(path)) ? 0 : file.error();
  if (failure == 0) {
    file.Write(bytes);
    failure = file.Commit();
  }
  if (failure != 0) {
    if (cause) *cause = failure;
    *error = Reason(NativePath(path), failure);
    return -1;
  }
  return 0;
}

int CopyFileReplacing(const std::string& source, const std::string& target, std::string* error,
                      int* cause) {
  // Cleared so that a read that fails without setting errno, such as a directory source, reports
  // ENOENT.
  errno = 0;
  const std::optional<std::string> bytes = ReadWholeFile(source);
  if (!bytes) {
    const int failure = errno ? errno : ENOENT;
    if (cause) *cause = failure;
    *error = Reason(source, failure);
    return -1;
  }
  return WriteFileReplacing(target, *bytes, error, cause);
}

int MoveFileReplacing(const std::string& source, const std::string& target, std::string* error,
                      int* cause) {
  const std::string from = ResolveExistingPath(source);
  struct stat status {};
  // Checked first so that a missing source returns before anything is done to the target.
  if (::stat(from.c_str(), &status) != 0) {
    if (cause) *cause = errno;
    *error = Reason(source, errno);
    return -1;
  }
  // A target that is a symbolic link keeps its link: the file it leads to is replaced, and
  // the new file takes that file's mode (and, where the process may, its owner), as every
  // output the user named does.
  const std::string to = FollowLinks(NativePath(target));
  // The source is opened only so TakeModeOf can give it the target's mode before the rename; if it
  // cannot be opened, it keeps its own mode.
  const int moved = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (moved >= 0) {
    TakeModeOf(to, moved);
    ::close(moved);
  }
  // On one file system the rename replaces the target in a single step.
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) {
    if (cause) *cause = errno;
    *error = Reason(target, errno);
    return -1;
  }
  // Across file systems, the source is copied through a temporary and unlinked only after the copy
  // succeeded.
  if (CopyFileReplacing(from, to, error, cause) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

bool SamePath(const std::string& first, const std::string& second) {
  std::error_code ignored;
  const fs::path a = fs::weakly_canonical(fs::absolute(NativePath(first), ignored), ignored);
  const fs::path b = fs::weakly_canonical(fs::absolute(NativePath(second), ignored), ignored);
  return a == b;
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(NativePath(first).c_str(), &a) == 0 && ::stat(NativePath(second).c_str(), &b) == 0) {
    // Device and inode match for a symbolic link and its file, or two hard links, where the path
    // texts differ.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return SamePath(first, second);
}

int64_t FileSize(const std::string& path) {
  struct stat status {};
  // A directory counts as missing, as for ReadWholeFile.
  if (::stat(ResolveExistingPath(path).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
    return -1;
  }
  return status.st_size;
}

bool RemoveFile(const std::string& path) {
  const std::string native = NativePath(path);
  if (::unlink(native.c_str()) == 0) return true;
  // A file that was already absent counts as removed.
  return errno == ENOENT;
}

}  // namespace kavrinth
