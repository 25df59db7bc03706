// The viewer's window driven in-process as a user drives it: start-up with and without a
// file, File Close, the save-edits question, hand-overs during modal loops, drawing that
// is cancelled or cannot run, and settings kept from one start to the next.
#include "viewer/app/main_frame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>

#include "pg2gds/pg_readers.h"
#include "support/colors.h"
#include "support/notifier.h"
#include "support/qt/color_picker.h"
#include "support/qt/dialogs.h"
#include "support/qt/file_dialogs.h"
#include "support/tests/help_table_check.h"
#include "viewer/app/help_topics.h"
#include "viewer/app/layer_table_dlg.h"
#include "viewer/app/lumra_app.h"
#include "viewer/app/lumra_view.h"
#include "viewer/app/small_dialogs.h"
#include "viewer/app/tests/vexil_test_support.h"
#include "viewer/app/viewer_state.h"
#include "viewer/model/gdx_database.h"
#include "viewer/model/job_file.h"
#include "viewer/model/layer_table.h"
#include "viewer/model/viewer_services.h"

namespace kavrinth {
namespace {

// Builds on VexilAppTest and adds a scripted notifier that is installed for the fixture's
// lifetime, plus helpers that read the window title, build open requests and search the shown
// messages.
class VexilWindowTest : public VexilAppTest {
 protected:
  // Compared against "Vexil" alone with no job, or "Vexil - <job file name>" once a job is open.
  std::string Title() const { return frame()->windowTitle().toStdString(); }

  // Lets queued work run for a while.
  static void Settle(int ms = 200) {
    // The predicate never becomes true, so the wait ends only when the ms run out; the default is
    // 200.
    WaitFor([] { return false; }, ms);
  }

  HandOverRequest OpenRequest(const std::string& directory, const std::string& file) const {
    return HandOverRequest{HandOverRequest::kOpen, directory, {"vexil", file}};
  }

  // Every message shown so far, one per line.
  std::string Messages() const {
    std::string all;
    for (const Message& message : notifier_.shown) all += message.text + "\n";
    return all;
  }
  // The icon of the first message that holds the text.
  std::optional<MessageIcon> IconOf(const std::string& text) const {
    // Returns nullopt when no message holds the text, and a comparison against an icon then fails.
    for (const Message& message : notifier_.shown) {
      if (message.text.find(text) != std::string::npos) return message.icon;
    }
    return std::nullopt;
  }

  ScriptedNotifier notifier_;
  // Declared after notifier_, so it is constructed after the notifier and destroyed before it. The
  // pointer it holds therefore never outlives the notifier.
  ScopedNotifier scoped_notifier_{&notifier_};
};

// Types the names into the file dialog's name field in place of any selection, and accepts.
void TypeAndAccept(QFileDialog* dialog, const QString& names) {
  // Selections are cleared in every item view first, so a file highlighted in the list cannot
  // stand in for the typed names.
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel()) view->selectionModel()->clearSelection();
  }
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(names);
  // DirectConnection makes accept run at once, inside this call, rather than from the event loop.
  QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  // A dialog that refuses the names must not hold the test up.
  QTimer::singleShot(3000, [shown = QPointer<QFileDialog>(dialog)] {
    if (shown == nullptr || !shown->isVisible()) return;
    ADD_FAILURE() << "the file dialog did not take the names";
    shown->reject();
  });
}

// A start with no file gives an empty, visible window that shows no message.
TEST_F(VexilWindowTest, StartsEmptyWithTheProgramNameAsTitle) {
  Start({"vexil"});
  Settle();
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_EQ(Title(), "Vexil");
  EXPECT_EQ(frame()->layer_list()->count(), 0);
  EXPECT_EQ(frame()->layer_check_box()->text(), "Off");
  EXPECT_FALSE(AppState().job_loaded);
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
  // The drawing shows the default background.
  const QImage shown = view()->grab().toImage();
  // 192,192,192 is the default background, read at the centre of the grabbed view.
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(192, 192, 192));
  // Built commands are enabled; those of parts not built are shown disabled.
  for (int id : {kCmdFileNew, kCmdFileOpen, kCmdFileClose, kCmdAppAbout, kCmdViewToolbar}) {
    EXPECT_TRUE(frame()->CommandAction(id)->isEnabled()) << id;
  }
  for (int id : {kCmdPlotScreen, kCmdViewAll, kCmdMeasure, kCmdCaptureFirst, kCmdViewRedraw}) {
    EXPECT_FALSE(frame()->CommandAction(id)->isEnabled()) << id;
    // A disabled command is also refused when sent directly: OnCommand reports it as not handled.
    EXPECT_FALSE(frame()->OnCommand(id)) << id;
  }
  EXPECT_EQ(frame()->units_pane()->text(), "METRIC");
}

// A word the viewer takes no option for is named in a message as it starts, and the viewer
// opens as it would without it.
TEST_F(VexilWindowTest, AWordNoOptionTakesIsNamedAtTheStart) {
  // A start with an unknown option gives exactly one message and leaves the viewer as it would be
  // without the option.
  Start({"vexil", "--bogus"});
  Settle();
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_FALSE(AppState().job_loaded);
  ASSERT_EQ(notifier_.shown.size(), 1u) << Messages();
  // rfind with position 0 checks that the message starts with the text; more may follow it.
  EXPECT_EQ(notifier_.shown[0].text.rfind("Unknown option '--bogus'", 0), 0u) << Messages();
}

// The font loads from the program directory; when it cannot, a message is shown and the window
// still opens.
TEST_F(VexilWindowTest, LoadsItsFontAndRunsOnWithoutIt) {
  Start({"vexil"});
  // A character_count above zero means the font loaded.
  EXPECT_GT(ViewerTextFont().character_count, 0) << "Mirelt.shx beside the program";
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
  // The running app is destroyed first, so the next Start builds a fresh one under the changed
  // environment.
  app_.reset();
  const std::string program_dir = std::getenv("KAVRINTH_PROGRAM_DIR");
  ::setenv("KAVRINTH_PROGRAM_DIR", temp_.path().c_str(), 1);
  Start({"vexil"});
  ::setenv("KAVRINTH_PROGRAM_DIR", program_dir.c_str(), 1);
  EXPECT_NE(Messages().find("Cannot load font."), std::string::npos) << Messages();
  EXPECT_EQ(ViewerTextFont().character_count, 0);
  EXPECT_TRUE(frame()->isVisible());
}

TEST_F(VexilWindowTest, TheModelsStatusTextsShowInTheStatusLine) {
  Start({"vexil"});
  // The model reaches the app through CurrentViewerServices. This checks that it is this app's
  // services object, so the event below lands in this frame's status line.
  ASSERT_EQ(&CurrentViewerServices(), &app_->services());
  CurrentViewerServices().SendMainEvent("Getting job information.");
  EXPECT_EQ(frame()->statusBar()->currentMessage(), "Getting job information.");
  // The memory limit the model is given is the app state's ram_use_limit.
  EXPECT_EQ(CurrentViewerServices().DatabaseMemoryLimit(), AppState().ram_use_limit);
}

TEST_F(VexilWindowTest, EveryControlHasAnAccessibleName) {
  Start({"vexil"});
  for (QWidget* widget : frame()->findChildren<QWidget*>()) {
    // Counted as controls: buttons, combo boxes, labels, menus and the drawing view. All other
    // widgets are skipped.
    const bool control = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QLabel*>(widget) ||
                         qobject_cast<QMenu*>(widget) || widget == view();
    if (!control) continue;
    QString name = widget->accessibleName();
    // A button whose accessible name is empty still counts as named when its visible text is not
    // empty.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && name.isEmpty()) {
      name = button->text();
    }
    // The failure text gives the class, the parent's class, a menu's title and the object name, so
    // the unnamed control can be found.
    EXPECT_FALSE(name.isEmpty())
        << "control without a name: " << widget->metaObject()->className() << " "
        << (widget->parent() ? widget->parent()->metaObject()->className() : "") << " "
        << (qobject_cast<QMenu*>(widget) ? qobject_cast<QMenu*>(widget)->title().toStdString() : "")
        << " " << widget->objectName().toStdString();
  }
  for (QAction* action : frame()->menuBar()->actions()) {
    EXPECT_FALSE(action->text().isEmpty());
  }
}

