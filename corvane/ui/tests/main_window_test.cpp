// Corvane's main window: settings kept across starts, the control panel's toggle, the log
// view, the viewers it starts and the working directory that takes the job file along.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane/ui/about_dialog.h"
#include "corvane/ui/help_topics.h"
#include "corvane/ui/layers_dialog.h"
#include "corvane/ui/tests/corvane_test_support.h"
#include "platform/ini.h"
#include "support/qt/directory_dialog.h"
#include "support/tests/help_table_check.h"

namespace kavrinth {
namespace {

using MainWindowTest = CorvaneWindowTest;

// A stand-in viewer that writes its directory and arguments, one a line, to <name>.args.
std::string FakeViewer(const std::string& directory, const std::string& name) {
  // The script's own path; its output file is this path with ".args" appended, which is what
  // WaitForArgs looks for.
  const std::string path = directory + "/" + name;
  // The script prints its working directory and then each argument on its own line into a
  // ".args.part" file, and renames that file to ".args" only at the end. Anyone who sees ".args"
  // therefore reads a finished file. Quoting "$@" keeps an argument with spaces on one line, so
  // "out put/result.gds" stays whole.
  test_support::WriteBytes(path, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                                     path + ".args.part\"\nmv \"" + path + ".args.part\" \"" +
                                     path + ".args\"\n");
  // Mode 0755 makes the script executable, so the window can start it as a program.
  chmod(path.c_str(), 0755);
  return path;
}

// Blocks until the viewer has run and returns what it wrote. The first line is the directory it
// was started in, and each later line is one argument.
std::string WaitForArgs(const std::string& viewer) {
  const std::string args = viewer + ".args";
  // Since the script renames its output into place, the mere existence of the ".args" file means
  // its text is complete.
  WaitFor([&] { return std::filesystem::exists(args); });
  return test_support::ReadBytes(args);
}

// Two windows are created in turn. The first one changes settings and closes, the stored file is
// checked, and then a second window must read those settings back.
TEST_F(MainWindowTest, SettingsAndThePanelToggleLastAcrossStarts) {
  {
    // The first start shows the defaults: plain title, panel visible with its menu item ticked,
    // status bar shown, Electromask format and scale 1.0.
    CorvaneMainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "CORVANE");
    EXPECT_TRUE(window.panel()->isVisible());
    EXPECT_TRUE(window.action(kCmdControlDialog)->isChecked());
    EXPECT_FALSE(window.statusBar()->isHidden());
    EXPECT_EQ(window.session().options.files_format, kFilesElectromask);
    EXPECT_EQ(window.session().options.scale, 1.0);
    // The panel's close box hides it and unticks the menu item.
    window.panel()->close();
    // Closing the panel hides only the panel, not the window, and clears the check on
    // kCmdControlDialog.
    EXPECT_FALSE(window.panel()->isVisible());
    EXPECT_FALSE(window.action(kCmdControlDialog)->isChecked());
    // The options are given as format, unit and scale; the stored lines checked below expect them
    // as FilesFormat=1, FilesUnit=1 and Scale=2.5.
    window.session().options = {kFilesMann3000, kFilesUnitMicron, 2.5};
    // A working directory is set so that it gets stored, and it is deleted before the second
    // start.
    window.session().working_directory = work_dir_;
    // Closing the window is what writes the settings that are read next.
    window.close();
  }
  // The settings file is read as raw bytes. Each expected line is matched together with its CRLF
  // ending, so "Scale=2.5" cannot pass as a prefix of a longer value, and Windows-style line ends
  // are required.
  const std::string ini = ReadFile(Path("config/Kavrinth/Corvane.ini"));
  for (const char* line : {"ControlDialog=0\r\n", "Toolbar=0\r\n", "Statusbar=1\r\n",
                           "Scale=2.5\r\n", "FilesFormat=1\r\n", "FilesUnit=1\r\n"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  }
  // Removing the stored directory makes the second start find a path that no longer exists.
  std::filesystem::remove_all(work_dir_);
  {
    CorvaneMainWindow window;
    window.show();
    // The hidden panel and its unticked menu item come back from ControlDialog=0.
    EXPECT_FALSE(window.panel()->isVisible());
    EXPECT_FALSE(window.action(kCmdControlDialog)->isChecked());
    EXPECT_EQ(window.session().options.scale, 2.5);
    EXPECT_EQ(window.session().working_directory, "") << "a deleted directory is ignored";
    window.action(kCmdControlDialog)->trigger();  // the menu item shows it again
    EXPECT_TRUE(window.panel()->isVisible());
    EXPECT_TRUE(window.action(kCmdControlDialog)->isChecked());
    // Pressing kPanelQuit closes the window itself, so the settings are written again.
    Press(window.panel(), kPanelQuit);  // Quit closes like the window's own close
    EXPECT_FALSE(window.isVisible());
  }
  // After the panel was shown again through the menu, the second close stores ControlDialog=1.
  EXPECT_NE(ReadFile(Path("config/Kavrinth/Corvane.ini")).find("ControlDialog=1\r\n"),
            std::string::npos);
}

// Paths far longer than 260 characters come back from the settings whole, and the next
// close stores them whole again.
TEST_F(MainWindowTest, PathsOfAThousandCharactersComeBackAndAreStoredWhole) {
  // The ASSERT pins the path at exactly 1000 characters, so the test really goes past 260.
  const std::string deep = test_support::MakeLongDirectory(temp_.path(), 1000);
  ASSERT_EQ(deep.size(), 1000u);
  const std::string input = deep + "/demo.em", gds_viewer = deep + "/pexol",
                    pg_viewer = deep + "/vexil";
  // The three files are created empty, so each stored path names something that exists; the first
  // test shows that a stored working directory which is gone is not restored.
  for (const std::string& file : {input, gds_viewer, pg_viewer}) test_support::WriteBytes(file, "");
  // Each pair is an ini key and its value. The same table is written before the start and compared
  // after the close.
  const std::pair<const char*, std::string> stored[] = {
      {"InputFile", input},
      {"WorkingDirectory", deep},
      {"GDSViewerPath", gds_viewer},
      {"PGViewerPath", pg_viewer},
  };
  {
    // The values are written straight through CAppProfile under "Corvane", with no window
    // involved; WriteString must return 1 for each key.
    CAppProfile profile;
    ASSERT_TRUE(profile.Open("Corvane"));
    for (const auto& [name, value] : stored) ASSERT_EQ(profile.WriteString(name, value.c_str()), 1);
  }
  {
    CorvaneMainWindow window;
    window.show();
    EXPECT_EQ(window.session().input_file, input);
    EXPECT_EQ(window.session().working_directory, deep);
    EXPECT_EQ(window.session().gds_viewer_path, gds_viewer);
    EXPECT_EQ(window.session().pg_viewer_path, pg_viewer);
    window.close();
  }
  // A fresh profile reads the keys back with a limit of 4096, well above the 1000-character
  // values. Any shortened value therefore comes from what the window stored.
  CAppProfile profile;
  ASSERT_TRUE(profile.Open("Corvane"));
  for (const auto& [name, value] : stored) {
    std::string text;
    EXPECT_EQ(profile.GetString(name, &text, 4096), 1) << name;
    EXPECT_EQ(text, value) << name;
  }
}

TEST_F(MainWindowTest, LogViewOpensSavesAndResets) {
  CorvaneMainWindow window;
  window.show();
  // With no log open, both Save Log As and Print are disabled.
  EXPECT_FALSE(window.action(kCmdSaveLogAs)->isEnabled());
  EXPECT_FALSE(window.action(kCmdPrintLog)->isEnabled());
  const std::string log = "line one\r\nline two\r\n";
  // The log on disk uses CRLF endings. The view shows plain LF, and the save below writes CRLF
  // again.
  WriteFile("job.log", log);
  ASSERT_TRUE(window.OpenDocumentFile(Path("job.log")));
  EXPECT_EQ(window.log_view()->toPlainText(), "line one\nline two\n");
  // An opened log can be edited, unlike the empty view after File New.
  EXPECT_FALSE(window.log_view()->isReadOnly());
  EXPECT_TRUE(window.action(kCmdSaveLogAs)->isEnabled());
  EXPECT_TRUE(window.action(kCmdPrintLog)->isEnabled());

  // appendPlainText starts a new paragraph, so "note" follows an empty line. Saved, this gives
  // "line two\r\n\r\nnote" with no break after "note".
  window.log_view()->appendPlainText("note");
  // The handler is set up before OnCommand, because OnCommand blocks inside the modal dialog until
  // the handler answers it.
  WhenModal<QFileDialog>([this](QFileDialog* dialog) {
    // The name is typed without an extension, and the file appears as "saved.log", so the save
    // adds ".log".
    TypeNamesAndAccept(dialog, QString::fromStdString(Path("saved")));
  });
  window.OnCommand(kCmdSaveLogAs);
  EXPECT_EQ(ReadFile(Path("saved.log")), "line one\r\nline two\r\n\r\nnote");
  EXPECT_EQ(window.session().log_file_path, Path("saved.log"));
  // No ".part" file is left next to the saved log.
  EXPECT_FALSE(std::filesystem::exists(Path("saved.log.part")));

  // Printing without a printer writes a PDF.
  WhenModal<QFileDialog>([this](QFileDialog* dialog) {
    TypeNamesAndAccept(dialog, QString::fromStdString(Path("printed.pdf")));
  });
  window.OnCommand(kCmdPrintLog);
  // Only the first five bytes, the PDF header, are checked.
  EXPECT_EQ(ReadFile(Path("printed.pdf")).substr(0, 5), "%PDF-");

  // File New empties the log view, makes it read-only and disables Save Log As again.
  window.OnCommand(kCmdFileNew);
  EXPECT_TRUE(window.log_view()->toPlainText().isEmpty());
  EXPECT_TRUE(window.log_view()->isReadOnly());
  EXPECT_FALSE(window.action(kCmdSaveLogAs)->isEnabled());

  // A missing file makes OpenDocumentFile return false and post exactly one message. rfind(text,
  // 0) == 0 is a prefix test on "Cannot open file <path>.".
  EXPECT_FALSE(window.OpenDocumentFile(Path("missing.log")));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Cannot open file " + Path("missing.log") + ".", 0), 0u);
  // A failed open leaves the log commands as they were, still disabled.
  EXPECT_FALSE(window.action(kCmdSaveLogAs)->isEnabled());
}

TEST_F(MainWindowTest, ViewersStartWithTheirArgumentsWhole) {
  std::filesystem::create_directories(Path("bin"));
  // Both scripts sit in "bin" under the names the window looks for, and program_directory points
  // there.
  const std::string pexol = FakeViewer(Path("bin"), "pexol");
  const std::string vexil = FakeViewer(Path("bin"), "vexil");
  CorvaneMainWindow window;
  window.session().program_directory = Path("bin");
  window.session().working_directory = work_dir_;
  // Two input names are chosen as one multi-selection, each name in double quotes.
  SelectFiles(window, "\"demo.em\" \"demo.dwm\"");
  // An output path with a space checks that the argument reaches the viewer as one piece.
  window.session().gds_output_path = Path("out put/result.gds");
  window.OnCommand(kCmdViewGds);
  // pexol starts in work_dir_ and gets two arguments: the GDS path and "-title:Pexol".
  EXPECT_EQ(WaitForArgs(pexol), work_dir_ + "\n" + Path("out put/result.gds") + "\n-title:Pexol\n");
  // The viewer found in program_directory is remembered as gds_viewer_path.
  EXPECT_EQ(window.session().gds_viewer_path, pexol);

  // The job keeps its case; its viewer table names both inputs.
  window.session().options = {kFilesMann3600, kFilesUnitMicron, 1.0};
  // The job file takes its name from the input's stem with its case kept, so it is "DEMO.job" and
  // not "demo.job".
  window.session().input_file = input_dir_ + "/DEMO.em";
  // The order of the names gives the numbering LAYER_0, LAYER_1 in the job's layer table.
  window.session().input_file_names = {"DEMO.em", "demo.dwm"};
  window.OnCommand(kCmdViewEmMann);
  const std::string job = work_dir_ + "/DEMO.job";
  // vexil starts in work_dir_ and gets a single argument, the job file path.
  EXPECT_EQ(WaitForArgs(vexil), work_dir_ + "\n" + job + "\n");
  // Each layer line holds a full input path in double quotes. The [General] values are how the
  // options set above are stored.
  EXPECT_EQ(ReadFile(job), "[LAYER_TABLE]\r\nLAYER_0=ON,255,0,0,Paint \"" + input_dir_ +
                               "/DEMO.em\"\r\nLAYER_1=ON,0,255,0,Paint \"" + input_dir_ +
                               "/demo.dwm\"\r\n[General]\r\nFormatType=2\r\nUnitType=1\r\n");
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

// An input whose path the viewer job cannot hold (here a directory with double quotes) is
// named with the reason: the job file stays as it was and the viewer is not started.
TEST_F(MainWindowTest, ViewEmMannNamesAnInputPathTheJobCannotHold) {
  std::filesystem::create_directories(Path("bin"));
  const std::string vexil = FakeViewer(Path("bin"), "vexil");
  // Layer lines put each path inside double quotes, so a directory whose name contains them cannot
  // be written into a job.
  const std::string quoted = Path("say \"hi\"");
  std::filesystem::create_directories(quoted);
  std::filesystem::copy_file(input_dir_ + "/demo.em", quoted + "/demo.em");
  // An existing job whose bytes must stay unchanged after the refused write.
  const std::string job = "[General]\r\nlayers=layer0\r\n[layer0]\r\nlayer=1,x\r\n";
  WriteFile("work dir/demo.job", job);
  CorvaneMainWindow window;
  window.show();
  window.session().program_directory = Path("bin");
  window.session().working_directory = work_dir_;
  // The dialog is pointed at the quoted directory before the name is typed, so the selection comes
  // from there.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(QString::fromStdString(quoted));
    TypeNamesAndAccept(dialog, "\"demo.em\"");
  });
  // The files are chosen through the panel button rather than through OnCommand.
  PressPanel(window, kPanelSelectFiles);
  ASSERT_EQ(window.session().input_file, quoted + "/demo.em");
  window.action(kCmdViewEmMann)->trigger();  // File, View EM/Mann
  // Exactly one message names both the job path and the offending input path, along with the
  // reason.
  ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  EXPECT_EQ(Messages()[0],
            "The job file " + work_dir_ + "/demo.job cannot be written.\n" + quoted +
                "/demo.em: a job file cannot hold a path with a double quote or a line break.");
  EXPECT_EQ(ReadFile(work_dir_ + "/demo.job"), job);
  // After the refusal the working directory holds only demo.job, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_dir_),
                          std::filesystem::directory_iterator()),
            1)
      << "nothing is left half written";
  // A viewer would start asynchronously, so the test waits before checking that no ".args" file
  // appeared.
  QTest::qWait(200);
  EXPECT_FALSE(std::filesystem::exists(vexil + ".args")) << "the viewer is not started";
}

