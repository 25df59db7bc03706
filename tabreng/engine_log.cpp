// The engine's log file.
#include "tabreng/engine_log.h"

#include <cerrno>

#include "platform/files.h"

namespace kavrinth {

EngineLog::~EngineLog() { Close(); }

bool EngineLog::Open(const std::string& path) {
  // Closing first puts any earlier log in place before this one starts, and the stored error is
  // then reset.
  Close();
  error_ = 0;
  stream_ = file_.Open(NativePath(path)) ? file_.stream() : nullptr;
  owned_ = stream_ != nullptr;
  return stream_ != nullptr;
}

void EngineLog::Attach(std::FILE* stream) {
  Close();
  stream_ = stream;
  owned_ = false;
  error_ = 0;
}

void EngineLog::Hold() { holding_ = true; }

std::string EngineLog::EndHold() {
  holding_ = false;
  std::string held;
  held.swap(held_);
  return held;
}

void EngineLog::Write(std::string_view text) {
  if (!stream_ || text.empty()) return;
  if (holding_) {
    held_ += text;
    return;
  }
  // errno is cleared so that a short write that sets no errno is still recorded, as EIO; only the
  // first error is kept.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void EngineLog::WriteCause(std::string_view text) {
  Write("\r\n");
  Write(text);
  Write("\r\n");
}

int EngineLog::Close() {
  // With no stream open, the last recorded error is returned again.
  if (!stream_) return error_;
  if (std::fflush(stream_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (owned_) {
    // A failed write is reported before Commit, so the older log stays as it was.
    if (error_ != 0) file_.SetFailed(error_);
    if (const int error = file_.Commit(); error != 0 && error_ == 0) error_ = error;
  }
  stream_ = nullptr;
  owned_ = false;
  return error_;
}

}  // namespace kavrinth
