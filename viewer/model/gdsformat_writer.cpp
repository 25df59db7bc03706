// The viewer's GDSII-format writer: buffered levels on temporary files, record framing in
// either byte order, compressed point records, and the element writers.
#include "viewer/model/gdsformat_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "gdsii/encoding.h"
#include "gdsii/records.h"
#include "platform/files.h"
#include "support/replacing_file.h"
#include "support/memory_status.h"
#include "support/paths.h"

namespace kavrinth {
namespace {

// The 176-byte FONTS field holds several 44-byte font slots. Only the first slot is filled, with
// the name cut to 44 characters; the rest stays zero.
constexpr size_t kFontSlot = 44;
constexpr size_t kFontField = 176;
// Structure names in STRNAME and SNAME records are cut to this many characters, and the call then
// reports kGdsOutLimited.
constexpr size_t kMaxStructureName = 32;
// Deltas of the compressed records: the bounds are symmetric.
constexpr int64_t kByteDelta = 127;
// XY picks a record from the largest coordinate step between neighbouring points. A step of at
// most 127 fits one signed byte per axis and at most 32767 fits one 16-bit word; anything larger
// goes into a plain 32-bit XY record.
constexpr int64_t kWordDelta = 32767;

// The unit table of this writer (the GDSII writer's, without "USER").
double UnitMetres(std::string_view name) { return GdsUnitMetres(name); }

// One level: a file with its 8192-byte buffer.
struct Level {
  int fd = -1;
  std::vector<uint8_t> buffer;
  // Bytes waiting in `buffer`; Put flushes once this reaches the buffer's size.
  size_t used = 0;
  // Bytes already handed to `fd`, including any that a failed write dropped. Size adds `used` to
  // it, and Seek sets it to the new file position.
  int64_t written = 0;
  std::string path;    // the file written
  std::string target;  // level 0: the file it replaces at a clean close
};

// Level 0 is the output file. Each level above it is a temporary file that spools one open
// structure. Records always go to the top level, and a finished level is copied behind a lower
// one.
class GdsOutWriter {
 public:
  // A writer destroyed while still open removes its temporaries and the uncommitted level-0
  // temporary, so the target is left as it was.
  ~GdsOutWriter() { Abandon(); }

  bool open() const { return !levels_.empty(); }
  int Open(std::string_view file_name, double metres, double database_unit,
           std::string_view font_name, bool native_order);
  int BeginStructure(std::string_view name);
  int EndStructure();
  int Close();
  void Abandon();
  void SetFlags(int flags) { flags_ = flags; }
  void SetClock(GdsClock clock) { clock_ = std::move(clock); }
  // Counts only level 0; structures still spooled on higher levels are not in it until they are
  // appended.
  int64_t Size() const {
    return open() ? levels_[0].written + static_cast<int64_t>(levels_[0].used) : -1;
  }
  int64_t Seek(int64_t offset, int origin);

  // Record layer.
  void Header(int type, int data_type, size_t data_length);
  void Bare(int type) { Header(type, kGdsTypeNone, 0); }
  void Put(const void* data, size_t length);
  void PutInt16(int32_t value);
  void PutInt32(int32_t value);
  void PutLittle32(int32_t value);
  void PutLittle16(int32_t value);
  void PutReal(double value);
  void Int16Record(int type, int32_t value, int data_type = kGdsTypeInt16);
  void Int32Record(int type, int32_t value);
  void RealRecord(int type, std::initializer_list<double> values);
  void TextRecord(int type, std::string_view text);
  void PointRecord(std::span<const GdsIntPoint> points);  // plain XY, points as given
  void Properties(int attribute, int32_t value, std::span<const int32_t> array);
  int XY(std::span<const GdsIntPoint> points, GdsIntPoint closing);

  // Conversions of doubles in user units (saturated to 32 bits).
  int32_t Coordinate(double value) const;
  int32_t Width(double value) const;
  std::span<GdsIntPoint> Converted(std::span<const GdsPoint> points, bool keep_breaks);

 private:
  // The level that Put, and so every record writer, appends to.
  Level* Current() { return &levels_.back(); }
  bool Flush(Level* level);
  bool PushLevel(const std::string& path, bool spool);
  void PopLevel();
  void AppendLevel(size_t source, size_t destination);
  void Timestamps(int type);
  // Only the first error is kept. A zero errno is stored as EIO so that error_ is nonzero after
  // any failure, and Close then reports kGdsOutFailed.
  void SetError(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }

