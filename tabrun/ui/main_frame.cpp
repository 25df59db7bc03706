// Tabrun's main frame and command handlers.
#include "tabrun/ui/main_frame.h"

#include <strings.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include "platform/process.h"
#include "support/job_file_names.h"
#include "support/notifier.h"
#include "support/paths.h"
#include "support/qt/dialogs.h"
#include "support/qt/directory_dialog.h"
#include "support/qt/engine_progress_dialog.h"
#include "support/qt/file_dialogs.h"
#include "support/qt/file_filters.h"
#include "support/qt/lock_key_panes.h"
#include "support/qt/log_view.h"
#include "support/qt/message_box.h"
#include "support/qt/window_helpers.h"
#include "support/qt/window_placement.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/settings_guard.h"
#include "tabrun/ui/commands.h"
#include "tabrun/ui/configuration_sheet.h"
#include "tabrun/ui/control_panel.h"
#include "tabrun/ui/help_topics.h"
#include "tabrun/ui/layers_dialog.h"
#include "tabrun/ui/shell_dialogs.h"
#include "tabrun/ui/structure_dialogs.h"

namespace kavrinth {
namespace {

// Serves as the window title, the caption of every warning, the name under which the profile is
// opened and the control panel's title.
constexpr const char* kAppName = "Tabrun";
// OnSelectCfgFile compares the status bar's text with this string to tell whether a scan left the
// prompt, so the text set and the text compared must stay the same constant.
constexpr const char* kSelectCfgPrompt = "Select a CFG File";
// Logs up to this size are shown in the view; larger ones go to the desktop's editor.
constexpr int64_t kLogViewLimit = 262144;
// ShowScanReport compares the reason that ShowLogFile returns with kLogWithoutEditor by content,
// so these texts also serve as markers and must stay distinct.
constexpr const char* kLogInEditor =
    "It is too long for the view; the desktop's text editor shows it.";
constexpr const char* kLogWithoutEditor =
    "It is too long for the view, and no program to show text files was found on this desktop.";

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every warning the frame raises goes through here, with the application's name as caption.
void Warn(const std::string& text) { ShowMessage(text, kAppName, MessageIcon::kWarning); }

// kAlways commands are enabled whenever no child program runs; kAfterScan ones also need
// job_.scanned (see CommandEnabled).
enum class Rule { kAlways, kAfterScan };

// One row per menu command. menu is the key of a top menu that BuildMenus creates, and a null
// handler marks a command that the switch in OnCommand runs itself.
struct CommandEntry {
  int id;
  const char* menu;
  const char* text;
  QKeySequence key;
  void (CMainFrame::*handler)();
  Rule rule;
};

// The file-type filter rows of the shell's table.
std::string Filter(int row) { return BuildFileFilters(FilterTable::kGdsToPgShell)[row]; }
// Each row serves one file dialog: kGdsRow for Select GDS File, kCfgRow for both CFG dialogs,
// kLogRow for Save Log As and kExeRow for the viewer choice. Filter builds the whole table on each
// call and returns a copy of one row.
constexpr int kGdsRow = 2, kCfgRow = 3, kLogRow = 6, kExeRow = 14;

}  // namespace

// The Translate sequence's view of the windows.
class CMainFrame::Host : public TranslateHost {
 public:
  // The frame owns its Host through host_, so frame_ stays valid for the Host's whole life.
  explicit Host(CMainFrame* frame) : frame_(frame) {}
  // The progress dialog keeps messages across runs, so the count taken before this run marks where
  // its own messages begin. For example, with 5 messages kept and 8 after the run, messages 5 to 7
  // are this run's. The frame is busy for the run, so no command or drop re-enters.
  int RunEngine(const std::string& program, const ProgramArguments& arguments,
                int32_t* exit_code) override {
    frame_->BeginBusy();
    EngineProgressDialog& progress = *frame_->progress_;
    const size_t before = progress.messages().size();
    const int result =
        progress.Run(program, frame_->job_.working_dir.c_str(), arguments, exit_code);
    const std::vector<ProgressLine> messages(progress.messages().begin() + before,
                                             progress.messages().end());
    // Empty when the run added no message; Translate reads it through LastEngineMessage.
    last_engine_message_ = messages.empty() ? std::string() : messages.back().text;
    frame_->EndBusy();
    // The engine's messages are shown after its run. When it failed, its last one is the
    // reason that Translate's own message gives, which the user reads once.
    const bool failed = result >= 0 && *exit_code < 0 && *exit_code != CancelledExitCode;
    const std::string caption = progress.windowTitle().toStdString();
    for (size_t i = 0; i < messages.size(); ++i) {
      if (failed && i + 1 == messages.size()) continue;
      ShowMessage(messages[i].text, caption, messages[i].icon);
    }
    return result;
  }
  std::string LastEngineMessage() const override { return last_engine_message_; }
  int RunConverter(const std::string& program, const ProgramArguments& arguments,
                   int32_t* exit_code) override {
    // Unlike the engine, the converter runs without the progress dialog, through RunAndWait's busy
    // count and event pump.
    return frame_->RunAndWait(program, arguments, exit_code);
  }
  void SetStatus(const std::string& text) override { frame_->SetStatusText(text); }
  // The command line runs only if the user accepts the debug dialog; any other result declines it.
  bool ConfirmCommand(const std::string& command_line) override {
    CDebugTextDlg dialog(frame_, command_line);
    return RunModal(dialog, QDialog::Accepted) == QDialog::Accepted;
  }
  bool AskContinue(const std::string& text) override {
    CPromptDlg dialog(frame_, text);
    return RunModal(dialog, QDialog::Accepted) == QDialog::Accepted;
  }
  // The job log is opened as a log file is: the user may edit it before Save Log As.
  bool ShowLog(const std::string& path, std::string* why) override {
    // shown_log_path_ changes only when the log was read into the view, so Save Log As proposes
    // the job log's name only once it is shown.
    if (!frame_->ShowLogFile(path, true, why)) return false;
    frame_->shown_log_path_ = path;
    return true;
  }
  // Only the panel's button is enabled here; the menu's View PG follows the kAfterScan rule alone.
  void TranslationFinished() override { frame_->panel_->EnableButton(kPanelViewPg, true); }