TEST_F(VexilWindowTest, MenusStandInOrderAndReachTheCommandsWithoutKeys) {
  Start({"vexil"});
  const auto texts = [](const QList<QAction*>& actions) {
    QStringList list;
    // Separators are recorded as "-", so the expected lists also show where separators stand.
    for (const QAction* action : actions) list << (action->isSeparator() ? "-" : action->text());
    return list;
  };
  EXPECT_EQ(
      texts(frame()->menuBar()->actions()),
      QStringList({"&File", "&Edit", "&Settings", "&View", "&Info", "&Tools", "&Plot", "&Help"}));
  QMenu* settings = nullptr;
  QMenu* tools = nullptr;
  QMenu* help = nullptr;
  // Menus are found by their texts, ampersands included.
  for (QAction* action : frame()->menuBar()->actions()) {
    if (action->text() == "&Settings") settings = action->menu();
    if (action->text() == "&Tools") tools = action->menu();
    if (action->text() == "&Help") help = action->menu();
  }
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(tools, nullptr);
  ASSERT_NE(help, nullptr);
  // The About item is named after the program.
  EXPECT_EQ(texts(help->actions()),
            QStringList({"&Index", "&Installation", "&Using Help", "-", "-", "About Vexil..."}));
  // The frames display, Ram Use and Merge Layers have no key or button: their items follow
  // those of the settings and the tools.
  EXPECT_EQ(
      texts(settings->actions()),
      QStringList({"&Snap Settings...", "&Glass Setup...", "-", "G&lass On/Off", "&Fill On/Off",
                   "-", "F&rames Display", "Frames at S&tartup", "&Ram Use..."}));
  EXPECT_EQ(texts(tools->actions()),
            QStringList({"Rectangle 2 Pt.", "Rectangle 3 Pt.", "Text", "-", "Save", "Undo",
                         "Delete", "-", "Merge Layers..."}));
  bool ram_use_shown = false;
  // The handler set here runs when the Ram Use dialog is shown modally. It records that it ran and
  // closes the dialog.
  WhenModal<CRamUseDlg>([&](CRamUseDlg* dialog) {
    ram_use_shown = true;
    dialog->reject();
  });
  settings->actions().back()->trigger();
  EXPECT_TRUE(ram_use_shown);
}

// A start on a data file builds a job named after it and loads that job once the window shows.
TEST_F(VexilWindowTest, StartsWithAPgFileAndOpensItsJobOnceShown) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  // The file is in the job before the window shows; the job opens afterwards.
  EXPECT_EQ(LayerTable()[0].path, "layer1.em");
  EXPECT_TRUE(frame()->isVisible());
  // The job is not loaded yet right after Start; WaitDrawn below covers the deferred open.
  EXPECT_FALSE(AppState().job_loaded);
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(Title(), "Vexil - layer1.job");
  ASSERT_EQ(frame()->layer_list()->count(), 1);
  // Only used layers are listed, each as "LAYER:", a right-aligned layer number and the file name.
  EXPECT_EQ(frame()->layer_list()->itemText(0), "LAYER:   0 layer1.em");
  EXPECT_EQ(frame()->layer_check_box()->text(), "On");
  EXPECT_NE(LayerTable()[0].library, kGdxNoHandle);
  // The job takes the data file's base name in the same directory: layer1.em gives layer1.job.
  EXPECT_EQ(AppState().current_job_path, Path("layer1.job"));
  EXPECT_TRUE(std::filesystem::exists(Path("layer1.job")));
  EXPECT_TRUE(frame()->CommandAction(kCmdViewRedraw)->isEnabled());
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
}

// The reading format is chosen from the file's extension: pg_format 1 for .dwm and 0 for .em. The
// chosen format is written to the job.
TEST_F(VexilWindowTest, DataFilesAreReadInTheFormatTheirExtensionNames) {
  WriteFile("demo.em", ReadFile(std::string(SAMPLES_DIR) + "/demo.em"));
  WriteFile("demo.dwm", ReadFile(std::string(SAMPLES_DIR) + "/demo.dwm"));
  Start({"vexil", "demo.dwm"});
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(ImportSettings().pg_format, 1) << "Mann 3000";
  // The same job name for the ElectroMask file: the job now holds it, in its own format.
  app_->QueueHandOver(OpenRequest(temp_.path(), "demo.em"));
  ASSERT_TRUE(WaitFor([] { return LayerTable()[0].path == "demo.em"; }));
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(ImportSettings().pg_format, 0);
  EXPECT_NE(ReadFile(Path("demo.job")).find("FormatType=0"), std::string::npos);
  // The same from the Open dialog, in the file's own unit (microns).
  WhenModal<QFileDialog>([](QFileDialog* dialog) {
    // The unit box of the Open dialog is set before the name is typed, so the file is read in that
    // unit.
    FindControl<QComboBox>(dialog, kTplUnit)->setCurrentText("Metric");
    TypeAndAccept(dialog, "demo.dwm");
  });
  frame()->CommandAction(kCmdFileOpen)->trigger();
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(LayerTable()[0].path, Path("demo.dwm"));
  EXPECT_EQ(ImportSettings().pg_format, 1);
  // The two messages: the start on demo.em named the Mann file its job was to drop, the
  // open of demo.dwm the ElectroMask file (each time, with nobody to answer, it went on).
  ASSERT_EQ(notifier_.shown.size(), 2u) << Messages();
  // find(...) == 0 checks that each message begins with the text naming the file the job dropped.
  EXPECT_EQ(notifier_.shown[0].text.find("The job " + Path("demo.job") +
                                         " lists 1 other file:\ndemo.dwm\n"),
            0u)
      << Messages();
  EXPECT_EQ(notifier_.shown[1].text.find("The job " + Path("demo.job") +
                                         " lists 1 other file:\ndemo.em\n"),
            0u)
      << Messages();
}

// A start on a file whose name says no format (".sor") but whose data opens with a Mann
// machine line reads it as Mann, not in the format stored from before.
TEST_F(VexilWindowTest, AFileWithAMannMachineLineIsReadAsMannWhateverItsName) {
  // The file holds a quoted machine line, two records ending in ';', and a closing '$'.
  WriteFile("BIAS1.sor",
            "\"T360M BIAS1\"\r\nX0.20000Y0.02500W0.40000H0.05000A0;\r\n"
            "X0.02500Y0.10000W0.05000H0.20000A0;\r\n$");
  Start({"vexil", "BIAS1.sor"});
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
  // first_count 2 matches the two records, so the data was read as the named format even though
  // the extension names none.
  EXPECT_EQ(LayerTable()[0].first_count, 2);
  EXPECT_EQ(LayerTable()[0].form.format, kPgFormatMann3600);
  // The detected format is also stored in the job as FormatType=1.
  EXPECT_NE(ReadFile(Path("BIAS1.job")).find("FormatType=1"), std::string::npos);
}

// A job file given at the start opens with all of its layers, including one that is marked OFF.
TEST_F(VexilWindowTest, StartsWithAJobFile) {
  WriteFile("a.em", kSmallEmFile);
  WriteFile("b.em", kSmallEmFile);
  // Layer 0 is ON and layer 3 is OFF. The numbers skip 1 and 2, so the list shows layer numbers
  // rather than positions.
  WriteFile("two.job", "[LAYER_TABLE]\r\nLAYER_0=ON,255,0,0,Paint \"" + Path("a.em") +
                           "\"\r\nLAYER_3=OFF,0,255,0,Scratch \"" + Path("b.em") +
                           "\"\r\n[General]\r\nFormatType=0\r\nUnitType=1\r\n");
  Start({"vexil", "two.job"});
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(Title(), "Vexil - two.job");
  ASSERT_EQ(frame()->layer_list()->count(), 2);
  // The second list item is layer 3, because unused layer numbers are not listed.
  EXPECT_EQ(frame()->layer_list()->itemText(1), "LAYER:   3 b.em");
  EXPECT_NE(LayerTable()[3].library, kGdxNoHandle);
  EXPECT_EQ(LayerTable()[3].shown, 0);
}

