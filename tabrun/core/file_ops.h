// File operations of the shell's job files: whole-file reads, writes that never leave a
// half file in place of the old one, moves that replace a target only once the source
// exists, and exact path comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kavrinth {

// The whole file (found without regard to the case of its last component), or nothing.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes the bytes to a temporary beside the path, syncs it and renames it over the path
// (over the file a symbolic link names, keeping that file's mode).
// 0, or -1 with *error naming the file and the system's reason (and, when asked, the
// system's error number in *cause); the old file is then left as it was.
int WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error,
                       int* cause = nullptr);

// Moves source to target, replacing an existing target only after the source has arrived
// (rename, or across file systems a copy through a temporary beside the target). 0, or -1
// with *error (and *cause, as above); a missing source is an error and leaves the target
// alone. A target behind symbolic links is the file they lead to, whose mode the moved file
// takes.
int MoveFileReplacing(const std::string& source, const std::string& target, std::string* error,
                      int* cause = nullptr);

// Copies source over target through a temporary; 0 or -1 with *error (and *cause).
int CopyFileReplacing(const std::string& source, const std::string& target, std::string* error,
                      int* cause = nullptr);

// True when both paths name the same file: compared exactly after making them canonical
// (symbolic links, "." and ".." resolved; a missing file's directory resolved). Never
// without regard to case.
bool SamePath(const std::string& first, const std::string& second);

// True when both name one file: the same device and inode when both exist, else SamePath.
bool SameFile(const std::string& first, const std::string& second);

// The file's size, or -1 when it does not exist.
int64_t FileSize(const std::string& path);

// Removes the file when it exists; true when it is gone afterwards.
bool RemoveFile(const std::string& path);

}  // namespace kavrinth