  std::vector<Level> levels_;
  // Chooses the byte order of headers and of 16/32-bit data; see Order.
  bool native_ = false;
  double database_unit_ = 1;
  // Holds the integer points of the last Converted call; the span Converted returns points into
  // it.
  std::vector<GdsIntPoint> scratch_;
  int flags_ = 0;
  int error_ = 0;
  GdsClock clock_;
};

// The one process-wide writer behind every GdsOut function, so only one file can be written at a
// time; opening a new one abandons the last.
GdsOutWriter& Writer() {
  static GdsOutWriter writer;
  return writer;
}

// Little-endian when `native` is set, otherwise GDSII's big-endian order.
GdsByteOrder Order(bool native) {
  return native ? GdsByteOrder::kLittleEndian : GdsByteOrder::kBigEndian;
}

// Opens level 0 on a temporary beside the target (whose links are followed), with the
// target's mode, so that the target is replaced only by a complete file; a device is
// written in place.
int OpenTarget(const std::string& target, std::string* written) {
  // A target that does not exist yet, or a regular file, gets a temporary. A device, or any target
  // whose temporary cannot be made, is opened and truncated directly.
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
    const int fd = OpenTemporaryBeside(target, written);
    if (fd >= 0) return fd;
  }
  *written = target;
  // With `*written` equal to the target, Abandon and Close know there is nothing to rename or
  // unlink.
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Keeps writing through partial writes and EINTR. A write that returns 0 sets errno to ENOSPC so
// that the caller's SetError(errno) records a real error.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- Levels ----

namespace {

int failing_allocations = 0;  // for tests: buffer allocations still to fail

// The buffer's size, not its capacity, is what Put fills up to, so it is sized to
// kGdsOutBufferSize here.
bool AllocateBuffer(std::vector<uint8_t>* buffer) {
  if (failing_allocations > 0) {
    --failing_allocations;
    return false;
  }
  try {
    buffer->assign(kGdsOutBufferSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

void GdsOutFailBufferAllocationsForTesting(int count) { failing_allocations = count; }

// Returns false once any error has been recorded, even if this flush wrote nothing.
bool GdsOutWriter::Flush(Level* level) {
  if (level->used > 0 && !WriteAll(level->fd, level->buffer.data(), level->used)) SetError(errno);
  // Dropped bytes still count, so that the offsets the writer reports stay those of the
  // stream it meant to write; the close fails anyway.
  level->written += static_cast<int64_t>(level->used);
  level->used = 0;
  return error_ == 0;
}

bool GdsOutWriter::PushLevel(const std::string& path, bool spool) {
  Level level;
  if (spool) {
    // A fresh temporary, emptied: nothing of an earlier file with the name survives.
    level.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    level.path = path;
  } else {
    // Level 0 records the target with its links followed, so the finished temporary replaces the
    // file the link points at rather than the link.
    level.target = FollowLinks(NativePath(path));
    level.fd = OpenTarget(level.target, &level.path);
  }
  if (level.fd < 0) return false;
  if (!AllocateBuffer(&level.buffer)) {
    ShowMemoryStatus(kGdsOutNoMemoryText);
    ::close(level.fd);
    // Spool temporaries and the level-0 temporary are removed; a target opened in place is left on
    // disk.
    if (spool || level.path != level.target) ::unlink(level.path.c_str());
    return false;
  }
  levels_.push_back(std::move(level));
  return true;
}

// Callers use this only for levels above 0, which are always temporaries: the file is closed and
// unlinked.
void GdsOutWriter::PopLevel() {
  Level& level = levels_.back();
  ::close(level.fd);
  ::unlink(level.path.c_str());
  levels_.pop_back();
}

// Copies level `source` behind level `destination` and closes it.
void GdsOutWriter::AppendLevel(size_t source, size_t destination) {
  // `source` must be the last level, because PopLevel removes the back. Both callers pass
  // levels_.size() - 1.
  Level& from = levels_[source];
  Level& to = levels_[destination];
  // Flushing the destination first keeps its earlier bytes ahead of the source's in the file, and
  // leaves its buffer empty for the source's tail.
  Flush(&to);
  if (::lseek(from.fd, 0, SEEK_SET) != 0) SetError(errno);
  std::vector<uint8_t> block(kGdsOutBufferSize);
  // Exactly `written` bytes are read back from the start of the spool file. A read that ends early
  // is recorded as an error rather than left short.
  for (int64_t left = from.written; left > 0 && error_ == 0;) {
    const ssize_t n = ::read(from.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(n < 0 ? errno : EIO);
      break;
    }
    if (!WriteAll(to.fd, block.data(), static_cast<size_t>(n))) SetError(errno);
    to.written += n;
    left -= n;
  }
  // The bytes still waiting in the source's buffer go on in the destination's buffer.
  std::copy_n(from.buffer.begin(), from.used, to.buffer.begin());
  // The destination buffer is empty after the flush above and as large as the source's, so the
  // source's tail of `used` bytes always fits.
  to.used = from.used;
  PopLevel();
}

// Spooled levels are discarded. The level-0 temporary is unlinked only when it is not the target
// itself, so a device or in-place target keeps what was written.
void GdsOutWriter::Abandon() {
  while (levels_.size() > 1) PopLevel();
  if (!levels_.empty()) {
    ::close(levels_[0].fd);
    if (levels_[0].path != levels_[0].target) ::unlink(levels_[0].path.c_str());
    levels_.clear();
  }
  scratch_.clear();
}

// Works on level 0 only. Buffered bytes are flushed first so the file position is exact; origin 0,
// 1 or 2 maps to SEEK_SET, SEEK_CUR or SEEK_END, and anything else returns -1.
int64_t GdsOutWriter::Seek(int64_t offset, int origin) {
  if (!open()) return -1;
  Level& level = levels_[0];
  Flush(&level);
  constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  const off_t position = ::lseek(level.fd, offset, kWhence[origin]);
  if (position < 0) return -1;
  // After the seek, Size reports the new position plus whatever is buffered later.
  level.written = position;
  return position;
}

// ---- Records ----

void GdsOutWriter::Put(const void* data, size_t length) {
  // Writes go to the top level, so inside a spooled structure they land in its temporary.
  Level* level = Current();
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // Copies as much as the buffer still holds and flushes when it is full. For example, with 8192
    // bytes and 8190 used, a 4-byte put stores 2 bytes, flushes, then stores the other 2.
    const size_t part = std::min(length, level->buffer.size() - level->used);
    std::memcpy(level->buffer.data() + level->used, bytes, part);
    level->used += part;
    bytes += part;
    length -= part;
    if (level->used == level->buffer.size()) Flush(level);
  }
}

void GdsOutWriter::PutInt16(int32_t value) {
  uint8_t bytes[2];
  GdsPutInt16(value, bytes, Order(native_));
  Put(bytes, 2);
}

void GdsOutWriter::PutInt32(int32_t value) {
  uint8_t bytes[4];
  GdsPutInt32(value, bytes, Order(native_));
  Put(bytes, 4);
}

void GdsOutWriter::PutLittle16(int32_t value) {
  uint8_t bytes[2];
  GdsPutInt16(value, bytes, GdsByteOrder::kLittleEndian);
  Put(bytes, 2);
}

void GdsOutWriter::PutLittle32(int32_t value) {
  uint8_t bytes[4];
  GdsPutInt32(value, bytes, GdsByteOrder::kLittleEndian);
  Put(bytes, 4);
}

void GdsOutWriter::PutReal(double value) {
  uint8_t bytes[8];
  GdsReal8(value, bytes);
  Put(bytes, 8);
}

// The header as one 32-bit word: length, type and data type in the selected order.
void GdsOutWriter::Header(int type, int data_type, size_t data_length) {
  // The record length counts the header plus the data padded by GdsPaddedLength. It sits in the
  // top 16 bits, with the record type and data type in the two low bytes.
  const auto length = static_cast<uint32_t>(kGdsRecordHeaderSize + GdsPaddedLength(data_length));
  const uint32_t word = (length << 16) | (static_cast<uint32_t>(type & 0xFF) << 8) |
                        static_cast<uint32_t>(data_type & 0xFF);
  PutInt32(static_cast<int32_t>(word));
}

void GdsOutWriter::Int16Record(int type, int32_t value, int data_type) {
  Header(type, data_type, 2);
  PutInt16(value);
}

void GdsOutWriter::Int32Record(int type, int32_t value) {
  Header(type, kGdsTypeInt32, 4);
  PutInt32(value);
}

void GdsOutWriter::RealRecord(int type, std::initializer_list<double> values) {
  Header(type, kGdsTypeReal8, 8 * values.size());
  for (const double value : values) PutReal(value);
}

void GdsOutWriter::TextRecord(int type, std::string_view text) {
  // Cut one byte short of the data limit, so that padding an odd length with a zero byte still
  // fits.
  text = text.substr(0, kGdsMaxRecordData - 1);
  Header(type, kGdsTypeAscii, text.size());
  Put(text.data(), text.size());
  // The literal "" supplies its terminating zero byte as the pad.
  if (text.size() % 2 != 0) Put("", 1);
}

void GdsOutWriter::PointRecord(std::span<const GdsIntPoint> points) {
  Header(kGdsXy, kGdsTypeInt32, 8 * points.size());
  for (const GdsIntPoint& p : points) {
    PutInt32(p.x);
    PutInt32(p.y);
  }
}

void GdsOutWriter::Properties(int attribute, int32_t value, std::span<const int32_t> array) {
  // An attribute of 0 writes no property records at all.
  if (attribute == 0) return;
  Int16Record(kGdsPropAttr, attribute);
  // PROPVALUE keeps data type 6 although it carries 4-byte integers.
  constexpr size_t kMostValues = kGdsMaxRecordData / 4;
  if (array.size() > kMostValues) array = array.first(kMostValues);
  // With no array, the single `value` is written. Otherwise up to kMostValues array entries are
  // written and `value` is ignored.
  const size_t count = array.empty() ? 1 : array.size();
  Header(kGdsPropValue, kGdsTypeAscii, 4 * count);
  if (array.empty()) {
    PutInt32(value);
  } else {
    for (const int32_t v : array) PutInt32(v);
  }
}

void GdsOutWriter::Timestamps(int type) {
  // Uses the injected clock when one is set, otherwise local time, and encodes the result in the
  // writer's byte order.
  std::array<uint8_t, 24> stamp{};
  GdsTimestamp(clock_ ? clock_() : GdsLocalTime(), stamp, Order(native_));
  Header(type, kGdsTypeInt16, stamp.size());
  Put(stamp.data(), stamp.size());
}

// The deltas run p1 - p0 .. p(n-2) - p(n-3) and then closing - p(n-2); they are taken in
// 64 bits, since a break marker's coordinates are at the ends of the 32-bit range.
int GdsOutWriter::XY(std::span<const GdsIntPoint> points, GdsIntPoint closing) {
  const size_t n = points.size();
  // An empty point list writes nothing.
  if (n == 0) return kGdsOutLimited;
  // The last point given is never written: `closing` takes its place. For example, points A,B,C
  // with closing D write A,B,D.
  const auto point = [&](size_t i) { return i + 1 < n ? points[i] : closing; };
  int64_t largest = 0;
  for (size_t i = 1; i < n; ++i) {
    const GdsIntPoint a = point(i - 1);
    const GdsIntPoint b = point(i);
    largest = std::max<int64_t>(
        {largest, std::llabs(int64_t{b.x} - a.x), std::llabs(int64_t{b.y} - a.y)});
  }
  // For example, five points whose largest step is 100 take 8+2*4 = 16 bytes. With a step of 200
  // they take 8+4*4 = 24 bytes, and with a step of 40000 they take 8*5 = 40 bytes.
  const size_t data_bytes = largest <= kByteDelta   ? 8 + 2 * (n - 1)
                            : largest <= kWordDelta ? 8 + 4 * (n - 1)
                                                    : 8 * n;
  // A record too large for one GDSII record writes nothing and reports kGdsOutLimited.
  if (data_bytes > kGdsMaxRecordData) return kGdsOutLimited;
  if (largest > kWordDelta) {
    Header(kGdsXy, kGdsTypeInt32, data_bytes);
    for (size_t i = 0; i < n; ++i) {
      PutInt32(point(i).x);
      PutInt32(point(i).y);
    }
    return kGdsOutOk;
  }
  // The first point is written in full as two 32-bit values; every later point is written as its
  // step from the point before.
  const bool bytes = largest <= kByteDelta;
  Header(bytes ? kGdsOutCompressedBytes : kGdsOutCompressedWords, kGdsOutCompressedDataType,
         data_bytes);
  // The compressed records are in machine order whatever the byte-order switch.
  PutLittle32(points[0].x);
  PutLittle32(points[0].y);
  for (size_t i = 1; i < n; ++i) {
    const auto dx = static_cast<int32_t>(int64_t{point(i).x} - point(i - 1).x);
    const auto dy = static_cast<int32_t>(int64_t{point(i).y} - point(i - 1).y);
    if (bytes) {
      // A negative step keeps its two's-complement byte; for example, -1 is written as 0xFF.
      const uint8_t pair[2] = {static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)};
      Put(pair, 2);
    } else {
      PutLittle16(dx);
      PutLittle16(dy);
    }
  }
  return kGdsOutOk;
}

int32_t GdsOutWriter::Coordinate(double value) const {
  // Rounds half away from zero, so 2.5 database units become 3 and -2.5 become -3. Results beyond
  // the 32-bit range saturate.
  const double scaled = value / database_unit_;
  const double rounded = std::trunc(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
  // Written as a negated comparison so that a NaN also gives INT32_MIN.
  if (!(rounded > INT32_MIN)) return INT32_MIN;
  return rounded < INT32_MAX ? static_cast<int32_t>(rounded) : INT32_MAX;
}

int32_t GdsOutWriter::Width(double value) const {
  // Unlike Coordinate, this rounds half upward, so -2.5 becomes -2.
  const double rounded = std::trunc(value / database_unit_ + 0.5);
  if (!(rounded > INT32_MIN)) return INT32_MIN;
  return rounded < INT32_MAX ? static_cast<int32_t>(rounded) : INT32_MAX;
}

// Converts at most the writer's point limit into the scratch block; a break marker stays
// the marker.
std::span<GdsIntPoint> GdsOutWriter::Converted(std::span<const GdsPoint> points, bool keep_breaks) {
  // Points beyond kGdsOutMaxPoints are dropped here; the D element writers report that as
  // kGdsOutLimited.
  const size_t n = std::min<size_t>(points.size(), kGdsOutMaxPoints);
  scratch_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const GdsPoint& p = points[i];
    // A point exactly equal to the break marker is kept as the marker instead of being scaled, so
    // boundaries keep their polygon breaks. Paths pass false.
    const bool marker = keep_breaks && p.x == double{kGdsOutBreakX} && p.y == double{kGdsOutBreakY};
    scratch_[i] = marker ? GdsIntPoint{kGdsOutBreakX, kGdsOutBreakY}
                         : GdsIntPoint{Coordinate(p.x), Coordinate(p.y)};
  }
  return scratch_;
}

// ---- File and structures ----

int GdsOutWriter::Open(std::string_view file_name, double metres, double database_unit,
                       std::string_view font_name, bool native_order) {
  // Any file still open on the shared writer is abandoned and its first error is forgotten.
  Abandon();
  error_ = 0;
  native_ = native_order;
  database_unit_ = database_unit;
  if (!PushLevel(std::string(file_name), false)) return kGdsOutFailed;
  scratch_.reserve(kGdsOutMaxPoints);
  Int16Record(kGdsHeader, 3);
  Timestamps(kGdsBgnLib);
  const std::string native = NativePath(file_name);
  // The library name is the part after the last \, / or : and is upper-cased. For example,
  // "C:\work\chip.gds" gives "CHIP.GDS"; with no separator, npos + 1 is 0 and the whole name is
  // used.
  std::string name = native.substr(native.find_last_of("\\/:") + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TextRecord(kGdsLibName, name);
  if (!font_name.empty()) {
    // Zero-filled, so the three unused slots and the rest of a short name are zero bytes.
    std::array<char, kFontField> fonts{};
    std::copy_n(font_name.begin(), std::min(font_name.size(), kFontSlot), fonts.begin());
    Header(kGdsFonts, kGdsTypeAscii, fonts.size());
    Put(fonts.data(), fonts.size());
  }
  // For example, database_unit 0.001 with micron user units (1e-6 m) gives 1e-9 metres per
  // database unit.
  const double metres_per_database_unit = database_unit * metres;
  RealRecord(kGdsUnits, {database_unit, metres_per_database_unit});
  // A zero product is reported as a failure, but the file stays open with its header already
  // written.
  return metres_per_database_unit == 0 ? kGdsOutFailed : kGdsOutOk;
}

int GdsOutWriter::BeginStructure(std::string_view name) {
  if (!open()) return kGdsOutFailed;
  // Unless spooling is off, every structure gets its own temporary level. A structure begun inside
  // another is then kept apart from its parent's records, up to kGdsOutLevels levels.
  if ((flags_ & kGdsOutNoSpooling) == 0) {
    if (levels_.size() >= kGdsOutLevels) return kGdsOutFailed;
    const std::string path = MakeTempFileName();
    if (path.empty() || !PushLevel(path, true)) return kGdsOutFailed;
  }
  Timestamps(kGdsBgnStr);
  // An overlong name is still written, cut to 32 characters, and the call reports kGdsOutLimited.
  TextRecord(kGdsStrName, name.substr(0, kMaxStructureName));
  return name.size() > kMaxStructureName ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutWriter::EndStructure() {
  if (!open()) return kGdsOutFailed;
  Bare(kGdsEndStr);
  if ((flags_ & kGdsOutNoSpooling) != 0) return kGdsOutOk;
  // A nested structure's records follow the finished structures, not its parent's.
  const size_t target = (flags_ & kGdsOutTopSpooled) != 0 ? 1 : 0;
  const size_t current = levels_.size() - 1;
  if (current > target) AppendLevel(current, target);
  return kGdsOutOk;
}

int GdsOutWriter::Close() {
  if (!open()) return kGdsOutFailed;
  // Whatever is still spooled belongs to the library: nothing written is dropped.
  while (levels_.size() > 1) AppendLevel(levels_.size() - 1, 0);
  Bare(kGdsEndLib);
  const int64_t size = Size();
  // Pads the file with zeros to a multiple of 2048 bytes. For example, a size of 5000 leaves a
  // remainder of 904, so 1144 zeros are written and the file ends at 6144.
  std::vector<uint8_t> zeros(2048 - static_cast<size_t>(size % 2048), 0);
  Put(zeros.data(), zeros.size());
  Level& level = levels_[0];
  Flush(&level);
  if (::close(level.fd) != 0) SetError(errno);
  // The temporary replaces the target only if nothing failed. Otherwise it is removed and the
  // target keeps its earlier contents.
  if (level.path != level.target) {
    if (error_ == 0 && std::rename(level.path.c_str(), level.target.c_str()) != 0) SetError(errno);
    if (error_ != 0) ::unlink(level.path.c_str());
  }
  levels_.clear();
  scratch_.clear();
  return error_ == 0 ? kGdsOutOk : kGdsOutFailed;
}

// ---- The process-wide writer's operations ----

int GdsOutBegin(std::string_view file_name, std::string_view unit_name, double database_unit,
                std::string_view font_name, bool native_order) {
  // A name that is not in the unit table is read as a number of metres per user unit.
  double metres = UnitMetres(unit_name);
  if (metres == 0) {
    const char* end = unit_name.data() + unit_name.size();
    const auto [stop, error] = std::from_chars(unit_name.data(), end, metres);
    // A partly numeric, infinite or zero value counts as unreadable. For example, "1e-6" is
    // accepted, while "5x" or "abc" fall back to mils.
    if (error != std::errc() || stop != end || !std::isfinite(metres)) metres = 0;
    if (metres == 0) metres = UnitMetres("MIL");
  }
  return GdsOutOpen(file_name, metres, database_unit, font_name, native_order);
}

int GdsOutOpen(std::string_view file_name, double metres_per_user_unit, double database_unit,
               std::string_view font_name, bool native_order) {
  return Writer().Open(file_name, metres_per_user_unit, database_unit, font_name, native_order);
}

int GdsOutBeginStructure(std::string_view name) { return Writer().BeginStructure(name); }
int GdsOutEndStructure() { return Writer().EndStructure(); }
int GdsOutClose() { return Writer().Close(); }
void GdsOutSetFlags(int flags) { Writer().SetFlags(flags); }
void GdsOutSetClock(GdsClock clock) { Writer().SetClock(std::move(clock)); }
int64_t GdsOutSeek(int64_t offset, int origin) { return Writer().Seek(offset, origin); }
int64_t GetGdsOutSize() { return Writer().Size(); }

int GdsOutXY(std::span<const GdsIntPoint> points, GdsIntPoint closing) {
  if (!Writer().open()) return kGdsOutFailed;
  return Writer().XY(points, closing);
}

int GdsOutBoundary(std::span<const GdsIntPoint> points, int layer, int datatype, int attribute,
                   int32_t value, std::span<const int32_t> property_array) {
  // Boundaries need at least four points, the closing one included. Longer lists are cut to
  // kGdsOutMaxPoints, and the element is still written but reported as kGdsOutLimited.
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  if (points.size() < 4) return kGdsOutLimited;
  const bool capped = points.size() > kGdsOutMaxPoints;
  points = points.first(std::min<size_t>(points.size(), kGdsOutMaxPoints));
  w.Bare(kGdsBoundary);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsDataType, datatype);
  // By default the outline closes on its first point. kGdsOutCloseWithLast keeps the caller's last
  // point instead.
  GdsIntPoint closing = points[0];
  if ((attribute & kGdsOutCloseWithLast) != 0) {
    closing = points.back();
  } else {
    // The start of the last polygon: the point after the last break marker.
    for (size_t i = points.size() - 1; i-- > 0;) {
      // The backward scan starts at the second-to-last point. For example, P0..P3, a marker, then
      // Q0..Q3 closes on Q0, the first point of the last polygon.
      if (points[i].x == kGdsOutBreakX && points[i].y == kGdsOutBreakY) {
        closing = points[i + 1];
        break;
      }
    }
  }
  // XY writes `closing` in place of the final point.
  w.XY(points, closing);
  w.Properties(attribute & ~kGdsOutCloseWithLast, value, property_array);
  w.Bare(kGdsEndEl);
  return capped ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutBoundaryD(std::span<const GdsPoint> points, int layer, int datatype, int attribute,
                    int32_t value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // The D forms count the points before conversion, so kGdsOutLimited still reports input that
  // Converted cut.
  if (points.size() < 4) return kGdsOutLimited;
  const int result = GdsOutBoundary(w.Converted(points, true), layer, datatype, attribute, value);
  return points.size() > kGdsOutMaxPoints ? kGdsOutLimited : result;
}

int GdsOutPath(std::span<const GdsIntPoint> points, int layer, int datatype, int32_t width,
               int pathtype, int attribute, int32_t value,
               std::span<const int32_t> property_array) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  if (points.size() < 2) return kGdsOutLimited;
  // A path ends on its own last point, because the closing point XY substitutes is points.back().
  const bool capped = points.size() > kGdsOutMaxPoints;
  points = points.first(std::min<size_t>(points.size(), kGdsOutMaxPoints));
  w.Bare(kGdsPath);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsDataType, datatype);
  w.Int16Record(kGdsPathType, pathtype);
  w.Int32Record(kGdsWidth, width);
  w.XY(points, points.back());
  w.Properties(attribute, value, property_array);
  w.Bare(kGdsEndEl);
  return capped ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutPathD(std::span<const GdsPoint> points, int layer, int datatype, double width,
                int pathtype, int attribute, int32_t value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  if (points.size() < 2) return kGdsOutLimited;
  const int result = GdsOutPath(w.Converted(points, false), layer, datatype, w.Width(width),
                                pathtype, attribute, value);
  return points.size() > kGdsOutMaxPoints ? kGdsOutLimited : result;
}

bool GdsOutRealFits(double value) { return GdsReal8Holds(value); }

int GdsOutNamedProperty(std::string_view name, int value_kind, const GdsPropertyValue& value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // A text setting takes only a string and the 16- and 32-bit settings take only an integer. Any
  // other kind is written as a real and takes an integer or a double, but not text.
  const bool text = std::holds_alternative<std::string_view>(value);
  const bool integer = std::holds_alternative<int32_t>(value);
  const bool fits = value_kind == kGdsSettingText                                      ? text
                    : value_kind == kGdsSettingInt16 || value_kind == kGdsSettingInt32 ? integer
                                                                                       : !text;
  // A 16-bit property holds only what 16 bits hold: a larger value is refused, not cut.
  if (!fits || (value_kind == kGdsSettingInt16 &&
                (std::get<int32_t>(value) < INT16_MIN || std::get<int32_t>(value) > INT16_MAX))) {
    return kGdsOutLimited;
  }
  w.Bare(kGdsExtNamedSetting);
  w.Int16Record(kGdsPropAttr, value_kind);
  w.TextRecord(kGdsString, name);
  if (value_kind == kGdsSettingText) {
    w.TextRecord(kGdsUstring, std::get<std::string_view>(value));
  } else if (value_kind == kGdsSettingInt16) {
    w.Int16Record(kGdsUinteger, std::get<int32_t>(value));
  } else if (value_kind == kGdsSettingInt32) {
    w.Header(kGdsExtSettingInt32, kGdsTypeInt32, 4);
    w.PutInt32(std::get<int32_t>(value));
  } else {
    // An integer given for a real setting is widened to double, and magnitudes below 1e-20 are
    // written as exactly 0.
    const double real = integer ? std::get<int32_t>(value) : std::get<double>(value);
    w.RealRecord(kGdsMag, {std::fabs(real) < 1e-20 ? 0.0 : real});
  }
  w.Bare(kGdsExtNamedSetting);
  return kGdsOutOk;
}

int GdsOutCircleProp(GdsIntPoint centre, double radius, int datatype, int layer, int pathtype,
                     int32_t width, int attribute, int32_t value,
                     std::span<const int32_t> property_array) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  w.Bare(kGdsExtCircle);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsDataType, datatype);
  w.Int16Record(kGdsPathType, pathtype);
  w.Int32Record(kGdsWidth, width);
  // The radius is stored as its absolute value in a MAG record. The centre is written as a plain
  // 32-bit XY point, never compressed.
  w.RealRecord(kGdsMag, {std::fabs(radius)});
  const GdsIntPoint point[] = {centre};
  w.PointRecord(point);
  w.Properties(attribute, value, property_array);
  w.Bare(kGdsEndEl);
  return kGdsOutOk;
}

int GdsOutCircle(GdsIntPoint centre, double radius, int datatype, int layer, int pathtype,
                 int32_t width) {
  return GdsOutCircleProp(centre, radius, datatype, layer, pathtype, width, 0, 0);
}

int GdsOutCircleD(GdsPoint centre, double radius, int datatype, int layer, int pathtype,
                  double width) {
  GdsOutWriter& w = Writer();
  return GdsOutCircle({w.Coordinate(centre.x), w.Coordinate(centre.y)}, radius, datatype, layer,
                      pathtype, w.Width(width));
}

int GdsOutArc(GdsIntPoint centre, const std::array<GdsIntPoint, 2>& points, double radius,
              const std::array<double, 3>& angles, int layer, int pathtype, int32_t width) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  w.Bare(kGdsExtArc);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsPathType, pathtype);
  w.Int32Record(kGdsWidth, width);
  // The first two angles go through GdsReduceAngleKeep360; the third is written as given. The two
  // arc points are followed by the centre in a separate XY record.
  w.RealRecord(kGdsAngle, {GdsReduceAngleKeep360(angles[0])});
  w.RealRecord(kGdsAngle, {GdsReduceAngleKeep360(angles[1])});
  w.RealRecord(kGdsAngle, {angles[2]});
  w.RealRecord(kGdsMag, {std::fabs(radius)});
  w.PointRecord(points);
  const GdsIntPoint one[] = {centre};
  w.PointRecord(one);
  w.Bare(kGdsEndEl);
  return kGdsOutOk;
}

int GdsOutArcD(GdsPoint centre, const std::array<GdsPoint, 2>& points, double radius,
               const std::array<double, 3>& angles, int layer, int pathtype, double width) {
  GdsOutWriter& w = Writer();
  const auto convert = [&w](GdsPoint p) {
    return GdsIntPoint{w.Coordinate(p.x), w.Coordinate(p.y)};
  };
  return GdsOutArc(convert(centre), {convert(points[0]), convert(points[1])}, radius, angles, layer,
                   pathtype, w.Width(width));
}

int GdsOutBeginGroup(int layer, int datatype, int pathtype, int32_t width, GdsIntPoint point,
                     int attribute, int32_t value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  w.Bare(kGdsExtGroup);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsDataType, datatype);
  w.Int16Record(kGdsPathType, pathtype);
  w.Int32Record(kGdsWidth, width);
  const GdsIntPoint one[] = {point};
  w.PointRecord(one);
  w.Properties(attribute, value, {});
  return kGdsOutOk;
}