// A missing file, unreadable data and a job that does not exist each leave the viewer empty with
// one explaining message.
TEST_F(VexilWindowTest, MissingOrMalformedFilesLeaveAnEmptyViewerWithAMessage) {
  Start({"vexil", "missing.em"});
  Settle();
  EXPECT_NE(Messages().find("The file missing.em does not exist."), std::string::npos)
      << Messages();
  // A missing data file does not get a job file written for it.
  EXPECT_FALSE(std::filesystem::exists(Path("missing.job"))) << "no job for a missing file";
  EXPECT_FALSE(AppState().job_loaded);
  EXPECT_EQ(Title(), "Vexil");

  // Cleared, so the finds below see only the messages from the next open.
  notifier_.shown.clear();
  WriteFile("bad.em", "this is not pattern data");
  app_->QueueHandOver(OpenRequest(temp_.path(), "bad.em"));
  Settle();
  EXPECT_NE(Messages().find("Could not load layer information"), std::string::npos) << Messages();
  EXPECT_EQ(IconOf("Could not load layer information"), MessageIcon::kInformation)
      << "a notice; the scan's own message was the error";
  EXPECT_FALSE(AppState().job_loaded);
  // After the failed load, layer 0 holds no path: the failed file is not kept in the job.
  EXPECT_TRUE(LayerTable()[0].path.empty());
  EXPECT_EQ(frame()->layer_list()->count(), 0);

  // A job that does not exist is built in the Layer Table; without a table nothing opens.
  notifier_.shown.clear();
  bool asked_for_table = false;
  // The Layer Table is shown for the job that does not exist; cancelling it leaves nothing to
  // open.
  WhenModal<CLayerTableDlg>([&](CLayerTableDlg* table) {
    asked_for_table = true;
    table->reject();
  });
  app_->QueueHandOver(OpenRequest(temp_.path(), "gone.job"));
  Settle();
  EXPECT_TRUE(asked_for_table);
  EXPECT_NE(Messages().find("No layer information was saved"), std::string::npos) << Messages();
  EXPECT_EQ(IconOf("No layer information was saved"), MessageIcon::kInformation);
  // The cancelled table writes no job file.
  EXPECT_FALSE(std::filesystem::exists(Path("gone.job")));
  EXPECT_TRUE(frame()->isVisible());
}

TEST_F(VexilWindowTest, FileCloseEmptiesTheViewAndRenewsTheScratchLibrary) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  // A job is open here, so a scratch library exists before the close.
  ASSERT_NE(GdxTempLibrary(), nullptr);
  frame()->CommandAction(kCmdFileClose)->trigger();
  EXPECT_FALSE(AppState().job_loaded);
  EXPECT_FALSE(AppState().picture_valid);
  EXPECT_TRUE(LayerTable()[0].path.empty());
  EXPECT_EQ(LayerTable()[0].library, kGdxNoHandle);
  EXPECT_EQ(frame()->layer_list()->count(), 0);
  EXPECT_EQ(frame()->layer_check_box()->text(), "Off");
  EXPECT_EQ(Title(), "Vexil");
  // After the close a new scratch library exists again, named "tmplib".
  ASSERT_NE(GdxTempLibrary(), nullptr) << "a fresh scratch library";
  EXPECT_EQ(GdxTempLibrary()->name, "tmplib");
  const QImage& picture = view()->picture();
  // Every seventh pixel in both directions must hold the background's colour index, so the whole
  // picture was cleared.
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 7) {
      ASSERT_EQ(picture.pixelIndex(x, y), kBackgroundColourIndex);
    }
  }
  // With no job open, Redraw is disabled again.
  EXPECT_FALSE(frame()->CommandAction(kCmdViewRedraw)->isEnabled());
}

TEST_F(VexilWindowTest, EditsAreAskedAboutBeforeAnyJobIsLeft) {
  WriteFile("layer1.em", kSmallEmFile);
  WriteFile("other.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  // The library handle is kept to show that the job was not reloaded or freed while the question
  // was cancelled.
  const GdxHandle library = LayerTable()[0].library;
  int answer = kEditsCancelled;
  int asked = 0;
  int discarded = 0;
  // The first callback is asked on each attempt to leave the job and returns the current answer.
  // The second counts how often the edits were discarded.
  app_->SetSaveEditsHandler(
      [&](int) {
        ++asked;
        return answer;
      },
      [&] { ++discarded; });
  // Cancel keeps everything: New, Close, a hand-over and closing the window.
  frame()->CommandAction(kCmdFileNew)->trigger();
  frame()->CommandAction(kCmdFileClose)->trigger();
  app_->QueueHandOver(OpenRequest(temp_.path(), "other.em"));
  Settle();
  // close() returns false when the close is refused.
  EXPECT_FALSE(frame()->close());
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(discarded, 0);
  EXPECT_EQ(LayerTable()[0].library, library);
  EXPECT_EQ(LayerTable()[0].path, "layer1.em");
  EXPECT_FALSE(std::filesystem::exists(Path("other.job"))) << "the hand-over was not applied";
  EXPECT_TRUE(AppState().job_loaded);
  // Going on drops the edits, then the job.
  answer = kEditsDiscarded;
  frame()->CommandAction(kCmdFileClose)->trigger();
  EXPECT_EQ(discarded, 1);
  EXPECT_FALSE(AppState().job_loaded);
}

// Open requests that arrive while a modal dialog runs are held until it ends and then run in the
// order they arrived.
TEST_F(VexilWindowTest, HandOversDuringAModalLoopWaitAndRunInOrder) {
  Start({"vexil"});
  Settle();
  const std::string other = Path("other");
  std::filesystem::create_directory(other);
  WriteFile("other/a.em", kSmallEmFile);
  WriteFile("other/b.em", kSmallEmFile);
  WriteFile("b.em", "a file of the same name where the viewer runs");
  size_t pending_during = 0;
  bool loaded_during = true;
  // While exec runs its own loop, the two requests queued at 0 ms cannot be applied.
  QDialog dialog(frame());
  QTimer::singleShot(0, [&] {
    app_->QueueHandOver(OpenRequest(other, "a.em"));
    app_->QueueHandOver(OpenRequest(other, "b.em"));
  });
  // At 300 ms both requests are still pending and nothing is loaded; accept then ends the dialog's
  // loop.
  QTimer::singleShot(300, [&] {
    pending_during = app_->pending_requests();
    loaded_during = AppState().job_loaded;
    dialog.accept();
  });
  dialog.exec();
  EXPECT_EQ(pending_during, 2u);
  EXPECT_FALSE(loaded_during);
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == other + "/b.job"; }))
      << Messages();
  ASSERT_TRUE(WaitDrawn());
  // The earlier one ran first; relative names were taken from the sender's directory.
  EXPECT_TRUE(std::filesystem::exists(other + "/a.job"));
  EXPECT_EQ(LayerTable()[0].path, other + "/b.em");
  EXPECT_EQ(Title(), "Vexil - b.job");
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
}

// An open request restores a minimised window as soon as it is queued, even while the open itself
// waits for a modal dialog.
TEST_F(VexilWindowTest, AHandOverRestoresAMinimisedViewerAtOnce) {
  WriteFile("a.em", kSmallEmFile);
  Start({"vexil"});
  Settle();
  // The window is maximised before it is minimised, so restoring it must bring back the maximised
  // state.
  frame()->showMaximized();
  Settle(100);
  frame()->showMinimized();
  Settle(100);
  ASSERT_TRUE(frame()->isMinimized());
  // The request waits for the dialog; the window comes back, maximised as it was, as soon
  // as it arrives.
  bool minimised_during = true;
  bool maximised_during = false;
  size_t pending_during = 0;
  QDialog dialog(frame());
  QTimer::singleShot(0, [&] { app_->QueueHandOver(OpenRequest(temp_.path(), "a.em")); });
  QTimer::singleShot(300, [&] {
    minimised_during = frame()->isMinimized();
    maximised_during = frame()->isMaximized();
    pending_during = app_->pending_requests();
    dialog.accept();
  });
  dialog.exec();
  EXPECT_FALSE(minimised_during);
  EXPECT_TRUE(maximised_during);
  EXPECT_EQ(pending_during, 1u);
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == Path("a.job"); }));
  ASSERT_TRUE(WaitDrawn());
  EXPECT_TRUE(frame()->isMaximized());
}