// The input dialog's filter offers every extension of Electromask and Mann files that the
// desktop entry and the viewer take.
TEST_F(MainWindowTest, TheInputDialogOffersEveryElectromaskAndMannExtension) {
  CorvaneMainWindow window;
  QString filter;
  // The handler only reads the filter selected by default and then rejects, so the selection stays
  // as it was.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    filter = dialog->selectedNameFilter();
    dialog->reject();
  });
  PressPanel(window, kPanelSelectFiles);
  EXPECT_EQ(filter.toStdString(), "EM/Mann Files (*.em *.ems *.dwm *.dws *.sor)");
}

TEST_F(MainWindowTest, AMissingViewerIsNamedAndNotStartedAfterCancel) {
  CorvaneMainWindow window;
  // "empty bin" is never created here, so no viewer is found by name and the window asks for one.
  window.session().program_directory = Path("empty bin");
  window.session().working_directory = work_dir_;
  SelectFiles(window, "\"demo.em\"");
  bool asked = false;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // The check records only whether the dialog's title names the expected viewer.
    asked = dialog->windowTitle() == "Select Viewer [Vexil.exe]";
    dialog->reject();
  });
  window.OnCommand(kCmdViewEmMann);
  EXPECT_TRUE(asked);
  ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  // Cancelling the viewer dialog gives exactly one message that names the directory searched and
  // points to File, Preferences.
  EXPECT_EQ(Messages()[0], "The PG viewer vexil was not found in " + Path("empty bin") +
                               ", and no other was chosen.\nChoose one with File, Preferences.");
  // After the cancel, pg_viewer_path stays empty.
  EXPECT_EQ(window.session().pg_viewer_path, "");

  // Chosen through the dialog instead: started, and kept.
  const std::string other = FakeViewer(temp_.path(), "my viewer");
  WhenModal<QFileDialog>(
      [&](QFileDialog* dialog) { TypeNamesAndAccept(dialog, QString::fromStdString(other)); });
  window.OnCommand(kCmdViewEmMann);
  // The chosen viewer starts in work_dir_ with the job path, and its path is kept for the next
  // run.
  EXPECT_EQ(WaitForArgs(other), work_dir_ + "\n" + work_dir_ + "/demo.job\n");
  EXPECT_EQ(window.session().pg_viewer_path, other);
}

