// The kinds of file a settings file is never written over, and the keeping of a pg.cfg or
// gds.cfg that is not Tabrun's copy.
#include "tabrun/core/settings_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gdsii/records.h"
#include "platform/files.h"
#include "support/notifier.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/gds_cfg_file.h"
#include "tabrun/core/job_log.h"
#include "tabrun/core/tabrun_job.h"
#include "tabrun/core/tabrun_options.h"

namespace kavrinth {
namespace {

// A GDSII stream begins with its HEADER record: 6 bytes long, one 2-byte integer.
constexpr unsigned char kGdsHeaderRecord[] = {0x00, 0x06, kGdsHeader, kGdsTypeInt16};

// The first bytes by which the PG files the converters and the post-processor write are
// known. An Intermediate file begins with 0xFD. An Electromask block begins with "<"
// (EBCDIC 0x4A), then a comment or a record letter. A Mann file begins with the quote of
// its machine-line comment ('"', EBCDIC 0x7F), possibly behind a 512-byte header block
// marked "#" (ASCII 0x23, EBCDIC 0x7B).
constexpr unsigned char kIntermediateStart = 0xFD;
constexpr unsigned char kElectromaskAsciiStart = '<';
constexpr std::string_view kElectromaskAsciiSecond = "\"XYWVUZ";
constexpr unsigned char kElectromaskEbcdicStart = 0x4A;
constexpr unsigned char kEbcdicLettersFrom = 0x7F;  // EBCDIC quote, letters and digits
constexpr unsigned char kMannAsciiQuote = '"';
constexpr unsigned char kMannEbcdicQuote = 0x7F;
constexpr unsigned char kMannHeaderAscii = 0x23;
constexpr unsigned char kMannHeaderEbcdic = 0x7B;
constexpr size_t kMannHeaderBlock = 512;

constexpr size_t kReadBlock = 65536;

unsigned char At(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

// The kind of file the first bytes name, or "".
std::string KindOfHead(std::string_view head) {
  if (head.size() >= sizeof kGdsHeaderRecord &&
      std::memcmp(head.data(), kGdsHeaderRecord, sizeof kGdsHeaderRecord) == 0) {
    return "it is a GDSII stream (its first record is HEADER)";
  }
  if (head.empty()) return {};
  if (ReadJobLogRecord(head.substr(0, head.find('\n') + 1))) {
    return "it is a job log of Tabrun (its first line is the title of one)";
  }
  const unsigned char first = At(head, 0);
  const int second = head.size() > 1 ? At(head, 1) : -1;
  if (first == kIntermediateStart) return "it is a PG file (Intermediate)";
  if ((first == kElectromaskAsciiStart && second >= 0 &&
       kElectromaskAsciiSecond.find(static_cast<char>(second)) != std::string_view::npos) ||
      (first == kElectromaskEbcdicStart && second >= kEbcdicLettersFrom)) {
    return "it is a PG file (Electromask)";
  }
  const auto mann_quote = [](unsigned char c) {
    return c == kMannAsciiQuote || c == kMannEbcdicQuote;
  };
  if (mann_quote(first) ||
      ((first == kMannHeaderAscii || first == kMannHeaderEbcdic) &&
       head.size() > kMannHeaderBlock && mann_quote(At(head, kMannHeaderBlock)))) {
    return "it is a PG file (Mann)";
  }
  return {};
}

// Binary data, as opposed to text in any 8-bit set or encoding, holds NUL bytes (layouts,
// packed files and PG files do in their first records); a stray control character in a
// text edited by hand does not make it binary.
bool IsBinaryByte(unsigned char c) { return c == 0; }

// "it holds binary data ..." for the first binary byte of the block at offset, or "".
std::string BinaryReason(std::string_view block, size_t offset) {
  for (size_t i = 0; i < block.size(); ++i) {
    if (!IsBinaryByte(At(block, i))) continue;
    char text[96];
    std::snprintf(text, sizeof text, "it holds binary data, not text (byte 0x%02X at offset %zu)",
                  At(block, i), offset + i);
    return text;
  }
  return {};
}

bool Exists(const std::string& native) {
  struct stat status {};
  return ::lstat(native.c_str(), &status) == 0;
}

// What identifies the bytes of a copy without keeping them: their size and a 64-bit FNV-1a
// digest, "<size>:<16 hex digits>". An edit that keeps both is beyond any hand.
std::string Fingerprint(std::string_view bytes) {
  uint64_t digest = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 0x100000001b3ULL;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(),
                static_cast<unsigned long long>(digest));
  return text;
}

// The fingerprint of the copy Tabrun wrote last at path, or nullptr.
std::string* LastWritten(const TabrunJob& job, const std::string& path) {
  for (auto& [written, fingerprint] : job.copies_written) {
    if (SamePath(written, path)) return &fingerprint;
  }
  return nullptr;
}

// A stored record "<size>:<digest> <path>" read back; false for any other text.
bool ParseStoredCopy(const std::string& text, std::string* path, std::string* fingerprint) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos || blank + 1 >= text.size()) return false;
  const std::string_view print(text.data(), blank);
  const size_t colon = print.find(':');
  if (colon == 0 || colon == std::string_view::npos || print.size() - colon - 1 != 16) {
    return false;
  }
  for (size_t i = 0; i < print.size(); ++i) {
    const char c = print[i];
    const bool ok = i < colon ? (c >= '0' && c <= '9')
                              : i == colon || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!ok) return false;
  }
  *fingerprint = std::string(print);
  *path = text.substr(blank + 1);
  return true;
}