 private:
  CMainFrame* frame_;
  std::string last_engine_message_;
};

namespace {

// The rows are built on the first call and kept. Their order is the order of the actions in the
// menus, and BuildMenus inserts separators and the Recent File menu after particular ids.
// CommandEnabled and OnCommand search the rows linearly by id.
const std::vector<CommandEntry>& CommandTable() {
  using K = QKeySequence;
  static const std::vector<CommandEntry> kTable = {
      {kCmdSelectGdsFile, "&File", "&Select GDS File...", K::Open, &CMainFrame::OnSelectGdsFile,
       Rule::kAlways},
      {kCmdSelectCfgFile, "&File", "Select/Create &CFG File...", K::UnknownKey,
       &CMainFrame::OnSelectCfgFile, Rule::kAfterScan},
      {kCmdSaveCfgAs, "&File", "Save C&FG As...", K::UnknownKey, &CMainFrame::OnSaveCfgAs,
       Rule::kAfterScan},
      {kCmdSaveLogAs, "&File", "Save Log &As...", K(Qt::CTRL | Qt::Key_A), &CMainFrame::OnSaveLogAs,
       Rule::kAfterScan},
      {kCmdPrintLog, "&File", "&Print Log...", K::Print, nullptr, Rule::kAfterScan},
      {kCmdPrintPreview, "&File", "Print Pre&view...", K::UnknownKey, nullptr, Rule::kAfterScan},
      {kCmdPrintSetup, "&File", "P&rint Setup...", K::UnknownKey, &CMainFrame::OnPrintSetup,
       Rule::kAlways},
      {kCmdExit, "&File", "E&xit", K::Quit, nullptr, Rule::kAlways},
      {kCmdStatusBar, "&View", "&Status Bar", K::UnknownKey, nullptr, Rule::kAlways},
      {kCmdToggleControlDialog, "&View", "&Control Dialog", K::UnknownKey,
       &CMainFrame::OnToggleControlDialog, Rule::kAlways},
      {kCmdWorkingDirectory, "&View", "&Working Directory...", K::UnknownKey,
       &CMainFrame::OnWorkingDirectory, Rule::kAlways},
      {kCmdPgViewerDirectory, "&View", "&PG Viewer Directory...", K::UnknownKey, nullptr,
       Rule::kAlways},
      {kCmdGdsViewerDirectory, "&View", "&GDS Viewer Directory...", K::UnknownKey, nullptr,
       Rule::kAlways},
      {kCmdStructure, "&Job", "Structure...", K::UnknownKey, &CMainFrame::OnStructure,
       Rule::kAfterScan},
      {kCmdConfiguration, "&Job", "&Configuration...", K::UnknownKey, &CMainFrame::OnConfiguration,
       Rule::kAfterScan},
      {kCmdLayers, "&Job", "Layers...", K::UnknownKey, &CMainFrame::OnLayers, Rule::kAfterScan},
      {kCmdTranslate, "&Job", "&Translate", K::UnknownKey, &CMainFrame::OnTranslate,
       Rule::kAfterScan},
      {kCmdViewPgMenu, "&Job", "&View PG...", K::UnknownKey, &CMainFrame::OnViewPg,
       Rule::kAfterScan},
      {kCmdViewGds, "&Job", "&View GDS...", K::UnknownKey, &CMainFrame::OnViewGds,
       Rule::kAfterScan},
      {kCmdHelpIndex, "&Help", "&Running Tabrun", K::UnknownKey, &CMainFrame::OnHelp,
       Rule::kAlways},
      {kCmdInstallation, "&Help", "&Installation", K::UnknownKey, &CMainFrame::OnHelp,
       Rule::kAlways},
      {kCmdUsingHelp, "&Help", "&Using Help", K::UnknownKey, &CMainFrame::OnHelp, Rule::kAlways},
      {kCmdWebPage, "&Help", "Drovanel &Web Page...", K::UnknownKey, &CMainFrame::OnWebPage,
       Rule::kAlways},
      {kCmdAbout, "&Help", "&About Tabrun...", K::UnknownKey, &CMainFrame::OnAbout, Rule::kAlways},
  };
  return kTable;
}

}  // namespace

// The order of steps matters. The menus must exist before UpdateRecentMenu and FindCommandAction
// run, and the panel must exist before UpdateCommandStates touches it. The settings must be loaded
// before the working directory, panel and status bar take their states from them.
CMainFrame::CMainFrame(bool debug) {
  job_.debug = debug;
  job_.program_dir = ProgramDirectory();
  setWindowTitle(kAppName);
  setAcceptDrops(true);
  // The view is a child of the frame, which deletes it.
  view_ = new CMerdoltView(kAppName, this);
  view_->setObjectName("LogView");
  view_->setAccessibleName("Log");
  // Ctrl+A is Save Log As here, not the text's Select All, whether the log is editable or
  // not; every other accelerator and menu key works in any state of the log too, as the
  // text claims only the keys that edit it.
  view_->SetFrameKeys({QKeySequence(Qt::CTRL | Qt::Key_A)});
  setCentralWidget(view_);
  // Files dropped on the log are opened by the frame, not pasted into the text.
  view_->setAcceptDrops(false);
  view_->viewport()->setAcceptDrops(false);
  statusBar()->showMessage("Ready");
  // The stored working directory wins over the GDSII file's own: the user sees where the
  // job's files go.
  working_dir_pane_ = new QLabel(statusBar());
  working_dir_pane_->setObjectName("WorkingDirectoryPane");
  working_dir_pane_->setAccessibleName("Working directory");
  statusBar()->addPermanentWidget(working_dir_pane_);
  lock_panes_ = new LockKeyPanes(statusBar());
  progress_ = std::make_unique<EngineProgressDialog>(this);
  progress_->set_keep_messages(true);  // shown after the run, see Host::RunEngine
  host_ = std::make_unique<Host>(this);

  // The profile is opened before anything reads it. The settings land in job_.options, and the job
  // takes its working directory from them.
  profile_.Open(kAppName);
  LoadFrameSettings(&job_.options, profile_);
  LoadOptionDefaults(&job_.options, profile_);
  // An empty working directory means the GDS file's own directory, as ShowWorkingDirectory words
  // it.
  job_.working_dir = job_.options.working_directory;
  // The last GDSII file comes back as the path only (the file dialog starts there); it is
  // scanned only when the user opens it.
  job_.gds_path = job_.options.gds_file;
  // Which pg.cfg and gds.cfg files are Tabrun's copies, as the last session left them.
  LoadCopiesWritten(job_, profile_);
  // The default size comes first, so a stored placement restored next replaces it.
  resize(800, 600);
  RestoreWindowPlacement(profile_, this, false);

  BuildMenus();
  // Recent entries are stored as File1 to File4. Only a read that returns 1 with a non-empty path
  // is kept, so gaps close up: with File2 empty, File3 becomes the second entry.
  for (int i = 1; i <= 4; ++i) {
    std::string file;
    if (profile_.GetString(("File" + std::to_string(i)).c_str(), &file, kStoredPathRoom) == 1 &&
        !file.empty()) {
      recent_.push_back(file);
    }
  }
  UpdateRecentMenu();
  // One printer lives for the session, so the choices made in Print Setup hold for later prints
  // and previews.
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The panel's buttons go through OnCommand, so the busy check and the scan rule apply to them
  // just as to the menus.
  panel_ = new CControlDlg(this, [this](int id) { OnCommand(id); });
  panel_->setWindowTitle(kAppName);
  help_ = new ContextHelp(TabrunHelpSetup([this] { return job_.program_dir; }), this);
  // The panel is shown only when the stored value is exactly 1, while any non-zero status_bar
  // value shows the status bar.
  if (job_.options.control_dialog == 1) {
    panel_->show();
  }
  FindCommandAction(this, kCmdToggleControlDialog)->setChecked(job_.options.control_dialog == 1);
  statusBar()->setVisible(job_.options.status_bar != 0);
  FindCommandAction(this, kCmdStatusBar)->setChecked(job_.options.status_bar != 0);
  ShowWorkingDirectory();
  // Runs last, once the panel exists, so the kAfterScan commands start in step with job_.scanned.
  UpdateCommandStates();
}

// Defined here, where Host is a complete type, so that the unique_ptr holding it can destroy it.
CMainFrame::~CMainFrame() = default;

// The top menus are created in a fixed order and found by name. The Edit menu has no rows in
// CommandTable, so UpdateCommandStates never touches its actions; while the frame is busy, only
// the disabled menu bar stops them.
void CMainFrame::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  for (const char* name : {"&File", "&Edit", "&View", "&Job", "&Help"}) {
    menus[name] = menuBar()->addMenu(name);
  }
  for (const CommandEntry& c : CommandTable()) {
    QAction* action = menus[c.menu]->addAction(c.text);
    action->setData(c.id);
    action->setObjectName(ControlObjectName(c.id));
    if (!c.key.isEmpty()) action->setShortcut(c.key);
    // Only these two commands show a check mark, which the constructor and their handlers keep in
    // step with the panel's and the status bar's visibility.
    if (c.id == kCmdToggleControlDialog || c.id == kCmdStatusBar) action->setCheckable(true);
    const int id = c.id;
    // Each table action goes through OnCommand, which applies the busy and scan rules before any
    // handler runs.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    // After Print Setup come a separator, the Recent File submenu and a second separator, so Exit
    // stands apart. recent_menu_ is set only here.
    if (c.id == kCmdPrintSetup) {
      menus[c.menu]->addSeparator();
      recent_menu_ = menus[c.menu]->addMenu("Recent &File");
      menus[c.menu]->addSeparator();
    }
    // Parts Working Directory from the two viewer choices that follow it.
    if (c.id == kCmdWorkingDirectory) menus[c.menu]->addSeparator();
  }
  // The log text's own editing commands.
  QMenu* edit = menus["&Edit"];
  struct EditCommand {
    int id;
    const char* text;
    QKeySequence::StandardKey key;
    void (QPlainTextEdit::*slot)();
  };
  for (const EditCommand& e :
       {EditCommand{kCmdEditUndo, "&Undo", QKeySequence::Undo, &QPlainTextEdit::undo},
        EditCommand{kCmdEditCut, "Cu&t", QKeySequence::Cut, &QPlainTextEdit::cut},
        EditCommand{kCmdEditCopy, "&Copy", QKeySequence::Copy, &QPlainTextEdit::copy},
        EditCommand{kCmdEditPaste, "&Paste", QKeySequence::Paste, &QPlainTextEdit::paste}}) {
    QAction* action = edit->addAction(e.text);
    action->setData(e.id);  // the command id that Help looks up
    action->setShortcut(e.key);
    // These shortcuts fire only while the focus is within the frame's window, so the editing keys
    // act on the log alone.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Connected straight to the text's slots, bypassing OnCommand and its busy check.
    connect(action, &QAction::triggered, view_, e.slot);
  }
  edit->addSeparator();
  QAction* find = edit->addAction("&Find...");
  find->setObjectName("Find");
  find->setData(kCmdEditFind);
  // Ctrl+F3 opens the search, and F3 repeats the last one.
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
  connect(find, &QAction::triggered, this, [this] { OnFind(false); });
  QAction* next = edit->addAction("Find &Next");
  next->setObjectName("FindNext");
  next->setData(kCmdEditRepeat);
  next->setShortcut(QKeySequence(Qt::Key_F3));
  connect(next, &QAction::triggered, this, [this] { OnFind(true); });
}

