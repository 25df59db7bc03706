// Output files that replace their target only when complete.
#include "support/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace kavrinth {

namespace {

constexpr int kNameAttempts = 100;

std::atomic<unsigned> temporary_counter{0};

// The temporaries of the open ReplacingFiles, for the signal handler: pointers into their
// names, which stay as they are while listed. (More open at once than this are not
// listed.)
constexpr int kListedTemporaries = 64;
std::atomic<const char*> listed_temporaries[kListedTemporaries];

void ListTemporary(const std::string& name) {
  for (std::atomic<const char*>& slot : listed_temporaries) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, name.c_str())) return;
  }
}

void UnlistTemporary(const std::string& name) {
  if (name.empty()) return;
  for (std::atomic<const char*>& slot : listed_temporaries) {
    const char* listed = name.c_str();
    if (slot.compare_exchange_strong(listed, nullptr)) return;
  }
}

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
  for (std::atomic<const char*>& slot : listed_temporaries) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  // The handler was reset to the default action as it was called.
  ::raise(signal_number);
}

}  // namespace

void TakeModeOf(const std::string& target, int fd) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // Owner first: changing it clears the set-id bits that the mode then restores.
  // Only a privileged process may give the file away; elsewhere it stays the writer's.
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(fd, status.st_uid, status.st_gid);
  }
  ::fchmod(fd, status.st_mode & 07777);
}

int OpenTemporaryBeside(const std::string& target, std::string* name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = target + ".~" + std::to_string(::getpid()) + "-" +
                            std::to_string(temporary_counter.fetch_add(1));
    // A new file's mode is the umask's, as for any file the program creates.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    TakeModeOf(target, fd);
    *name = std::move(candidate);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void RemoveTemporariesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool ReplacingFile::Open(std::string_view target) {
  Abandon();
  error_ = 0;
  target_ = FollowLinks(target);
  struct stat status {};
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or FIFO is written where it is; a directory fails here with EISDIR.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) SetFailed(errno);
    return fd_ >= 0;
  }
  const int fd = OpenTemporaryBeside(target_, &temporary_);
  if (fd < 0) {
    SetFailed(errno);
    return false;
  }
  ListTemporary(temporary_);
  fd_ = fd;
  return true;
}

std::FILE* ReplacingFile::stream() {
  if (stream_ != nullptr || fd_ < 0) return stream_;
  stream_ = ::fdopen(fd_, temporary_.empty() ? "wb" : "w+b");
  if (stream_ == nullptr) SetFailed(errno);
  return stream_;
}

bool ReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 && error_ == 0) SetFailed(EBADF);
  if (error_ != 0) return false;
  if (stream_ != nullptr) {
    if (std::fwrite(data, 1, size, stream_) != size) SetFailed(errno);
    return error_ == 0;
  }
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without saying why: the disk is full.
      SetFailed(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ReplacingFile::SetFailed(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

std::string ReplacingFile::ErrorText() const {
  return target_ + ": " + std::strerror(error_ != 0 ? error_ : EIO);
}

bool ReplacingFile::CloseFile(bool sync) {
  if (fd_ < 0) {
    if (error_ == 0) SetFailed(EBADF);
    return false;
  }
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) SetFailed(errno);
  }
  // A device written in place has nothing to sync (fsync fails on some).
  if (sync && error_ == 0 && !temporary_.empty() && ::fdatasync(fd_) != 0) SetFailed(errno);
  const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(fd_);
  if (closed != 0) SetFailed(errno);
  stream_ = nullptr;
  fd_ = -1;
  return error_ == 0;
}

int ReplacingFile::Commit(bool sync) {
  UnlistTemporary(temporary_);
  if (CloseFile(sync) && !temporary_.empty() &&
      std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    SetFailed(errno);
  }
  if (error_ != 0 && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return error_;
}

int ReplacingFile::CommitMovingAside(std::string* aside) {
  if (aside != nullptr) aside->clear();
  if (temporary_.empty()) return Commit(false);
  UnlistTemporary(temporary_);
  if (CloseFile(false)) {
    const std::string moved_name = temporary_ + ".old";
    const bool moved = std::rename(target_.c_str(), moved_name.c_str()) == 0;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      SetFailed(errno);
      if (moved) std::rename(moved_name.c_str(), target_.c_str());
    } else if (moved && aside != nullptr) {
      *aside = moved_name;
    } else if (moved) {
      ::unlink(moved_name.c_str());
    }
  }
  if (error_ != 0) ::unlink(temporary_.c_str());
  temporary_.clear();
  return error_;
}

void ReplacingFile::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  UnlistTemporary(temporary_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kavrinth
