// Native paths and the case-insensitive lookup of existing files.
#include "platform/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kavrinth {

// The null-device test is a length check plus a case-blind compare, so "nul" maps too but
// "NUL.txt" or "dir\NUL" does not; any other path only has its backslashes turned, e.g. "a\b.ini"
// becomes "a/b.ini".
std::string NativePath(std::string_view path) {
  if (path.size() == kNullDeviceName.size() &&
      strncasecmp(path.data(), kNullDeviceName.data(), path.size()) == 0) {
    return std::string(kNullDevicePath);
  }
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string ResolveExistingPath(std::string_view path) {
  std::string native = NativePath(path);
  struct stat st;
  // An empty path, or one lstat already finds (a dangling link too, since lstat does not follow
  // it), goes back as is without a directory scan.
  if (native.empty() || lstat(native.c_str(), &st) == 0) return native;

  size_t slash = native.rfind('/');
  // A name without a slash is searched in the current directory but returned without a "./"
  // prefix; "dir/Foo.INI" splits into "dir/" and "Foo.INI".
  std::string directory = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return native;

  DIR* dir = opendir(directory.c_str());
  if (!dir) return native;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return native;
  // Sorting makes the pick among case variants stable: byte order puts "FOO.ini" before "foo.ini".
  std::sort(matches.begin(), matches.end());
  return slash == std::string::npos ? matches.front()
                                    : native.substr(0, slash + 1) + matches.front();
}

std::string FollowLinks(std::string_view path) {
  constexpr int kMaxLinks = 40;
  std::string current(path);
  struct stat target {};
  // stat follows every link, so this exit is taken only for an existing target that is not
  // regular; a missing target falls through to the link loop.
  if (::stat(current.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return current;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    // A link's st_size is its target's length; when it is zero, 255 bytes are guessed, and the
    // extra byte tells a full read from a cut one.
    std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    // A read that fills the buffer may be cut short (the link changed after lstat), so the loop
    // stops and keeps the last whole path.
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) break;
    link.resize(static_cast<size_t>(length));
    // A relative link is read from the link's own directory (with its '/').
    const size_t slash = current.rfind('/');
    // For example "conf/app.ini" linking to "real.ini" becomes "conf/real.ini".
    current = link.front() == '/' || slash == std::string::npos
                  ? link
                  : current.substr(0, slash + 1) + link;
  }
  return current;
}

bool SameExistingFile(std::string_view first, std::string_view second) {
  struct stat a, b;
  // Device and inode identify the file itself, so two spellings or two hard links compare equal; a
  // missing file on either side gives false.
  return stat(NativePath(first).c_str(), &a) == 0 && stat(NativePath(second).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  // A missing path and a directory both give the default stamp, size -1 and time 0.
  if (::stat(ResolveExistingPath(path).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
    return {};
  }
  // Seconds and nanoseconds fold into one count: 5 s and 250 ns give 5000000250.
  return {status.st_size, int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
}

}  // namespace kavrinth