// While busy, every id is refused. An id found in the table follows its rule, and an id not in it
// (the help ids, for example) is always enabled. For example, Translate before a scan gives false,
// and a context-help id gives true.
bool CMainFrame::CommandEnabled(int id) const {
  if (busy_ > 0) return false;
  for (const CommandEntry& c : CommandTable()) {
    if (c.id == id) return c.rule == Rule::kAlways || job_.scanned;
  }
  return true;
}

void CMainFrame::UpdateCommandStates() {
  for (const CommandEntry& c : CommandTable()) {
    if (QAction* action = FindCommandAction(this, c.id)) action->setEnabled(CommandEnabled(c.id));
  }
  // The menu bar and the whole panel are disabled while busy_ is non-zero, so the Edit and Recent
  // File actions are covered as well.
  menuBar()->setEnabled(busy_ == 0);
  if (panel_ != nullptr) panel_->setEnabled(busy_ == 0);
}

void CMainFrame::OnCommand(int id) {
  if (busy_ > 0) return;  // a child program runs: nothing re-enters
  // View PG is let through even when disabled; OnViewPg checks job_.scanned itself.
  if (!CommandEnabled(id) && id != kCmdViewPg) return;
  switch (id) {
    case kCmdExit:
      close();
      return;
    case kCmdViewPg:
      OnViewPg();
      return;
    case kCmdStatusBar:
      statusBar()->setVisible(!statusBar()->isVisible());
      FindCommandAction(this, kCmdStatusBar)->setChecked(statusBar()->isVisible());
      return;
    case kCmdPrintLog:
      OnPrintLog(false);
      return;
    case kCmdPrintPreview:
      OnPrintLog(true);
      return;
    case kCmdPgViewerDirectory:
      OnViewerDirectory(true);
      return;
    case kCmdGdsViewerDirectory:
      OnViewerDirectory(false);
      return;
    case kCmdHelpIndex:
    case kCmdInstallation:
    // All help ids go to OnHelp(int); kCmdHelpIndex and kHelpCmdDefault fall to its default case,
    // the contents.
    case kHelpCmdUsing:
    case kHelpCmdContext:
    case kHelpCmdWindow:
    case kHelpCmdDefault:
      OnHelp(id);
      return;
    default:
      break;
  }
  // The remaining ids run their table handler, and the command states are refreshed after it, as a
  // handler may change the scan state. An id with no handler does nothing.
  for (const CommandEntry& c : CommandTable()) {
    if (c.id == id && c.handler != nullptr) {
      (this->*c.handler)();
      UpdateCommandStates();
      return;
    }
  }
}