// Options given with one hand-over are reset for the next hand-over that lacks them.
TEST_F(VexilWindowTest, OptionsOfAHandOverDoNotStickToTheNext) {
  WriteFile("a.em", kSmallEmFile);
  Start({"vexil", "-ram:100"});
  Settle();
  EXPECT_EQ(AppState().ram_use_limit, 100);
  // -fbclr sets layer_colour_only; -vefn: names an error file relative to the request's directory;
  // -ram: takes a value past 32 bits.
  app_->QueueHandOver({HandOverRequest::kOpen,
                       temp_.path(),
                       {"vexil", "a.em", "-fbclr", "-vefn:e.txt", "-ram:6000000000"}});
  ASSERT_TRUE(WaitDrawn());
  EXPECT_TRUE(AppState().layer_colour_only);
  EXPECT_EQ(AppState().error_file_name, Path("e.txt"));
  // 6000000000 does not fit 32 bits, so the limit is held as a 64-bit value.
  EXPECT_EQ(AppState().ram_use_limit, 6000000000LL);
  // A plain open of the same file, with no options, resets colour-only and the error file.
  app_->QueueHandOver(OpenRequest(temp_.path(), "a.em"));
  ASSERT_TRUE(WaitFor([] { return !AppState().layer_colour_only; }));
  EXPECT_FALSE(AppState().error_file_given);
}

// A drawing cancelled midway keeps what was drawn and is not redone until another command asks for
// it.
TEST_F(VexilWindowTest, ACancelledDrawingStaysUntilTheNextCommand) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  std::vector<bool> ends;
  // drawingEnded reports whether the drawing ran to the end.
  QObject::connect(view(), &CLumraView::drawingEnded,
                   [&](bool complete) { ends.push_back(complete); });
  int drawings = 0;
  // The painter fills the picture with colour index 3. On its first call it sends Cancel Drawing,
  // and it returns false when it was cancelled.
  app_->document().SetPainter([&](QImage* picture, const std::function<bool()>& cancelled) {
    picture->fill(3);
    if (drawings++ == 0) frame()->OnCommand(kCmdCancelDrawing);  // Escape in mid-drawing
    return !cancelled();
  });
  frame()->CommandAction(kCmdViewRedraw)->trigger();
  ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }));
  EXPECT_FALSE(ends[0]);
  // The picture stays as far as it was drawn; nothing draws it again by itself.
  Settle(300);
  // After 300 ms the painter has still run only once, so nothing restarted the drawing by itself.
  EXPECT_EQ(drawings, 1);
  EXPECT_EQ(view()->picture().pixelIndex(0, 0), 3);
  // The next command draws, and only a whole drawing counts as complete.
  frame()->CommandAction(kCmdViewRedraw)->trigger();
  ASSERT_TRUE(WaitFor([&] { return ends.size() >= 2; }));
  // The second drawing is not cancelled, so it counts as complete and the picture is valid.
  EXPECT_TRUE(ends[1]);
  EXPECT_TRUE(AppState().picture_valid);
}

// The layer box stays in step with the layer's state, whether it is clicked during a drawing or
// after one.
TEST_F(VexilWindowTest, LayerBoxShowsTheLayersStateAlsoAfterAClickDuringADrawing) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  QCheckBox* box = frame()->layer_check_box();
  ASSERT_TRUE(box->isChecked());
  const auto click = [box] {
    // The click lands 6 pixels from the left edge, at mid-height.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  };
  bool clicked = false;
  app_->document().SetPainter([&](QImage* picture, const std::function<bool()>& cancelled) {
    picture->fill(3);
    // The first painter call clicks the box while the drawing is running.
    if (!clicked) click();
    clicked = true;
    return !cancelled();
  });
  frame()->CommandAction(kCmdViewRedraw)->trigger();
  ASSERT_TRUE(WaitFor([&] { return clicked && !AppState().drawing_active; }));
  Settle(50);
  // Whatever the click during the drawing did, the box and its text agree with the layer's shown
  // state.
  EXPECT_EQ(box->isChecked(), LayerTable()[0].shown != 0);
  EXPECT_EQ(box->text(), LayerTable()[0].shown != 0 ? "On" : "Off");
  // Once the drawing is over a click turns the layer off, and the box says so.
  ASSERT_TRUE(WaitDrawn());
  const bool before = LayerTable()[0].shown != 0;
  click();
  // After the drawing, a click flips the layer's state.
  EXPECT_NE(LayerTable()[0].shown != 0, before);
  EXPECT_EQ(box->isChecked(), LayerTable()[0].shown != 0);
  EXPECT_EQ(box->text(), LayerTable()[0].shown != 0 ? "On" : "Off");
}

// While a drawing runs, New and Close are refused and a hand-over waits, so the layers' library is
// never freed under the painter.
TEST_F(VexilWindowTest, NothingFreesTheLayersWhileTheyAreDrawn) {
  WriteFile("layer1.em", kSmallEmFile);
  WriteFile("other.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  const GdxHandle library = LayerTable()[0].library;
  bool new_ran = true;
  bool freed_while_drawing = false;
  app_->document().SetPainter([&](QImage* picture, const std::function<bool()>& cancelled) {
    picture->fill(kBackgroundColourIndex);
    // The || stops early, so Close is tried only when New returned false. new_ran ends false only
    // if both are refused.
    new_ran = frame()->OnCommand(kCmdFileNew) || frame()->OnCommand(kCmdFileClose);
    app_->QueueHandOver(OpenRequest(temp_.path(), "other.em"));
    // The painter checks the library handle over about 200 ms, in 20 rounds of 10 ms.
    for (int i = 0; i < 20; ++i) {
      QThread::msleep(10);
      if (cancelled()) return false;  // delivers the waiting events
      freed_while_drawing |= LayerTable()[0].library != library;
    }
    // The painter is swapped for a background-only one, so the drawing after the hand-over does
    // not queue yet another hand-over.
    app_->document().SetPainter(PaintBackgroundOnly);
    return true;
  });
  frame()->CommandAction(kCmdViewRedraw)->trigger();
  // The hand-over runs once the drawing has ended.
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == Path("other.job"); }));
  EXPECT_FALSE(new_ran);
  EXPECT_FALSE(freed_while_drawing);
  ASSERT_TRUE(WaitDrawn());
}

// A minimised view does not draw and keeps no redraw pending, but it draws once it is restored.
TEST_F(VexilWindowTest, MinimisedViewStartsNoDrawing) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  // full_drawings counts completed full drawing passes.
  const int before = view()->full_drawings();
  frame()->showMinimized();
  Settle(100);
  view()->RequestRedraw();
  Settle();
  EXPECT_EQ(view()->full_drawings(), before);
  // The request made while minimised is dropped rather than kept pending; drawing resumes only
  // after showNormal.
  EXPECT_FALSE(view()->redraw_pending());
  frame()->showNormal();
  ASSERT_TRUE(WaitDrawn());
  EXPECT_GT(view()->full_drawings(), before);
}

// Window, toolbar, fill and job settings written at close are read back at the next start.
TEST_F(VexilWindowTest, SettingsWrittenAtCloseAreReadAtTheNextStart) {
  WriteFile("layer1.em", kSmallEmFile);
  WriteSetting("RamUse", "5000000000");
  Start({"vexil", "layer1.em", "-ram:100"});
  ASSERT_TRUE(WaitDrawn());
  // The stored RamUse of 5000000000 wins over -ram:100 on the command line.
  EXPECT_EQ(AppState().ram_use_limit, 5000000000LL) << "the stored limit replaces -ram:";
  // The toolbar is hidden and fill turned off, so the stored values below differ from the
  // defaults.
  frame()->CommandAction(kCmdViewToolbar)->trigger();
  frame()->CommandAction(kCmdFillOnOff)->trigger();
  EXPECT_TRUE(frame()->toolbar()->isHidden());
  frame()->showMaximized();
  Settle(50);
  ASSERT_TRUE(frame()->close());
  EXPECT_EQ(Setting("Toolbar"), "0");
  EXPECT_EQ(Setting("Statusbar"), "1");
  EXPECT_EQ(Setting("FillOn"), "0");
  EXPECT_EQ(Setting("RamUse"), "5000000000");
  EXPECT_EQ(Setting("TmpDir"), temp_.path());
  EXPECT_EQ(Setting("LastJobFileName"), Path("layer1.job"));
  // Compared with "<missing>", so this only checks that the key was written.
  EXPECT_NE(Setting("WindowTopX"), "<missing>");
  EXPECT_EQ(Setting("WindowshowCmd"), "1");

  // Restarted with no file: the hidden toolbar, the maximised window, fill off and the last job
  // all come back from the settings.
  Restart({"vexil"});
  EXPECT_TRUE(frame()->toolbar()->isHidden());
  EXPECT_TRUE(frame()->isMaximized());
  EXPECT_FALSE(frame()->statusBar()->isHidden());
  EXPECT_EQ(AppState().fill_mode, 0);
  EXPECT_FALSE(frame()->CommandAction(kCmdFillOnOff)->isChecked());
  EXPECT_FALSE(frame()->CommandAction(kCmdFillOutline)->isChecked());
  // Fill/Outline alternates the view between outline and filled, from 2 to filled.
  frame()->CommandAction(kCmdFillOutline)->trigger();
  EXPECT_EQ(AppState().fill_mode, 1);
  EXPECT_TRUE(frame()->CommandAction(kCmdFillOutline)->isChecked());
  // Mode 2 is set by hand to show that Fill/Outline turns it into 1, not 0.
  AppState().fill_mode = 2;
  frame()->CommandAction(kCmdFillOutline)->trigger();
  EXPECT_EQ(AppState().fill_mode, 1);
  EXPECT_EQ(AppState().current_job_path, Path("layer1.job"));
}

