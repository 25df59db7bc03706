// The Layer Table dialog.
#include "viewer/app/layer_table_dlg.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "support/colors.h"
#include "support/notifier.h"
#include "support/paths.h"
#include "support/qt/color_picker.h"
#include "support/qt/dialogs.h"
#include "support/qt/file_dialogs.h"
#include "support/qt/file_filters.h"
#include "viewer/app/display_painter.h"
#include "viewer/app/lumra_app.h"
#include "viewer/app/lumra_view.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/viewer_state.h"
#include "viewer/model/job_file.h"
#include "viewer/model/layer_table.h"

namespace kavrinth {
namespace {

// This row indexes BuildFileFilters(FilterTable::kViewer) when EnsureJobName asks for a job name.
constexpr int kJobFilterRow = 12;  // "JOB Files" of the viewer's filter table

// The Color column's button: a swatch of the entry's colour, painted as the frame paints
// every swatch.
class ColourSwatchButton : public QPushButton {
 public:
  explicit ColourSwatchButton(QWidget* parent) : QPushButton(parent) {}
  // Red is the low byte and blue the third, so 0x0000FF is described as "#ff0000".
  void SetColour(uint32_t colour) {
    colour_ = colour;
    setAccessibleDescription(
        QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF).name());
    update();
  }

 protected:
  // The normal button is drawn first, then the swatch over it, inset 4 pixels on every side.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    PaintColourSwatch(painter, rect().adjusted(4, 4, -4, -4), colour_);
  }

 private:
  uint32_t colour_ = kColorWhite;
};

}  // namespace

// Maps a visible row to its control ids. Row 2 gives layer 1484, name 1002, show 1485, colour 1009
// and mode 1608. Row 9 gives name 1027, colour 1028 and mode 1617. Row 13 gives mode 1623.
LayerTableRowIds LayerTableRowIdsOf(int row) {
  // Rows 8-16 of the template were added after the first seven, so their ids run on from
  // other series.
  const int name = row < 7 ? 1000 + row : 1021 + 3 * (row - 7);
  const int colour = row < 7 ? 1007 + row : 1022 + 3 * (row - 7);
  const int mode = row < 6 ? 1606 + row : row < 12 ? 1614 + (row - 6) : 1622 + (row - 12);
  return {1478 + 3 * row, name, 1479 + 3 * row, colour, mode};
}

// Any negative value reads as Negative, zero as Scratch and any positive value as Paint.
const char* FillModeText(int32_t mode) {
  return mode < 0 ? "Negative" : mode == 0 ? "Scratch" : "Paint";
}

// The text is read back by its first letter. Anything that starts with neither N nor P, including
// empty text, counts as Scratch.
int32_t FillModeOfText(const QString& text) {
  if (text.startsWith('N')) return kFillNegative;
  if (text.startsWith('P')) return kFillPaint;
  return kFillScratch;
}

// original_ keeps the table as opened and working_ is the copy that gets edited. The global table
// is written only in accept.
CLayerTableDlg::CLayerTableDlg(CLumraApp* app, QWidget* owner, bool load_on_ok)
    : QDialog(owner), app_(app), load_on_ok_(load_on_ok) {
  setWindowTitle("Layer Table");
  setObjectName("layer_table_dialog");
  original_ = TableEntries();
  working_ = original_;
  BuildControls();
  FillRows();
  // The dialog opens on its first control, row 1's Layer button (not on OK, which a key
  // pressed at once would take as the whole table).
  rows_[0].layer->setFocus();
}

// Copies only path, shown, colour and fill mode of every entry.
std::vector<CLayerTableDlg::Entry> CLayerTableDlg::TableEntries() {
  std::vector<Entry> entries(kViewLayerCount);
  const ViewLayerTable& table = LayerTable();
  for (int n = 0; n < kViewLayerCount; ++n) {
    entries[n] = {table[n].path, table[n].shown, table[n].colour, table[n].fill_mode};
  }
  return entries;
}

// Expects kViewLayerCount entries, and leaves every other field of the table entries as it was.
void CLayerTableDlg::ApplyEntries(const std::vector<Entry>& entries) {
  ViewLayerTable& table = LayerTable();
  for (int n = 0; n < kViewLayerCount; ++n) {
    table[n].path = entries[n].path;
    table[n].shown = entries[n].shown;
    table[n].colour = entries[n].colour;
    table[n].fill_mode = entries[n].fill_mode;
  }
}