std::string CMainFrame::StatusText() const { return statusBar()->currentMessage().toStdString(); }

void CMainFrame::SetStatusText(const std::string& text) {
  statusBar()->showMessage(Q(text));
  // repaint paints the text at once, before the long step that usually follows (a scan or an
  // engine run) holds up the event loop.
  statusBar()->repaint();
}

// Also refreshes the working directory pane, since a scan or CFG choice may have changed it.
void CMainFrame::UpdateTitle() {
  // "Tabrun - demo.gds,demo.cfg": the CFG file's name only once it is chosen and exists.
  const bool cfg = job_.cfg_selected && FileSize(job_.cfg_path) >= 0;
  UpdateFrameTitle(this, kAppName, !job_.gds_path.empty(), job_.gds_path,
                   cfg ? job_.cfg_path.c_str() : nullptr, nullptr, false);
  ShowWorkingDirectory();
}

void CMainFrame::ShowWorkingDirectory() {
  working_dir_pane_->setText(job_.working_dir.empty()
                                 ? QString("Working directory: that of the GDS file")
                                 : Q("Working directory: " + job_.working_dir));
}

// busy_ counts nested runs, such as a converter run inside Translate. Each BeginBusy needs its
// EndBusy. For example, 0 to 1 disables the commands, and only the return to 0 enables them again.
void CMainFrame::BeginBusy() {
  ++busy_;
  UpdateCommandStates();
}