std::string StoredCopyName(int number) { return "SettingsCopy" + std::to_string(number); }

// Moves the file to target unless something is there already (checked before, and by the
// rename itself where the file system can).
int MoveToFreeName(const std::string& from, const std::string& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return ::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string NotSettingsFileReason(const std::string& path) {
  const std::string resolved = ResolveExistingPath(path);
  struct stat status {};
  if (::stat(resolved.c_str(), &status) != 0) return {};
  if (S_ISDIR(status.st_mode)) return "it is a directory";
  // A file that cannot be read is read as no settings at all, as the readers do.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string reason;
  std::string block(kReadBlock, '\0');
  size_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view read(block.data(), static_cast<size_t>(n));
    if (offset == 0) reason = KindOfHead(read);
    if (reason.empty()) reason = BinaryReason(read, offset);
    if (!reason.empty()) break;
    offset += static_cast<size_t>(n);
  }
  ::close(fd);
  return reason;
}

std::string NoSettingsRecordReason(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text || CfgBlankLine(*text)) return {};  // nothing yet: the job's settings go there
  bool record_start = true;
  for (size_t from = 0; from < text->size();) {
    const size_t end = std::min(text->find('\n', from), text->size());
    std::string_view line(text->data() + from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (CfgBlankLine(line)) {
      record_start = true;
      continue;
    }
    const size_t word_start = line.find_first_not_of(" \t");
    const std::string_view rest =
        word_start == std::string_view::npos ? std::string_view() : line.substr(word_start);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    size_t index = 0;
    if ((record_start && MatchGdsCfgKey(word, &index)) || FindPgSettingsKey(line) != nullptr) {
      return {};
    }
    record_start = false;
  }
  return "it holds no settings record (no line of it is a key of the PG or the GDS.CFG "
         "settings, such as SMALLANGLE or ACADUNIT, where a record starts)";
}

std::string NotWrittenText(const std::string& what, const std::string& error) {
  const size_t at = error.rfind("': ");
  if (error.starts_with('\'') && at != std::string::npos && at > 0) {
    std::string reason = error.substr(at + 3);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return what + " " + error.substr(0, at + 1) + " could not be written: " + reason + ".";
  }
  return what + " could not be written: " + error + ".";
}

std::string SettingsNotWrittenText(const std::string& error) {
  return NotWrittenText("The settings file", error);
}

