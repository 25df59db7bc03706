// The GDSII writer's library layer: opening and ending a library, structures and their
// spool files, and the framing of single records.
#include "gdsii/writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/paths.h"

namespace kavrinth {

namespace {

// Written as the HEADER record's value, the first record of every library this writer opens.
constexpr int kStreamVersion = 3;
// A text height whose magnitude is at or below this counts as none: the first text height then
// stays 1 and the open reports kGdsLimitApplied.
constexpr double kSmallestTextHeight = 1e-20;

// The library name: the file name after its last separator or colon, upper-cased.
std::string LibraryName(std::string_view file_name) {
  // The cut is at the last '/', '\\' or ':'. For example, "out/chip.gds" gives "CHIP.GDS" and
  // "c:lib" gives "LIB"; with none of them the whole name is kept.
  const size_t cut = file_name.find_last_of("/\\:");
  std::string name(cut == std::string_view::npos ? file_name : file_name.substr(cut + 1));
  for (char& c : name) {
    // Only ASCII 'a' to 'z' change; every other byte is copied as it is.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// True when any byte of the area is nonzero. An all-zero REFLIBS or FONTS area is left out of the
// stream rather than written as a record.
template <size_t N>
bool AnyByteSet(const std::array<char, N>& area) {
  for (char c : area) {
    if (c != 0) return true;
  }
  return false;
}

}  // namespace

// The FONTS and REFLIBS content of an open: the plain form's font name or the
// extended form's areas.
struct GdsWriter::Fonts {
  std::string_view font_name;
  const GdsRefLibs* reflibs = nullptr;
  const GdsFontTable* fonts = nullptr;
};

// Exact-name linear lookup. An unknown name gives 0, which makes the UNITS product 0, so
// BeginLibraryCommon returns kGdsFailed after still writing the records.
double GdsUnitMetres(std::string_view unit_name) {
  for (const GdsUnit& unit : kGdsUnitTable) {
    if (unit.name == unit_name) return unit.metres;
  }
  return 0;
}

// Every BGNLIB and BGNSTR timestamp comes from state_.clock(), so replacing the clock changes all
// stamps.
GdsWriter::GdsWriter() { state_.clock = GdsLocalTime; }

GdsWriter::~GdsWriter() = default;

// Only the first error is kept, and an error of 0 is stored as EIO, so a failure can never read as
// success.
void GdsWriter::Fail(int error_number) {
  if (state_.error_number == 0) state_.error_number = error_number != 0 ? error_number : EIO;
}

void GdsWriter::Abandon() {
  // Destroying the files removes the spool files and the unfinished output's temporary.
  state_.spool.clear();
  state_.output_file.reset();
  state_.discard.reset();
  state_.output = state_.level0 = state_.saved = nullptr;
  state_.library_open = false;
  current_ = nullptr;
}

// --- Opening ---

int GdsWriter::OpenLibrary(std::string_view file_name, std::string_view unit_name,
                           double database_unit, std::string_view font_name, double text_height,
                           bool native_order) {
  const int result = BeginLibrary(file_name, GdsUnitMetres(unit_name), database_unit, font_name,
                                  text_height, native_order);
  state_.min_path_width = 0;
  return result;
}

int GdsWriter::BeginLibrary(std::string_view file_name, double unit_metres, double database_unit,
                            std::string_view font_name, double text_height, bool native_order) {
  // The negated comparison also rejects NaN. On rejection this returns before Abandon, so a
  // library already open is left untouched.
  if (!(database_unit > 0) || !std::isfinite(database_unit)) return kGdsFailed;
  return BeginLibraryCommon(file_name, unit_metres, database_unit, database_unit, Fonts{font_name},
                            text_height, native_order);
}

int GdsWriter::OpenLibraryEx(std::string_view file_name, std::string_view unit_name,
                             double database_unit, double scale, double min_path_width,
                             const GdsRefLibs& reflibs, const GdsFontTable& fonts,
                             bool native_order) {
  // For kGdsUserUnitName the unit comes from state_.user_unit_metres, which GdsUserUnitMetres
  // exposes for the default writer.
  const double metres =
      unit_name == kGdsUserUnitName ? state_.user_unit_metres : GdsUnitMetres(unit_name);
  const int result =
      BeginLibraryEx(file_name, metres, database_unit, scale, reflibs, fonts, 1.0, native_order);
  // library_open is true even when a zero unit made the result kGdsFailed, so the minimum path
  // width is still applied in that case.
  if (state_.library_open) state_.min_path_width = min_path_width;
  return result;
}

int GdsWriter::BeginLibraryEx(std::string_view file_name, double unit_metres, double database_unit,
                              double scale, const GdsRefLibs& reflibs, const GdsFontTable& fonts,
                              double text_height, bool native_order) {
  // Unlike BeginLibrary, a database unit of 0 is accepted here. The divisor is then 0, so
  // Ready(true) refuses every converting call.
  if (!(database_unit >= 0) || !std::isfinite(database_unit)) return kGdsFailed;
  // A scale counts only when it is finite, positive and more than 0.001 away from 1. For example,
  // scale 2 with database unit 0.001 gives divisor 0.002, while scale 1.0005 leaves the divisor at
  // 0.001.
  const bool scaled = std::fabs(scale - 1) > 0.001 && scale > 0 && std::isfinite(scale);
  const double divisor = scaled ? database_unit * scale : database_unit;
  return BeginLibraryCommon(file_name, unit_metres, database_unit, divisor,
                            Fonts{{}, &reflibs, &fonts}, text_height, native_order);
}

int GdsWriter::BeginLibraryCommon(std::string_view file_name, double unit_metres,
                                  double database_unit, double divisor, const Fonts& fonts,
                                  double text_height, bool native_order) {
  // Opening discards any library still open, without an ENDLIB, and its temporary file goes with
  // it.
  Abandon();
  state_.error_number = 0;
  state_.byte_order = native_order ? GdsByteOrder::kLittleEndian : GdsByteOrder::kBigEndian;
  state_.divisor = divisor;
  state_.min_path_width = 0;
  state_.element_flag = false;
  state_.drop_depth = 0;
  auto output = std::make_unique<GdsOutputFile>();
  auto discard = std::make_unique<GdsOutputFile>();
  // The null device is opened first. The error kept is the library output's if it has one, else
  // the null device's; an output that was never tried has error 0.
  if (!discard->OpenNull() || !output->OpenReplacing(file_name)) {
    state_.error_number = output->error() != 0 ? output->error() : discard->error();
    return kGdsFailed;
  }
  state_.output_file = std::move(output);
  state_.discard = std::move(discard);
  // A drop later points both pointers at the null device; level0 is what CurrentStream uses when
  // nothing is spooled.
  state_.output = state_.level0 = state_.output_file.get();
  state_.library_open = true;

  int result = kGdsOk;
  // Records go out in this order: HEADER, BGNLIB, LIBNAME, then REFLIBS and FONTS when present,
  // then UNITS.
  Int16Record(kGdsHeader, kStreamVersion);
  std::array<uint8_t, 24> stamp;
  GdsTimestamp(state_.clock(), stamp, state_.byte_order);
  if (Begin(kGdsBgnLib, kGdsTypeInt16, stamp.size())) Put(stamp.data(), stamp.size());
  TextRecord(kGdsLibName, LibraryName(file_name));
  // Every open resets all four heights to 1; only the first one takes the given height.
  state_.text_heights = {1, 1, 1, 1};
  if (std::fabs(text_height) > kSmallestTextHeight) {
    state_.text_heights[0] = std::fabs(text_height);
  } else {
    result = kGdsLimitApplied;
  }
  if (fonts.reflibs != nullptr) {
    // Both areas are written at their full fixed length, trailing zero bytes included.
    if (AnyByteSet(*fonts.reflibs)) TextRecord(kGdsRefLibs, {fonts.reflibs->data(), 88});
    if (AnyByteSet(*fonts.fonts)) TextRecord(kGdsFonts, {fonts.fonts->data(), 176});
  } else if (!fonts.font_name.empty()) {
    // The plain font name is truncated to kGdsFontNameSize and copied into a zeroed table, and the
    // whole table is written as FONTS.
    GdsFontTable table{};
    const size_t length = std::min(fonts.font_name.size(), kGdsFontNameSize);
    std::memcpy(table.data(), fonts.font_name.data(), length);
    TextRecord(kGdsFonts, {table.data(), table.size()});
  }
  // For example, database unit 0.001 with a micron unit of 1e-6 m gives 1e-9 metres per database
  // unit.
  const double metres_per_database_unit = database_unit * unit_metres;
  RealRecord(kGdsUnits, {database_unit, metres_per_database_unit});
  // UNITS is still written; the failure is only reported, and the library stays open.
  if (metres_per_database_unit == 0) result = kGdsFailed;
  state_.open_structures = 0;
  state_.structure_name.clear();
  return result;
}

// --- Structures ---

GdsOutputFile* GdsWriter::CurrentStream() {
  // With kGdsNoSpooling this is always level 0. Otherwise it is the innermost spool file, so
  // records of a structure go to that structure's own file.
  if (!state_.library_open) return nullptr;
  const size_t level = (state_.flags & kGdsNoSpooling) ? 0 : state_.spool.size();
  return level == 0 ? state_.level0 : state_.spool[level - 1].get();
}

int GdsWriter::PushStructureFile() {
  // A push is refused once it would reach kGdsSpoolLevels files; with 8 levels, at most 7 spool
  // files exist.
  if (state_.spool.size() + 1 >= kGdsSpoolLevels) return kGdsFailed;
  const std::string name = MakeTempFileName();
  if (name.empty()) return kGdsFailed;
  auto file = std::make_unique<GdsOutputFile>();
  if (!file->OpenSpool(name)) {
    // The name was made by MakeTempFileName, so when it cannot be opened it is removed here to
    // avoid leaving it behind.
    std::remove(name.c_str());
    return kGdsFailed;
  }
  state_.spool.push_back(std::move(file));
  return kGdsOk;
}

int GdsWriter::PopStructureFile() {
  // With kGdsSpoolStructureSection the first spool file holds a section that is kept apart, so
  // finished structures go into it. A finished inner structure is copied whole to this target, so
  // it lands ahead of the structure it was begun in.
  const size_t target_level = (state_.flags & kGdsSpoolStructureSection) ? 1 : 0;
  if (state_.spool.size() <= target_level) return kGdsOk;
  GdsOutputFile& target = target_level == 0 ? *state_.level0 : *state_.spool[0];
  state_.spool.back()->CopyTo(target);
  // Close deletes the spool file; an error while closing is kept through Fail.
  if (const int error = state_.spool.back()->Close(); error != 0) Fail(error);
  state_.spool.pop_back();
  return kGdsOk;
}

int GdsWriter::BeginStructure(std::string_view name) {
  if (!state_.library_open) return kGdsFailed;
  if (!(state_.flags & kGdsNoSpooling) && PushStructureFile() != kGdsOk) return kGdsFailed;
  // The name is cut to kGdsMaxStructureName bytes, and that cut form is also what structure_name
  // keeps.
  const std::string_view cut = name.substr(0, kGdsMaxStructureName);
  std::array<uint8_t, 24> stamp;
  GdsTimestamp(state_.clock(), stamp, state_.byte_order);
  if (Begin(kGdsBgnStr, kGdsTypeInt16, stamp.size())) Put(stamp.data(), stamp.size());
  TextRecord(kGdsStrName, cut);
  state_.structure_name = std::string(cut);
  ++state_.open_structures;
  return kGdsOk;
}

int GdsWriter::EndStructure() {
  // An ENDSTR without its BGNSTR would leave a stream no reader accepts.
  if (!state_.library_open || state_.open_structures <= 0) return kGdsFailed;
  // ENDSTR must be written before the pop, so the structure is copied out complete.
  EmptyRecord(kGdsEndStr);
  --state_.open_structures;
  if (!(state_.flags & kGdsNoSpooling)) PopStructureFile();
  return kGdsOk;
}

int GdsWriter::BeginStructureEx(std::string_view name, bool drop) {
  // A drop takes effect only without spooling and with a library open; otherwise the structure is
  // written normally.
  if (!drop || !(state_.flags & kGdsNoSpooling) || !state_.library_open) {
    return BeginStructure(name);
  }
  // Only the outermost drop saves the stream, so nested drops restore the output.
  if (state_.drop_depth++ == 0) state_.saved = state_.level0;
  // While dropping, records go to the null device and are lost.
  state_.output = state_.level0 = state_.discard.get();
  const int result = BeginStructure(name);
  // A failed begin undoes its depth count, restoring the output when it was the only drop.
  if (result != kGdsOk && --state_.drop_depth == 0) {
    state_.output = state_.level0 = state_.saved;
  }
  return result;
}

int GdsWriter::EndStructureEx(std::string_view /*name*/, bool drop) {
  const int result = EndStructure();
  // The drop flag must match the one given at the begin. The saved stream comes back only when the
  // outermost drop ends.
  if (drop && state_.drop_depth > 0 && --state_.drop_depth == 0) {
    state_.output = state_.level0 = state_.saved;
  }
  return result;
}

// --- Ending ---

void GdsWriter::FoldSpoolLevels() {
  // Whatever is still spooled reaches the output, innermost level first, as popping
  // would have placed it.
  while (!state_.spool.empty()) {
    // This copies into state_.output, which is level0 once any drop has been undone.
    state_.spool.back()->CopyTo(*state_.output);
    if (const int error = state_.spool.back()->Close(); error != 0) Fail(error);
    state_.spool.pop_back();
  }
}

int GdsWriter::EndLibrary() {
  if (!state_.library_open) return kGdsFailed;
  int result = kGdsOk;
  // Structures still open are ended with ENDSTR, and the result reports kGdsLimitApplied.
  if (state_.open_structures > 0) result = kGdsLimitApplied;
  while (state_.open_structures > 0) EndStructure();
  // A drop left open is undone so that ENDLIB reaches the library file, not the null device.
  if (state_.drop_depth > 0) {
    state_.drop_depth = 0;
    state_.output = state_.level0 = state_.saved;
  }
  const size_t expected = (state_.flags & kGdsSpoolStructureSection) ? 1 : 0;
  // Extra spool levels are reported as kGdsLimitApplied but are still folded into the output.
  if (state_.spool.size() > expected) result = kGdsLimitApplied;
  FoldSpoolLevels();
  EmptyRecord(kGdsEndLib);
  FinishLibrary();
  if (CloseAll() != 0) result = kGdsFailed;
  state_.open_structures = 0;
  state_.structure_name.clear();
  return result;
}

void GdsWriter::AbandonLibrary() {
  Abandon();
  state_.open_structures = 0;
  state_.drop_depth = 0;
  state_.structure_name.clear();
}

void GdsWriter::FinishLibrary() {
  // The current level is 0 here: pad the output to the next 2048-byte block (a whole
  // block when it already ends on one).
  const uint64_t length = state_.output->size();
  // For example, a length of 5000 has 904 bytes past a block, so 1144 zeros are added, giving
  // 6144.
  state_.output->WriteZeros(2048 - length % 2048);
}

int GdsWriter::CloseAll() {
  while (!state_.spool.empty()) {
    if (const int error = state_.spool.back()->Close(); error != 0) Fail(error);
    state_.spool.pop_back();
  }
  GdsOutputFile& output = *state_.output_file;
  // A recorded writer error marks the output failed, so Close removes the temporary and any
  // existing library file keeps its content.
  if (state_.error_number != 0) output.SetFailed(state_.error_number);
  if (const int error = output.Close(); error != 0) Fail(error);
  state_.discard->Close();
  const int error_number = state_.error_number;
  Abandon();
  state_.error_number = error_number;
  return error_number;
}

// --- Records ---

bool GdsWriter::Begin(int record_type, int data_type, size_t data_length) {
  // current_ is the stream the Put calls that follow write into.
  current_ = CurrentStream();
  if (current_ == nullptr) return false;
  // An oversized record writes no header and records EOVERFLOW. The false return makes callers
  // skip the data.
  if (data_length > kGdsMaxRecordData) {
    Fail(EOVERFLOW);
    return false;
  }
  const auto length = static_cast<uint32_t>(kGdsRecordHeaderSize + GdsPaddedLength(data_length));
  // The total length goes in the high 16 bits, the record type in the next byte and the data type
  // in the low byte.
  const uint32_t word = (length << 16) | ((record_type & 0xFF) << 8) | (data_type & 0xFF);
  std::array<uint8_t, 4> header;
  // Big-endian unless the library was opened with native_order.
  GdsPutInt32(static_cast<int32_t>(word), header, state_.byte_order);
  Put(header.data(), header.size());
  return true;
}

void GdsWriter::Put16(int32_t value) {
  std::array<uint8_t, 2> bytes;
  GdsPutInt16(value, bytes, state_.byte_order);
  Put(bytes.data(), bytes.size());
}

void GdsWriter::Put32(int32_t value) {
  std::array<uint8_t, 4> bytes;
  GdsPutInt32(value, bytes, state_.byte_order);
  Put(bytes.data(), bytes.size());
}

void GdsWriter::PutReal(double value) {
  std::array<uint8_t, 8> bytes;
  // GdsReal8 takes no byte order, so reals are written the same way in either order.
  GdsReal8(value, bytes);
  Put(bytes.data(), bytes.size());
}

void GdsWriter::PadAfter(size_t data_length) {
  // The string literal supplies one zero byte, which pads odd-length data to an even length.
  if (data_length & 1) Put("", 1);
}

void GdsWriter::EmptyRecord(int record_type) { Begin(record_type, kGdsTypeNone, 0); }

void GdsWriter::Int16Record(int record_type, int32_t value, int data_type) {
  if (Begin(record_type, data_type, 2)) Put16(value);
}

void GdsWriter::Int32Record(int record_type, int32_t value, int data_type) {
  if (Begin(record_type, data_type, 4)) Put32(value);
}

void GdsWriter::RealRecord(int record_type, std::initializer_list<double> values) {
  // For example, UNITS with two values has 16 bytes of data.
  if (!Begin(record_type, kGdsTypeReal8, 8 * values.size())) return;
  for (double value : values) PutReal(value);
}

void GdsWriter::TextRecord(int record_type, std::string_view text) {
  if (!Begin(record_type, kGdsTypeAscii, text.size())) return;
  Put(text.data(), text.size());
  PadAfter(text.size());
}

int GdsWriter::WriteRecord(int record_type, int data_type, std::span<const uint8_t> data) {
  if (!state_.library_open) return kGdsFailed;
  // An ENDLIB passed here ends and closes the whole library.
  if (record_type == kGdsEndLib) return EndLibrary();
  // An oversized record is refused before any byte is written, and unlike in Begin, no error is
  // recorded.
  if (data.size() > kGdsMaxRecordData) return kGdsFailed;
  // With kGdsTypeNone any given data is ignored and the header says zero length.
  if (!Begin(record_type, data_type, data_type == kGdsTypeNone ? 0 : data.size())) {
    return kGdsFailed;
  }
  if (data_type == kGdsTypeNone) return kGdsOk;
  Put(data.data(), data.size());
  PadAfter(data.size());
  return kGdsOk;
}

// The bytes are taken as records already framed; nothing here checks them.
int GdsWriter::WriteEncoded(std::span<const uint8_t> records) {
  current_ = CurrentStream();
  if (current_ == nullptr) return kGdsFailed;
  if (!records.empty()) Put(records.data(), records.size());
  return kGdsOk;
}

int GdsWriter::WriteEncoded(std::span<const std::span<const uint8_t>> blocks) {
  current_ = CurrentStream();
  if (current_ == nullptr) return kGdsFailed;
  current_->WriteBlocks(blocks);
  return kGdsOk;
}

// --- Conversions ---

int32_t GdsWriter::Saturate(double value) {
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
  value = std::trunc(value);
  // NaN fails both comparisons, so it falls through, sets limit_applied and returns 0.
  if (value >= kMin && value <= kMax) return static_cast<int32_t>(value);
  state_.limit_applied = true;
  if (std::isnan(value)) return 0;
  return value < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

// With divisor 0.001, width 0.0025 gives 2.5 + 0.5, which truncates to 3; a width of -0.0025 gives
// -2.
int32_t GdsWriter::WidthToDatabase(double width) { return Saturate(width / state_.divisor + 0.5); }

bool GdsWriter::Ready(bool converts) {
  // Clearing limit_applied at each start lets Finish report only clamps made since that start.
  state_.limit_applied = false;
  // Converting calls need a positive divisor, which BeginLibraryEx leaves at 0 for a zero database
  // unit.
  return state_.library_open && (!converts || state_.divisor > 0);
}

int GdsWriter::Finish(int result) const {
  return result == kGdsOk && state_.limit_applied ? kGdsLimitApplied : result;
}

GdsWriter& DefaultGdsWriter() {
  // A function-local static, made on first use and shared by every caller.
  static GdsWriter writer;
  return writer;
}

// Changes through this reference affect only the default writer, read by its next OpenLibraryEx
// with kGdsUserUnitName.
double& GdsUserUnitMetres() { return DefaultGdsWriter().user_unit_metres(); }

}  // namespace kavrinth