TEST_F(MainWindowTest, WorkingDirectoryTakesTheJobAlongAndKeepsItWhenItCannot) {
  CorvaneMainWindow window;
  window.session().working_directory = work_dir_;
  SelectFiles(window, "\"demo.em\"");
  const std::string job = "[General]\r\nlayers=layer0\r\n[layer0]\r\nlayer=1,x\r\n";
  WriteFile("work dir/demo.job", job);
  std::filesystem::create_directories(Path("next"));
  // A directory named demo.job in "blocked" sits in the way, so moving the job file there has to
  // fail.
  std::filesystem::create_directories(Path("blocked/demo.job"));  // a directory in the way

  // choose answers the next directory dialog by typing the new directory and pressing OK, then
  // runs the command that opens the dialog.
  auto choose = [&](const std::string& directory) {
    WhenModal<CDirectoryDlg>([directory](CDirectoryDlg* dialog) {
      TypeInto(dialog, kDirNew, QString::fromStdString(directory));
      Press(dialog, kIdOk);
    });
    window.OnCommand(kCmdWorkingDirectory);
  };
  // The failed move gives one message, and both the working directory and the job bytes stay as
  // they were.
  choose(Path("blocked"));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("cannot be moved"), std::string::npos) << Messages()[0];
  EXPECT_EQ(window.session().working_directory, work_dir_);
  EXPECT_EQ(ReadFile(work_dir_ + "/demo.job"), job);

  // The successful move places the job in "next", removes it from the old directory, and adds no
  // message.
  choose(Path("next"));
  EXPECT_EQ(window.session().working_directory, Path("next"));
  EXPECT_EQ(ReadFile(Path("next/demo.job")), job);
  EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/demo.job"));
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(MainWindowTest, WorkingDirectoryCancelChangesNothing) {
  CorvaneMainWindow window;
  window.session().working_directory = work_dir_;
  SelectFiles(window, "\"demo.em\"");
  const std::string job = "[General]\r\nlayers=layer0\r\n";
  WriteFile("work dir/demo.job", job);
  std::filesystem::create_directories(Path("next"));
  bool shown = false;
  WhenModal<CDirectoryDlg>([&](CDirectoryDlg* dialog) {
    // The dialog shows the current working directory in kDirOld.
    EXPECT_EQ(FindControl<QLineEdit>(dialog, kDirOld)->text().toStdString(), work_dir_);
    TypeInto(dialog, kDirNew, QString::fromStdString(Path("next")));
    PressKey(FindControl<QLineEdit>(dialog, kDirNew), Qt::Key_Tab);  // the path is listed
    shown = true;
    Press(dialog, kIdCancel);
  });
  // Cancelling after a new path was typed leaves the directory, the job and the messages all as
  // they were.
  window.OnCommand(kCmdWorkingDirectory);
  ASSERT_TRUE(shown);
  EXPECT_EQ(window.session().working_directory, work_dir_);
  EXPECT_EQ(ReadFile(work_dir_ + "/demo.job"), job);
  EXPECT_FALSE(std::filesystem::exists(Path("next/demo.job")));
  EXPECT_TRUE(Messages().empty());
}