TEST_F(VexilWindowTest, StoredFillModeIsTheFirstViewsAndFillOutlineAlternatesFromIt) {
  WriteFile("a.em", kSmallEmFile);
  // Stored FillOn 2 sets the mode the first view is drawn with.
  WriteSetting("FillOn", "2");
  Start({"vexil", "a.em"});
  ASSERT_TRUE(WaitDrawn()) << Messages();
  // Fill with swept edges is the first view's mode; the button alternates fill and outline.
  EXPECT_EQ(AppState().fill_mode, 2);
  auto* button = qobject_cast<QToolButton*>(
      frame()->toolbar()->widgetForAction(frame()->CommandAction(kCmdFillOutline)));
  ASSERT_NE(button, nullptr);
  // Starting from 2, the clicks give 1, 0 and 1. The button is checked whenever the mode is not 0.
  for (const int expected : {1, 0, 1}) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitDrawn());
    EXPECT_EQ(AppState().fill_mode, expected);
    EXPECT_EQ(button->isChecked(), expected != 0);
  }
  // The stored mode is Fill On/Off's, not the view's.
  frame()->close();
  // The view's toggling does not change the stored value, which stays 2.
  EXPECT_EQ(Setting("FillOn"), "2");
}

TEST_F(VexilWindowTest, EditToolsSeeCommandsFirstAndGetTheSnapSettingsBackAsSaved) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  std::vector<int> taken;
  bool active = false;
  // The tool callback takes only ids from kToolFirstDrawing to kToolReset, records them, and
  // counts as active until reset. The second callback reports that state.
  frame()->SetEditTools({[&](int id) {
                           if (id < kToolFirstDrawing || id > kToolReset) return false;
                           taken.push_back(id);
                           active = id != kToolReset;
                           return true;
                         },
                         [&] { return active; },
                         {}});
  ViewerSettings& settings = AppState().settings;
  struct Case {
    int32_t end_point, snap, grid;
  };
  // The saved end-point snap being off must not keep the others from coming back.
  for (const Case& c : {Case{1, 1, 1}, Case{0, 1, 1}, Case{0, 0, 1}, Case{1, 0, 0}}) {
    settings.snap_end_point = c.end_point;
    settings.snap_on = c.snap;
    settings.grid_on = c.grid;
    EXPECT_TRUE(frame()->OnCommand(kToolDelete));
    // Picking Delete turns end-point snap and snap off.
    EXPECT_EQ(settings.snap_end_point, 0);
    EXPECT_EQ(settings.snap_on, 0);
    settings.snap_on = 1;  // changed while deleting: the first values stay saved
    // A second Delete while deleting does not save over the first values: snap, changed to 1 just
    // before, comes back as c.snap.
    EXPECT_TRUE(frame()->OnCommand(kToolDelete));
    frame()->OnCommand(kCmdCancelDrawing);  // Escape resets the active tool
    EXPECT_EQ(settings.snap_end_point, c.end_point);
    EXPECT_EQ(settings.snap_on, c.snap);
    EXPECT_EQ(settings.grid_on, c.grid);
  }
  // The last tool id seen is the reset sent by Escape.
  EXPECT_EQ(taken.back(), kToolReset);
  // Drawing tools with end-point snap put the query highlight aside until the reset.
  settings.snap_end_point = 1;
  // With end-point snap on, a drawing tool hides the query highlight until the reset.
  frame()->OnCommand(kToolFirstDrawing);
  EXPECT_FALSE(frame()->query_highlight());
  frame()->OnCommand(kToolReset);
  EXPECT_TRUE(frame()->query_highlight());
  // A drawing tool on a layer that is off is cancelled with a message naming the layer.
  LayerTable()[0].shown = 0;
  frame()->OnCommand(kToolFirstDrawing + 1);
  EXPECT_EQ(taken.back(), kToolReset);
  EXPECT_NE(Messages().find("Current layer, (layer1.em), is off."), std::string::npos)
      << Messages();
}

TEST_F(VexilWindowTest, DrawingWindowCommandsAreRoutedAfterTheEditTools) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  std::vector<std::pair<int, int>> taken;
  // The drawing window enables View All and the ten capture slots. Its handler records each
  // command with its parameter, declines File Close and takes the rest.
  frame()->SetDrawWindow({[](int id) {
                            return id == kCmdViewAll ||
                                   (id >= kCmdCaptureFirst && id < kCmdCaptureFirst + 10);
                          },
                          [&](int id, int param) {
                            taken.emplace_back(id, param);
                            return id != kCmdFileClose;
                          }});
  EXPECT_TRUE(frame()->CommandAction(kCmdViewAll)->isEnabled());
  EXPECT_TRUE(frame()->CommandAction(kCmdCaptureFirst + 3)->isEnabled());
  // Recall and Copy All are not enabled by the drawing window, so they stay disabled.
  EXPECT_FALSE(frame()->CommandAction(kCmdRecallFirst)->isEnabled());
  EXPECT_FALSE(frame()->CommandAction(kCmdCopyAll)->isEnabled());
  frame()->CommandAction(kCmdViewAll)->trigger();
  frame()->CommandAction(kCmdCaptureFirst + 3)->trigger();
  // Slot commands reach the handler as one id plus the slot: Capture+3 becomes (kDrawCapture, 3)
  // and Recall+9 becomes (kDrawRecall, 9).
  EXPECT_TRUE(frame()->OnCommand(kCmdRecallFirst + 9));
  // What the drawing window leaves goes on to the frame's own handler.
  EXPECT_TRUE(frame()->OnCommand(kCmdFileClose));
  EXPECT_FALSE(AppState().job_loaded);
  const std::vector<std::pair<int, int>> expected = {
      {kCmdViewAll, 0}, {kDrawCapture, 3}, {kDrawRecall, 9}, {kCmdFileClose, 0}};
  EXPECT_EQ(taken, expected);
}

// Repainting the view copies the stored picture and never starts a new drawing.
TEST_F(VexilWindowTest, PaintingOnlyCopiesThePicture) {
  WriteFile("layer1.em", kSmallEmFile);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  app_->document().SetPainter([](QImage* picture, const std::function<bool()>&) {
    picture->fill(3);
    return true;
  });
  frame()->OnCommand(kCmdViewRedraw);
  ASSERT_TRUE(WaitFor([&] { return view()->picture().pixelIndex(0, 0) == 3; }));
  ASSERT_TRUE(WaitDrawn());
  const int drawings = view()->full_drawings();
  // repaint() paints at once, five times over; full_drawings staying unchanged shows that painting
  // only copies the picture.
  for (int i = 0; i < 5; ++i) view()->repaint();
  Settle(100);
  EXPECT_EQ(view()->full_drawings(), drawings);
  EXPECT_TRUE(AppState().picture_valid);
  EXPECT_EQ(view()->picture().pixelIndex(view()->width() / 2, view()->height() / 2), 3);
  EXPECT_EQ(view()->picture().size(), view()->size()) << "the picture is the window";
  // Each row's byte count is a multiple of 4.
  EXPECT_EQ(view()->picture().bytesPerLine() % 4, 0) << "rows of whole words";
}