int KeepForeignCopy(const TabrunJob& job, const std::string& path, std::string_view bytes,
                    const std::function<bool(std::string_view)>& in_copy_shape,
                    std::vector<KeptCopy>* kept, std::string* error) {
  // The copy goes to exactly this name: a file whose name differs only in case is not
  // replaced, and is left alone.
  const std::string native = NativePath(path);
  struct stat status {};
  // Nothing there; or a directory, which the write then fails on.
  if (::lstat(native.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return 0;
  const std::optional<std::string> now = ReadWholeFile(native);
  if (now) {
    if (*now == bytes) return 0;
    // What Tabrun wrote there last it knows by its record; without a record of the path (an
    // earlier session that ended without storing it), a file in the very shape of Tabrun's
    // copies is taken for one.
    const std::string* last = LastWritten(job, path);
    if (last != nullptr ? *last == Fingerprint(*now) : in_copy_shape(*now)) return 0;
  }
  std::string target;
  for (int n = 1;; ++n) {
    target = native + ".kept" + (n > 1 ? std::to_string(n) : std::string());
    if (!Exists(target)) break;
  }
  if (const int failure = MoveToFreeName(native, target); failure != 0) {
    *error = "'" + native + "': it is not Tabrun's copy, and it could not be kept as " + target +
             " (" + std::strerror(failure) + ")";
    return -1;
  }
  kept->emplace_back(native, target);
  return 0;
}

void RecordCopyWritten(const TabrunJob& job, const std::string& path, std::string_view bytes) {
  // The newest goes last, so that the store keeps the newest when it cannot keep them all.
  std::erase_if(job.copies_written, [&](const auto& entry) { return SamePath(entry.first, path); });
  job.copies_written.emplace_back(path, Fingerprint(bytes));
}

bool RemoveCopyAsWritten(const TabrunJob& job, const std::string& path) {
  const std::string native = NativePath(path);
  if (!Exists(native)) return true;
  const std::string* last = LastWritten(job, path);
  const std::optional<std::string> now = ReadWholeFile(native);
  if (last == nullptr || !now || Fingerprint(*now) != *last) return false;
  return RemoveFile(native);
}

void ShowKeptCopies(const std::vector<KeptCopy>& kept) {
  if (kept.empty()) return;
  std::string text =
      "The working directory held settings files that Tabrun did not write for this job. Each "
      "is kept under another name, and the job's settings are written in its place:\n";
  for (const auto& [file, name] : kept) text += "\n" + file + " is kept as " + name;
  ShowMessage(text, "Tabrun", MessageIcon::kInformation);
}

void LoadCopiesWritten(const TabrunJob& job, const CAppProfile& profile) {
  for (int number = 1; number <= kMaxStoredCopies; ++number) {
    std::string text;
    std::string path;
    std::string fingerprint;
    if (profile.GetString(StoredCopyName(number).c_str(), &text, kStoredPathRoom) != 1) continue;
    if (!ParseStoredCopy(text, &path, &fingerprint) || LastWritten(job, path) != nullptr) continue;
    job.copies_written.emplace_back(path, fingerprint);
  }
}

int SaveCopiesWritten(const TabrunJob& job, const CAppProfile& profile) {
  std::vector<std::string> values;
  for (const auto& [path, fingerprint] : job.copies_written) {
    // A path the store cannot hold is not recorded: its copy is judged by its shape.
    if (path.find_first_of("\r\n") != std::string::npos) continue;
    if (Exists(NativePath(path))) values.push_back(fingerprint + " " + path);
  }
  const size_t first = values.size() > kMaxStoredCopies ? values.size() - kMaxStoredCopies : 0;
  CAppProfile::Batch batch(profile);
  int saved = 1;
  for (int number = 1; number <= kMaxStoredCopies; ++number) {
    const size_t at = first + static_cast<size_t>(number) - 1;
    saved &= batch.WriteString(StoredCopyName(number).c_str(),
                               at < values.size() ? values[at].c_str() : nullptr);
  }
  return batch.Commit() & saved;
}

}  // namespace kavrinth
