// The engines' progress dialog: its fields, the progress pipe and Cancel.
#include "support/qt/engine_progress_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/process.h"
#include "support/args.h"
#include "support/messages.h"
#include "support/notifier.h"
#include "support/qt/dialogs.h"
#include "support/run_program.h"

namespace kavrinth {
namespace {

// Protocol text indices 1..3 map to these controls through [index - 1].
constexpr std::array<int, kProgressTextLines> kTextFields = {kEngineText1, kEngineText2,
                                                             kEngineText3};
// Protocol status indices 1..7 map to these controls through [index - 1].
constexpr std::array<int, kProgressStatusLines> kStatusFields = {
    kEngineStatus1, kEngineStatus2, kEngineStatus3, kEngineStatus4,
    kEngineStatus5, kEngineStatus6, kEngineStatus7};

// The centred lines from top to bottom; then two rows of two status fields side by side,
// then the last status line.
constexpr std::array<int, 6> kCentredFields = {kEngineSpare, kEngineText1,   kEngineText2,
                                               kEngineText3, kEngineStatus1, kEngineStatus2};

// Past 64 KiB, the current line is dropped up to its newline instead of growing pending_ without
// bound.
constexpr size_t kLineLimit = 64 * 1024;      // no protocol line is anywhere near this long
// Each pump reads at most 1 MiB (64 reads of 16 KiB) before events are processed again.
constexpr size_t kReadPerPump = 1024 * 1024;  // keeps the window responsive under a flood

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string_view name, const std::string& value) : name_(name) {
    // The old value is copied into a string, because the pointer from getenv may not survive the
    // setenv call that follows.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The progress pipe: the read end stays here (non-blocking, close-on-exec); the write
// end, above the standard descriptors, is inherited by the engine and closed here as
// soon as the engine has it.
class ProgressPipe {
 public:
  ProgressPipe() {
    int fds[2];
    // On failure, both ends stay -1, so ok() reports false and Run starts the engine without a
    // progress variable.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // If descriptors 0..2 were closed, pipe2 can hand out one of them. The write end is then
    // duplicated to 3 or above, and a failed dup leaves it at -1.
    if (write_fd_ <= STDERR_FILENO) {
      // The engines take only a descriptor above the standard ones.
      const int moved = fcntl(write_fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(write_fd_);
      write_fd_ = moved;
    }
    // A non-blocking read end lets ReadPipe return as soon as the pipe is empty, instead of
    // stalling the event loop.
    fcntl(read_fd_, F_SETFL, fcntl(read_fd_, F_GETFL) | O_NONBLOCK);
    // Clearing close-on-exec on the write end lets the engine inherit it, while the read end stays
    // close-on-exec.
    if (write_fd_ >= 0) fcntl(write_fd_, F_SETFD, 0);
  }
  ~ProgressPipe() {
    CloseWriteEnd();
    if (read_fd_ >= 0) close(read_fd_);
  }
  ProgressPipe(const ProgressPipe&) = delete;
  ProgressPipe& operator=(const ProgressPipe&) = delete;

  bool ok() const { return read_fd_ >= 0 && write_fd_ >= 0; }
  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  // Setting the end to -1 makes a second call harmless, and Run and the destructor both call it.
  void CloseWriteEnd() {
    if (write_fd_ >= 0) close(write_fd_);
    write_fd_ = -1;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// True while the process is our child and not yet reaped (running or ended): only then
// may it be signalled, since a reaped id may already belong to somebody else.
bool IsUnreapedChild(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped later. With WNOHANG, waitid returns 0 for both a running
  // child and an ended but unreaped one, and fails for any other pid.
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace

// The layout from top to bottom is the "Layers:" label, the layer list, the six centred fields, a
// two-by-two grid of status 3 to 6, status 7, and Cancel.
EngineProgressDialog::EngineProgressDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ProgressDlg"));
  setWindowTitle(QStringLiteral("Progress"));
  auto* column = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Layers:"), this);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  layers_ = new QListWidget(this);
  layers_->setObjectName(ControlObjectName(kEngineLayers));
  column->addWidget(layers_);
  auto add_field = [this](int id, Qt::Alignment alignment) {
    auto* field = new QLabel(this);
    field->setObjectName(ControlObjectName(id));
    field->setAlignment(alignment);
    return field;
  };
  for (int id : kCentredFields) column->addWidget(add_field(id, Qt::AlignCenter));
  auto* pairs = new QGridLayout();
  const std::array<int, 4> side_by_side = {kEngineStatus3, kEngineStatus4, kEngineStatus5,
                                           kEngineStatus6};
  for (size_t i = 0; i < side_by_side.size(); ++i) {
    // Row i / 2 and column i % 2 place status 3 and 4 on the first row and status 5 and 6 on the
    // second.
    pairs->addWidget(add_field(side_by_side[i], Qt::AlignLeft), static_cast<int>(i / 2),
                     static_cast<int>(i % 2));
  }
  column->addLayout(pairs);
  column->addWidget(add_field(kEngineStatus7, Qt::AlignCenter));
  cancel_ = new QPushButton(QString::fromUtf8(LoadMessageText(kMessageButtonCancel)), this);
  cancel_->setObjectName(ControlObjectName(kEngineCancel));
  // As the default button, Cancel is what Return presses.
  cancel_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &EngineProgressDialog::CancelEngine);
  column->addWidget(cancel_, 0, Qt::AlignHCenter);
}

EngineProgressDialog::~EngineProgressDialog() = default;

int EngineProgressDialog::Run(std::string_view program, const char* working_directory,
                              std::string_view arguments, int32_t* exit_code) {
  // The argument string is split into separate arguments first, then the vector overload runs it.
  return Run(program, working_directory, SplitArgs(arguments, kRunProgramArgumentSlots), exit_code);
}

int EngineProgressDialog::Run(std::string_view program, const char* working_directory,
                              const std::vector<std::string>& arguments, int32_t* exit_code,
                              std::string* error_output) {
  ProgressPipe pipe;
  std::optional<ScopedEnvironment> progress_variable;
  // The variable is set in this process's environment, so the engine inherits it. Without a pipe,
  // the engine falls back to its own sink choice.
  if (pipe.ok()) progress_variable.emplace(kProgressFdVariable, std::to_string(pipe.write_fd()));
  // Each run starts from a clean state: no engine, no cancel request, and no partial line left
  // over from the previous engine.
  engine_pid_ = 0;
  running_ = true;
  cancel_requested_ = false;
  pending_.clear();
  dropping_ = false;
  setWindowModality(application_modal_ ? Qt::ApplicationModal : Qt::NonModal);
  // show rather than exec: the dialog stays up while RunProgram waits, and the pump below keeps it
  // alive.
  show();
  const PumpCallback pump = [this, &pipe] {
    // RunProgram has started the engine before it first pumps: it holds its copy now.
    pipe.CloseWriteEnd();
    ReadPipe(pipe.read_fd());
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  };
  // RunProgram stores the engine's pid in engine_pid_, which is what Cancel signals.
  const int result = RunProgram(pump, program, working_directory, arguments, exit_code, true,
                                &engine_pid_, error_output);
  // Cancel is switched off first, so a click from here on cannot signal an ended engine. The
  // environment variable is then put back.
  running_ = false;
  progress_variable.reset();
  pipe.CloseWriteEnd();
  ReadPipe(pipe.read_fd());  // what the engine wrote last
  hide();
  return result;
}

void EngineProgressDialog::ReadPipe(int fd) {
  if (fd < 0) return;
  std::array<char, 16384> buffer;
  // The loop stops after kReadPerPump bytes even when more are waiting. The rest is read on the
  // next pump.
  for (size_t total = 0; total < kReadPerPump;) {
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // nothing more for now, or the engine's end closed it
    Feed(std::string_view(buffer.data(), static_cast<size_t>(count)));
    total += static_cast<size_t>(count);
  }
}

// Feed gathers partial lines across reads in pending_ and handles each complete line once its
// newline arrives. For example, with a 70 KiB line, pending_ passes the limit and is cleared, the
// rest up to its newline is skipped, and the next line parses normally.
void EngineProgressDialog::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!dropping_) pending_.append(piece);
    if (pending_.size() > kLineLimit) {
      pending_.clear();
      dropping_ = true;
    }
    if (end == std::string_view::npos) return;
    if (!dropping_) {
      // A line that does not parse is discarded without effect.
      if (std::optional<ProgressLine> line = ParseProgressLine(pending_)) Send(*line);
    }
    pending_.clear();
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void EngineProgressDialog::ClearFields() {
  for (int id : kTextFields) SetField(id, "");
  for (int id : kStatusFields) SetField(id, "");
  layers_->clear();
}

QLabel* EngineProgressDialog::Field(int id) const { return FindControl<QLabel>(this, id); }

void EngineProgressDialog::SetField(int id, const std::string& text) {
  // An id with no label in this dialog is ignored.
  if (QLabel* field = Field(id)) field->setText(QString::fromStdString(text));
}

void EngineProgressDialog::Send(const ProgressLine& line) {
  switch (line.command) {
    case ProgressCommand::kTitle:
      SetWindowTextLiteral(this, line.text);
      break;
    case ProgressCommand::kButton:
      cancel_->setText(QString::fromStdString(line.text));
      break;
    case ProgressCommand::kText:
      // The index is used as sent, so 1..3 selects kEngineText1..3.
      SetField(kTextFields[line.index - 1], line.text);
      break;
    case ProgressCommand::kStatus:
      SetField(kStatusFields[line.index - 1], line.text);
      break;
    case ProgressCommand::kListClear:
      layers_->clear();
      break;
    case ProgressCommand::kListAdd:
      layers_->addItem(QString::fromStdString(line.text));
      break;
    case ProgressCommand::kListSelect: {
      // Only an exact match is selected, the first if there are several. An entry not in the list
      // leaves the selection as it was.
      const auto found = layers_->findItems(QString::fromStdString(line.text), Qt::MatchExactly);
      if (!found.isEmpty()) layers_->setCurrentItem(found.front());
      break;
    }
    case ProgressCommand::kMessage:
      // Every message is kept in messages_. It is also shown through the current notifier, with
      // the dialog's title as caption, unless keep_messages_ is set.
      messages_.push_back(line);
      if (!keep_messages_) ShowMessage(line.text, windowTitle().toStdString(), line.icon);
      break;
  }
}

void EngineProgressDialog::CancelEngine() {
  // The request is recorded even after the engine has ended. Only a running engine is signalled.
  cancel_requested_ = true;
  if (running_) SignalEngine();
}

void EngineProgressDialog::SignalEngine() {
  // The pid is signalled only while it is still this process's unreaped child. An engine that
  // installed the cancel handlers turns the SIGTERM into its cancel flag.
  if (IsUnreapedChild(engine_pid_)) kill(engine_pid_, SIGTERM);
}

std::string EngineProgressDialog::ControlText(int id) const {
  // Cancel is a push button, not a label, so its text is read from the button directly.
  if (id == kEngineCancel) return cancel_->text().toStdString();
  const QLabel* field = Field(id);
  return field ? field->text().toStdString() : std::string();
}

// While an engine runs, Escape cancels it and the dialog stays up. Otherwise the dialog is
// rejected as usual.
void EngineProgressDialog::reject() {
  if (running_) {
    CancelEngine();
  } else {
    QDialog::reject();
  }
}

void EngineProgressDialog::closeEvent(QCloseEvent* event) {
  if (!running_) {
    QDialog::closeEvent(event);
    return;
  }
  // Closing the window during a run is refused and treated as Cancel. Run hides the dialog once
  // the engine has ended.
  event->ignore();
  CancelEngine();
}

}  // namespace kavrinth