// Open builds one job from all the chosen files, while a hand-over that arrives during the dialog
// waits and runs after it.
TEST_F(VexilWindowTest, OpenMakesAJobOfTheChosenFilesAndHandOversWaitForTheDialog) {
  WriteFile("a.em", kSmallEmFile);
  WriteFile("b.em", kSmallEmFile);
  WriteFile("c.em", kSmallEmFile);
  Start({"vexil"});
  Settle();
  size_t pending_at_accept = 0;
  std::string title;
  WhenModal<QFileDialog>([&](QFileDialog* shown) {
    title = shown->windowTitle().toStdString();
    // Queued while the Open dialog is up; it must still be pending when the names are accepted 200
    // ms later.
    app_->QueueHandOver(OpenRequest(temp_.path(), "c.em"));
    QTimer::singleShot(200, [&, shown] {
      pending_at_accept = app_->pending_requests();
      // Two quoted names give one job named after the first (a.job), with b.em as layer 1.
      TypeAndAccept(shown, "\"a.em\" \"b.em\"");
    });
  });
  frame()->CommandAction(kCmdFileOpen)->trigger();
  EXPECT_EQ(title, "Open");
  EXPECT_EQ(pending_at_accept, 1u) << "the hand-over waited for the dialog";
  EXPECT_EQ(AppState().current_job_path, Path("a.job"));
  EXPECT_EQ(LayerTable()[1].path, Path("b.em"));
  // Then the hand-over runs.
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == Path("c.job"); }));
  ASSERT_TRUE(WaitDrawn());
  // The recent list holds the newest job first: c.job, then a.job.
  EXPECT_EQ(frame()->recent_files(), (std::vector<std::string>{Path("c.job"), Path("a.job")}));
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
}

// Of several hand-overs queued during a file dialog, only the newest is kept and opened.
TEST_F(VexilWindowTest, OfHandOversDuringAFileDialogOnlyTheLatestOpens) {
  WriteFile("c.em", kSmallEmFile);
  WriteFile("d.em", kSmallEmFile);
  Start({"vexil"});
  Settle();
  size_t pending_during = 0;
  WhenModal<QFileDialog>([&](QFileDialog* shown) {
    app_->QueueHandOver(OpenRequest(temp_.path(), "c.em"));
    app_->QueueHandOver(OpenRequest(temp_.path(), "d.em"));
    QTimer::singleShot(200, [&, shown] {
      pending_during = app_->pending_requests();
      shown->reject();
    });
  });
  frame()->CommandAction(kCmdFileOpen)->trigger();
  // Two requests were queued, but only one is pending: the newer replaced the older.
  EXPECT_EQ(pending_during, 1u) << "the newer start replaced the older one";
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == Path("d.job"); }));
  ASSERT_TRUE(WaitDrawn());
  Settle();
  // The older start was never opened: its job was not made.
  EXPECT_FALSE(std::filesystem::exists(Path("c.job")));
  EXPECT_EQ(frame()->recent_files(), (std::vector<std::string>{Path("d.job")}));
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
}

// Opening another job hides the open modeless windows, the tool windows and the lists alike.
TEST_F(VexilWindowTest, OpeningAJobHidesTheModelessWindows) {
  WriteFile("a.em", kSmallEmFile);
  WriteFile("b.em", kSmallEmFile);
  Start({"vexil", "a.em"});
  ASSERT_TRUE(WaitDrawn()) << Messages();
  // The titles of visible child dialogs, sorted and joined with commas, so they compare as one
  // string.
  const auto shown = [this] {
    QStringList titles;
    for (QDialog* dialog : frame()->findChildren<QDialog*>()) {
      if (dialog->isVisible()) titles << dialog->windowTitle();
    }
    titles.sort();
    return titles.join(",").toStdString();
  };
  // The Text tool shows Add Text, the Delete tool Selection; the View tear-off and the Error
  // Coordinates list are shown beside them.
  struct Case {
    int tool;
    const char* windows;
    const char* next_file;
  };
  for (const Case& test : {Case{kToolFirstDrawing + 1, "Add Text,Error Coordinates,View", "b.em"},
                           Case{kToolDelete, "Error Coordinates,Selection,View", "a.em"}}) {
    SCOPED_TRACE(test.windows);
    // The frame is made active first, so the F3 key below reaches it.
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame(), 3000));
    QTest::keyClick(frame(), Qt::Key_F3);
    // F3 and the tear-off command give the Error Coordinates and View windows that appear beside
    // the tool's own window.
    frame()->CommandAction(kCmdTearOff)->trigger();
    frame()->OnCommand(test.tool);
    EXPECT_EQ(shown(), test.windows);
    app_->QueueHandOver(OpenRequest(temp_.path(), test.next_file));
    // The first letter of the file name plus ".job": "b.em" gives "b.job". The cases alternate
    // between b and a, so each hand-over changes the job.
    const std::string job = Path(std::string(test.next_file, 1) + ".job");
    ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == job; }));
    ASSERT_TRUE(WaitDrawn());
    EXPECT_EQ(shown(), "");
    // The tool is reset, so the next case starts with no tool active.
    frame()->OnCommand(kToolReset);
  }
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();
}

// New asks for a job name and builds the job in the Layer Table; a job holding no viewer layers is
// built the same way when it opens.
TEST_F(VexilWindowTest, NewNamesAJobAndBuildsItInTheLayerTable) {
  WriteFile("layer1.em", kSmallEmFile);
  // An engine's job: keys of its own, no viewer layer table.
  const std::string engine_job = "[General]\r\nlayers=layer0\r\n[layer0]\r\nlayer=1,layer1.em\r\n";
  WriteFile("empty.job", engine_job);
  Start({"vexil", "layer1.em"});
  ASSERT_TRUE(WaitDrawn());
  bool built = true;
  int shown = 0;
  bool for_new_job = false;
  std::string job;
  // Stands in for the Layer Table. It records whether it was opened for a new job and which job.
  // When built is true it writes a layer for layer1.em into that job and reports success.
  app_->SetLayerTableDialog([&] {
    ++shown;
    for_new_job = AppState().new_job_from_dialog;
    job = AppState().job_file_name;
    if (built) UpdateJobLayerTable(job, Path("layer1.em"));
    return built;
  });
  // New first asks for the job's name in a file dialog, then opens the Layer Table for it.
  WhenModal<QFileDialog>([](QFileDialog* dialog) { TypeAndAccept(dialog, "fresh.job"); });
  frame()->CommandAction(kCmdFileNew)->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(for_new_job);
  EXPECT_EQ(job, Path("fresh.job"));
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(Title(), "Vexil - fresh.job");
  // Cancel in the Layer Table leaves the empty job; Cancel in the file dialog too.
  built = false;
  WhenModal<QFileDialog>([](QFileDialog* dialog) { TypeAndAccept(dialog, "other.job"); });
  frame()->CommandAction(kCmdFileNew)->trigger();
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(AppState().job_loaded);
  EXPECT_EQ(Title(), "Vexil");
  // A cancelled file dialog stops New before the table, so shown stays 2.
  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  frame()->CommandAction(kCmdFileNew)->trigger();
  EXPECT_EQ(shown, 2);
  // A job without layers is built in the dialog when it opens.
  built = true;
  app_->QueueHandOver(OpenRequest(temp_.path(), "empty.job"));
  // empty.job has no viewer layers, so opening it shows the table, this time not for a new job.
  ASSERT_TRUE(WaitFor([&] { return shown == 3; }));
  EXPECT_FALSE(for_new_job);
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(Title(), "Vexil - empty.job");
  // The job had keys but no viewer layers: that was said before the table was built.
  EXPECT_EQ(Messages(), "The job " + Path("empty.job") +
                            " holds no viewer entries yet: its layers are entered in the Layer "
                            "Table that follows. Its other settings are kept.\n");
  const std::string built_job = ReadFile(Path("empty.job"));
  // The built job gains a layer table entry for layer 0 and keeps its own keys.
  EXPECT_NE(built_job.find("LAYER_0=ON,255,0,0,"), std::string::npos) << built_job;
  EXPECT_NE(built_job.find("layers=layer0\r\n"), std::string::npos) << built_job;
  EXPECT_NE(built_job.find("[layer0]\r\nlayer=1,layer1.em\r\n"), std::string::npos) << built_job;
}

