// libplendo.so: the viewer's plot library. Plot set-up (a dialog over the plot
// configuration), the configuration values, and the plot itself: the plot data file drawn
// to a PDF file, or to a printer when one is chosen.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIODevice>
#include <QMainWindow>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QStatusBar>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companions/plendo/plendo_api.h"
#include "companions/plendo/plot_file.h"
#include "companions/plendo/plot_render.h"
#include "companions/plendo/plot_values.h"
#include "companions/plendo/setup_dialogs.h"
#include "support/replacing_file.h"

namespace kavrinth {
namespace {

QWidget* FrameWidget(void* frame) { return static_cast<QWidget*>(frame); }

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// A failure is shown in a message box over the viewer's window, or on stderr without one.
int Report(void* frame, const std::string& text) {
  if (HaveWidgets()) {
    QMessageBox::warning(FrameWidget(frame), "Plot", QString::fromStdString(text));
  } else {
    std::fprintf(stderr, "plendo: %s\n", text.c_str());
  }
  return 1;
}

void ShowDone(void* frame, const QString& text) {
  if (auto* window = qobject_cast<QMainWindow*>(FrameWidget(frame))) {
    window->statusBar()->showMessage(text, 10000);
  } else {
    std::fprintf(stderr, "plendo: %s\n", text.toLocal8Bit().constData());
  }
}

std::string DefaultPlotFile() {
  QString directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (directory.isEmpty() || !QDir(directory).exists()) directory = QDir::homePath();
  return QDir(directory).filePath("vexil-plot.pdf").toStdString();
}

// A GUI application for the length of the plot when the caller runs without one.
class GuiScope {
 public:
  GuiScope() {
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  bool usable() const { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

 private:
  int argc_ = 1;
  char name_[7] = "plendo";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

// "<what failed>: <why>." from a message that ends with its full stop.
std::string WithReason(std::string message, const std::string& reason) {
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message + ": " + reason;
}

// Why the PDF file was not written: the system's reason kept by the file, when it has one.
std::string WhyNotWritten(const std::string& target, const ReplacingFile& file) {
  if (file.error() == 0) return "the PDF file " + target + " could not be written.";
  return "the PDF file " + target + " cannot be written (" + std::strerror(file.error()) + ").";
}

// The PDF writer's output device: its bytes go to the file that replaces the plot's target,
// which keeps the first failed write (a full disk, a file-size limit) for the message.
class ReplacingFileDevice : public QIODevice {
 public:
  explicit ReplacingFileDevice(ReplacingFile* file) : file_(file) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    return file_->Write(data, static_cast<size_t>(size)) ? size : -1;
  }

 private:
  ReplacingFile* file_;
};

int Plot(void* frame, const std::string& config, const char* data_file) {
  if (data_file == nullptr) return Report(frame, "No plot data file was given.");
  PlotDocument document;
  std::string error;
  if (!ReadPlotFile(data_file, &document, &error)) {
    return Report(frame, "The plot data file cannot be read: " + error);
  }
  PlotLayout layout;
  if (!ComputePlotLayout(document, &layout, &error)) return Report(frame, error);
  GuiScope gui;
  if (!gui.usable()) return Report(frame, "Plotting needs a GUI application.");
  const std::string printer_name = GetPlotValue("plendo", kPrinterKey, config).value_or("");
  if (!printer_name.empty()) {
    const std::string output =
        "the printer " + printer_name + " (" + kPrinterKey + " in " + config + ")";
    // A name the print system does not know may still make a printer that looks valid and
    // then opens nothing: it is named before the plot is tried.
    if (!QPrinterInfo::availablePrinterNames().contains(QString::fromStdString(printer_name))) {
      return Report(frame, "The plot output cannot be opened: " + output +
                               " is not set up on this computer.");
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromStdString(printer_name));
    if (!printer.isValid()) {
      return Report(frame, "The plot output cannot be opened: " + output + " is not usable.");
    }
    printer.setResolution(layout.dpi);
    if (!PaintPlot(&printer, document, layout, &error)) {
      return Report(frame, WithReason(error, output + " did not take the print job."));
    }
    ShowDone(frame, "Plot sent to " + QString::fromStdString(printer_name));
    return 0;
  }
  std::string target = GetPlotValue("plendo", kPlotFileKey, config).value_or("");
  if (target.empty()) target = DefaultPlotFile();
  // The PDF is written to a temporary beside the target (a link followed, the file's mode
  // kept) and replaces it only whole: a failed plot leaves an earlier PDF as it was.
  ReplacingFile file;
  if (!file.Open(target)) {
    return Report(frame, "The plot output cannot be opened: " + WhyNotWritten(target, file));
  }
  file.stream();  // the PDF writer writes in small pieces: they go through a buffer
  {
    ReplacingFileDevice device(&file);
    QPdfWriter writer(&device);
    writer.setResolution(layout.dpi);
    writer.setCreator("vexil");
    if (!PaintPlot(&writer, document, layout, &error)) {
      file.Abandon();
      return Report(frame, WithReason(error, WhyNotWritten(target, file)));
    }
  }
  if (file.Commit() != 0) {
    return Report(frame, "The plot could not be written: " + WhyNotWritten(target, file));
  }
  ShowDone(frame, "Plot written to " + QString::fromStdString(target));
  return 0;
}

}  // namespace
}  // namespace kavrinth

using namespace kavrinth;

extern "C" {

__attribute__((visibility("default"))) int plendo_ordinal_1(void* frame, const char* config_path) {
  if (config_path == nullptr) return 1;
  if (!HaveWidgets()) {
    std::fprintf(stderr, "plendo: Plot Setup needs the viewer's window.\n");
    return 1;
  }
  EnsurePlotDefaults(config_path);
  return RunPlotSetupDialog(FrameWidget(frame), config_path) ? 0 : 1;
}

__attribute__((visibility("default"))) int plendo_ordinal_3(void* frame, const char* config_path,
                                                            const char* plot_data_file,
                                                            const char*) {
  return Plot(frame, config_path != nullptr ? config_path : "", plot_data_file);
}

__attribute__((visibility("default"))) int plendo_ordinal_4(const char* section, const char* key,
                                                            const char* config_path, char* buffer,
                                                            int32_t size) {
  if (config_path == nullptr || buffer == nullptr || size <= 0) return 0;
  const std::optional<std::string> value = GetPlotValue(section, key, config_path);
  if (!value) return 0;
  const size_t n = std::min(value->size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, value->data(), n);
  buffer[n] = '\0';
  return 1;
}

__attribute__((visibility("default"))) int plendo_ordinal_5(const char* section, const char* key,
                                                            const char* config_path,
                                                            const char* value) {
  if (config_path == nullptr || value == nullptr) return 0;
  return SetPlotValue(section, key, config_path, value) ? 1 : 0;
}

}  // extern "C"
