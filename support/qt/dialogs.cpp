// Dialog mode, control names and the program's QApplication.
#include "support/qt/dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/notifier.h"
#include "support/qt/message_box.h"

namespace kavrinth {
namespace {

// The mode is process-wide; it starts as kAuto until SetDialogMode changes it.
DialogMode dialog_mode = DialogMode::kAuto;

// The platforms Qt offers for running without anybody to look at the windows.
bool IsHeadlessPlatform(const QString& name) {
  // These are the two Qt platform plugins that render without showing anything on a screen.
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

void SetDialogMode(DialogMode mode) { dialog_mode = mode; }
DialogMode GetDialogMode() { return dialog_mode; }

bool HasDisplay() {
  // qobject_cast gives null when the instance is only a QCoreApplication or QGuiApplication, so
  // widget dialogs count as displayable only under a QApplication.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         !IsHeadlessPlatform(QGuiApplication::platformName());
}

bool DialogsInteractive() {
  switch (dialog_mode) {
    case DialogMode::kInteractive:
      // Even when forced interactive, dialogs need a widget application; without one, every
      // RunModal returns its headless result.
      return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    case DialogMode::kHeadless:
      return false;
    case DialogMode::kAuto:
      break;
  }
  return HasDisplay();
}

int RunModal(QDialog& dialog, int headless_result) {
  if (!DialogsInteractive()) return headless_result;
  return dialog.exec();
}

// A control's id 1 becomes the object name "id1", which is the name FindControl looks for.
QString ControlObjectName(int id) { return QStringLiteral("id%1").arg(id); }

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  // The buttons take the ids of the answers they stand for: OK gets "id1" and Cancel gets "id2".
  ok->setObjectName(ControlObjectName(kAnswerOk));
  ok->setAccessibleName("OK");
  cancel->setObjectName(ControlObjectName(kAnswerCancel));
  cancel->setAccessibleName("Cancel");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

void SetWindowTextLiteral(QWidget* window, std::string_view text) {
  QString title = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Qt treats "[*][*]" as an escaped literal "[*]", so doubling each one keeps the text as given
  // rather than hiding it as the modified mark.
  title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  window->setWindowTitle(title);
}

bool DisplayNamed(const char* program) {
  // Any one of the three variables counts as a display being named, even one that selects a
  // headless Qt platform.
  if (EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") ||
      EnvironmentSet("WAYLAND_DISPLAY")) {
    return true;
  }
  std::fprintf(stderr, "%s: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", program);
  return false;
}

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv) {
  // This check matches DisplayNamed and must run before the QApplication is constructed, because
  // the constructor reads QT_QPA_PLATFORM to choose its platform.
  if (!EnvironmentSet("QT_QPA_PLATFORM") && !EnvironmentSet("DISPLAY") &&
      !EnvironmentSet("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  auto application = std::make_unique<QApplication>(argc, argv);
  // Qt sets the locale from the environment; numbers in files never follow it.
  std::setlocale(LC_NUMERIC, "C");
  // The notifier is static so it outlives this call; the pointer that SetNotifier stores stays
  // valid for the rest of the process.
  static QtNotifier notifier;
  SetNotifier(&notifier);
  return application;
}

}  // namespace kavrinth