void CMainFrame::EndBusy() {
  --busy_;
  UpdateCommandStates();
}

// The pump repaints the windows while the child runs but drops no user input into them, and the
// busy count makes OnCommand, closing and drops refuse anyway.
int CMainFrame::RunAndWait(const std::string& program, const ProgramArguments& arguments,
                           int32_t* exit_code, std::string* error_output) {
  BeginBusy();
  const PumpCallback pump = [] {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  const int result = RunProgram(pump, program, job_.working_dir.c_str(), arguments, exit_code, true,
                                nullptr, error_output);
  EndBusy();
  return result;
}

// why is cleared on entry. False with an empty why means the file is missing or could not be read.
// False with a reason means the file was too long for the view. For example, a 300000-byte log
// goes to the editor, while one of exactly 262144 bytes is still shown.
bool CMainFrame::ShowLogFile(const std::string& path, bool editable, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  why->clear();
  const int64_t size = FileSize(path);
  if (size < 0) return false;
  if (size > kLogViewLimit) {
    // Too long for the view: the desktop's editor shows it.
    *why =
        QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))) ? kLogInEditor : kLogWithoutEditor;
    return false;
  }
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  view_->SetLog(*text);
  // The scan report is shown read-only; the logs the user opens and the job log can be edited.
  view_->SetLogReadOnly(!editable);
  return true;
}

void CMainFrame::ShowScanReport() {
  // A report the desktop's editor shows needs no word; one that nothing shows does.
  std::string why;
  // A report that the desktop's editor opened, or one that is missing, raises no warning.
  if (!ShowLogFile(job_.scan_report_path, false, &why) && why == kLogWithoutEditor) {
    Warn("The scan report " + job_.scan_report_path + " cannot be shown.\n" + why);
  }
}

// With the shown path cleared, Save Log As falls back to job_.job_log_path.
void CMainFrame::NewJob() {
  view_->ClearLog();
  shown_log_path_.clear();
  UpdateTitle();
}

// The structure dialog works on job_, which a new scan rewrites. deleteLater defers the deletion
// to the event loop, and clearing structure_ lets OnStructure create a fresh one.
void CMainFrame::CloseStructureDialogs() {
  if (structure_) {
    structure_->hide();
    structure_->deleteLater();
    structure_ = nullptr;
  }
}

// Only a .log extension, in any case (RUN.LOG too), opens a log; every other name is scanned as a
// GDSII file.
bool CMainFrame::OpenDocumentFile(const std::string& path) {
  std::string extension;
  SplitExtension(path, nullptr, &extension);
  if (strcasecmp(extension.c_str(), ".log") == 0) {
    // The log replaces the whole text only once it has been read: one that cannot be shown
    // leaves the view with what it showed.
    std::string why;
    if (!ShowLogFile(path, true, &why)) {
      Warn("Error occurred in viewing log file " + path + "." + (why.empty() ? "" : "\n" + why));
      return false;
    }
    shown_log_path_ = path;
    UpdateTitle();
    return true;
  }
  CloseStructureDialogs();
  SetStatusText("Scanning GDS File...");
  // The wait cursor is restored whatever the scan's result.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ProgramRunner runner = [this](const std::string& program, const ProgramArguments& arguments,
                                      int32_t* exit_code, std::string* error_output) {
    return RunAndWait(program, arguments, exit_code, error_output);
  };
  const ScanResult result = ScanGdsFile(&job_, path, runner);
  QApplication::restoreOverrideCursor();
  activateWindow();
  // On failure the log view keeps what it showed, and the commands follow whatever scan state
  // ScanGdsFile left.
  if (result != ScanResult::kScanned) {
    SetStatusText("Failed Scanning GDS File");
    ShowWorkingDirectory();
    UpdateCommandStates();
    return false;
  }
  // Stored for the next session. Every step button is disabled, so the steps start again from the
  // CFG choice, which OnSelectCfgFile asks for at once.
  job_.options.gds_file = path;
  NewJob();
  SetStatusText("Finished Scanning GDS File");
  for (int button : {kPanelStructure, kPanelConfiguration, kPanelLayers, kPanelTranslate,
                     kPanelViewPg, kPanelViewGds}) {
    panel_->EnableButton(button, false);
  }
  UpdateCommandStates();
  OnSelectCfgFile();
  // With no CFG file chosen, the report and the prompt stay until the user picks one. With one
  // chosen, the report shows only if nothing else filled the log.
  if (!job_.cfg_selected) {
    ShowScanReport();
    SetStatusText(kSelectCfgPrompt);
  } else if (view_->toPlainText().isEmpty()) {
    ShowScanReport();
  }
  UpdateTitle();
  return true;
}

void CMainFrame::OnSelectGdsFile() {
  // Without a GDS path yet, the dialog starts at a pattern in the working directory. The hook
  // shows the extra working-directory button on init and runs the directory dialog on its click;
  // returning true tells the dialog that the control was handled.
  std::string name = job_.gds_path.empty() ? MakePath(job_.working_dir, "*.gds") : job_.gds_path;
  const FileDialogHook hook = [this](CFileDialogEx& dialog, int control_id) {
    if (control_id == kFileDlgHookInit) {
      if (auto* button = FindControl<QPushButton>(&dialog, kTplWorkingDirButton)) button->show();
      return true;
    }
    if (control_id == kTplWorkingDirButton) {
      CDirectoryDlg directory(&dialog, job_.working_dir);
      if (RunModal(directory, QDialog::Rejected) == QDialog::Accepted) {
        ChangeWorkingDirectory(&job_, directory.new_directory());
        ShowWorkingDirectory();
      }
      return true;
    }
    return false;
  };
  // Only a result of 1 goes on to open the file.
  if (OpenFileDlgHook(this, "Select GDS File", &name, "gds", Filter(kGdsRow),
                      kFileDlgFileMustExist | kFileDlgHideReadOnly, hook,
                      kFileTemplate95.data()) != 1) {
    return;
  }
  OpenDocumentFile(name);
}