// After a restart the stored input comes back but no file is selected: View EM/Mann leaves
// the viewer job's layer table as the user left it.
TEST_F(MainWindowTest, ViewEmMannAfterARestartKeepsTheViewerTable) {
  std::filesystem::create_directories(Path("bin"));
  const std::string vexil = FakeViewer(Path("bin"), "vexil");
  // A table with an OFF layer and custom colours, as a user might leave it after editing.
  const std::string table = "[LAYER_TABLE]\r\nLAYER_0=OFF,0,0,255,Scratch \"" + input_dir_ +
                            "/demo.em\"\r\nLAYER_1=ON,9,9,9,Paint \"" + input_dir_ +
                            "/demo.dwm\"\r\n";
  WriteFile("work dir/demo.job", table);
  // The settings are written by hand: stored input, working directory and viewer path, but no list
  // of selected names.
  WriteFile("config/Kavrinth/Corvane.ini", "[Corvane]\r\nInputFile=" + input_dir_ +
                                               "/demo.em\r\nWorkingDirectory=" + work_dir_ +
                                               "\r\nPGViewerPath=" + vexil + "\r\n");
  CorvaneMainWindow window;
  // After the start input_file_names is empty, which is the state that must leave the table alone.
  ASSERT_TRUE(window.session().input_file_names.empty());
  window.OnCommand(kCmdViewEmMann);
  EXPECT_EQ(WaitForArgs(vexil), work_dir_ + "\n" + work_dir_ + "/demo.job\n");
  // The layer table is kept byte for byte, and only [General] is appended with FormatType=0 and
  // UnitType=0.
  EXPECT_EQ(ReadFile(work_dir_ + "/demo.job"),
            table + "[General]\r\nFormatType=0\r\nUnitType=0\r\n");
}

