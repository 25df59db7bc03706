// Writing one Intermediate PG file through temporaries.
#include "companions/quenrix/intermediate_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "support/replacing_file.h"

namespace kavrinth {
namespace {

// Buffered bytes are written out when they reach this size.
constexpr size_t kFlushSize = size_t{1} << 16;

// The header is two bytes, five 4-byte counts and 'T' (2 + 5*4 + 1 = 23), so the counts start at
// offsets 2, 6, 10, 14 and 18; these two are the third and the fifth.
constexpr size_t kQuadrilateralCountOffset = 10;
constexpr size_t kSectorCountOffset = 18;

// The lead and trailing bytes of the two record kinds: the lead byte's low bits give the
// bytes skipped after it.
constexpr uint8_t kQuadrilateralLead[] = {0x92, 0x00, 0x00};
constexpr uint8_t kQuadrilateralTrail[] = {0x9C};
constexpr uint8_t kSectorLead[] = {0x02, 0x01, 0x00};
constexpr uint8_t kSectorTrail[] = {0x01, 0x0D};

void PutBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
  out.insert(out.end(), bytes, bytes + count);
}

// Each value goes out as a 4-byte float, low byte first whatever the host's order; a corner at
// 1500 database units with the default factor 0.001 is written as 1.5f.
void PutFloat(std::vector<uint8_t>& out, double value) {
  uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}


// Loops over partial writes and retries on EINTR; a write of zero bytes counts as a failure, so
// the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Stored low byte first at an absolute offset with pwrite, which leaves the descriptor's position
// where it was. The count is cut to 32 bits, so Finish checks the limit before this is reached.
bool PutCount(int fd, uint64_t count, size_t offset) {
  auto value = static_cast<uint32_t>(count);
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return ::pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(offset)) == sizeof bytes;
}