void CMainFrame::OnSelectCfgFile() {
  std::string name = job_.cfg_path;
  bool failed = false;
  bool first = false;
  // A cancel leaves at once, with the job unchanged. For example, a file that SelectCfgFile
  // refuses sets failed, and unless the job already holds that very file, the dialog opens again.
  for (;;) {
    if (OpenFileDlg(this, "Select/Create CFG File", &name, "cfg", Filter(kCfgRow),
                    kFileDlgPathMustExist | kFileDlgHideReadOnly | kFileDlgCreatePrompt) != 1) {
      return;
    }
    first = SelectCfgFile(&job_, name, profile_, &failed);
    // A file refused (or kept for another layout's job) leaves the job as it was: the
    // dialog opens again for another choice, as its message says.
    if (!failed || (job_.cfg_selected && SamePath(job_.cfg_path, name))) break;
  }
  // The prompt a scan left when no CFG file was chosen is answered now.
  if (!failed && StatusText() == kSelectCfgPrompt) SetStatusText("CFG File selected");
  UpdateTitle();
  // When SelectCfgFile returns true, the Structure step opens at once and the GDS file enters the
  // Recent list.
  if (first) {
    panel_->EnableButton(kPanelStructure, true);
    OnStructure();
    AddRecentFile(job_.gds_path);
  }
}

void CMainFrame::OnSaveCfgAs() {
  std::string name = job_.cfg_path;
  // The question before an existing file is replaced comes after the check that refuses
  // a file that cannot be a CFG file at all.
  if (SaveFileDlg(this, "Save CFG As", &name, "cfg", Filter(kCfgRow), kFileDlgHideReadOnly) != 1) {
    return;
  }
  SaveCfgAs(&job_, name, true);
  UpdateTitle();
}

void CMainFrame::OnSaveLogAs() {
  // The name of the log shown: the default never replaces another log with its text.
  std::string name = LogNameShown();
  if (name.empty()) name = MakePath(job_.working_dir, "*.log");
  // The overwrite question comes from the dialog itself.
  if (SaveFileDlg(this, "Save Log As", &name, "log", Filter(kLogRow),
                  kFileDlgOverwritePrompt | kFileDlgHideReadOnly) != 1) {
    return;
  }
  // The log's own bytes while it is not edited (an 8-bit log, its line ends), else the
  // text in the log's encoding and line ends.
  const std::optional<std::string> bytes = view_->LogBytes();
  // No value means the edited text cannot be encoded back into the log's 8-bit form; nothing is
  // written.
  if (!bytes) {
    Warn("The log holds characters that its 8-bit text cannot keep.\nThe log file " + name +
         " is not written.");
    return;
  }
  std::string error;
  if (WriteFileReplacing(name, *bytes, &error) != 0) {
    Warn("The log could not be saved: " + error);
    return;
  }
  // Both names follow the new file, so later saves propose it. The title falls back to the
  // application's name alone until the next UpdateTitle.
  job_.job_log_path = name;
  shown_log_path_ = name;
  SetWindowTextLiteral(this, kAppName);
}

std::string CMainFrame::LogNameShown() const {
  // The log last shown wins over the job log. An empty result (neither exists) makes the callers
  // use a default name in the working directory.
  return !shown_log_path_.empty() ? shown_log_path_ : job_.job_log_path;
}

// Duplicates are removed before the path goes to the front, and the list is capped at 4. For
// example, [a,b,c,d] plus c gives [c,a,b,d], and then e gives [e,c,a,b].
void CMainFrame::AddRecentFile(const std::string& path) {
  std::erase(recent_, path);
  recent_.insert(recent_.begin(), path);
  if (recent_.size() > 4) recent_.resize(4);
  UpdateRecentMenu();
}

void CMainFrame::UpdateRecentMenu() {
  recent_menu_->clear();
  for (size_t i = 0; i < recent_.size(); ++i) {
    const std::string path = recent_[i];
    // &1 to &4 give each entry its mnemonic key.
    QAction* action = recent_menu_->addAction(QString("&%1 %2").arg(i + 1).arg(Q(path)));
    connect(action, &QAction::triggered, this, [this, path] {
      // These actions do not pass through OnCommand, so they check the busy count themselves.
      if (busy_ == 0) OpenDocumentFile(path);
    });
  }
  recent_menu_->setEnabled(!recent_.empty());
}

void CMainFrame::OnPrintSetup() {
  // The dialog edits printer_ directly; its result is not needed.
  QPageSetupDialog dialog(printer_.get(), this);
  RunModal(dialog, QDialog::Rejected);
}

