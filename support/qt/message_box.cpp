// Qt message boxes, the memory warnings and the frame title.
#include "support/qt/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <vector>

#include "support/messages.h"
#include "support/qt/dialogs.h"

namespace kavrinth {
namespace {

// Pairs each of the program's icon kinds with a Qt icon. QtIcon scans these rows in order and
// returns the first match.
struct IconRow {
  MessageIcon icon;
  QMessageBox::Icon qt_icon;
};

// Holds five rows, one for each listed MessageIcon value. An icon with no row here makes QtIcon
// fall back to QMessageBox::NoIcon.
constexpr std::array<IconRow, 5> kIcons = {{
    {MessageIcon::kNone, QMessageBox::NoIcon},
    {MessageIcon::kInformation, QMessageBox::Information},
    {MessageIcon::kQuestion, QMessageBox::Question},
    {MessageIcon::kWarning, QMessageBox::Warning},
    {MessageIcon::kStop, QMessageBox::Critical},
}};

// One button of a box: its answer and the text it shows.
struct ButtonRow {
  int answer;
  const char* text;
};

// Rows are kept in the order their buttons are added to the box. An escape_answer of 0 means no
// button is set as the escape button, and Show then falls back to the default answer.
struct ButtonSet {
  MessageButtons buttons;
  std::vector<ButtonRow> rows;
  int escape_answer;  // 0: Escape does nothing
};

// A function-local static, so the rows' vectors are built once on first use and every caller
// shares the same table.
const std::array<ButtonSet, 5>& ButtonSets() {
  static const std::array<ButtonSet, 5> sets = {{
      {MessageButtons::kOk, {{kAnswerOk, "OK"}}, kAnswerOk},
      {MessageButtons::kOkCancel, {{kAnswerOk, "OK"}, {kAnswerCancel, "Cancel"}}, kAnswerCancel},
      {MessageButtons::kYesNo, {{kAnswerYes, "&Yes"}, {kAnswerNo, "&No"}}, 0},
      {MessageButtons::kYesNoCancel,
       {{kAnswerYes, "&Yes"}, {kAnswerNo, "&No"}, {kAnswerCancel, "Cancel"}},
       kAnswerCancel},
      {MessageButtons::kRetryCancel,
       {{kAnswerRetry, "&Retry"}, {kAnswerCancel, "Cancel"}},
       kAnswerCancel},
  }};
  return sets;
}

// Searches the sets in order. A MessageButtons value with no set gets the first set, which has a
// single OK button.
const ButtonSet& FindButtonSet(MessageButtons buttons) {
  for (const ButtonSet& set : ButtonSets()) {
    if (set.buttons == buttons) return set;
  }
  return ButtonSets()[0];
}

QMessageBox::Icon QtIcon(MessageIcon icon) {
  for (const IconRow& row : kIcons) {
    if (row.icon == icon) return row.qt_icon;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// Without interactive dialogs the message goes to the headless notifier instead. Otherwise each
// button is added with its text, tagged with ControlObjectName of its answer, and paired with that
// answer so the clicked button can be mapped back to it.
int QtNotifier::Show(const Message& message) {
  if (!DialogsInteractive()) return HeadlessNotifier().Show(message);
  QMessageBox box(QtIcon(message.icon), QString::fromStdString(message.caption),
                  QString::fromStdString(message.text), QMessageBox::NoButton, owner_.data());
  const ButtonSet& set = FindButtonSet(message.buttons);
  std::vector<std::pair<QPushButton*, int>> answers;
  for (const ButtonRow& row : set.rows) {
    QPushButton* button = box.addButton(QString::fromUtf8(row.text), QMessageBox::ActionRole);
    button->setObjectName(ControlObjectName(row.answer));
    answers.emplace_back(button, row.answer);
    if (row.answer == set.escape_answer) box.setEscapeButton(button);
  }
  const int default_answer = DefaultAnswer(message);
  // The first button is the default unless one matches DefaultAnswer. For example, kYesNoCancel
  // with a default of kAnswerNo makes "&No" the default.
  box.setDefaultButton(answers.front().first);
  for (const auto& [button, answer] : answers) {
    if (answer == default_answer) box.setDefaultButton(button);
  }
  box.exec();
  // If no listed button was clicked, the escape answer is returned, or the default answer when
  // there is none. For example, a kYesNo box closed without a click returns
  // DefaultAnswer(message).
  for (const auto& [button, answer] : answers) {
    if (box.clickedButton() == button) return answer;
  }
  return set.escape_answer != 0 ? set.escape_answer : default_answer;
}

void UpdateFrameTitle(QWidget* main_window, std::string_view app_title, bool document_flag,
                      std::string_view first_file, const char* second_file, const char* extra_text,
                      bool prefix_title_style) {
  // Builds the title with ComposeFrameTitle from all the parts and sets it as the main window's
  // text.
  SetWindowTextLiteral(main_window, ComposeFrameTitle(app_title, document_flag, first_file,
                                                      second_file, extra_text, prefix_title_style));
}

}  // namespace kavrinth
