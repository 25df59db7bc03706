// Structure Selection, Information and Dependencies.
#include "tabrun/ui/structure_dialogs.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "support/notifier.h"
#include "support/paths.h"
#include "support/qt/dialogs.h"
#include "support/qt/text_edit.h"

namespace kavrinth {
namespace {

// Reads the string's bytes as UTF-8, which is what QString::fromStdString does.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The control id becomes the object name, so FindControl can find the button again. The accessible
// name drops the '&' mnemonic and any "...", so "Info..." is announced as "Info". Auto-default is
// off so that a button taking the focus does not become the dialog's default.
QPushButton* Button(QWidget* owner, int id, const char* text) {
  auto* button = new QPushButton(text, owner);
  button->setObjectName(ControlObjectName(id));
  button->setAccessibleName(QString(text).remove('&').remove("..."));
  button->setAutoDefault(false);
  return button;
}

// Makes a read-only labelled row. The caller ignores the returned edit: ShowStructure finds it
// again by its id.
QLineEdit* Field(QWidget* owner, QFormLayout* form, int id, const char* label) {
  auto* edit = new QLineEdit(owner);
  edit->setReadOnly(true);
  edit->setObjectName(ControlObjectName(id));
  edit->setAccessibleName(label);
  form->addRow(label, edit);
  return edit;
}

}  // namespace

// A tool window that only displays. ShowStructure fills the seven fields from the scan each time
// it is called.
CStructInfoDlg::CStructInfoDlg(QWidget* owner, const ScanModel& scan)
    : QDialog(owner, Qt::Tool), scan_(scan) {
  setWindowTitle("Structure Information");
  auto* form = new QFormLayout(this);
  Field(this, form, kInfoMin, "Min (X , Y)");
  Field(this, form, kInfoMax, "Max (X , Y)");
  Field(this, form, kInfoBoundary, "Boundary");
  Field(this, form, kInfoPath, "Path");
  Field(this, form, kInfoSRef, "SRef");
  Field(this, form, kInfoARef, "ARef");
  Field(this, form, kInfoText, "Text");
  // Ids 1 and 2 are the OK and Cancel/Close buttons in these dialogs.
  QPushButton* close = Button(this, 2, "Close");
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  form->addRow(close);
}

// A name the scan does not know leaves s default-constructed, so the fields show its default
// extents and counts instead of failing. extents[0..1] are the minimum corner and extents[2..3]
// the maximum corner; the sample's VERNIER shows "(50.000 , 30.000)" as its Max.
void CStructInfoDlg::ShowStructure(const std::string& name) {
  setWindowTitle(Q("Structure Information - " + name));
  const int index = scan_.Find(name);
  ScanStructure s;
  if (index >= 0) s = scan_.structures[static_cast<size_t>(index)];
  // An id with no control behind it is skipped quietly.
  auto set = [&](int id, const std::string& text) {
    if (auto* edit = FindControl<QLineEdit>(this, id)) edit->setText(Q(text));
  };
  set(kInfoMin, "(" + scan_.FormatUserUnits(s.extents[0]) + " , " +
                    scan_.FormatUserUnits(s.extents[1]) + ")");
  set(kInfoMax, "(" + scan_.FormatUserUnits(s.extents[2]) + " , " +
                    scan_.FormatUserUnits(s.extents[3]) + ")");
  set(kInfoBoundary, std::to_string(s.counts[kCountBoundary]));
  set(kInfoPath, std::to_string(s.counts[kCountPath]));
  set(kInfoSRef, std::to_string(s.counts[kCountSRef]));
  set(kInfoARef, std::to_string(s.counts[kCountARef]));
  set(kInfoText, std::to_string(s.counts[kCountText]));
}

// No wrapping and a fixed-width font keep the tree lines aligned, such as "TESTPAT" followed by "
// |__ MARKS".
CStructDependDlg::CStructDependDlg(QWidget* owner, const ScanModel& scan)
    : QDialog(owner, Qt::Tool), scan_(scan) {
  setWindowTitle("Structure Dependencies");
  auto* layout = new QVBoxLayout(this);
  text_ = new PasteGuardedTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setObjectName(ControlObjectName(kDependText));
  text_->setAccessibleName("Structure Dependencies");
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  text_->setFont(fixed);
  layout->addWidget(text_);
  QPushButton* close = Button(this, 2, "Close");
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(close);
  resize(400, 300);
}

void CStructDependDlg::ShowStructure(const std::string& name) {
  std::string text = scan_.Dependencies(name);
  // The view shows LF line ends.
  std::string shown;
  // Drops every '\r', so CRLF text becomes LF; a lone CR is dropped as well.
  for (char c : text) {
    if (c != '\r') shown += c;
  }
  text_->setPlainText(Q(shown));
}

// The dialog is modeless. refresh_ runs after an accepted structure, and also after an empty one
// is refused.
CStructSelectDlg::CStructSelectDlg(QWidget* owner, TabrunJob* job, std::string report_dir,
                                   std::string template_path, std::function<void()> refresh)
    : QDialog(owner),
      job_(job),
      report_dir_(std::move(report_dir)),
      template_path_(std::move(template_path)),
      refresh_(std::move(refresh)) {
  setWindowTitle("Structure Selection");
  setModal(false);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName(ControlObjectName(kStructName));
  name_->setAccessibleName("Structure name");
  name_->setMaxLength(static_cast<int>(kScanNameLength));
  list_ = new QListWidget(this);
  list_->setObjectName(ControlObjectName(kStructList));
  list_->setAccessibleName("Structures");
  list_->setSortingEnabled(true);
  left->addWidget(name_);
  left->addWidget(list_);
  layout->addLayout(left);
  auto* right = new QVBoxLayout;
  QPushButton* ok = Button(this, 1, "OK");
  QPushButton* cancel = Button(this, 2, "Cancel");
  QPushButton* info = Button(this, kStructInfo, "Info...");
  QPushButton* depend = Button(this, kStructDependence, "Dependence...");
  QPushButton* report = Button(this, kStructReport, "Report...");
  for (QPushButton* b : {ok, cancel, info, depend, report}) right->addWidget(b);
  right->addStretch();
  layout->addLayout(right);
  connect(ok, &QPushButton::clicked, this, &CStructSelectDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CStructSelectDlg::reject);

  // The two child dialogs are created once and share the job's scan. The buttons and Select refill
  // them with selected_.
  info_ = new CStructInfoDlg(this, job_->scan);
  depend_ = new CStructDependDlg(this, job_->scan);
  connect(info, &QPushButton::clicked, this, [this] {
    info_->ShowStructure(selected_);
    info_->show();
  });
  connect(depend, &QPushButton::clicked, this, [this] {
    depend_->ShowStructure(selected_);
    depend_->show();
  });
  connect(report, &QPushButton::clicked, this, &CStructSelectDlg::OnReport);
  // suspended_ stops this handler and the typing handler from reacting to each other's
  // programmatic changes. An empty text, as when there is no current item, selects nothing.
  connect(list_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (suspended_ || text.isEmpty()) return;
    suspended_ = true;
    name_->setText(text);
    suspended_ = false;
    Select(text.toStdString());
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, &CStructSelectDlg::accept);
  // textEdited fires only for the user's edits, never for setText. The case change restores the
  // cursor so typing goes on in place.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    // Structure names are typed in capitals.
    const QString upper = typed.toUpper();
    if (upper != typed) {
      const int cursor = name_->cursorPosition();
      name_->setText(upper);
      name_->setCursorPosition(cursor);
    }
    // Only a whole known name selects. Typing "mark" gives "MARK", which matches nothing, so
    // selected_ stays on TESTPAT; one more "s" gives "MARKS", which is selected.
    if (suspended_ || job_->scan.Find(upper.toStdString()) < 0) return;
    const QList<QListWidgetItem*> items = list_->findItems(upper, Qt::MatchExactly);
    suspended_ = true;
    if (!items.isEmpty()) list_->setCurrentItem(items.front());
    suspended_ = false;
    Select(upper.toStdString());
  });

  // The top structure is preselected with suspended_ set, so the constructor does not call Select;
  // the hierarchy marks stay as the scan has them.
  for (const ScanStructure& s : job_->scan.structures) list_->addItem(Q(s.name));
  name_->setText(Q(job_->scan.top));
  selected_ = job_->scan.top;
  const QList<QListWidgetItem*> items = list_->findItems(Q(job_->scan.top), Qt::MatchExactly);
  suspended_ = true;
  if (!items.isEmpty()) list_->setCurrentItem(items.front());
  suspended_ = false;
}

