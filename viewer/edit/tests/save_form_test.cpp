// Saving an edited PG layer in the form its file was read in (format, Mann machine, unit,
// code set and EBCDIC digit variant), whatever the job or the job's other layers say: a
// table of files and ways of opening them, each drawn into, saved, and read back by the
// engines (corvitex, corvaxen) into GDSII.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gdsii/library.h"
#include "pg2gds/pg_readers.h"
#include "pg2gds/pg_writer.h"
#include "support/buf_file.h"
#include "support/notifier.h"
#include "support/run_program.h"
#include "testing/temp_dir.h"
#include "viewer/edit/edit_store.h"
#include "viewer/model/pg_scan.h"
#include "viewer/model/tests/viewer_test_support.h"

namespace kavrinth {
namespace {

// A PG file as the test writes it: format, code set (kPgAscii or an EBCDIC digit
// variant) and unit.
struct FileForm {
  int32_t format;
  int ebcdic;
  bool english;
};

std::string FormName(const FileForm& f) {
  std::string name(PgFormatName(f.format));
  name += f.ebcdic == kPgAscii ? " ASCII" : f.ebcdic > 0 ? " EBCDIC F8/F9" : " EBCDIC FA/FB";
  return name + (f.english ? " in mils" : " in microns");
}

const char* ExtensionOf(int32_t format) {
  return format == kPgFormatElectroMask ? ".em" : format == kPgFormatIntermediate ? ".int" : ".dwm";
}

// How the viewer came to read the file: the job's format and unit table before the scan,
// and whether another layer (of another unit and code set) is read after it.
enum class Opening {
  kOwnType,      // File, Open with the file's own PG File Type and unit
  kCommandLine,  // vexil FILE: the format its extension names, microns
  kOtherType,    // a job of the other Mann machine and the other unit
  kMixedJob,     // a job whose second layer has another unit and code set
};

const char* OpeningName(Opening opening) {
  switch (opening) {
    case Opening::kOwnType:
      return "opened as its own type";
    case Opening::kCommandLine:
      return "vexil FILE";
    case Opening::kOtherType:
      return "a job of another type";
    case Opening::kMixedJob:
      return "a job of mixed units and code sets";
  }
  return "";
}

// Two flashes 40 on a side, at centres whose digits hold 8s and 9s (so that an EBCDIC
// file shows its digit variant), in the file's raw units.
void WriteSource(const std::string& path, const FileForm& f) {
  PgOutputWriter writer;
  writer.set_header_comment(f.format == kPgFormatElectroMask ? "" : "T300M source 89");
  ASSERT_EQ(writer.OpenPgOutput(path, f.format, f.ebcdic, {}, f.english), kPgOutputOk);
  for (const auto& [x, y] : {std::pair{289, 198}, std::pair{789, 598}}) {
    if (f.format == kPgFormatIntermediate) {
      PgOutputShape shape;
      shape.points = {x + 20, y + 20, x - 20, y + 20, x - 20, y - 20, x + 20, y - 20};
      ASSERT_EQ(writer.WritePgShape(shape), 0);
    } else {
      ASSERT_EQ(writer.WritePgFlash({x, y, 40, 40, 0}), 0);
    }
  }
  ASSERT_EQ(writer.ClosePgOutput(), 0);
}

// A flash's box in metres.
struct MetreBox {
  double min_x, min_y, max_x, max_y;
};

// The flashes of a PG file as the engine of its format converts them to GDSII, told the
// file's machine and unit as Corvane tells it.
std::vector<MetreBox> EngineBoxes(const std::string& dir, const std::string& path,
                                  const FileForm& f) {
  const std::string job = dir + "/back.job", gds = dir + "/back.gds";
  test_support::WriteBytes(job, "[layer0]\r\nlayer=1," + path + "\r\n[General]\r\nlayers=layer0\r\n");
  std::filesystem::remove(gds);
  const bool mann = f.format != kPgFormatElectroMask;
  std::vector<std::string> args = {"@" + job, "-o:" + gds, f.english ? "-u:E" : "-u:M"};
  if (mann) {
    args.insert(args.end(), {f.format == kPgFormatMann3600 ? "-3600" : "-3000", "-scale", "1"});
  }
  int32_t exit_code = -1;
  const std::string program =
      std::string(SAVE_FORM_TEST_PROGRAM_DIR) + (mann ? "/corvaxen" : "/corvitex");
  EXPECT_EQ(RunProgram({}, program, dir.c_str(), args, &exit_code, true), 1);
  EXPECT_EQ(exit_code, 0) << path;
  GdsLibrary library;
  std::string error;
  std::vector<MetreBox> boxes;
  if (GdsReadLibrary(gds, &library, &error) != 0) {
    ADD_FAILURE() << path << ": " << error;
    return boxes;
  }
  const double metres = library.metres_per_database_unit;
  for (const GdsStructure& structure : library.structures) {
    for (const GdsElement& element : structure.elements) {
      if (element.kind != kGdsBoundary || element.points.empty()) continue;
      MetreBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (const GdsIntPoint& p : element.points) {
        box = {std::min(box.min_x, p.x * metres), std::min(box.min_y, p.y * metres),
               std::max(box.max_x, p.x * metres), std::max(box.max_y, p.y * metres)};
      }
      boxes.push_back(box);
    }
  }
  return boxes;
}

// The Intermediate format has no engine of its own: its reader, with the thousandths of
// the unit the viewer read it in.
std::vector<MetreBox> IntermediateBoxes(const std::string& path, bool english) {
  std::vector<MetreBox> boxes;
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  PgReader reader;
  int32_t unit = 0;
  const PgRecordReader read =
      PgRecordReaderFor(DetectPgFormat(&reader, file.get(), kPgFormatIntermediate, &unit));
  if (read == nullptr) return boxes;
  const double metres = (english ? 25.4e-6 : 1e-6) / 1000;
  for (int result = read(&reader); result != kPgReadEndOfData; result = read(&reader)) {
    if (result == kPgReadNothing) continue;
    if (result != kPgReadFlash) break;
    MetreBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < kPgCornerCount; ++i) {
      int32_t x = 0, y = 0;
      AbsoluteFlashCorner(reader.flash(), i, &x, &y);
      box = {std::min(box.min_x, x * metres), std::min(box.min_y, y * metres),
             std::max(box.max_x, x * metres), std::max(box.max_y, y * metres)};
    }
    boxes.push_back(box);
  }
  return boxes;
}

// What detection finds in a saved file: machine, unit code and code set; the EBCDIC digit
// variant its numbers show.
struct ReadForm {
  int32_t format = -1;
  int32_t unit_code = -1;
  std::string code_set;
  int variant = 0;
};

ReadForm FormOfSaved(const std::string& path, int32_t format) {
  ReadForm form;
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  PgReader reader;
  form.unit_code = 2;
  const PgRecordReader read = PgRecordReaderFor(DetectPgFormat(&reader, file.get(), format,
                                                               &form.unit_code));
  if (read == nullptr) return form;
  for (int result = read(&reader); result == kPgReadFlash || result == kPgReadNothing;
       result = read(&reader)) {
  }
  form.variant = reader.ebcdic_variant();
  form.format = reader.format();
  form.code_set = reader.code_set_name();
  return form;
}

class SaveFormTest : public ViewerModelTest {
 protected:
  // Scans the file as layer `layer`, shown.
  void Scan(int layer, const std::string& path) {
    ViewLayerEntry& entry = LayerTable()[layer];
    entry.path = path;
    entry.shown = 1;
    entry.library = ScanPgFile(nullptr, path, layer);
    ASSERT_NE(entry.library, kGdxNoHandle) << path;
  }