int GdsOutBeginGroupD(int layer, int datatype, int pathtype, double width, GdsPoint point,
                      int attribute, double value) {
  GdsOutWriter& w = Writer();
  // The value is truncated toward zero and saturated. For example, 3.9 gives 3, -3.9 gives -3 and
  // 1e12 gives INT32_MAX.
  const double truncated = std::trunc(value);
  const int32_t integer = truncated >= INT32_MAX   ? INT32_MAX
                          : truncated <= INT32_MIN ? INT32_MIN
                                                   : static_cast<int32_t>(truncated);
  return GdsOutBeginGroup(layer, datatype, pathtype, w.Width(width),
                          {w.Coordinate(point.x), w.Coordinate(point.y)}, attribute, integer);
}

int GdsOutEndGroup() {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // The same bare record that opened the group closes it; no ENDEL is written.
  w.Bare(kGdsExtGroup);
  return kGdsOutOk;
}

namespace {

// SNAME (cut to 32 characters) and STRANS of a reference; true when the name was cut.
bool ReferenceHead(GdsOutWriter& w, int opener, std::string_view name, bool reflect) {
  w.Bare(opener);
  w.TextRecord(kGdsSname, name.substr(0, kMaxStructureName));
  // Bit 0x8000 of STRANS marks reflection. The flags are written as a 16-bit bit array even when
  // they are zero.
  w.Int16Record(kGdsStrans, reflect ? 0x8000 : 0, kGdsTypeBitArray);
  return name.size() > kMaxStructureName;
}

void ReferenceAngle(GdsOutWriter& w, double angle) {
  // Angles whose magnitude is under 0.01 degrees write no ANGLE record.
  if (std::fabs(angle) >= 0.01) w.RealRecord(kGdsAngle, {GdsReduceAngle(angle)});
}

}  // namespace

