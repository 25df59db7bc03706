// Buffered, checked output for the GDSII writer.
#include "gdsii/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace kavrinth {

namespace {

constexpr size_t kBufferSize = 128 * 1024;

}  // namespace

GdsOutputFile::~GdsOutputFile() { Abandon(); }

void GdsOutputFile::Abandon() {
  // Left before Close: the unfinished data never replaces anything.
  if (replacing_.is_open()) {
    replacing_.Abandon();
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  if (remove_at_close_) ::unlink(path_.c_str());
  fd_ = -1;
  remove_at_close_ = false;
  used_ = 0;
  written_ = 0;
  error_ = 0;
  writeback_step_ = 0;
  writeback_start_ = 0;
}

bool GdsOutputFile::OpenFd(int fd, std::string_view path) {
  if (fd < 0) {
    SetError(errno);
    return false;
  }
  fd_ = fd;
  path_ = std::string(path);
  buffer_.assign(kBufferSize, 0);
  return true;
}

bool GdsOutputFile::OpenReplacing(std::string_view path) {
  Abandon();
  if (!replacing_.Open(NativePath(path))) {
    SetError(replacing_.error());
    return false;
  }
  return OpenFd(replacing_.fd(), replacing_.target());
}

bool GdsOutputFile::OpenSpool(const std::string& path) {
  Abandon();
  remove_at_close_ = true;
  if (OpenFd(::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC), path)) return true;
  remove_at_close_ = false;
  return false;
}

bool GdsOutputFile::OpenNull() {
  Abandon();
  return OpenFd(::open(std::string(kNullDevicePath).c_str(), O_WRONLY | O_CLOEXEC),
                kNullDevicePath);
}

void GdsOutputFile::SetError(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void GdsOutputFile::Flush() {
  size_t done = 0;
  while (done < used_ && error_ == 0) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // After an error the data is dropped but still counted, so the length the writer
  // sees stays that of the stream it meant to write.
  written_ += used_;
  used_ = 0;
  StartDueWriteback();
}

void GdsOutputFile::StartDueWriteback() {
  if (writeback_step_ > 0 && error_ == 0 && written_ - writeback_start_ >= writeback_step_) {
    // Only a request to start: its failure leaves nothing wrong with the file.
    const uint64_t end = written_ - written_ % writeback_step_;
    ::sync_file_range(fd_, static_cast<off_t>(writeback_start_),
                      static_cast<off_t>(end - writeback_start_), SYNC_FILE_RANGE_WRITE);
    writeback_start_ = end;
  }
}

void GdsOutputFile::StartWritebackEvery(uint64_t bytes) {
  writeback_step_ = bytes;
  writeback_start_ = written_ - written_ % std::max<uint64_t>(bytes, 1);
}

void GdsOutputFile::WriteThrough(const void* data, size_t length) {
  if (fd_ < 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const size_t part = std::min(length, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, part);
    used_ += part;
    bytes += part;
    length -= part;
    if (used_ == buffer_.size()) Flush();
  }
}

void GdsOutputFile::WriteBlocks(std::span<const std::span<const uint8_t>> blocks) {
  if (fd_ < 0) return;
  size_t total = 0;
  for (std::span<const uint8_t> block : blocks) total += block.size();
  if (total <= buffer_.size() - used_) {
    for (std::span<const uint8_t> block : blocks) {
      if (!block.empty()) Write(block.data(), block.size());
    }
    return;
  }
  // The buffered bytes and the blocks go out together, without a copy into the buffer.
  std::vector<iovec> parts;
  parts.reserve(blocks.size() + 1);
  if (used_ > 0) parts.push_back({buffer_.data(), used_});
  for (std::span<const uint8_t> block : blocks) {
    if (!block.empty()) parts.push_back({const_cast<uint8_t*>(block.data()), block.size()});
  }
  size_t first = 0;
  while (first < parts.size() && error_ == 0) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd_, parts.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(n < 0 ? errno : ENOSPC);
      break;
    }
    // Past what was written; a part written in part keeps its rest.
    for (auto left = static_cast<size_t>(n); left > 0;) {
      iovec& part = parts[first];
      const size_t step = std::min(left, part.iov_len);
      part.iov_base = static_cast<uint8_t*>(part.iov_base) + step;
      part.iov_len -= step;
      left -= step;
      if (part.iov_len == 0) ++first;
    }
  }
  // Counted after an error too, as in Flush.
  written_ += used_ + total;
  used_ = 0;
  StartDueWriteback();
}

void GdsOutputFile::WriteZeros(size_t length) {
  static constexpr uint8_t kZeros[512] = {};
  while (length > 0) {
    const size_t part = std::min(length, sizeof kZeros);
    Write(kZeros, part);
    length -= part;
  }
}

void GdsOutputFile::CopyTo(GdsOutputFile& target) {
  if (fd_ < 0) return;
  Flush();
  // The kernel copies between the two files without the bytes coming up here; where it
  // cannot (a device, or another kind of file system on an older kernel) the rest goes
  // through the buffer.
  off_t from = 0;
  if (target.fd_ >= 0 && target.error_ == 0) {
    target.Flush();
    for (;;) {
      const ssize_t n = ::copy_file_range(fd_, &from, target.fd_, nullptr, size_t{1} << 30, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      target.written_ += static_cast<uint64_t>(n);
    }
  }
  if (::lseek(fd_, from, SEEK_SET) != from) return SetError(errno);
  // The emptied buffer serves as the read block.
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SetError(errno);
    if (n == 0) break;
    target.Write(buffer_.data(), static_cast<size_t>(n));
  }
  if (::lseek(fd_, 0, SEEK_END) < 0) SetError(errno);
}

int GdsOutputFile::Close() {
  if (fd_ < 0) return error_;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  buffer_ = {};
  if (replacing_.is_open()) {
    // Not synced: a large library would wait for the disk here, as it does not before.
    if (error_ != 0) replacing_.SetFailed(error_);
    if (const int error = replacing_.Commit(false); error != 0) SetError(error);
    return error_;
  }
  if (::close(fd) != 0) SetError(errno);
  if (remove_at_close_) {
    ::unlink(path_.c_str());
    remove_at_close_ = false;
  }
  return error_;
}

int GdsOutputFile::CloseReplacingQuickly(std::string* removed_aside) {
  if (removed_aside != nullptr) removed_aside->clear();
  if (fd_ < 0 || !replacing_.is_open()) return Close();
  Flush();
  fd_ = -1;
  buffer_ = {};
  if (error_ != 0) replacing_.SetFailed(error_);
  if (const int error = replacing_.CommitMovingAside(removed_aside); error != 0) SetError(error);
  return error_;
}

}  // namespace kavrinth
