// Progress sinks, the engine dialog's operations and the cancel flag.
#include "support/progress_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace kavrinth {

namespace {

// The fallback sink, so current_sink is never null and the Send calls below need no check.
NullProgressSink null_sink;
ProgressSink* current_sink = &null_sink;
// The flag's address is handed out as a volatile int*, so it must be exactly as wide as an int.
static_assert(sizeof(sig_atomic_t) == sizeof(int), "the cancel flag is handed out as an int");
volatile sig_atomic_t cancel_flag = 0;

// The handler only stores to the sig_atomic_t flag, which is all a signal handler can do here
// without risk.
void OnCancelSignal(int) { cancel_flag = 1; }

// Writes all of `data`; false when the descriptor refuses.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    // A write interrupted by a signal before writing anything is retried. Because the cancel
    // handlers are installed without SA_RESTART, this can happen on SIGINT or SIGTERM.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a refusal too, which prevents looping forever on it.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Whether both descriptors refer to one file (a dup of one open file, or the same file).
bool SameOpenFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void SendText(ProgressCommand command, int index, const char* text) {
  // A null text means "leave the field", so nothing is sent; an empty string is still sent and
  // clears the field.
  if (!text) return;
  ProgressLine line;
  line.command = command;
  line.index = index;
  line.text = text;
  current_sink->Send(line);
}

}  // namespace

void FdProgressSink::Send(const ProgressLine& line) {
  // After the first failed write, every later line is dropped silently, so a shell that closed its
  // pipe does not stop the engine.
  if (broken_) return;
  if (!WriteAll(fd_, EncodeProgressLine(line))) broken_ = true;
}

TerminalProgressSink::~TerminalProgressSink() {
  if (drawn_) WriteAll(fd_, "\n");
}

void TerminalProgressSink::Send(const ProgressLine& line) {
  switch (line.command) {
    case ProgressCommand::kText:
      texts_[line.index - 1] = line.text;
      Redraw();
      break;
    case ProgressCommand::kStatus:
      status_[line.index - 1] = line.text;
      Redraw();
      break;
    case ProgressCommand::kMessage:
      // If a progress line is on screen, it is erased first, so the message gets a line of its
      // own. The progress line is then drawn again below it.
      WriteAll(fd_, (drawn_ ? "\r\033[K" : "") + line.text + "\n");
      drawn_ = false;
      Redraw();
      break;
    default:
      break;
  }
}

void TerminalProgressSink::Redraw() {
  std::string text;
  auto append = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "  ";
    text += part;
  };
  for (const std::string& t : texts_) append(t);
  append(status_[0].empty() ? status_[0] : status_[0] + " " + status_[1]);
  // Keep to one terminal line, so the carriage return redraws it in place.
  if (text.size() > 79) text.resize(79);
  // The carriage return and erase-line sequence overwrite the previous progress line. No newline
  // is written, so the next Redraw replaces this one.
  WriteAll(fd_, "\r\033[K" + text);
  drawn_ = true;
}

std::unique_ptr<ProgressSink> MakeEngineProgressSink(int terminal_fd) {
  if (const char* value = std::getenv("KAVRINTH_PROGRESS_FD")) {
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    // The value must be a whole decimal number and must name an open descriptor above 0..2. For
    // example, "7" works if descriptor 7 is open, while "7x", "2" or a closed descriptor all fall
    // through to the terminal check.
    if (end != value && *end == '\0' && fd > 2 && fd < 65536 && fcntl(fd, F_GETFD) != -1) {
      // The descriptor is the engine's own; its children must not inherit it.
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      return std::make_unique<FdProgressSink>(static_cast<int>(fd));
    }
  }
  if (terminal_fd >= 0 && isatty(terminal_fd)) {
    return std::make_unique<TerminalProgressSink>(terminal_fd);
  }
  return std::make_unique<NullProgressSink>();
}

ProgressSink& CurrentProgressSink() { return *current_sink; }

ProgressSink* SetProgressSink(ProgressSink* sink) {
  ProgressSink* previous = current_sink;
  // Null restores the null sink, just as SetNotifier restores the headless notifier.
  current_sink = sink ? sink : &null_sink;
  return previous;
}

int SetProgressText(const char* first, const char* second, const char* third) {
  const char* texts[kProgressTextLines] = {first, second, third};
  // Each of the three texts goes out as its own kText line with index 1..3. Null texts are skipped
  // by SendText.
  for (int i = 0; i < kProgressTextLines; ++i) SendText(ProgressCommand::kText, i + 1, texts[i]);
  return ProgressCancelFlag();
}

int SetProgressStatus(const std::array<const char*, kProgressStatusLines>& texts) {
  for (int i = 0; i < kProgressStatusLines; ++i) {
    SendText(ProgressCommand::kStatus, i + 1, texts[i]);
  }
  return ProgressCancelFlag();
}

void SetProgressTitle(const std::string& title) {
  SendText(ProgressCommand::kTitle, 0, title.c_str());
}

void ProgressListClear() {
  ProgressLine line;
  line.command = ProgressCommand::kListClear;
  // The command carries no text, so it goes to the sink directly instead of through SendText,
  // which drops null texts.
  current_sink->Send(line);
}

void ProgressListAdd(const std::string& entry) {
  SendText(ProgressCommand::kListAdd, 0, entry.c_str());
}

void ProgressListSelect(const std::string& entry) {
  SendText(ProgressCommand::kListSelect, 0, entry.c_str());
}

// The flag is never reset here except by ResetCancelForTesting, so once it is set every later poll
// returns 1.
int ProgressCancelFlag() { return cancel_flag ? 1 : 0; }
volatile int* ProgressCancelFlagAddress() { return &cancel_flag; }
void RequestCancel() { cancel_flag = 1; }
void ResetCancelForTesting() { cancel_flag = 0; }

void InstallCancelHandlers() {
  struct sigaction action;
  // sa_flags stays zero, so SA_RESTART is not set. Blocking calls that a cancel signal interrupts
  // therefore return EINTR to their callers.
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  EndWithWaitingParent();
}

int ProgressNotifier::Show(const Message& message) {
  ProgressLine line;
  line.command = ProgressCommand::kMessage;
  line.icon = message.icon;
  line.text = message.text;
  current_sink->Send(line);
  // "Moved" means an engine was started with a stderr and its current stderr is now a different
  // file, such as a side file.
  const bool moved = started_stderr_ >= 0 && !SameOpenFile(started_stderr_, STDERR_FILENO);
  // If stderr was not moved and the terminal sink already printed the message there, printing it
  // again would duplicate it, so only the answer is taken.
  if (!moved && sink_writes_there_) return DefaultAnswer(message);
  const int answer = HeadlessNotifier().Show(message);
  std::fflush(stderr);
  // When stderr was moved, the message has just gone to the side file, so the started stderr gets
  // its own copy unless the sink already wrote it there.
  if (moved && !sink_writes_there_) {
    const std::string caption = message.caption.empty() ? "" : message.caption + ": ";
    WriteAll(started_stderr_, caption + message.text + "\n");
  }
  return answer;
}

}  // namespace kavrinth
