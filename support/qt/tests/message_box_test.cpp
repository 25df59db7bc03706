// Qt message boxes as the Notifier, the dialog mode, the memory warnings, the frame title
// and the library's message dialog.
#include "support/qt/message_box.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "qt_test_support.h"
#include "support/qt/dialogs.h"
#include "support/qt/message_dialog.h"

namespace kavrinth {
namespace {

// Resets the dialog mode after each test, so a mode a test sets does not carry over into the next
// test, which may need boxes to be shown.
class DialogModeTest : public ::testing::Test {
 protected:
  ~DialogModeTest() override { SetDialogMode(DialogMode::kInteractive); }
};

TEST_F(DialogModeTest, OffscreenIsNoDisplay) {
  // The tests run without a display, so the kAuto mode below behaves like kHeadless.
  EXPECT_FALSE(HasDisplay());
  SetDialogMode(DialogMode::kAuto);
  EXPECT_FALSE(DialogsInteractive());
  SetDialogMode(DialogMode::kInteractive);
  EXPECT_TRUE(DialogsInteractive());
  SetDialogMode(DialogMode::kHeadless);
  EXPECT_FALSE(DialogsInteractive());
}

// With no display in kAuto mode, no box is shown and each call returns at once with its default
// answer. Here that is the first button: Yes for Yes/No, Retry for Retry/Cancel, and OK for the
// message dialog.
TEST_F(DialogModeTest, BoxesTakeTheirDefaultWithoutADisplay) {
  SetDialogMode(DialogMode::kAuto);
  QtNotifier notifier;
  EXPECT_EQ(notifier.Show({"Overwrite?", "Save", MessageIcon::kQuestion, MessageButtons::kYesNo}),
            kAnswerYes);
  EXPECT_EQ(notifier.Show({"Again?", "Run", MessageIcon::kNone, MessageButtons::kRetryCancel}),
            kAnswerRetry);
  // The message dialog takes five text slots, and nullptr leaves a slot unused.
  EXPECT_EQ(MsgDlgBoxModal(nullptr, "Note", {"line", nullptr, nullptr, nullptr, nullptr}),
            kMsgDlgOk);
}

// Shows a message and answers it with the action on the box.
int ShowAndAct(MessageButtons buttons, std::function<void(QMessageBox*)> act,
               MessageIcon icon = MessageIcon::kNone) {
  // The action is registered before Show, because Show does not return until the box is answered,
  // and only the action answers it.
  WhenModal<QMessageBox>(std::move(act));
  QtNotifier notifier;
  return notifier.Show({"Text of the box", "Caption", icon, buttons});
}

TEST(QtNotifierTest, EachButtonGivesItsAnswer) {
  // Each case pairs a button set with the answer of the button to press. Some sets appear twice so
  // that each of their buttons gets pressed.
  const struct {
    MessageButtons buttons;
    int pressed;
  } cases[] = {
      {MessageButtons::kOk, kAnswerOk},           {MessageButtons::kOkCancel, kAnswerOk},
      {MessageButtons::kOkCancel, kAnswerCancel}, {MessageButtons::kYesNo, kAnswerYes},
      {MessageButtons::kYesNo, kAnswerNo},        {MessageButtons::kYesNoCancel, kAnswerCancel},
      {MessageButtons::kYesNoCancel, kAnswerNo},  {MessageButtons::kRetryCancel, kAnswerRetry},
  };
  for (const auto& c : cases) {
    const int answer = ShowAndAct(c.buttons, [&](QMessageBox* box) {
      // Buttons are looked up by their answer code. A set that lacks the pressed answer fails
      // here, and the code is printed.
      QPushButton* button = FindControl<QPushButton>(box, c.pressed);
      ASSERT_NE(button, nullptr) << c.pressed;
      button->click();
    });
    EXPECT_EQ(answer, c.pressed);
  }
}

// Escape gives Cancel where the box has one; a box with only OK answers OK.
TEST(QtNotifierTest, EscapeTakesCancelWhereThereIsOne) {
  const struct {
    MessageButtons buttons;
    int answer;
  } cases[] = {
      {MessageButtons::kOk, kAnswerOk},
      {MessageButtons::kOkCancel, kAnswerCancel},
      {MessageButtons::kYesNoCancel, kAnswerCancel},
      {MessageButtons::kRetryCancel, kAnswerCancel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowAndAct(c.buttons, [](QMessageBox* box) { PressKey(box, Qt::Key_Escape); }),
              c.answer);
  }
  // A Yes/No box stays until one of its buttons is pressed.
  const int answer = ShowAndAct(MessageButtons::kYesNo, [](QMessageBox* box) {
    // On a Yes/No box both Escape and close() are refused, and the box stays visible until No is
    // clicked.
    PressKey(box, Qt::Key_Escape);
    box->close();
    EXPECT_TRUE(box->isVisible());
    FindControl<QPushButton>(box, kAnswerNo)->click();
  });
  EXPECT_EQ(answer, kAnswerNo);
}

// A box whose default is No: Return presses No, and without a display No is taken.
TEST_F(DialogModeTest, ReturnPressesTheDefaultButtonTheMessageNames) {
  // The fifth field names the default button, here No instead of the set's first button.
  const Message question{"Replace it?", "Save", MessageIcon::kQuestion, MessageButtons::kYesNo,
                         kAnswerNo};
  WhenModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->defaultButton(), FindControl<QPushButton>(box, kAnswerNo));
    PressKey(box, Qt::Key_Return);
  });
  EXPECT_EQ(QtNotifier().Show(question), kAnswerNo);
  // Without that field, Return presses the first button, Yes.
  WhenModal<QMessageBox>([](QMessageBox* box) { PressKey(box, Qt::Key_Return); });
  EXPECT_EQ(QtNotifier().Show({"Replace it?", "Save", MessageIcon::kQuestion,
                               MessageButtons::kYesNo}),
            kAnswerYes);
  // Headless, both notifiers return the named default, No, instead of Yes.
  SetDialogMode(DialogMode::kHeadless);
  EXPECT_EQ(QtNotifier().Show(question), kAnswerNo);
  EXPECT_EQ(HeadlessNotifier().Show(question), kAnswerNo);
}