// A new temporary beside the file the final name leads to (links followed), with the mode
// of a file it replaces; closed at once, as every write opens it again.
std::string CreateTemporaryBeside(const std::string& target) {
  std::string name;
  const int fd = OpenTemporaryBeside(target, &name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

}  // namespace

IntermediateFile::IntermediateFile(std::string final_name, double units_per_database_unit)
    : final_name_(std::move(final_name)), units_per_database_unit_(units_per_database_unit) {}

// A file never committed, whether Finish failed or was never called, leaves no temporaries behind.
IntermediateFile::~IntermediateFile() {
  if (!committed_) Discard();
}

// Only the first failure is kept; returning false lets callers write return Fail(...).
bool IntermediateFile::Fail(const std::string& what, int error_number) {
  if (error_.empty()) {
    error_ = "'" + final_name_ + "': " + what;
    if (error_number != 0) error_ += ": " + std::string(std::strerror(error_number));
  }
  return false;
}

bool IntermediateFile::Create() {
  target_ = FollowLinks(final_name_);
  temp_name_ = CreateTemporaryBeside(target_);
  if (temp_name_.empty()) return Fail("cannot create a temporary file", errno);
  // The counts in the header stay zero here and are filled in by WriteCounts once every record is
  // written.
  std::vector<uint8_t> header(kIntermediateHeaderSize, 0);
  header[0] = 0xFD;
  header[1] = 'P';
  header[kIntermediateHeaderSize - 1] = 'T';
  return Append(temp_name_, header);
}

void IntermediateFile::AddQuadrilateral(const std::array<int32_t, 8>& corners, bool triangle) {
  if (failed()) return;
  PutBytes(quad_buffer_, kQuadrilateralLead, sizeof kQuadrilateralLead);
  // A record is the kind float (3 for a triangle, 4 otherwise) and eight scaled corner floats, 40
  // bytes in all. A failed flush sets error_, after which the check above drops further records.
  PutFloat(quad_buffer_, triangle ? 3.0 : 4.0);
  for (int32_t c : corners) PutFloat(quad_buffer_, c * units_per_database_unit_);
  PutBytes(quad_buffer_, kQuadrilateralTrail, sizeof kQuadrilateralTrail);
  ++quadrilaterals_;
  if (quad_buffer_.size() >= kFlushSize) Append(temp_name_, quad_buffer_);
}

void IntermediateFile::AddSector(const SectorShape& s) {
  if (failed()) return;
  // The sector temporary is made on the first sector only, so a layer without sectors never
  // creates one.
  if (sector_name_.empty()) {
    sector_name_ = CreateTemporaryBeside(target_);
    if (sector_name_.empty()) {
      Fail("cannot create a temporary file", errno);
      return;
    }
  }
  PutBytes(sector_buffer_, kSectorLead, sizeof kSectorLead);
  // Ten of the sixteen doubles are given and the rest are zero-initialised. The sweep stays in
  // degrees, unscaled, while radii and points are multiplied by the unit factor.
  const double floats[16] = {0,
                             0,
                             0,
                             0,
                             s.inner_radius * units_per_database_unit_,
                             s.sweep_degrees,
                             s.centre_x * units_per_database_unit_,
                             s.centre_y * units_per_database_unit_,
                             s.outer_x * units_per_database_unit_,
                             s.outer_y * units_per_database_unit_};
  for (double f : floats) PutFloat(sector_buffer_, f);
  PutBytes(sector_buffer_, kSectorTrail, sizeof kSectorTrail);
  ++sectors_;
  if (sector_buffer_.size() >= kFlushSize) Append(sector_name_, sector_buffer_);
}

// Appends the buffer to the file, opened for this write only so that any number of
// layers can be written at once without holding a descriptor each.
bool IntermediateFile::Append(const std::string& path, std::vector<uint8_t>& buffer) {
  if (failed()) return false;
  if (buffer.empty()) return true;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open the temporary file", errno);
  bool written = WriteAll(fd, buffer.data(), buffer.size());
  // errno is saved before close, which may overwrite it, so the message names the write's own
  // error.
  int write_error = errno;
  if (::close(fd) != 0 && written) return Fail("cannot write", errno);
  if (!written) return Fail("cannot write", write_error);
  // The buffer is emptied only after a complete write; on failure it keeps its bytes, but failed()
  // stops every later append.
  buffer.clear();
  return true;
}

bool IntermediateFile::Finish() {
  constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();
  // Checked before anything is written, since PutCount keeps only the low 32 bits of each count.
  if (quadrilaterals_ > kMaxCount || sectors_ > kMaxCount) {
    return Fail("more records than the format can count", 0);
  }
  if (!Append(temp_name_, quad_buffer_)) return false;
  if (!sector_name_.empty() && !Append(sector_name_, sector_buffer_)) return false;
  // Not O_APPEND: Linux would append the counts' pwrite too.
  int fd = ::open(temp_name_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open the temporary file", errno);
  // Seeking to the end puts the copied sectors after the quadrilaterals; the counts go in last, so
  // the header is set only when every record is in place.
  bool done = ::lseek(fd, 0, SEEK_END) >= 0 ? AppendSectors(fd) && WriteCounts(fd)
                                            : Fail("cannot seek in the temporary file", errno);
  if (::close(fd) != 0 && done) return Fail("cannot write", errno);
  return done;
}

bool IntermediateFile::AppendSectors(int fd) {
  if (sector_name_.empty()) return true;
  int in = ::open(sector_name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("cannot read the temporary file", errno);
  std::vector<uint8_t> chunk(kFlushSize);
  bool done = true;
  for (;;) {
    ssize_t got = ::read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the copy as a failure; a return of zero is the end of the file and ends it
    // as a success.
    if (got < 0) done = Fail("cannot read the temporary file", errno);
    if (got <= 0) break;
    if (!WriteAll(fd, chunk.data(), static_cast<size_t>(got))) {
      done = Fail("cannot write", errno);
      break;
    }
  }
  ::close(in);
  return done;
}

bool IntermediateFile::WriteCounts(int fd) {
  if (!PutCount(fd, quadrilaterals_, kQuadrilateralCountOffset) ||
      !PutCount(fd, sectors_, kSectorCountOffset)) {
    return Fail("cannot write the record counts", errno);
  }
  return true;
}

// Commit renames whatever the temporary holds, so Finish comes first for the sectors and counts to
// be in it. The rename replaces the file the final name leads to, so a link given as the final
// name still leads to the new contents.
bool IntermediateFile::Commit() {
  if (failed()) return false;
  if (std::rename(temp_name_.c_str(), target_.c_str()) != 0) {
    return Fail("cannot rename the temporary file", errno);
  }
  // With committed_ set, the destructor skips Discard and the renamed file is not unlinked under
  // its old name.
  committed_ = true;
  if (!sector_name_.empty()) ::unlink(sector_name_.c_str());
  return true;
}

void IntermediateFile::Discard() {
  if (!temp_name_.empty() && !committed_) ::unlink(temp_name_.c_str());
  if (!sector_name_.empty()) ::unlink(sector_name_.c_str());
}

}  // namespace kavrinth