void CMainFrame::OnPrintLog(bool preview) {
  QPrinter& printer = *printer_;
  // With no printer, Print asks for the PDF's name and prints at once. Preview only sets the PDF
  // output, named after the shown log, and falls through to the preview dialog, whose Print writes
  // that file without asking.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // No printer set up: the log is printed to a PDF file named after the log shown, also
    // by the Print of the preview.
    const std::string shown = LogNameShown();
    std::string name =
        shown.empty() ? MakePath(job_.working_dir, "log.pdf") : ReplaceExtension(shown, ".pdf");
    if (preview) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(Q(name));
    } else {
      if (SaveFileDlg(this, "Print Log to PDF", &name, "pdf", MakeFileFilter("pdf"),
                      kFileDlgOverwritePrompt) != 1) {
        return;
      }
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(Q(name));
      view_->print(&printer);
      SetStatusText("Log printed to " + name);
      return;
    }
  }
  if (preview) {
    QPrintPreviewDialog dialog(&printer, this);
    // The preview renders by asking the log text to print itself onto the preview's printer.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, view_, &QPlainTextEdit::print);
    RunModal(dialog, QDialog::Rejected);
    return;
  }
  QPrintDialog dialog(&printer, this);
  if (RunModal(dialog, QDialog::Rejected) == QDialog::Accepted) view_->print(&printer);
}

void CMainFrame::OnToggleControlDialog() {
  QAction* action = FindCommandAction(this, kCmdToggleControlDialog);
  const bool show = !panel_->isVisible();
  panel_->setVisible(show);
  action->setChecked(show);
  // Saved at exit, so the panel's visibility comes back with the next start.
  job_.options.control_dialog = show ? 1 : 0;
}

void CMainFrame::OnWorkingDirectory() {
  CDirectoryDlg dialog(this, job_.working_dir);
  if (RunModal(dialog, QDialog::Rejected) != QDialog::Accepted) return;
  ChangeWorkingDirectory(&job_, dialog.new_directory());
  // Unlike the button in Select GDS File, this stores the directory in the options at once.
  job_.options.working_directory = job_.working_dir;
  ShowWorkingDirectory();
}

void CMainFrame::OnViewerDirectory(bool pg) {
  // A reference, so the accepted choice writes the option itself. pg selects the PG viewer's
  // option, and false the GDS viewer's.
  std::string& path = pg ? job_.options.pg_viewer_path : job_.options.gds_viewer_path;
  std::string name = path.empty() ? MakePath(job_.program_dir, pg ? "vexil" : "pexol") : path;
  if (OpenFileDlg(this, pg ? "Select PG Viewer [Vexil.exe]" : "Select GDS Viewer [Pexol.exe]",
                  &name, "", Filter(kExeRow), kFileDlgFileMustExist) == 1) {
    path = name;
  }
}

// An empty path takes the default in the program directory. When the file is missing, the user is
// asked for it, and only an existing, different file counts. Otherwise the path is cleared, so the
// next call tries the default again. Passing exactly "vexil.exe" selects the PG branch.
bool CMainFrame::EnsureViewer(std::string* path, const char* program, const char* title) {
  if (path->empty()) *path = MakeExePath(job_.program_dir, program);
  if (FileExists(*path)) return true;
  const std::string missing = *path;
  OnViewerDirectory(std::string(program) == "vexil.exe");
  if (FileExists(*path) && *path != missing) return true;
  Warn(std::string("The ") + title + " " + missing + " is not installed.\nChoose it with View > " +
       (std::string(program) == "vexil.exe" ? "PG" : "GDS") + " Viewer Directory.");
  path->clear();
  return false;
}

void CMainFrame::OnStructure() {
  // Only one structure dialog exists; a second request raises it.
  if (structure_) {
    structure_->raise();
    return;
  }
  structure_ = new CStructSelectDlg(this, &job_, job_.working_dir,
                                    MakePath(job_.program_dir, "gdsstrct.s_s"),
                                    [this] { RefreshAfterStructure(); });
  // Modeless and deleted on close; its callback runs RefreshAfterStructure.
  structure_->setAttribute(Qt::WA_DeleteOnClose);
  structure_->show();
}

// After a structure choice, the later steps must be done again in order: Configuration, then
// Layers, then Translate, then View PG. View GDS needs only the structure.
void CMainFrame::RefreshAfterStructure() {
  SaveJobSettings(job_);
  panel_->EnableButton(kPanelConfiguration, true);
  panel_->EnableButton(kPanelLayers, false);
  panel_->EnableButton(kPanelTranslate, false);
  panel_->EnableButton(kPanelViewPg, false);
  panel_->EnableButton(kPanelViewGds, true);
  UpdateTitle();
}

void CMainFrame::OnConfiguration() {
  COptionsDlgSheet sheet(this, &job_);
  if (RunModal(sheet, QDialog::Rejected) != QDialog::Accepted) return;
  SaveJobSettings(job_);
  // Accepted settings enable the next step, Layers.
  panel_->EnableButton(kPanelLayers, true);
}

void CMainFrame::OnLayers() {
  CLayersDlg dialog(this, &job_);
  if (RunModal(dialog, QDialog::Rejected) != QDialog::Accepted) return;
  SaveJobSettings(job_);
  panel_->EnableButton(kPanelTranslate, true);
  // New layers make any earlier translation stale, so View PG waits for TranslationFinished.
  panel_->EnableButton(kPanelViewPg, false);
}

void CMainFrame::OnTranslate() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // last_translation_ keeps the result that the rescan check below reads.
  last_translation_ = Translate(&job_, host_.get());
  QApplication::restoreOverrideCursor();
  activateWindow();
  // The layout changed since its scan and the user asked for a new one: the road starts
  // again at the scan, as when the file is opened.
  if (last_translation_.rescan) OpenDocumentFile(job_.gds_path);
}