  // The job's format and unit table before the first scan.
  static void SetJob(int32_t format, bool metric) {
    ImportSettings().pg_format = format;
    ImportSettings().metric = metric;
    ImportSettings().unit_code = UnitCodeFor(format, metric);
    SetViewerUnitDigits(ImportSettings().unit_code);
  }

  ScriptedNotifier notifier_;
  ScopedNotifier scoped_notifier_{&notifier_};
};

// The other layer of a mixed job: of the same family, in the other unit and code set.
FileForm OtherLayer(const FileForm& f) {
  FileForm other = f;
  other.ebcdic = f.ebcdic == kPgAscii ? kPgEbcdicMinus : kPgAscii;
  if (f.format == kPgFormatMann3000 || f.format == kPgFormatMann3600) {
    other.format = kPgFormatMann3000 + kPgFormatMann3600 - f.format;
    other.english = !f.english;
  }
  return other;
}

// A rectangle drawn on the file from the centre of one flash to that of the other, saved,
// is read back by the engine with its corners on those centres, beside the two flashes as
// they were; the saved file keeps the machine, unit, code set and digit variant of the
// file read.
TEST_F(SaveFormTest, ASaveKeepsTheFormOfTheFileReadHoweverItWasOpened) {
  std::vector<std::pair<FileForm, Opening>> cases;
  for (int32_t format : {kPgFormatElectroMask, kPgFormatMann3000, kPgFormatMann3600,
                         kPgFormatIntermediate}) {
    for (int ebcdic : {kPgAscii, kPgEbcdicPlus, kPgEbcdicMinus}) {
      if (format == kPgFormatIntermediate && ebcdic != kPgAscii) continue;
      for (bool english : {false, true}) {
        for (Opening opening : {Opening::kOwnType, Opening::kCommandLine, Opening::kOtherType,
                                Opening::kMixedJob}) {
          const bool mann = format == kPgFormatMann3000 || format == kPgFormatMann3600;
          // Electromask and Intermediate files have no machine and no unit of their own:
          // they are read in the job's, which the own type names.
          if (!mann && opening != Opening::kOwnType && opening != Opening::kMixedJob) continue;
          if (!mann && opening == Opening::kMixedJob && format == kPgFormatIntermediate) continue;
          cases.push_back({{format, ebcdic, english}, opening});
        }
      }
    }
  }
  for (const auto& [f, opening] : cases) {
    SCOPED_TRACE(FormName(f) + ", " + OpeningName(opening));
    ResetViewerModel();
    const std::string source = PathOf(std::string("in") + ExtensionOf(f.format));
    ASSERT_NO_FATAL_FAILURE(WriteSource(source, f));
    const bool mann = f.format == kPgFormatMann3000 || f.format == kPgFormatMann3600;
    switch (opening) {
      case Opening::kOwnType:
      case Opening::kMixedJob:
        SetJob(f.format, !f.english);
        break;
      case Opening::kCommandLine:
        SetJob(kPgFormatMann3000, true);
        break;
      case Opening::kOtherType:
        SetJob(kPgFormatMann3000 + kPgFormatMann3600 - f.format, f.english);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(Scan(0, source));
    if (opening == Opening::kMixedJob) {
      const FileForm other = OtherLayer(f);
      const std::string path = PathOf(std::string("other") + ExtensionOf(other.format));
      ASSERT_NO_FATAL_FAILURE(WriteSource(path, other));
      ASSERT_NO_FATAL_FAILURE(Scan(1, path));
    }
    // The centres where the view shows them: database units of the layer.
    std::vector<EditPoint> centres;
    for (GdxEntryCursor c(GdxLibraryFromHandle(LayerTable()[0].library)); c.Valid(); c.Next()) {
      FlashValues v;
      if (FlashOfElement(c.Type(), c.Data(), &v)) centres.push_back({v.centre_x, v.centre_y});
    }
    ASSERT_EQ(centres.size(), 2u);
    EditStore store;
    store.set_current_layer(0);
    ASSERT_NE(store.AddRectangle2(centres[0], centres[1]), 0) << store.message();
    const std::string saved = PathOf(std::string("out") + ExtensionOf(f.format));
    ASSERT_TRUE(store.SaveEditedLayers({{0, saved}})) << store.message();

    const auto boxes = [&](const std::string& path) {
      return f.format == kPgFormatIntermediate ? IntermediateBoxes(path, f.english)
                                               : EngineBoxes(dir_, path, f);
    };
    const std::vector<MetreBox> before = boxes(source);
    ASSERT_EQ(before.size(), 2u);
    const std::vector<MetreBox> after = boxes(saved);
    EXPECT_EQ(after.size(), 3u);
    if (after.size() != 3u) continue;  // the other cases go on
    // Within a hundredth of the file's raw unit.
    const double within = (before[0].max_x - before[0].min_x) / 40 / 100;
    const auto centre_x = [](const MetreBox& b) { return (b.min_x + b.max_x) / 2; };
    const auto centre_y = [](const MetreBox& b) { return (b.min_y + b.max_y) / 2; };
    const MetreBox drawn{centre_x(before[0]), centre_y(before[0]), centre_x(before[1]),
                         centre_y(before[1])};
    const MetreBox expected[] = {before[0], before[1], drawn};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(after[i].min_x, expected[i].min_x, within) << i;
      EXPECT_NEAR(after[i].min_y, expected[i].min_y, within) << i;
      EXPECT_NEAR(after[i].max_x, expected[i].max_x, within) << i;
      EXPECT_NEAR(after[i].max_y, expected[i].max_y, within) << i;
    }
    const ReadForm read = FormOfSaved(saved, f.format);
    EXPECT_EQ(read.format, f.format) << "the machine";
    if (mann) {
      EXPECT_EQ(read.unit_code, UnitCodeFor(f.format, !f.english)) << "the unit letter";
    }
    const ReadForm read_source = FormOfSaved(source, f.format);
    EXPECT_EQ(read.code_set, read_source.code_set);
    EXPECT_EQ(read.variant, f.ebcdic) << "the digits 8 and 9";
  }
}

}  // namespace
}  // namespace kavrinth