// A start on a data file whose job lists other files names them and asks before it drops
// them: No leaves the job as it was and opens nothing (the open job stays); Yes makes the
// job show the file alone.
TEST_F(VexilWindowTest, AStartOnADataFileAsksBeforeItDropsTheOtherFilesOfItsJob) {
  WriteFile("a.em", kSmallEmFile);
  WriteFile("b.em", kSmallEmFile);
  WriteFile("x.em", kSmallEmFile);
  // a.job puts b.em at layer 0, a.em at layer 2, and c.em, never written, at layer 3. A start on
  // a.em names b.em and c.em as the other files.
  const std::string job = "[LAYER_TABLE]\r\nLAYER_0=ON,255,0,0,Paint \"" + Path("b.em") +
                          "\"\r\nLAYER_2=ON,0,255,0,Paint \"" + Path("a.em") +
                          "\"\r\nLAYER_3=OFF,0,0,255,Paint \"" + Path("c.em") +
                          "\"\r\n[General]\r\nFormatType=0\r\nUnitType=1\r\n";
  WriteFile("a.job", job);
  // The No is scripted before the start, since the question comes while starting.
  notifier_.answers = {kAnswerNo};
  Start({"vexil", Path("a.em")});
  Settle();
  ASSERT_EQ(notifier_.shown.size(), 1u) << Messages();
  const Message& asked = notifier_.shown[0];
  EXPECT_EQ(asked.buttons, MessageButtons::kYesNo);
  EXPECT_NE(asked.text.find("lists 2 other files:\n" + Path("b.em") + "\n" + Path("c.em") + "\n"),
            std::string::npos)
      << asked.text;
  // After No, the job file is unchanged byte for byte.
  EXPECT_EQ(ReadFile(Path("a.job")), job);
  EXPECT_FALSE(AppState().job_loaded);

  // With another job open, No to the hand-over keeps it.
  app_->QueueHandOver(OpenRequest(temp_.path(), "x.em"));
  ASSERT_TRUE(WaitDrawn()) << Messages();
  ASSERT_EQ(Title(), "Vexil - x.job");
  // A second No, for the second question.
  notifier_.answers.push_back(kAnswerNo);
  app_->QueueHandOver(OpenRequest(temp_.path(), Path("a.em")));
  // The second question has been shown; Settle then lets the refused hand-over finish.
  ASSERT_TRUE(WaitFor([&] { return notifier_.shown.size() == 2; })) << Messages();
  Settle();
  EXPECT_EQ(Title(), "Vexil - x.job");
  EXPECT_EQ(LayerTable()[0].path, "x.em");
  EXPECT_EQ(ReadFile(Path("a.job")), job);

  // After Yes, a.em keeps its layer 2, layers 0 and 3 are emptied, and b.em disappears from the
  // job file.
  notifier_.answers.push_back(kAnswerYes);
  app_->QueueHandOver(OpenRequest(temp_.path(), Path("a.em")));
  ASSERT_TRUE(WaitFor([&] { return Title() == "Vexil - a.job"; })) << Messages();
  EXPECT_EQ(LayerTable()[2].path, Path("a.em"));
  EXPECT_TRUE(LayerTable()[0].path.empty());
  EXPECT_TRUE(LayerTable()[3].path.empty());
  EXPECT_EQ(ReadFile(Path("a.job")).find("b.em"), std::string::npos);
  EXPECT_EQ(notifier_.shown.size(), 3u) << Messages();
}

// A directory given as the file is called a directory, as a data file and as a job.
TEST_F(VexilWindowTest, ADirectoryGivenAsTheFileIsCalledADirectory) {
  // The directories carry data and job extensions, so each open path sees what looks like a file
  // name.
  std::filesystem::create_directory(Path("adir.em"));
  std::filesystem::create_directory(Path("bdir.job"));
  Start({"vexil", "adir.em"});
  Settle();
  EXPECT_EQ(Messages(), "The file adir.em is a directory; it was not opened.\n");
  EXPECT_FALSE(std::filesystem::exists(Path("adir.job")));
  notifier_.shown.clear();
  app_->QueueHandOver(OpenRequest(temp_.path(), "bdir.job"));
  Settle();
  EXPECT_NE(Messages().find("bdir.job is a directory; it was not opened."), std::string::npos)
      << Messages();
  // The directory is called a directory, not reported as a file that does not exist.
  EXPECT_EQ(Messages().find("does not exist"), std::string::npos) << Messages();
  EXPECT_FALSE(AppState().job_loaded);
}

TEST_F(VexilWindowTest, RecentJobsAreKeptAndReopened) {
  WriteFile("a.em", kSmallEmFile);
  WriteFile("b.em", kSmallEmFile);
  Start({"vexil", "a.em"});
  ASSERT_TRUE(WaitDrawn());
  app_->QueueHandOver(OpenRequest(temp_.path(), "b.em"));
  ASSERT_TRUE(WaitFor([&] { return AppState().current_job_path == Path("b.job"); }));
  ASSERT_TRUE(frame()->close());
  // The block with File1=b.job and File2=a.job starts exactly where the section header is, so the
  // newest job is listed first.
  EXPECT_EQ(ReadFile(SettingsPath())
                .find("[Recent File List]\r\nFile1=" + Path("b.job") +
                      "\r\nFile2=" + Path("a.job") + "\r\n"),
            ReadFile(SettingsPath()).find("[Recent File List]"));

  Restart({"vexil"});
  // "recent2" is the object name of the second recent-file item.
  QAction* second = frame()->findChild<QAction*>("recent2");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(second->text(), "&2 a.job");
  // The kCmdRecentFile action stays hidden while the list has entries.
  EXPECT_FALSE(frame()->CommandAction(kCmdRecentFile)->isVisible());
  second->trigger();
  ASSERT_TRUE(WaitDrawn());
  EXPECT_EQ(AppState().current_job_path, Path("a.job"));
  // A reopened job moves to the front of the list.
  EXPECT_EQ(frame()->recent_files().front(), Path("a.job"));
  // A job that has gone is said and taken off the list.
  std::filesystem::remove(Path("b.job"));
  // recent2 now stands for b.job, which was just removed, so the open fails and the entry is
  // dropped.
  frame()->findChild<QAction*>("recent2")->trigger();
  EXPECT_NE(Messages().find("b.job does not exist"), std::string::npos) << Messages();
  EXPECT_EQ(frame()->recent_files(), (std::vector<std::string>{Path("a.job")}));
}

TEST_F(VexilWindowTest, DroppedFileOpens) {
  WriteFile("a.em", kSmallEmFile);
  Start({"vexil"});
  Settle();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("a.em")))});
  // A drag carrying a local file's URL is accepted on enter, and the drop opens that file.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame(), &drop);
  ASSERT_TRUE(WaitDrawn()) << Messages();
  EXPECT_EQ(AppState().current_job_path, Path("a.job"));
}

TEST_F(VexilWindowTest, BackgroundColorIsShownAndStoredAtOnce) {
  Start({"vexil"});
  Settle();
  WhenModal<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  frame()->CommandAction(kCmdBackgroundColor)->trigger();
  // The chosen colour is stored at once, before the window closes, as "r,g,b".
  EXPECT_EQ(Setting("VUBKGND"), "10,20,30");
  // 0x1E140A is 30 (0x1E) << 16 | 20 (0x14) << 8 | 10 (0x0A): blue in the high byte and red in the
  // low one.
  EXPECT_EQ(PickColors()[kPickBackgroundIndex], 0x1E140Au) << "the pickers' background";
  Settle(50);
  const QImage shown = view()->grab().toImage();
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(10, 20, 30));
  // Cancel keeps the colour.
  WhenModal<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor(200, 0, 0));
    dialog->reject();
  });
  frame()->CommandAction(kCmdBackgroundColor)->trigger();
  // After a cancelled dialog, both the stored text and the state keep the earlier colour.
  EXPECT_EQ(Setting("VUBKGND"), "10,20,30");
  EXPECT_EQ(AppState().background_colour, 0x1E140Au);
}

