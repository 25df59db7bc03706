// An output file that replaces its target only when it is complete: written to a
// temporary beside the target and renamed over it at Commit, removed when abandoned.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.h"  // FollowLinks, the target a link leads to

namespace kavrinth {

// A file the user named or will read, written so that a failed, refused or cancelled run
// leaves the earlier file byte for byte:
// - the target is the file a symbolic link names (followed link by link, also when the
//   last one dangles), so the link stays and the file behind it is replaced;
// - the temporary "<target>.~<pid>-<n>" lies in the target's directory, so the rename is
//   one step on one file system; it takes the replaced file's mode (and, where the process
//   may, its owner and group). The rename gives the target name a new inode: other hard
//   links to the old file keep the old content;
// - a target that exists and is no regular file (a device such as /dev/null, a FIFO) is
//   written in place, as a rename would replace the device itself;
// - every write is checked; the first error (ENOSPC, EFBIG under a file-size limit, EIO,
//   a failed close) is kept, and Commit then leaves the target alone;
// - Commit syncs the data to the disk, closes and renames; Abandon, and the destructor
//   before Commit, close and remove the temporary.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Abandon(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Opens the temporary for the target (the path as the file system takes it); an open
  // file is abandoned first. False with error() set when it cannot be made: the target's
  // directory cannot be written, or the target is a directory or cannot be opened.
  bool Open(std::string_view target);

  bool is_open() const { return fd_ >= 0; }
  // The descriptor to write to; -1 when not open. Callers that write through it themselves
  // report their failures with SetFailed.
  int fd() const { return fd_; }
  // A stdio stream over the file, made at the first call and owned here ("w+b"); null
  // when not open or when it cannot be made (error() set). Once asked for, every write
  // goes through it: Write uses it, and Commit flushes it and checks its error flag.
  std::FILE* stream();

  // Writes every byte (retrying short writes and interrupted calls). False, with the error
  // kept, when the write fails or an earlier one did; nothing is written after an error.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }

  // Marks the file as failed (the first error is kept; 0 counts as EIO): Commit then
  // removes the temporary and leaves the target as it was.
  void SetFailed(int error);
  // The first errno met, or 0.
  int error() const { return error_; }
  // "<target>: <the system's reason>" for the first error, for messages and logs.
  std::string ErrorText() const;

  // The file replaced (the link followed); empty before Open.
  const std::string& target() const { return target_; }
  // The temporary; empty when the target is written in place or nothing is open.
  const std::string& temporary() const { return temporary_; }

  // Puts the file in place: flushes, syncs the data to the disk (skipped with
  // sync = false, for a large file whose caller takes the risk of a crash), closes and
  // renames the temporary over the target. After any error the temporary is removed and
  // the target left as it was. Returns 0 or the first errno; the file is closed after.
  int Commit(bool sync = true);
  // Commit without sync for a large file: the target is first moved aside and the new
  // file renamed in, as a rename over an existing file makes some file systems (ext4)
  // write the new file out before the rename returns. `aside`, when given, receives the
  // moved-aside name for the caller to remove (freeing a large file takes a while);
  // otherwise it is removed here. A failed rename gives the old file its name back.
  int CommitMovingAside(std::string* aside = nullptr);
  // Closes and removes the temporary; the target stays as it was. Nothing when not open.
  void Abandon();

 private:
  bool CloseFile(bool sync);

  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
  std::string target_;
  std::string temporary_;
};

// Gives an open file the mode (and, where the process may, the owner and group) of
// `target` when that is an existing regular file; nothing otherwise.
void TakeModeOf(const std::string& target, int fd);

// Creates the new, empty temporary "<target>.~<pid>-<n>" beside a target whose links are
// already followed, with the mode (and, where the process may, the owner) of the target
// when it exists. Its descriptor, open for reading and writing, and its name; -1 with
// errno set when none can be made.
int OpenTemporaryBeside(const std::string& target, std::string* name);

// Makes SIGINT, SIGTERM and SIGHUP first remove the temporaries of the ReplacingFiles that
// are open, then end the process as the signal does: for programs without a Cancel of
// their own (an engine's Cancel ends its run, which removes them).
void RemoveTemporariesOnSignal();

// Makes the process ignore SIGXFSZ, so that a write beyond a file-size limit (ulimit -f)
// fails with EFBIG, which the writers report, instead of killing the process. Programs
// call it at start; the setting is inherited by the programs they start.
void IgnoreFileSizeSignal();

}  // namespace kavrinth