int GdsOutSref(std::string_view name, int32_t x, int32_t y, double magnification, double angle,
               bool reflect, int attribute, int32_t value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  bool limited = ReferenceHead(w, kGdsSref, name, reflect);
  // A zero, negative or vanishing magnification is replaced by 1, and the reference is reported as
  // kGdsOutLimited.
  if (magnification < 1e-20) {
    magnification = 1.0;
    limited = true;
  }
  // Magnifications within 0.001 of 1 are left out and read as 1.
  if (std::fabs(magnification - 1) >= 0.001) w.RealRecord(kGdsMag, {magnification});
  ReferenceAngle(w, angle);
  const GdsIntPoint one[] = {{x, y}};
  w.PointRecord(one);
  w.Properties(attribute, value, {});
  w.Bare(kGdsEndEl);
  return limited ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutSrefD(std::string_view name, double x, double y, double magnification, double angle,
                bool reflect, int attribute, int32_t value) {
  GdsOutWriter& w = Writer();
  return GdsOutSref(name, w.Coordinate(x), w.Coordinate(y), magnification, angle, reflect,
                    attribute, value);
}

int GdsOutSrefMirrored(std::string_view name, int32_t x, int32_t y, double first_magnification,
                       double second_magnification, double angle, bool mirror_x, bool mirror_y,
                       int attribute, int32_t value) {
  // Mirroring in both axes is a half turn, so it adds 180 degrees without reflection. Mirroring in
  // one axis only sets the STRANS reflection bit.
  const bool reflect = mirror_x != mirror_y;
  // A mirror in y is reflection about x plus a half turn. For example, mirror_y alone at 30
  // degrees becomes a reflected reference at 210 degrees.
  if (mirror_y) angle += 180;
  // A single MAG can hold only one factor, so the larger of the two magnifications is used.
  return GdsOutSref(name, x, y, std::max(first_magnification, second_magnification), angle, reflect,
                    attribute, value);
}

int GdsOutSrefMirroredD(std::string_view name, double x, double y, double first_magnification,
                        double second_magnification, double angle, bool mirror_x, bool mirror_y,
                        int attribute, int32_t value) {
  GdsOutWriter& w = Writer();
  return GdsOutSrefMirrored(name, w.Coordinate(x), w.Coordinate(y), first_magnification,
                            second_magnification, angle, mirror_x, mirror_y, attribute, value);
}

int GdsOutAref(std::string_view name, const std::array<GdsIntPoint, 3>& points, int columns,
               int rows, double magnification, double angle, bool reflect, int attribute,
               int32_t value) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  const bool limited = ReferenceHead(w, kGdsAref, name, reflect);
  if (std::fabs(magnification - 1) >= 0.001) w.RealRecord(kGdsMag, {magnification});
  ReferenceAngle(w, angle);
  // COLROW holds the column count and then the row count as two 16-bit words.
  w.Header(kGdsColRow, kGdsTypeInt16, 4);
  w.PutInt16(columns);
  w.PutInt16(rows);
  // With points[2] as the closing point, the three array points are written as given; they may be
  // compressed when their steps are small.
  w.XY(points, points[2]);
  w.Properties(attribute, value, {});
  w.Bare(kGdsEndEl);
  return limited ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutApertureRecord(int code, std::string_view name, int first_word, int second_word,
                         double first_real, double second_real, double third_real, int third_word,
                         double fourth_real) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // The records follow a fixed order: code, name, flags word, path-type word, data-type word, the
  // four reals in one MAG record, then ENDEL.
  w.Bare(kGdsExtAperture);
  w.Int16Record(kGdsUinteger, code);
  w.TextRecord(kGdsUstring, name);
  w.Int16Record(kGdsElFlags, first_word, kGdsTypeBitArray);
  w.Int16Record(kGdsPathType, second_word);
  w.Int16Record(kGdsDataType, third_word);
  w.RealRecord(kGdsMag, {first_real, second_real, third_real, fourth_real});
  w.Bare(kGdsEndEl);
  return kGdsOutOk;
}