void CMainFrame::OnViewPg() {
  // The job file is written before the viewer is checked. An empty name means it was not written,
  // and no viewer runs.
  if (!job_.scanned) return;
  const std::string job_file = WriteViewerJob(job_);
  if (job_file.empty()) return;
  if (!EnsureViewer(&job_.options.pg_viewer_path, "vexil.exe", "PG viewer")) return;
  int32_t ignored = 0;
  // The viewer starts without the busy count or a pump, and its exit code is not used.
  RunProgram(nullptr, job_.options.pg_viewer_path, job_.working_dir.c_str(),
             ProgramArguments{job_file}, &ignored, false);
}

void CMainFrame::OnViewGds() {
  // No scan check here; the kAfterScan rule of the menu and the panel's buttons gate this command.
  if (!EnsureViewer(&job_.options.gds_viewer_path, "pexol.exe", "GDS viewer")) return;
  int32_t ignored = 0;
  RunProgram(nullptr, job_.options.gds_viewer_path, job_.working_dir.c_str(),
             GdsViewerArguments(job_), &ignored, false);
}

// The product's page is the README installed with the programs, opened as the desktop opens
// such a file.
void CMainFrame::OnWebPage() {
  const std::optional<std::string> readme = FindReadme(job_.program_dir);
  // With no README found, nothing is opened.
  if (!readme) {
    Warn("The page of Kavrinth is its README, which is not installed beside Tabrun (" +
         job_.program_dir + ") nor in the package's documentation.");
    return;
  }
  const QUrl page = QUrl::fromLocalFile(Q(*readme));
  if (!QDesktopServices::openUrl(page)) {
    Warn("Error occurred in launching web browser to go to\n" + page.toString().toStdString() +
         ".\nYou can run web browser manually and go to the above address.");
  }
}

// There are no help files: the README is the help, shown at the section that covers the
// command or window asked about.
void CMainFrame::OnHelp() { OnHelp(kCmdHelpIndex); }

void CMainFrame::OnHelp(int command) {
  // kCmdHelpIndex, kHelpCmdDefault and any other id fall to the contents.
  switch (command) {
    case kCmdInstallation:
      help_->ShowInstallation();
      return;
    case kHelpCmdUsing:
      help_->ShowUsingHelp();
      return;
    case kHelpCmdContext:
      help_->BeginContextMode();
      return;
    case kHelpCmdWindow:
      help_->ShowWindowHelp();
      return;
    default:
      help_->ShowContents();
      return;
  }
}

void CMainFrame::OnAbout() {
  CAboutDlg dialog(this);
  RunModal(dialog, QDialog::Accepted);
}

void CMainFrame::OnFind(bool next) {
  if (next) {
    // The view keeps the search text, so Find Next repeats the last Find.
    view_->OnFindNext();
  } else {
    view_->OnFind();
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Closing is refused while a child program runs.
  if (busy_ > 0) {
    event->ignore();
    return;
  }
  // The options take the live state here, since SaveOptions writes only job_.options.
  job_.options.status_bar = statusBar()->isVisible() ? 1 : 0;
  job_.options.toolbar = 0;
  job_.options.working_directory = job_.working_dir;
  job_.options.gds_file = job_.gds_path;
  // The copies removed at exit leave the record of copies the next session reads.
  CleanUpOnClose(job_);
  // Each save returns 1 on success, and &= turns any failure into 0. For example, 1, 1 and then 0
  // gives 0 and the warning. The window placement is not part of this result.
  int saved = SaveOptions(job_.options, profile_);
  saved &= SaveCopiesWritten(job_, profile_);
  for (size_t i = 0; i < 4; ++i) {
    // Slots beyond the list are written with nullptr, so fewer than 4 entries leave no stale File
    // entries behind.
    saved &= profile_.WriteString(("File" + std::to_string(i + 1)).c_str(),
                                  i < recent_.size() ? recent_[i].c_str() : nullptr);
  }
  SaveWindowPlacement(profile_, *this);
  if (saved != 1) {
    Warn(profile_.IsOpen()
             ? "The settings of Tabrun could not be written to " + profile_.path() +
                   ".\nThe next start uses the settings it finds there."
             : std::string("The settings of Tabrun cannot be kept: there is no settings "
                           "directory (neither XDG_CONFIG_HOME nor HOME is set)."));
  }
  // Only after everything is saved are the structure dialog and the panel put away and the close
  // accepted.
  CloseStructureDialogs();
  panel_->hide();
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is accepted only for URLs while nothing runs, so a drop cannot start a scan during a
  // child program.
  if (event->mimeData()->hasUrls() && busy_ == 0) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first URL is opened. For example, three dropped files warn that the other 2 are not
  // opened, then open the first.
  if (urls.isEmpty() || busy_ > 0) return;
  event->acceptProposedAction();
  if (!urls.front().isLocalFile()) {
    Warn("Only a file of this computer can be opened:\n" +
         urls.front().toDisplayString().toStdString());
    return;
  }
  const std::string path = urls.front().toLocalFile().toStdString();
  if (urls.size() > 1) {
    Warn("Tabrun opens one file at a time: " + path + " is opened, the other " +
         std::to_string(urls.size() - 1) + " dropped with it are not.");
  }
  OpenDocumentFile(path);
}

}  // namespace kavrinth
