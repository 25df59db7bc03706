// The plot libraries as the viewer loads them: Page Setup and Plot Setup dialogs driven by
// a user write the plot configuration; Cancel leaves it alone; the plot reports to the
// viewer's window (status line on success, a message box on failure).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "companions/plendo/plendo_api.h"
#include "companions/plendo/plot_values.h"
#include "support/qt/tests/qt_test_support.h"
#include "viewer/model/gdsformat_writer.h"

namespace kavrinth {
namespace {

// The first descendant of type T whose accessible name matches, the name the dialogs give each
// field; with none, a non-fatal failure is recorded and null returned.
template <class T>
T* Field(QWidget* dialog, const QString& name) {
  for (T* widget : dialog->findChildren<T*>()) {
    if (widget->accessibleName() == name) return widget;
  }
  ADD_FAILURE() << "no field " << name.toStdString();
  return nullptr;
}

// Clicking the standard button emits the box's accepted or rejected signal, which the dialogs tie
// to accept and reject.
void Press(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

class PlotLibrariesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* dir = std::getenv("KAVRINTH_PROGRAM_DIR");
    ASSERT_NE(dir, nullptr);
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's text;
    // RTLD_LOCAL keeps the symbols out of the global scope, so each entry is reached through dlsym
    // on its own handle.
    plendo_ = dlopen((std::string(dir) + "/libplendo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    orvisk_ = dlopen((std::string(dir) + "/liborvisk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plendo_, nullptr) << dlerror();
    ASSERT_NE(orvisk_, nullptr) << dlerror();
    // The configuration lies in a subdirectory of the fixture's directory.
    config_ = Path("settings/plot.cfg");
  }
  void TearDown() override {
    // Each handle is closed only if it opened, since a failed assertion in SetUp can leave either
    // null.
    if (plendo_) dlclose(plendo_);
    if (orvisk_) dlclose(orvisk_);
    TempDirTest::TearDown();
  }
  template <class F>
  F Entry(void* library, const char* name) {
    // dlsym gives null for a missing name, which each test asserts against before calling.
    return reinterpret_cast<F>(dlsym(library, name));
  }
  // "?" marks a key that is not there, kept apart from a value stored as empty.
  std::string Value(const char* key) { return GetPlotValue("plendo", key, config_).value_or("?"); }

  void* plendo_ = nullptr;
  void* orvisk_ = nullptr;
  std::string config_;
};

TEST_F(PlotLibrariesTest, PageSetupWritesPaperUnitOrientationAndMargins) {
  const auto page_setup = Entry<PlotSetupEntry>(orvisk_, "orvisk_ordinal_1");
  ASSERT_NE(page_setup, nullptr);
  // Registered before the call below, which blocks in the dialog's exec() until the callback
  // presses a button.
  WhenModal<QDialog>([](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Page Setup");
    QComboBox* paper = Field<QComboBox>(dialog, "Paper size");
    QDoubleSpinBox* width = Field<QDoubleSpinBox>(dialog, "Custom width");
    // A new file has no PGSIZE, which reads as "A", so the custom fields start disabled.
    EXPECT_FALSE(width->isEnabled()) << "letter size has no custom width";
    paper->setCurrentIndex(paper->findText("Custom"));
    EXPECT_TRUE(width->isEnabled());
    width->setValue(200);
    Field<QDoubleSpinBox>(dialog, "Custom height")->setValue(100);
    Field<QComboBox>(dialog, "Unit")->setCurrentText("MM");
    Field<QComboBox>(dialog, "Orientation")->setCurrentText("Landscape");
    Field<QDoubleSpinBox>(dialog, "Left margin")->setValue(12.5);
    Press(dialog, QDialogButtonBox::Ok);
  });
  QWidget frame;
  EXPECT_EQ(page_setup(&frame, config_.c_str()), 0);
  // The stored value was not custom, so the letter is 'Z', followed by Text(200) and Text(100).
  EXPECT_EQ(Value("PGSIZE"), "Z 200,100");
  EXPECT_EQ(Value("PGUNIT"), "MM");
  // Landscape's item data is "1".
  EXPECT_EQ(Value("ROTATE"), "1");
  EXPECT_EQ(Value("LEFT"), "12.5");
  EXPECT_EQ(Value("TOP"), "0.5");
  EXPECT_EQ(Value("PLTYPE"), "PDF 8:colour") << "the defaults of a new file";

  // The dialog starts from what is stored; Cancel changes nothing.
  const std::string before = ReadFile(config_);
  // The second opening shows what the first stored; the unit is changed, then dropped by Cancel.
  WhenModal<QDialog>([](QDialog* dialog) {
    EXPECT_EQ(Field<QComboBox>(dialog, "Paper size")->currentText(), "Custom");
    EXPECT_DOUBLE_EQ(Field<QDoubleSpinBox>(dialog, "Custom height")->value(), 100);
    EXPECT_EQ(Field<QComboBox>(dialog, "Orientation")->currentText(), "Landscape");
    Field<QComboBox>(dialog, "Unit")->setCurrentText("CM");
    Press(dialog, QDialogButtonBox::Cancel);
  });
  // Cancel returns 1, and the file's bytes are compared whole.
  EXPECT_EQ(page_setup(&frame, config_.c_str()), 1);
  EXPECT_EQ(ReadFile(config_), before);
}

TEST_F(PlotLibrariesTest, PlotSetupWritesOutputPensWeightsAndScale) {
  const auto plot_setup = Entry<PlotSetupEntry>(plendo_, "plendo_ordinal_1");
  ASSERT_NE(plot_setup, nullptr);
  const std::string pdf = Path("mine.pdf");
  WhenModal<QDialog>([pdf](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Plot Setup");
    EXPECT_EQ(Field<QComboBox>(dialog, "Output")->currentText(), "PDF file");
    Field<QLineEdit>(dialog, "PDF file")->setText(QString::fromStdString(pdf));
    Field<QSpinBox>(dialog, "Pens")->setValue(3);
    Field<QDoubleSpinBox>(dialog, "Line weight")->setValue(0.01);
    Field<QSpinBox>(dialog, "DPI")->setValue(600);
    Field<QDoubleSpinBox>(dialog, "Scale (0 fits the page)")->setValue(2);
    Field<QDoubleSpinBox>(dialog, "Origin Y")->setValue(-1.5);
    Press(dialog, QDialogButtonBox::Ok);
  });
  // A null frame: the dialog opens without a parent, since the entry checks only that a widget
  // application runs.
  EXPECT_EQ(plot_setup(nullptr, config_.c_str()), 0);
  EXPECT_EQ(Value(kPlotFileKey), pdf);
  EXPECT_EQ(Value(kPrinterKey), "");
  // The default PLTYPE "PDF 8:colour" with 3 pens; the fill weight keeps its default 0.003.
  EXPECT_EQ(Value("PLTYPE"), "PDF 3:colour");
  EXPECT_EQ(Value("LNWEIGHT"), "0.01 0.003");
  EXPECT_EQ(Value("DPI"), "600");
  EXPECT_EQ(Value("PGSCALE"), "2");
  // Text gives 0 and -1.5, joined by a comma.
  EXPECT_EQ(Value("ORIGIN"), "0,-1.5");
}

// Stored values the fields cannot show as they are: the dialog names each one and what its
// field shows instead as it opens; Cancel leaves the file alone, OK stores what was shown.
TEST_F(PlotLibrariesTest, PlotSetupNamesTheValuesItCannotShowAndStoresOnlyWhatItShows) {
  const auto plot_setup = Entry<PlotSetupEntry>(plendo_, "plendo_ordinal_1");
  ASSERT_NE(plot_setup, nullptr);
  // Each stored value takes one branch: a missing printer, two unholdable origins, an infinity and
  // a too-small weight, a scale beyond the field, a DPI the plot rejects, pens beyond the box.
  ASSERT_TRUE(SetPlotValue("plendo", kPrinterKey, config_, "no-such-printer"));
  ASSERT_TRUE(SetPlotValue("plendo", "ORIGIN", config_, "1e300,nan"));
  ASSERT_TRUE(SetPlotValue("plendo", "LNWEIGHT", config_, "inf 1e-30"));
  ASSERT_TRUE(SetPlotValue("plendo", "PGSCALE", config_, "2e6"));
  ASSERT_TRUE(SetPlotValue("plendo", "DPI", config_, "40000"));
  ASSERT_TRUE(SetPlotValue("plendo", "PLTYPE", config_, "HPGL 24:mono"));
  // The order is the dialog's form order: printer, pens, the two weights, DPI, scale, origin X and
  // Y.
  const QStringList expected = {
      "The printer no-such-printer (PRINTER) is not there; Output shows PDF file instead.",
      "The plot value PLTYPE=HPGL 24:mono cannot be shown in Pens (1 to 16); it shows 16 "
      "instead.",
      "The plot value LNWEIGHT=inf cannot be held in the plot file; Line weight shows 0.006 "
      "instead.",
      "The plot value LNWEIGHT=1e-30 cannot be held in the plot file; Fill line weight shows "
      "0.003 instead.",
      "The plot value DPI=40000 cannot be held in the plot file; DPI shows 300 instead.",
      "The plot value PGSCALE=2e6 cannot be shown in Scale (0 fits the page) (0 to 1000000, 6 "
      "decimals); it shows 1000000 instead.",
      "The plot value ORIGIN=1e300 cannot be held in the plot file; Origin X shows 0 instead.",
      "The plot value ORIGIN=nan cannot be held in the plot file; Origin Y shows 0 instead.",
  };
  // The message comes over the dialog as it opens; then the fields show what it names.
  const auto open_dialog = [&](std::function<void(QDialog*)> then) {
    // Shared so the test can read the message after the nested callbacks ran and this lambda
    // returned.
    auto said = std::make_shared<QString>();
    // The message box comes first, posted as the dialog opens; the dialog's own callback is
    // registered only once the box is accepted.
    WhenModal<QMessageBox>([said, then](QMessageBox* box) {
      *said = box->text();
      // The box's parent is the dialog, as SayWhenShown posts it.
      EXPECT_EQ(box->parentWidget()->windowTitle(), "Plot Setup");
      box->accept();
      WhenModal<QDialog>([then](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "PlotSetupDialog");
        EXPECT_EQ(Field<QSpinBox>(dialog, "Pens")->value(), 16);
        EXPECT_DOUBLE_EQ(Field<QDoubleSpinBox>(dialog, "Line weight")->value(), 0.006);
        EXPECT_DOUBLE_EQ(Field<QDoubleSpinBox>(dialog, "Fill line weight")->value(), 0.003);
        EXPECT_EQ(Field<QSpinBox>(dialog, "DPI")->value(), 300);
        EXPECT_DOUBLE_EQ(Field<QDoubleSpinBox>(dialog, "Origin X")->value(), 0);
        EXPECT_DOUBLE_EQ(Field<QDoubleSpinBox>(dialog, "Origin Y")->value(), 0);
        then(dialog);
      });
    });
    return said;
  };
  const std::string before = ReadFile(config_);
  // Cancel stores nothing, so the message is checked whole and the file stays byte for byte.
  auto said = open_dialog([](QDialog* dialog) { Press(dialog, QDialogButtonBox::Cancel); });
  EXPECT_EQ(plot_setup(nullptr, config_.c_str()), 1);
  EXPECT_EQ(said->toStdString(),
            (expected.join("\n") +
             "\n\nOK stores the values the dialog shows; Cancel leaves the file as it is.")
                .toStdString());
  EXPECT_EQ(ReadFile(config_), before);