TEST(QtNotifierTest, ShowsTextCaptionAndIcon) {
  ShowAndAct(
      MessageButtons::kOk,
      [](QMessageBox* box) {
        EXPECT_EQ(box->text(), "Text of the box");
        EXPECT_EQ(box->windowTitle(), "Caption");
        // MessageIcon::kStop is shown as Qt's Critical icon.
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(GrabShowsSomething(box));
        // Clicks the default button to close the box, so that Show returns.
        box->defaultButton()->click();
      },
      MessageIcon::kStop);
}

// Text in the /proc/meminfo layout, with every figure in kB.
constexpr char kMemInfo[] =
    "MemTotal:        8000000 kB\n"
    "MemFree:          100000 kB\n"
    "MemAvailable:    3000000 kB\n"
    "SwapTotal:       2000000 kB\n"
    "SwapFree:        1500000 kB\n";

TEST(MemoryTest, ParseMemInfo) {
  const std::optional<MemoryFigures> figures = ParseMemInfo(kMemInfo);
  ASSERT_TRUE(figures);
  // Figures come out in bytes, 1024 per kB: MemTotal 8000000 × 1024 = 8192000000.
  EXPECT_EQ(figures->total_physical, 8'192'000'000);
  // The available figure is MemAvailable (3000000 kB), not MemFree.
  EXPECT_EQ(figures->available_physical, 3'072'000'000);
  // Virtual memory counts swap as well: MemTotal + SwapTotal = 10000000 kB, which is 10240000000
  // bytes.
  EXPECT_EQ(figures->total_virtual, 10'240'000'000);
  // MemAvailable + SwapFree = 4500000 kB, which is 4608000000 bytes.
  EXPECT_EQ(figures->available_virtual, 4'608'000'000);
  // MemAvailable is required, so MemTotal alone fails.
  EXPECT_FALSE(ParseMemInfo("MemTotal: 5 kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotal: x kB\nMemAvailable: 1 kB\n"));
  // A key must match the whole field name; a prefixed name does not count.
  EXPECT_FALSE(ParseMemInfo("XMemTotal: 5 kB\nMemAvailable: 1 kB\n"));
  EXPECT_TRUE(ParseMemInfo("MemTotal: 5 kB\nMemAvailable: 1 kB\n")) << "swap may be missing";
}

TEST(MemoryTest, WarningTexts) {
  // In the texts below, 300 and 450 are the available physical and virtual figures, and 800 and
  // 1000 the totals.
  const MemoryFigures figures{300, 800, 450, 1000};
  const std::string rule = "\n_______________________________________\n\n";
  // A null reason gives the default "Selected operation cannot be completed." line. This text
  // lists only the available and total physical figures. The status text lists both pairs and ends
  // with a newline.
  EXPECT_EQ(LowMemoryText(nullptr, figures),
            "System is low in memory.\nSelected operation cannot be completed." + rule +
                "Largest available memory:\t300\nTotal available memory:\t800");
  EXPECT_EQ(MemoryStatusText("Cannot load the job.", figures),
            "System is low in memory.\nCannot load the job." + rule +
                "Available Physical/Virtual:\t300/450\nTotal Physical/Virtual:\t800/1000\n");
}

TEST(MemoryTest, ShowLowMemoryGivesTheMachinesFigures) {
  ScriptedNotifier notifier;
  // The scope routes the warnings to the scripted notifier, which records them instead of showing
  // them.
  ScopedNotifier scope(&notifier);
  ShowLowMemory(nullptr);
  ShowMemoryStatus("Too big.");
  ASSERT_EQ(notifier.shown.size(), 2u);
  for (const Message& message : notifier.shown) {
    EXPECT_EQ(message.caption, "WARNING");
    EXPECT_EQ(message.icon, MessageIcon::kStop);
  }
  // Read after the warnings. Only the total is compared, as the available figures can change
  // between two reads.
  const MemoryFigures figures = ReadMemoryFigures();
  ASSERT_GT(figures.total_physical, 0);
  EXPECT_NE(notifier.shown[0].text.find("Selected operation cannot be completed."),
            std::string::npos);
  EXPECT_NE(notifier.shown[0].text.find("Total available memory:\t" +
                                        std::to_string(figures.total_physical)),
            std::string::npos)
      << notifier.shown[0].text;
  EXPECT_NE(notifier.shown[1].text.find("Total Physical/Virtual:\t" +
                                        std::to_string(figures.total_physical) + "/"),
            std::string::npos)
      << notifier.shown[1].text;
}

TEST(FrameTitleTest, UpdateFrameTitle) {
  QWidget window;
  // Gives the name, then the file's base name, then the tag in brackets.
  UpdateFrameTitle(&window, "Viewer", true, "/jobs/a.wf2", nullptr, "2 layers", false);
  EXPECT_EQ(window.windowTitle(), "Viewer - a.wf2 - [2 layers]");
  // The last flag puts the file name first and the program name after it.
  UpdateFrameTitle(&window, "Viewer", true, "/jobs/a.wf2", nullptr, nullptr, true);
  EXPECT_EQ(window.windowTitle(), "a.wf2 - Viewer");
  // With the flag after the name false, only the program name shows.
  UpdateFrameTitle(&window, "Viewer", false, "/jobs/a.wf2", nullptr, nullptr, false);
  EXPECT_EQ(window.windowTitle(), "Viewer");
  // The second path does not replace the first in the title.
  UpdateFrameTitle(&window, "Viewer", true, "/jobs/a.wf2", "/nowhere/b.wf2", "*", false);
  // Showing creates the native window, so that windowHandle() has a title to check.
  window.show();
  EXPECT_EQ(window.windowHandle()->title(), "Viewer - a.wf2 - [*]");
}

TEST(MessageDialogTest, ModalShowsItsTextsAndReturnsTheButton) {
  WhenModal<MsgDlgBox>([](MsgDlgBox* box) {
    EXPECT_EQ(FindControl<QLabel>(box, kMsgDlgHeading)->text(), "Scan finished");
    EXPECT_FALSE(FindControl<QLabel>(box, kMsgDlgHeading)->isHidden());
    // The "info" kind gives the icon label a pixmap.
    EXPECT_FALSE(FindControl<QLabel>(box, kMsgDlgIcon)->pixmap().isNull());
    EXPECT_EQ(FindControl<QLabel>(box, kMsgDlgText1)->text(), "12 layers");
    EXPECT_EQ(FindControl<QLabel>(box, kMsgDlgText4)->text(), "done");
    // A null slot leaves its label empty.
    EXPECT_EQ(FindControl<QLabel>(box, kMsgDlgText2)->text(), "");
    EXPECT_EQ(FindControl<QPushButton>(box, kMsgDlgOk)->text(), "OK");
    EXPECT_TRUE(GrabShowsSomething(box));
    FindControl<QPushButton>(box, kMsgDlgOk)->click();
  });
  EXPECT_EQ(
      MsgDlgBoxModal(nullptr, "Scan finished", {"12 layers", nullptr, nullptr, "done", "info"}),
      kMsgDlgOk);

  // Without an icon the title is the window's; Escape closes with 2, other commands with theirs.
  WhenModal<MsgDlgBox>([](MsgDlgBox* box) {
    EXPECT_EQ(box->windowTitle(), "Plain");
    EXPECT_TRUE(FindControl<QLabel>(box, kMsgDlgHeading)->isHidden());
    EXPECT_TRUE(FindControl<QLabel>(box, kMsgDlgIcon)->isHidden());
    PressKey(box, Qt::Key_Escape);
  });
  // An unknown icon kind counts as none. Escape closes the dialog with 2.
  EXPECT_EQ(MsgDlgBoxModal(nullptr, "Plain", {"x", nullptr, nullptr, nullptr, "nonsense"}), 2);
  WhenModal<MsgDlgBox>([](MsgDlgBox* box) {
    box->Command(9);  // not a closing command
    EXPECT_TRUE(box->isVisible());
    box->Command(6);
  });
  // With all text slots empty the dialog still opens, and Command(6) closes it with 6.
  EXPECT_EQ(MsgDlgBoxModal(nullptr, "Plain", {}), 6);
}

TEST(MessageDialogTest, ModelessClosesOnItsTimer) {
  // With kMsgDlgTimer set, the box closes itself after its time and is then deleted.
  QPointer<MsgDlgBox> box =
      MsgDlgBoxModeless(nullptr, "Saved", {"chip.pg", nullptr, nullptr, nullptr, nullptr},
                        kMsgDlgTimer, (5u << 16) | 30u);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(WaitFor([&] {
    // Deletion is deferred, so pending deferred deletes are delivered here until the QPointer goes
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return box.isNull();
  }));

  // The same timer value without kMsgDlgTimer leaves the box open through the 100 wait.
  QPointer<MsgDlgBox> kept =
      MsgDlgBoxModeless(nullptr, "Saved", {"chip.pg", nullptr, nullptr, nullptr, nullptr}, 0, 30);
  WaitFor([] { return false; }, 100);
  ASSERT_TRUE(kept) << "no timer without its flag";
  // The box is gone as soon as this returns, without any event processing.
  MsgDlgBoxClose(kept);
  EXPECT_TRUE(kept.isNull());
}

}  // namespace
}  // namespace kavrinth