void CLayerTableDlg::BuildControls() {
  auto* outer = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* grid = new QGridLayout;
  int column = 0;
  for (const char* title : {"Layer", "Name", "Show", "Color", "Mode"}) {
    auto* label = new QLabel(title, this);
    label->setAccessibleName(title);
    grid->addWidget(label, 0, column++);
  }
  // Only kLayerTableRows rows of controls exist. They show working_ from top_ onwards and are
  // refilled on each scroll.
  for (int r = 0; r < kLayerTableRows; ++r) {
    const LayerTableRowIds ids = LayerTableRowIdsOf(r);
    // Accessible names count visible rows from 1 (for example "Name row 3"), not table entries.
    const QString suffix = QStringLiteral(" row %1").arg(r + 1);
    Row& row = rows_[r];
    row.layer = new QPushButton(this);
    row.name = new QLineEdit(this);
    row.name->setMinimumWidth(320);
    row.show = new QCheckBox(this);
    row.colour = new ColourSwatchButton(this);
    row.colour->setFixedWidth(40);
    row.mode = new QPushButton(this);
    const std::pair<QWidget*, std::pair<int, const char*>> controls[] = {
        {row.layer, {ids.layer, "Layer"}},
        {row.name, {ids.name, "Name"}},
        {row.show, {ids.show, "Show"}},
        {row.colour, {ids.colour, "Color"}},
        {row.mode, {ids.mode, "Mode"}}};
    column = 0;
    for (const auto& [widget, id_name] : controls) {
      widget->setObjectName(ControlObjectName(id_name.first));
      widget->setAccessibleName(id_name.second + suffix);
      grid->addWidget(widget, r + 1, column++);
    }
    // These buttons are not auto-default, so Enter while one has focus goes to OK, the dialog's
    // default.
    for (QPushButton* button : {row.layer, row.colour, row.mode}) button->setAutoDefault(false);
    connect(row.layer, &QPushButton::clicked, this, [this, r] { BrowseFiles(r); });
    connect(row.colour, &QPushButton::clicked, this, [this, r] { ChooseColour(r); });
    connect(row.mode, &QPushButton::clicked, this, [this, r] { CycleMode(r); });
  }
  left->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  // Only the OK button is default and auto-default. The "&" is stripped from accessible names.
  auto button = [this, buttons](int id, const char* text, auto slot) {
    auto* push = new QPushButton(text, this);
    push->setObjectName(ControlObjectName(id));
    push->setAccessibleName(QString(text).remove('&'));
    push->setAutoDefault(id == kAnswerOk);
    push->setDefault(id == kAnswerOk);
    buttons->addWidget(push);
    connect(push, &QPushButton::clicked, this, slot);
    return push;
  };
  // PgUp and PgDn move by one screen of rows and are clamped. For example, a top of 5 with PgUp
  // goes to 0.
  button(kLayerTablePgUp, "PgUp", [this] { ScrollTo(std::max(top_ - kLayerTableRows, 0)); });
  button(kLayerTablePgDn, "PgDn",
         [this] { ScrollTo(std::min(top_ + kLayerTableRows, kLayerTableLastTop)); });
  button(kLayerTableHome, "Home", [this] { ScrollTo(0); });
  button(kLayerTableEnd, "End", [this] { ScrollTo(kLayerTableLastTop); });
  button(kLayerTableAllOn, "All On", [this] { SetAllShown(1); });
  button(kLayerTableAllOff, "All Off", [this] { SetAllShown(0); });
  buttons->addStretch();
  button(kAnswerOk, "OK", [this] { accept(); });
  button(kAnswerCancel, "Cancel", [this] { reject(); });
  button(kLayerTableHelp, "Help", [this] { app_->OnHelp(this); });
  left->addLayout(buttons);
  outer->addLayout(left);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName(ControlObjectName(kLayerTableScroll));
  scroll_->setAccessibleName("Layer rows");
  // Moving the bar calls ScrollTo, which does nothing when the value equals top_.
  scroll_->setRange(0, kLayerTableLastTop);
  scroll_->setPageStep(kLayerTableRows);
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) { ScrollTo(value); });
  outer->addWidget(scroll_);
}

void CLayerTableDlg::FillRows() {
  for (int r = 0; r < kLayerTableRows; ++r) {
    Entry& entry = working_[top_ + r];
    Row& row = rows_[r];
    row.layer->setText(QString::number(top_ + r));
    row.name->setText(QString::fromStdString(entry.path));
    row.show->setChecked(entry.shown != 0);
    // A free entry starts white, the first pick colour.
    if (entry.path.empty()) entry.colour = PickColors()[0] & 0xFFFFFF;
    PaintSwatch(r);
    row.mode->setText(FillModeText(entry.fill_mode));
  }
  // Blocking the bar's signals keeps setValue from calling ScrollTo again while the rows are being
  // filled.
  const QSignalBlocker block(scroll_);
  scroll_->setValue(top_);
}