  // The same values open again, so the message is given again; OK then stores what the fields
  // show, with only Origin Y changed.
  said = open_dialog([](QDialog* dialog) {
    Field<QDoubleSpinBox>(dialog, "Origin Y")->setValue(2.5);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(plot_setup(nullptr, config_.c_str()), 0);
  EXPECT_FALSE(said->isEmpty());
  EXPECT_EQ(Value("ORIGIN"), "0,2.5");
  EXPECT_EQ(Value("LNWEIGHT"), "0.006 0.003");
  // The clamped scale is stored as the field shows it, through Text.
  EXPECT_EQ(Value("PGSCALE"), "1000000");
  EXPECT_EQ(Value("DPI"), "300");
  EXPECT_EQ(Value("PLTYPE"), "HPGL 16:mono") << "the plotter and colours stay";
  // The missing printer left Output at the PDF file, so an empty printer is stored.
  EXPECT_EQ(Value(kPrinterKey), "");

  // A plotter type without its pens: the dialog says what OK will store.
  ASSERT_TRUE(SetPlotValue("plendo", "PLTYPE", config_, "HPGL"));
  QString shown;
  WhenModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
    WhenModal<QDialog>([](QDialog* dialog) { Press(dialog, QDialogButtonBox::Ok); });
  });
  EXPECT_EQ(plot_setup(nullptr, config_.c_str()), 0);
  EXPECT_TRUE(
      shown.startsWith("The plot value PLTYPE=HPGL does not give its pens as \"plotter "
                       "pens:colours\"; OK stores PLTYPE=HPGL 2:colour."))
      << shown.toStdString();
  EXPECT_EQ(Value("PLTYPE"), "HPGL 2:colour");