TEST_F(VexilWindowTest, StoredBackgroundIsReadPartByPart) {
  // A missing part counts as 0; a part beyond 255 keeps its low 8 bits.
  const std::pair<const char*, QRgb> cases[] = {
      {"255,128", qRgb(255, 128, 0)}, {"300,0,0", qRgb(44, 0, 0)}, {"10, 20,30", qRgb(10, 20, 30)}};
  for (const auto& [text, colour] : cases) {
    // The app and its state are reset for each case, so every start reads the stored colour
    // afresh.
    app_.reset();
    AppState() = ViewerAppState();
    WriteSetting("VUBKGND", text);
    Start({"vexil"});
    Settle(50);
    const QImage shown = view()->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), colour) << text;
  }
}

TEST_F(VexilWindowTest, LayerColoursArePickedAndShownAsSwatches) {
  Start({"vexil"});
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    // 0x0000FF shows as red: red sits in the low byte, as with the background colour.
    PaintColourSwatch(painter, QRect(0, 0, 20, 10), 0x0000FF);
  }
  EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));
  // The swatch's corner pixels are black, framing the colour.
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0)) << "framed in black";
  EXPECT_EQ(image.pixel(19, 9), qRgb(0, 0, 0));

  // The picker starts at the nearest pick colour; a new choice replaces the colour.
  int initial = -1;
  // The picker handler records the starting index and chooses colour 5.
  WhenModal<PickColorDialog>([&](PickColorDialog* dialog) {
    initial = dialog->initial_index();
    dialog->ChooseAndAccept(5);
  });
  uint32_t colour = 0x0000F0;  // nearly red
  // Returns 1 when a colour was chosen and 0 when the picker was cancelled. The colour is replaced
  // only on a choice.
  EXPECT_EQ(NearestPickColourOfControl(frame()->layer_list(), &colour), 1);
  EXPECT_EQ(initial, 2) << "red";
  EXPECT_EQ(colour, PickColors()[5]);
  WhenModal<PickColorDialog>([](PickColorDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(NearestPickColourOfControl(frame()->layer_list(), &colour), 0);
  EXPECT_EQ(colour, PickColors()[5]);
}

TEST_F(VexilWindowTest, AboutNamesTheProgram) {
  Start({"vexil"});
  std::string title;
  std::string line;
  WhenModal<QDialog>([&](QDialog* dialog) {
    title = dialog->windowTitle().toStdString();
    // The label is found by its control id; line stays empty if the label is missing.
    if (auto* label = FindControl<QLabel>(dialog, 1469)) line = label->text().toStdString();
    dialog->accept();
  });
  frame()->CommandAction(kCmdAppAbout)->trigger();
  EXPECT_EQ(title, "About Vexil");
  // PROJECT_VERSION_TEXT is a string literal, joined to "Vexil version " at compile time.
  EXPECT_EQ(line, "Vexil version " PROJECT_VERSION_TEXT);
}

// Every section the viewer's help opens is a heading of the README (read without a window).
TEST(VexilHelpTableTest, EverySectionItOpensIsAHeadingOfTheReadme) {
  // The table is read with no app or window running.
  const HelpTable& table = VexilHelpTable();
  // Each section that has no README heading is reported as its own failure.
  for (const std::string& section :
       test_support::SectionsMissingFromReadme(table, SAMPLES_DIR "/../README.md")) {
    ADD_FAILURE() << "no README heading for " << section;
  }
  // Measure and the Snap Settings dialog have sections of their own.
  EXPECT_EQ(HelpSectionOf(table, 0x18056), "Vexil/Viewing and measuring");
  EXPECT_EQ(HelpSectionOf(table, 0x2009C), "Vexil/Snap Settings");
  EXPECT_EQ(HelpSectionOf(table, CommandHelpContext(kCmdAppAbout)), "Vexil");
}

// The section at the top of the help window, once it shows.
std::string ShownHelp(CLumraApp* app) {
  // Returns "(no help window)" when there is no help object or window, or when the window is not
  // visible within 3 seconds.
  HelpWindow* window = app->help() != nullptr ? app->help()->window() : nullptr;
  if (window == nullptr || !WaitFor([window] { return window->isVisible(); }, 3000)) {
    return "(no help window)";
  }
  // Pending events run first, so the section is read after the window has moved to it.
  QApplication::processEvents();
  return window->VisibleSection().toStdString();
}

TEST_F(VexilWindowTest, HelpOpensTheReadmeAtTheSectionOfTheCommandOrWindow) {
  Start({"vexil"});
  // The Help menu's items open the sections their names say.
  struct MenuCase {
    int command;
    const char* section;
  } menu_cases[] = {
      {kCmdHelpIndex, "Vexil"},
      {kCmdHelpInstallation, "Installing"},
      {kCmdHelpUsing, "Vexil/Using Help"},
  };
  for (const MenuCase& c : menu_cases) {
    frame()->CommandAction(c.command)->trigger();
    EXPECT_EQ(ShownHelp(app_.get()), c.section) << c.command;
    // Hidden between cases, so the next visibility check waits for this case's own opening.
    app_->help()->window()->hide();
  }
  EXPECT_TRUE(notifier_.shown.empty()) << Messages();

  // F1 in a dialog: the dialog's section, over the dialog.
  std::string in_dialog;
  WhenModal<CSnapSettingsDlg>([&](CSnapSettingsDlg* dialog) {
    // F1 inside the modal dialog opens help at the dialog's section while the dialog is still up.
    QTest::keyClick(dialog, Qt::Key_F1);
    in_dialog = ShownHelp(app_.get());
    dialog->reject();
  });
  frame()->CommandAction(kCmdSnapSettings)->trigger();
  EXPECT_EQ(in_dialog, "Vexil/Snap Settings");

  // Shift+F1, then a click on Info > Measure: the section on measuring, and no measure.
  QMenu* info = nullptr;
  for (QAction* action : frame()->menuBar()->actions()) {
    if (action->text() == "&Info") info = action->menu();
  }
  ASSERT_NE(info, nullptr);
  frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame(), 3000));
  // Shift+F1 starts context mode: the next item clicked opens its help instead of running.
  QTest::keyClick(frame(), Qt::Key_F1, Qt::ShiftModifier);
  ASSERT_TRUE(app_->help()->in_context_mode());
  info->popup(frame()->mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(WaitFor([info] { return info->isVisible(); }, 3000));
  const QPoint measure = info->actionGeometry(frame()->CommandAction(kCmdMeasure)).center();
  QTest::mouseClick(info, Qt::LeftButton, {}, measure);
  EXPECT_EQ(ShownHelp(app_.get()), "Vexil/Viewing and measuring");
  // The mode pane stays empty, so Measure did not start; the click also ended context mode.
  EXPECT_EQ(frame()->mode_pane()->text().toStdString(), "");
  EXPECT_FALSE(app_->help()->in_context_mode());

  // Shift+F1, then a click on the toolbar's Layer button: the Layer Table's section, and
  // no Layer Table.
  app_->help()->BeginContextMode();
  QWidget* layer_button = frame()->toolbar()->widgetForAction(frame()->CommandAction(kCmdLayerTable));
  ASSERT_NE(layer_button, nullptr);
  QTest::mouseClick(layer_button, Qt::LeftButton);
  EXPECT_EQ(ShownHelp(app_.get()), "Vexil/Layer Table and jobs");
  // No Layer Table window is visible: the click only opened help.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<CLayerTableDlg*>(window) != nullptr && window->isVisible());
  }

  // Without a README the help says so.
  notifier_.shown.clear();
  // The program directory now holds no README, so help cannot open.
  AppState().program_directory = temp_.path();
  frame()->CommandAction(kCmdHelpInstallation)->trigger();
  EXPECT_NE(Messages().find("Help is not installed."), std::string::npos) << Messages();
}

TEST_F(VexilWindowTest, CloseRequestRunsTheNormalClose) {
  Start({"vexil"});
  Settle();
  // A close request carries no directory and no arguments.
  app_->QueueHandOver({HandOverRequest::kClose, "", {}});
  ASSERT_TRUE(WaitFor([&] { return !frame()->isVisible(); }));
  EXPECT_EQ(Setting("Toolbar"), "1");
  // With no job loaded at close, LastJobFileName is stored as Path("*.job").
  EXPECT_EQ(Setting("LastJobFileName"), Path("*.job"));
}

}  // namespace
}  // namespace kavrinth