// Must run before top_ changes or working_ is read, or the typed edits of the visible rows are
// lost. The colour is not read back, because ChooseColour writes it into working_ directly.
void CLayerTableDlg::CollectRows() {
  for (int r = 0; r < kLayerTableRows; ++r) {
    Entry& entry = working_[top_ + r];
    const Row& row = rows_[r];
    entry.shown = row.show->isChecked() ? 1 : 0;
    // A path is taken whole, however long.
    entry.path = row.name->text().trimmed().toStdString();
    entry.fill_mode = FillModeOfText(row.mode->text());
  }
}

void CLayerTableDlg::PaintSwatch(int r) {
  // The cast holds because BuildControls makes every row's colour control a ColourSwatchButton.
  static_cast<ColourSwatchButton*>(rows_[r].colour)->SetColour(working_[top_ + r].colour);
}

// Returns false, with nothing collected, when the clamped top equals the current one. Otherwise
// the old rows are saved before moving.
bool CLayerTableDlg::ScrollTo(int top) {
  top = std::clamp(top, 0, kLayerTableLastTop);
  if (top == top_) return false;
  CollectRows();
  top_ = top;
  FillRows();
  return true;
}

// This covers every entry, not only the visible ones. Free entries keep their Show state.
void CLayerTableDlg::SetAllShown(int32_t shown) {
  CollectRows();
  for (Entry& entry : working_) {
    if (!entry.path.empty()) entry.shown = shown;
  }
  FillRows();
}

void CLayerTableDlg::ChooseColour(int r) {
  Entry& entry = working_[top_ + r];
  // The chooser opens on the pick colour nearest the entry's current one.
  PickColorDialog picker(this, PickColorDialog::Form::kColor, NearestPickColor(entry.colour));
  picker.setWindowTitle("Color");
  RunModal(picker, QDialog::Rejected);
  // A refused chooser leaves the colour as it was.
  if (!picker.ok_pressed()) return;
  entry.colour = PickColors()[picker.current_index()] & 0xFFFFFF;
  PaintSwatch(r);
}

void CLayerTableDlg::CycleMode(int r) {
  // Negative -> Paint -> Scratch -> Negative.
  QPushButton* mode = rows_[r].mode;
  // Only the button text changes here; CollectRows turns it into fill_mode later.
  const int32_t now = FillModeOfText(mode->text());
  const int32_t next = now == kFillNegative ? kFillPaint
                       : now == kFillPaint  ? kFillScratch
                                            : kFillNegative;
  mode->setText(FillModeText(next));
}

void CLayerTableDlg::BrowseFiles(int r) {
  // The rows are collected first so that typed edits survive PlaceFiles refilling them.
  CollectRows();
  const int entry = top_ + r;
  ViewerAppState& state = AppState();
  const int32_t format = ImportSettings().pg_format;
  const std::string start =
      working_[entry].path.empty() ? DialogStartDirectory() + "/" : working_[entry].path;
  OpenDialogChoice choice;
  CTemplateFileDialog dialog(true, "", start.c_str(),
                             kFileDlgFileMustExist | kFileDlgAllowMultiSelect,
                             FilterToNulForm(LayerFileFilter(format)), this,
                             OpenDlgHookProc(LayerFileTypeOffset(format), &choice), false);
  dialog.setObjectName("layer_file_dialog");
  state.file_dialog_open = true;
  const int answer = dialog.DoModal("Open /EM/MANN/INT Files");
  state.file_dialog_open = false;
  if (answer != kAnswerOk) return;
  // The file-type choice is kept here and made current only when accept succeeds.
  choice_ = choice;
  const std::vector<std::string>& paths = dialog.PathNames();
  if (!paths.empty()) state.last_open_path = paths.front();
  const int placed = PlaceFiles(entry, paths);
  // For example, 5 files chosen with 3 placed reports "2 of the 5 files chosen did not fit".
  if (placed < static_cast<int>(paths.size())) {
    ShowMessage(std::to_string(paths.size() - placed) + " of the " + std::to_string(paths.size()) +
                    " files chosen did not fit below layer " + std::to_string(entry) +
                    " and were not entered.",
                "Layer Table", MessageIcon::kWarning);
  }
}

// The first path always replaces the clicked entry, even one that holds a file. Each file placed
// is shown, given the default colour of its index and set to Paint. For example, clicking entry 3
// with entries 4 and 6 holding files puts three paths at 3, 5 and 7.
int CLayerTableDlg::PlaceFiles(int entry, const std::vector<std::string>& paths) {
  CollectRows();
  int placed = 0;
  int at = entry;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) {
      // Further files take the free entries below, never one that holds a file.
      do {
        ++at;
      } while (at < kViewLayerCount && !working_[at].path.empty());
      // Once no free entry remains, the rest of the paths are dropped, and the returned count
      // tells the caller how many were placed.
      if (at >= kViewLayerCount) break;
    }
    working_[at] = {paths[i], 1, DefaultLayerColour(at), kFillPaint};
    ++placed;
  }
  // The last entry placed is shown.
  if (placed > 0 && at >= top_ + kLayerTableRows) {
    // The top is set so the last entry placed becomes the bottom visible row, clamped to the last
    // top.
    top_ = std::min(at - kLayerTableRows + 1, kLayerTableLastTop);
  }
  FillRows();
  return placed;
}