  // A resolution with a fraction: the field shows whole dots per inch, and says so.
  ASSERT_TRUE(SetPlotValue("plendo", "DPI", config_, "300.7"));
  shown.clear();
  WhenModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
    WhenModal<QDialog>([](QDialog* dialog) { Press(dialog, QDialogButtonBox::Cancel); });
  });
  EXPECT_EQ(plot_setup(nullptr, config_.c_str()), 1);
  EXPECT_TRUE(
      shown.contains("The plot value DPI=300.7 is not a whole number; DPI shows 300 instead."))
      << shown.toStdString();
}

// Page Setup likewise: a paper, unit or number its fields cannot show is named as it opens.
TEST_F(PlotLibrariesTest, PageSetupNamesTheValuesItCannotShow) {
  const auto page_setup = Entry<PlotSetupEntry>(orvisk_, "orvisk_ordinal_1");
  ASSERT_NE(page_setup, nullptr);
  struct Case {
    const char* key;
    const char* value;
    const char* said;
    const char* stored;  // the value OK stores
  };
  // Each case starts from a file with only its one key: "Z 1e300,nan" shows both sizes replaced
  // with 0 and stores "Z 0,0"; "Q" stores "A"; LEFT=-2 is held but clamped to 0; TOP=inf takes the
  // plot's margin, 0.5. The last two make no message and store their value unchanged.
  const Case cases[] = {
      {"PGSIZE", "Z 1e300,nan",
       "The plot value PGSIZE=1e300 cannot be held in the plot file; Custom width shows 0 "
       "instead.\nThe plot value PGSIZE=nan cannot be held in the plot file; Custom height "
       "shows 0 instead.",
       "Z 0,0"},
      {"PGSIZE", "Q",
       "The plot value PGSIZE=Q is not one Paper size offers; it shows A (8.5 x 11 in) instead.",
       "A"},
      {"PGUNIT", "FURLONG",
       "The plot value PGUNIT=FURLONG is not one Unit offers; it shows INCH instead.", "INCH"},
      {"LEFT", "-2",
       "The plot value LEFT=-2 cannot be shown in Left margin (0 to 1000000, 4 decimals); it "
       "shows 0 instead.",
       "0"},
      {"TOP", "inf",
       "The plot value TOP=inf cannot be held in the plot file; Top margin shows 0.5 instead.",
       "0.5"},
      // What the dialog shows as it is stays as it is stored.
      {"ROTATE", "auto1", "", "auto1"},
      {"PGSIZE", "Y 20,30", "", "Y 20,30"},
  };
  QWidget frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + std::string("=") + c.value);
    // The previous case's stored values would otherwise be read back and named too.
    std::filesystem::remove(config_);
    ASSERT_TRUE(SetPlotValue("plendo", c.key, config_, c.value));
    const auto accept = [](QDialog* dialog) {
      EXPECT_EQ(dialog->objectName(), "PageSetupDialog");
      Press(dialog, QDialogButtonBox::Ok);
    };
    QString said;
    // An empty text means no message box is expected, so only the dialog's callback is registered.
    if (*c.said == 0) {
      WhenModal<QDialog>(accept);
    } else {
      WhenModal<QMessageBox>([&said, accept](QMessageBox* box) {
        said = box->text();
        box->accept();
        WhenModal<QDialog>(accept);
      });
    }
    EXPECT_EQ(page_setup(&frame, config_.c_str()), 0);
    if (*c.said != 0) {
      EXPECT_EQ(said.toStdString(), std::string(c.said) +
                                        "\n\nOK stores the values the dialog "
                                        "shows; Cancel leaves the file as it is.");
    }
    // What OK stored for the case's key.
    EXPECT_EQ(Value(c.key), c.stored);
  }
}