// An input that is one of the job's own files is named before anything is written or run,
// and keeps its bytes.
TEST_F(MainWindowTest, AnInputThatIsAFileOfTheJobIsNeverOverwritten) {
  // The input's bytes are copied into demo.log and other.job, so any overwrite shows as a change
  // in content.
  const std::string em = ReadFile(input_dir_ + "/demo.em");
  WriteFile("in put/demo.log", em);
  WriteFile("in put/other.job", em);
  CorvaneMainWindow window;
  // Any file dialog the refused steps open is answered, so that a step that goes on
  // anyway shows as damage rather than as a hang.
  int file_dialogs = 0;
  // While it runs, the timer checks every 20 ms for a modal file dialog, counts it and accepts
  // "out.gds".
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      ++file_dialogs;
      TypeNamesAndAccept(dialog, QString::fromStdString(Path("out.gds")));
    }
  });
  // One of the inputs is named demo.log. The working directory follows the input directory, so
  // that log would be the job's own log.
  SelectFiles(window, "\"demo.em\" \"demo.log\"");
  ASSERT_EQ(window.session().working_directory, input_dir_);
  // The Layers dialog is answered with OK; demo.job is not an input, so writing it is allowed.
  WhenModal<LayersDialog>([](LayersDialog* dialog) { Press(dialog, kIdOk); });
  window.OnCommand(kCmdLayers);  // demo.job is no input: written
  // The timer runs only around Translate, so the count measures that command alone.
  answer.start(20);
  window.OnCommand(kCmdTranslate);
  answer.stop();
  EXPECT_EQ(file_dialogs, 0) << "refused before the output is asked for";
  ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  // Translate refuses with one message that names demo.log as this job's log.
  EXPECT_EQ(Messages()[0], "The input file " + input_dir_ +
                               "/demo.log is the log of this job, which the engine overwrites."
                               "\nPlease choose another working directory or rename the file.");
  // EXPECT_TRUE on == means a failure does not print the file's bytes.
  EXPECT_TRUE(ReadFile(input_dir_ + "/demo.log") == em);

  // An input named as the job file: neither the Layers dialog nor View EM/Mann writes it.
  SelectFiles(window, "\"other.job\"");
  window.OnCommand(kCmdLayers);
  window.OnCommand(kCmdViewEmMann);
  // Layers and View EM/Mann each add one refusal, which makes three messages in all.
  ASSERT_EQ(Messages().size(), 3u) << ::testing::PrintToString(Messages());
  for (size_t i = 1; i < 3; ++i) {
    // rfind(text, 0) == 0 checks only that the message starts with this text.
    EXPECT_EQ(Messages()[i].rfind("The input file " + input_dir_ + "/other.job is the job file", 0),
              0u)
        << Messages()[i];
  }
  EXPECT_TRUE(ReadFile(input_dir_ + "/other.job") == em);
}