// Returns true at once when a name exists. Otherwise it asks for a new file name with the
// extension "job" and an overwrite prompt, and a cancel or empty name gives false.
bool CLayerTableDlg::EnsureJobName() {
  ViewerAppState& state = AppState();
  if (!state.job_file_name.empty()) return true;
  const std::string start = QDir::currentPath().toStdString() + "/";
  CTemplateFileDialog dialog(false, "job", start.c_str(), kFileDlgOverwritePrompt,
                             BuildFileFilters(FilterTable::kViewer)[kJobFilterRow], this, nullptr,
                             false);
  dialog.setObjectName("job_name_dialog");
  state.file_dialog_open = true;
  const int answer = dialog.DoModal("Name the Job");
  state.file_dialog_open = false;
  if (answer != kAnswerOk || dialog.GetPathName().empty()) return false;
  state.job_file_name = dialog.GetPathName();
  return true;
}

void CLayerTableDlg::accept() {
  CollectRows();
  const ViewLayerTable& table = LayerTable();
  bool changed = false;
  bool replaced = false;
  for (int n = 0; n < kViewLayerCount; ++n) {
    // Only paths are compared: edits to Show, colour or mode alone leave changed false, so they
    // never trigger a reload.
    if (working_[n].path == table[n].path) continue;
    changed = true;
    // replaced means an entry that held a file now has a different path or none.
    if (!table[n].path.empty()) replaced = true;
  }
  // The edits are settled before anything changes: a file that goes takes its edits with
  // it, and reading the files again drops every deletion of the loaded ones.
  const bool reload = load_on_ok_ && changed;
  // A refusal from SettleEdits keeps the dialog open with its edits. A job started from this
  // dialog skips the check.
  if ((replaced || reload) && !AppState().new_job_from_dialog && !app_->SettleEdits(0)) return;
  // A job file is never written without a name.
  if (!EnsureJobName()) return;
  const std::string job = AppState().job_file_name;
  // The old table and import settings are snapshotted so a failure can restore them.
  const std::vector<Entry> old_entries = TableEntries();
  const ViewerImportSettings old_import = ImportSettings();
  ApplyEntries(working_);
  if (choice_.confirmed) choice_.MakeCurrent();
  std::string failure;
  // Files that do not load are a notice (the scan named each); a job not written is an error.
  MessageIcon failure_icon = MessageIcon::kInformation;
  // A non-zero result from LoadLayers counts as failure, and then no job file is written.
  if (reload && app_->LoadLayers() != 0) failure = "Could not load layer information";
  if (failure.empty() && WriteJobFile(job) < 0) {
    // A path the job cannot hold is named with the reason, before the old table is back.
    const std::string refusal = JobTableRefusal();
    failure =
        "The job file " + job + " could not be written." + (refusal.empty() ? "" : "\n" + refusal);
    failure_icon = MessageIcon::kStop;
  }
  if (!failure.empty()) {
    // The old job comes back whole: its table, its settings and its loaded files.
    ApplyEntries(old_entries);
    ImportSettings() = old_import;
    // The old files are reloaded, and the result of that reload is not checked.
    if (reload) app_->LoadLayers();
    ShowMessage(failure, kVexilAppName, failure_icon);
    if (CMainFrame* frame = app_->frame()) frame->ShowIdleMessage();
    // Returning before QDialog::accept keeps the dialog open, so the edits can be corrected.
    return;
  }
  // New files bring new extents: the view is fitted to them.
  if (reload) FitDisplayToJob();
  // Every successful OK marks the full view's layers stale, whether or not files changed.
  MarkFullViewStale(kFullViewLayers);
  if (load_on_ok_ && app_->frame() != nullptr) {
    app_->frame()->UpdateLayerCombo();
    app_->view()->RequestRedraw();
  }
  QDialog::accept();
}

void CLayerTableDlg::reject() {
  // Nothing reached the table before OK: the job stays as it was.
  working_ = original_;
  QDialog::reject();
}

// The dialog lives on the stack for this call, and the result is true only when it was accepted.
bool RunLayerTableDialog(CLumraApp* app, bool load_on_ok) {
  CLayerTableDlg dialog(app, app->frame(), load_on_ok);
  return RunModal(dialog, QDialog::Rejected) == QDialog::Accepted;
}

}  // namespace kavrinth