TEST_F(PlotLibrariesTest, PlotReportsToTheViewerWindow) {
  const auto plot = Entry<PlotEntry>(plendo_, "plendo_ordinal_3");
  const auto set = Entry<PlotSetValueEntry>(plendo_, "plendo_ordinal_5");
  ASSERT_TRUE(plot && set);
  // The entry returns 1 on a stored value.
  ASSERT_EQ(set("plendo", kPlotFileKey, config_.c_str(), Path("shown.pdf").c_str()), 1);
  const std::string data = Path("plot.gds");
  ASSERT_EQ(GdsOutOpen(data, 1e-6, 0.001, "", false), kGdsOutOk);
  // Four named $LIM_ integers, 0, 0, 100 and 100, before one structure with a closed five-point
  // boundary.
  for (auto [name, value] :
       {std::pair{"$LIM_LT", 0}, {"$LIM_BT", 0}, {"$LIM_RG", 100}, {"$LIM_TP", 100}}) {
    GdsOutNamedProperty(name, kGdsSettingInt32, value);
  }
  GdsOutBeginStructure("TOP");
  GdsOutNamedProperty("SETCOLOR", kGdsSettingInt16, 2);
  const std::vector<GdsIntPoint> square = {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}};
  GdsOutBoundary(square, 1, 2, 0, 0);
  GdsOutEndStructure();
  ASSERT_EQ(GdsOutClose(), kGdsOutOk);

  QMainWindow frame;
  // The second file is not used by the library.
  EXPECT_EQ(plot(&frame, config_.c_str(), data.c_str(), Path("second").c_str()), 0);
  // The frame is a QMainWindow, so success shows on its status line with the target's name.
  EXPECT_TRUE(frame.statusBar()->currentMessage().contains("shown.pdf"));
  EXPECT_TRUE(std::filesystem::exists(Path("shown.pdf")));
  // The PDF's temporary was renamed over the target: none is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(Path("."))) {
    EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << entry.path();
  }

  // A page whose margins leave nothing: a message box over the window, no file.
  ASSERT_EQ(set("plendo", kPlotFileKey, config_.c_str(), Path("none.pdf").c_str()), 1);
  ASSERT_EQ(GdsOutOpen(data, 1e-6, 0.001, "", false), kGdsOutOk);
  GdsOutNamedProperty("LTBTMGNX", kGdsSettingReal, 9.0);
  GdsOutBeginStructure("TOP");
  GdsOutEndStructure();
  ASSERT_EQ(GdsOutClose(), kGdsOutOk);
  QString shown;
  WhenModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  EXPECT_NE(plot(&frame, config_.c_str(), data.c_str(), Path("second").c_str()), 0);
  EXPECT_EQ(shown, "The margins leave no room on the page.");
  EXPECT_FALSE(std::filesystem::exists(Path("none.pdf")));

  // A printer the print system does not know, and a PDF file in a directory that is not
  // there: each message names the output and the reason.
  ASSERT_EQ(GdsOutOpen(data, 1e-6, 0.001, "", false), kGdsOutOk);
  for (auto [name, value] :
       {std::pair{"$LIM_LT", 0}, {"$LIM_BT", 0}, {"$LIM_RG", 100}, {"$LIM_TP", 100}}) {
    GdsOutNamedProperty(name, kGdsSettingInt32, value);
  }
  GdsOutBeginStructure("TOP");
  GdsOutEndStructure();
  ASSERT_EQ(GdsOutClose(), kGdsOutOk);
  // A name not among the print system's printers is refused before any printer object is made.
  ASSERT_EQ(set("plendo", kPrinterKey, config_.c_str(), "NoSuchPrinter"), 1);
  WhenModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  EXPECT_NE(plot(&frame, config_.c_str(), data.c_str(), Path("second").c_str()), 0);
  EXPECT_EQ(shown.toStdString(),
            "The plot output cannot be opened: the printer NoSuchPrinter (PRINTER in " + config_ +
                ") is not set up on this computer.");
  // An empty printer sends the plot back to the PDF file, now in a directory that is not there.
  ASSERT_EQ(set("plendo", kPrinterKey, config_.c_str(), ""), 1);
  const std::string lost = Path("no-such-dir/plot.pdf");
  ASSERT_EQ(set("plendo", kPlotFileKey, config_.c_str(), lost.c_str()), 1);
  WhenModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  // A null second file is accepted; opening the temporary fails, and the message gives strerror's
  // text for the missing directory.
  EXPECT_NE(plot(&frame, config_.c_str(), data.c_str(), nullptr), 0);
  EXPECT_EQ(shown.toStdString(), "The plot output cannot be opened: the PDF file " + lost +
                                     " cannot be written (No such file or directory).");
}

}  // namespace
}  // namespace kavrinth