// Records the highlighted structure and re-marks the hierarchy under it. Only the child dialogs
// that are open are refreshed.
void CStructSelectDlg::Select(const std::string& name) {
  selected_ = name;
  job_->scan.MarkHierarchy(name);
  if (info_->isVisible()) info_->ShowStructure(name);
  if (depend_->isVisible()) depend_->ShowStructure(name);
}

// One fixed file name in report_dir_, so each report overwrites the one before.
std::string CStructSelectDlg::ReportPath() const { return MakePath(report_dir_, "gdsstrct.rpt"); }

void CStructSelectDlg::OnReport() {
  // The template expands for scan.top, so top is swapped to the highlighted structure for this one
  // call. It is restored before the result is checked, so a failed expansion also leaves top as it
  // was.
  const std::string kept = job_->scan.top;
  job_->scan.top = selected_;
  const std::string report = ReportPath();
  const int result = ExpandReportTemplate(template_path_, report, job_->scan, job_->gds_path);
  job_->scan.top = kept;
  if (result != 0) {
    ShowMessage("The structure report " + report + " could not be written from the template " +
                    template_path_ + ".",
                "Tabrun", MessageIcon::kWarning);
    return;
  }
  // openUrl fails when the desktop has no handler for the file. The message then gives the
  // report's path instead.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Q(report)))) {
    ShowMessage("The structure report is in " + report +
                    ".\nNo program to show text files was found on this desktop.",
                "Tabrun", MessageIcon::kInformation);
  }
}