TEST_F(MainWindowTest, SelectResetsTheRoadAndTheTitle) {
  CorvaneMainWindow window;
  window.show();
  // The buttons are enabled first, so the test can show that selecting disables them.
  for (int id : {kPanelLayers, kPanelTranslate, kPanelViewGds, kPanelViewEmMann}) {
    window.panel()->EnableButton(id, true);
  }
  // A stale layer entry is planted here; a new selection clears it.
  window.session().input_file_layer_table[0] = "9";
  SelectFiles(window, "\"demo.dwm\"");
  // The title gains the selected file's name, and the working directory follows its directory.
  EXPECT_EQ(window.windowTitle(), "CORVANE - demo.dwm");
  EXPECT_EQ(window.session().working_directory, input_dir_);
  EXPECT_EQ(window.session().input_file_layer_table[0], "");
  for (int id : {kPanelLayers, kPanelTranslate, kPanelViewGds, kPanelViewEmMann}) {
    EXPECT_FALSE(window.panel()->button(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(window.panel()->button(kPanelConfiguration)->isEnabled());
  // Cancel in the dialog changes nothing.
  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  // When the dialog is rejected, the input file and the buttons keep their state.
  window.OnCommand(kCmdSelectFiles);
  EXPECT_EQ(window.session().input_file, input_dir_ + "/demo.dwm");
  EXPECT_TRUE(window.panel()->button(kPanelConfiguration)->isEnabled());
}

// Sends a synthetic left double-click at local point (5, 5) with the matching global position.
// sendEvent delivers it at once, before the next line runs.
void DoubleClick(QWidget* widget) {
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &click);
}

TEST_F(MainWindowTest, AboutBoxShowsAndHidesItsCredits) {
  CorvaneMainWindow window;
  bool checked = false;
  WhenModal<AboutDialog>([&](AboutDialog* box) {
    EXPECT_EQ(box->windowTitle(), "About CORVANE");
    auto* about = box->findChild<QLabel*>();
    ASSERT_NE(about, nullptr);
    // The label must contain a version in the form number.number.number.
    EXPECT_TRUE(about->text().contains(QRegularExpression("Version [0-9]+\\.[0-9]+\\.[0-9]+")))
        << about->text().toStdString();
    EXPECT_FALSE(box->credits()->isVisible());
    // A double-click on the box shows the credits at once and disables OK, and the static state
    // becomes kShown.
    DoubleClick(box);
    EXPECT_TRUE(box->credits()->isVisible()) << "prepared and shown at once";
    EXPECT_FALSE(box->ok()->isEnabled());
    EXPECT_EQ(AboutDialog::credits_state(), CreditsState::kShown);
    // A double-click on the credits hides them and enables OK again; the state drops to kPrepared,
    // not back to kNotPrepared.
    DoubleClick(box->credits());
    EXPECT_FALSE(box->credits()->isVisible());
    EXPECT_TRUE(box->ok()->isEnabled());
    EXPECT_EQ(AboutDialog::credits_state(), CreditsState::kPrepared);
    // The credits are shown and hidden once more before OK closes the box.
    DoubleClick(box);
    EXPECT_TRUE(box->credits()->isVisible());
    DoubleClick(box->credits());
    box->ok()->click();
    checked = true;
  });
  window.OnCommand(kCmdAbout);
  EXPECT_TRUE(checked);
  // Once the box is closed, the static state is back to kNotPrepared.
  EXPECT_EQ(AboutDialog::credits_state(), CreditsState::kNotPrepared);
}

// The section at the top of the help window, once it shows.
std::string ShownHelp(CorvaneMainWindow& window) {
  // There is no help window until some help has been asked for. The function waits up to 3000 ms
  // for it to become visible and returns a marker text otherwise.
  HelpWindow* help = window.help()->window();
  if (help == nullptr || !WaitFor([help] { return help->isVisible(); }, 3000)) {
    return "(no help window)";
  }
  // Pending events are handled before the section at the top is read.
  QApplication::processEvents();
  // The section comes back as a heading path such as "Corvane/Control panel".
  return help->VisibleSection().toStdString();
}

TEST_F(MainWindowTest, HelpOpensTheReadmeBesideTheProgramAtTheSectionAsked) {
  // The installed layout: the programs and the README in <prefix>/lib/kavrinth.
  std::filesystem::create_directories(Path("kit/lib/kavrinth"));
  // Each heading is followed by 30 numbered lines. That makes the sections long enough that the
  // one shown at the top tells them apart.
  std::string readme = "# Kavrinth\n## Installing\n";
  for (const char* heading : {"## Corvane", "### Control panel", "### Using Help", "## Vexil"}) {
    readme += std::string(heading) + "\n\n";
    for (int i = 0; i < 30; ++i) readme += "Line " + std::to_string(i) + ".\n\n";
  }
  WriteFile("kit/lib/kavrinth/README.md", readme);
  CorvaneMainWindow window;
  window.show();
  window.session().program_directory = Path("kit/lib/kavrinth");
  // A dialog's Help explains the dialog, over it.
  std::string over_dialog;
  // Help from inside the Layers dialog opens with the dialog as the help window's parent.
  WhenModal<LayersDialog>([&](LayersDialog* dialog) {
    Press(dialog, kLayersHelp);
    over_dialog = ShownHelp(window);
    EXPECT_EQ(window.help()->window()->parentWidget(), dialog);
    Press(dialog, kIdCancel);
  });
  window.OnCommand(kCmdLayers);
  // The Layers dialog's help is the "Corvane/Control panel" section.
  EXPECT_EQ(over_dialog, "Corvane/Control panel");
  // The Help menu's items open the sections their names say.
  struct MenuCase {
    int command;
    const char* section;
  } menu_cases[] = {
      {kCmdHelpIndex, "Corvane"},
      {kCmdUsingHelp, "Corvane/Using Help"},
      {kCmdInstallation, "Installing"},
  };
  for (const MenuCase& c : menu_cases) {
    window.OnCommand(c.command);
    EXPECT_EQ(ShownHelp(window), c.section) << c.command;
  }
  // F1 in the control panel; Shift+F1 and a click on the panel's Configuration button.
  QTest::keyClick(window.log_view(), Qt::Key_F1);
  EXPECT_EQ(ShownHelp(window), "Corvane");
  window.OnCommand(kCmdHelp);
  EXPECT_EQ(ShownHelp(window), "Corvane");
  QTest::keyClick(window.panel(), Qt::Key_F1);
  EXPECT_EQ(ShownHelp(window), "Corvane/Control panel");
  // Shift+F1 enters context mode. The next click on a panel button opens that button's section and
  // leaves the mode.
  QTest::keyClick(window.log_view(), Qt::Key_F1, Qt::ShiftModifier);
  ASSERT_TRUE(window.help()->in_context_mode());
  QTest::mouseClick(FindControl<QPushButton>(window.panel(), kPanelSelectFiles), Qt::LeftButton);
  EXPECT_EQ(ShownHelp(window), "Corvane/Control panel");
  EXPECT_FALSE(window.help()->in_context_mode());
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
  // Without a README the help says so.
  window.session().program_directory = Path("elsewhere");
  window.OnCommand(kCmdHelpIndex);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Help is not installed.", 0), 0u);
}

// Every section Corvane's help opens is a heading of the README (read without a window).
TEST(CorvaneHelpTableTest, EverySectionItOpensIsAHeadingOfTheReadme) {
  // Every section the table can open is checked against the README headings, with no window
  // involved. Each missing heading is reported as its own failure.
  const HelpTable& table = CorvaneHelpTable();
  for (const std::string& section :
       test_support::SectionsMissingFromReadme(table, SAMPLES_DIR "/../README.md")) {
    ADD_FAILURE() << "no README heading for " << section;
  }
  // The control panel's context has its section.
  EXPECT_EQ(HelpSectionOf(table, 0x2008C), "Corvane/Control panel");
}

// Search, Find... opens the log view's Find dialog; its Find Next and F3 go on from the
// match in the direction chosen, and "Cannot find" comes only at the end of that direction.
TEST_F(MainWindowTest, FindAndFindNextInTheLog) {
  CorvaneMainWindow window;
  window.show();
  // The blocks are numbered from 0: "warning one" is block 1 and "Warning two" is block 3.
  WriteFile("a.log", "Layer 1\r\nwarning one\r\nLayer 2\r\nWarning two\r\n");
  ASSERT_TRUE(window.OpenDocumentFile(Path("a.log")));
  window.OnCommand(kCmdFind);
  CLogFindDlg* find = window.log_view()->find_dialog();
  ASSERT_NE(find, nullptr);
  ASSERT_TRUE(find->isVisible());
  find->find_what()->setText("warning");
  // The first Find Next searches down from the top and stops at block 1.
  QTest::mouseClick(find->find_next(), Qt::LeftButton);
  EXPECT_EQ(window.log_view()->textCursor().blockNumber(), 1);
  window.OnCommand(kCmdFindNext);  // without Match case "Warning" is found too
  EXPECT_EQ(window.log_view()->textCursor().blockNumber(), 3);
  EXPECT_EQ(window.log_view()->textCursor().selectedText(), "Warning");
  EXPECT_TRUE(Messages().empty());
  // A third search has no match left below block 3, so it posts "Cannot find" and nothing more.
  window.OnCommand(kCmdFindNext);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot find \"warning\".");
  // Up, with Match case: back to the first line, past "Warning".
  find->match_case()->setChecked(true);
  find->up()->setChecked(true);
  QTest::mouseClick(find->find_next(), Qt::LeftButton);
  EXPECT_EQ(window.log_view()->textCursor().blockNumber(), 1);
  EXPECT_EQ(Messages().size(), 1u);
  // Rejecting closes the Find dialog.
  find->reject();
}

}  // namespace
}  // namespace kavrinth