int GdsOutKind134Begin(int number) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // This starts the element; GdsOutKind134End writes its angle, width and point and closes it with
  // ENDEL.
  w.Bare(kGdsOutKind134);
  w.Int16Record(kGdsUinteger, number);
  return kGdsOutOk;
}

int GdsOutKind134End(double angle, int32_t width, GdsIntPoint point) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  w.RealRecord(kGdsAngle, {GdsReduceAngleKeep360(angle)});
  w.Int32Record(kGdsWidth, width);
  const GdsIntPoint one[] = {point};
  w.PointRecord(one);
  w.Bare(kGdsEndEl);
  return kGdsOutOk;
}

int GdsOutKind142(std::span<const int32_t> values) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  constexpr size_t kMostValues = kGdsMaxRecordData / 4;
  // Values past what one record holds are dropped, and the call reports kGdsOutLimited. No ENDEL
  // follows the values.
  const bool limited = values.size() > kMostValues;
  if (limited) values = values.first(kMostValues);
  w.Bare(kGdsOutKind142);
  w.Header(kGdsExtSettingInt32, kGdsTypeInt32, 4 * values.size());
  for (const int32_t v : values) w.PutInt32(v);
  return limited ? kGdsOutLimited : kGdsOutOk;
}

int GdsOutKind143() {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // A bare record with no data.
  w.Bare(kGdsOutKind143);
  return kGdsOutOk;
}

int GdsOutKind144(int layer, int pathtype, int number, std::string_view text) {
  GdsOutWriter& w = Writer();
  if (!w.open()) return kGdsOutFailed;
  // Written as a complete element: layer, path type, number, text, then ENDEL.
  w.Bare(kGdsExtKind144);
  w.Int16Record(kGdsLayer, layer);
  w.Int16Record(kGdsPathType, pathtype);
  w.Int16Record(kGdsUinteger, number);
  w.TextRecord(kGdsUstring, text);
  w.Bare(kGdsEndEl);
  return kGdsOutOk;
}

}  // namespace kavrinth