// OK passes two checks in order: the typed text must be a structure's name, and then the selected
// structure must hold at least one element of any kind.
void CStructSelectDlg::accept() {
  // The typing selects a structure only when it spells a whole name: a name that matches
  // none would leave the job on the last one it matched, unasked.
  const std::string typed = name_->text().toStdString();
  if (job_->scan.Find(typed) < 0) {
    ShowMessage(typed.empty() ? std::string("Type or choose the name of a structure.")
                              : "No structure has the name '" + typed + "'.",
                "Tabrun", MessageIcon::kWarning);
    name_->setFocus();
    return;
  }
  // Sums every count kind, so a structure with only texts or only references still counts as
  // non-empty.
  const int index = job_->scan.Find(selected_);
  int total = 0;
  if (index >= 0) {
    for (int32_t count : job_->scan.structures[static_cast<size_t>(index)].counts) total += count;
  }
  if (index < 0 || total == 0) {
    ShowMessage("Structure '" + selected_ + "' is empty.", "Tabrun", MessageIcon::kWarning);
    // The job is refreshed all the same, with the structure chosen before. The dialog stays
    // on the structure shown, and so do the hierarchy marks, which its report tabulates.
    if (refresh_) refresh_();
    return;
  }
  // Commits the choice, then re-marks its hierarchy in case the browsing left other marks.
  job_->scan.top = selected_;
  job_->scan.MarkHierarchy(selected_);
  info_->hide();
  depend_->hide();
  QDialog::accept();
  if (refresh_) refresh_();
}

// Cancel restores the marks to the committed top, undoing the ones left by browsing, and leaves
// top unchanged.
void CStructSelectDlg::reject() {
  job_->scan.MarkHierarchy(job_->scan.top);
  info_->hide();
  depend_->hide();
  QDialog::reject();
}

}  // namespace kavrinth
