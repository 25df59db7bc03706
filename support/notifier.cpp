// Headless and scripted message boxes, and the process's current notifier.
#include "support/notifier.h"

#include <cstdio>

namespace kavrinth {

namespace {
// The fallback notifier, so that current_notifier never holds null and CurrentNotifier can always
// dereference it.
HeadlessNotifier headless_notifier;
Notifier* current_notifier = &headless_notifier;
}  // namespace

// Yes/No boxes answer Yes, Retry/Cancel answers Retry, and both OK boxes fall through to OK, which
// is the first button in every case.
int DefaultAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kYesNo:
    case MessageButtons::kYesNoCancel:
      return kAnswerYes;
    case MessageButtons::kRetryCancel:
      return kAnswerRetry;
    case MessageButtons::kOk:
    case MessageButtons::kOkCancel:
      break;
  }
  return kAnswerOk;
}

// A non-zero default_answer wins over the buttons: a kYesNo message with default_answer kAnswerNo
// yields 7, and with 0 it yields kAnswerYes (6).
int DefaultAnswer(const Message& message) {
  return message.default_answer != 0 ? message.default_answer : DefaultAnswer(message.buttons);
}

int HeadlessNotifier::Show(const Message& message) {
  if (message.caption.empty()) {
    std::fprintf(stderr, "%s\n", message.text.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
  }
  return DefaultAnswer(message);
}

int ScriptedNotifier::Show(const Message& message) {
  shown.push_back(message);
  // Scripted answers are used in order, one per message; once they run out, each further message
  // gets its default answer.
  if (next_answer_ < answers.size()) return answers[next_answer_++];
  return DefaultAnswer(message);
}

Notifier& CurrentNotifier() { return *current_notifier; }

Notifier* SetNotifier(Notifier* notifier) {
  Notifier* previous = current_notifier;
  // Null installs the headless notifier again rather than leaving no notifier.
  current_notifier = notifier ? notifier : &headless_notifier;
  return previous;
}

int ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                MessageButtons buttons, int default_answer) {
  return CurrentNotifier().Show(Message{text, caption, icon, buttons, default_answer});
}

}  // namespace kavrinth
