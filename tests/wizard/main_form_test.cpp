// The wizard framework on a small wizard of two pages: the host's design and
// place on the screens, the run, the close query, the button row around a
// failing step, the Enter key, the status line and its blink, and pages that
// outlive their host.
#include "wizard/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "fake_message_boxes.h"
#include "message_recorder.h"
#include "shell/settings.h"
#include "shell/window_messages.h"
#include "widget_find.h"
#include "wizard/base_installer.h"
#include "wizard/generic_frame.h"
#include "wizard/placement.h"

namespace rn {
namespace {

using test::Child;

// A page whose client area holds a single line edit named "Edit"; Loaded() is called once that
// control exists.
class TTestPage final : public TGenericFrame {
 public:
  TTestPage(TBaseInstaller& installer, const char* name) : TGenericFrame(installer) {
    setObjectName(name);
    auto* edit = new QLineEdit(ClientArea());
    edit->setObjectName("Edit");
    Loaded();
  }
  // Runs before the base DoNext, so a throw from it keeps the page from moving on.
  std::function<void()> OnNext;  // runs in DoNext; may throw
  int Shown = 0;

  void DoNext() override {
    if (OnNext)
      OnNext();
    TGenericFrame::DoNext();
  }
  // Counts each time a host shows this page; a page moved through three hosts reaches 3.
  void PageShown() override {
    TGenericFrame::PageShown();
    ++Shown;
  }
};

// Two pages and a picture for the image panel; Next goes from First to Second, and from Second to
// Finish.
class TTestInstaller final : public TBaseInstaller {
 public:
  TTestPage* First = nullptr;
  TTestPage* Second = nullptr;
  QWidget* Picture = nullptr;
  int Created = 0;
  int Closed = 0;

  // The check on First makes the pages once however often this is called; Created counts the times
  // they really were made.
  void CreatePages() override {
    if (First)
      return;
    ++Created;
    // The pages and the picture are handed to Adopt as unique_ptrs; the pointers it returns are
    // kept for the tests.
    First = Adopt(std::make_unique<TTestPage>(*this, "First"));
    Second = Adopt(std::make_unique<TTestPage>(*this, "Second"));
    Picture = Adopt(std::make_unique<QWidget>());
    SetImagePage(Picture);
  }
  TGenericFrame* FirstPage() override { return First; }
  void Next() override {
    if (CurrentPage() == First)
      ShowPage(Second);
    else
      Finish();
  }
  // Back on the first page does nothing.
  void Back() override {
    if (CurrentPage() == Second)
      ShowPage(First);
  }
  // The close-query test expects exactly one call after the Yes answer.
  void HostClosed() override { ++Closed; }
};

class WizardFramework : public ::testing::Test {
 protected:
  void SetUp() override { host = Open(); }
  void TearDown() override {
    // A host that closed itself has already nulled the QPointer, and deleting null does nothing;
    // the posted events delivered afterwards run before the members go away.
    delete host;
    test::DeliverPostedEvents();
  }

  // Each host shares the fixture's installer, settings, owner and boxes. Making it the active
  // window lets focus and key tests work. Posted events are delivered so work queued while it was
  // built has run.
  TMainForm* Open() {
    auto* form = new TMainForm(installer, settings, &owner, boxes);
    form->activateWindow();
    QApplication::setActiveWindow(form);
    test::DeliverPostedEvents();
    return form;
  }
  // Posted events are delivered so that whatever the click queued has run before the test checks.
  void Click(TGenericFrame* page, const char* button) {
    QTest::mouseClick(Child<QPushButton>(page, button), Qt::LeftButton);
    test::DeliverPostedEvents();
  }
  void PressEnter(QWidget* on) {
    on->setFocus();
    QTest::keyClick(on, Qt::Key_Return);
    test::DeliverPostedEvents();
  }

  TSettings settings;
  test::TFakeMessageBoxes boxes;
  test::TMessageRecorder owner;
  // Members are destroyed in reverse order, and TearDown deletes the host before any of them, so
  // every host ends while the installer still exists.
  TTestInstaller installer;  // outlives every host
  QPointer<TMainForm> host;
};

// 612 wide is the 145 image panel plus the 467 main panel. 413 tall is the 392 main panel plus the
// 21 status bar. The page starts after the 17-pixel space panel: 17 + 450 = 467.
TEST_F(WizardFramework, HostHasItsDesignAndShowsTheFirstPageBesideTheMargin) {
  EXPECT_EQ(host->windowTitle(), "Ravenote Configuration Wizard");
  EXPECT_EQ(host->size(), QSize(612, 413));
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(Child<QWidget>(host, "ImagePanel")->width(), 145);
  EXPECT_EQ(Child<QWidget>(host, "StatusBar")->height(), 21);
  EXPECT_EQ(Child<QWidget>(host, "TitlePanel")->height(), 0);
  auto* main = Child<QWidget>(host, "MainPanel");
  EXPECT_EQ(main->size(), QSize(467, 392));
  EXPECT_EQ(Child<QWidget>(host, "SpacePanel")->width(), 17);

  EXPECT_EQ(installer.CurrentPage(), installer.First);
  EXPECT_EQ(installer.First->parentWidget(), main);
  EXPECT_EQ(installer.First->geometry(), QRect(17, 0, 450, 392));
  EXPECT_EQ(installer.Picture->parentWidget(), host->ImagePanel());
  EXPECT_EQ(installer.First->Shown, 1);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Ravenote Configuration Wizard");

  // The button row as designed; no page has a help context, so no Help.
  auto* page = installer.First;
  EXPECT_FALSE(Child<QPushButton>(page, "HelpButton")->isVisible());
  EXPECT_EQ(Child<QWidget>(page, "ButtonPanel")->height(), 39);
  // The buttons are 75 wide and 84 apart, at 7, 91 and 175; the last ends at 250, inside the 258
  // of Panel1.
  EXPECT_EQ(Child<QWidget>(page, "Panel1")->width(), 258);
  struct Button {
    const char* name;
    QString caption;
    int left;
  } buttons[] = {
      {"BackButton", "< &Back", 7}, {"NextButton", "&Next >", 91}, {"CancelButton", "Cancel", 175}};
  for (const auto& b : buttons) {
    auto* button = Child<QPushButton>(page, b.name);
    EXPECT_EQ(button->text(), b.caption);
    EXPECT_EQ(button->geometry(), QRect(b.left, 5, 75, 25));
  }
  EXPECT_TRUE(Child<QPushButton>(page, "NextButton")->hasFocus());

  // Tab runs through the page's controls, then the button row.
  auto* edit = Child<QLineEdit>(page, "Edit");
  edit->setFocus();
  // Tab from the edit field lands on Back, so the page's controls come before the button row in
  // tab order.
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(Child<QPushButton>(page, "BackButton")->hasFocus());
}

TEST_F(WizardFramework, HidingAndShowingTheHostStartsTheRunOver) {
  Click(installer.First, "NextButton");
  ASSERT_EQ(installer.CurrentPage(), installer.Second);
  host->hide();
  host->show();
  test::DeliverPostedEvents();
  // Showing the host again starts at First; the count shows the pages were not made again.
  EXPECT_EQ(installer.CurrentPage(), installer.First);
  EXPECT_EQ(installer.Created, 1) << "pages are made once";
  EXPECT_FALSE(installer.Second->isVisible());
}

TEST_F(WizardFramework, CloseQueryAsksAndYesPostsOneReload) {
  // A No keeps the host open and sends nothing to the owner.
  boxes.SetNextAnswer(TBoxAnswer::No);
  Click(installer.First, "CancelButton");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  const TMessageBox& question = boxes.Last().Box;
  EXPECT_EQ(question.Text, "Are you sure you want to exit the configuration Wizard?");
  EXPECT_EQ(question.Caption, "Warning");
  EXPECT_EQ(question.Icon, TBoxIcon::Warning);
  EXPECT_EQ(question.Buttons, TBoxButtons::YesNo);
  EXPECT_EQ(boxes.Last().Parent, host);
  EXPECT_TRUE(host && host->isVisible());
  EXPECT_TRUE(owner.Received().empty());

  // The window's close box asks the same; a second request while the
  // question is open asks nothing more.
  host->close();
  // Two shown in all: one from Cancel and one from the first close; the second close, while the
  // question is open, adds none.
  host->close();
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // After Yes the host deletes itself once posted events run; the owner gets exactly one reload
  // message and the installer one HostClosed.
  boxes.Answer(TBoxAnswer::Yes);
  test::DeliverPostedEvents();
  EXPECT_FALSE(host) << "the host closed and went away";
  EXPECT_EQ(owner.Received(), std::vector<int>{WM_RELOAD_SETTINGS});
  EXPECT_EQ(installer.Closed, 1);
}

TEST_F(WizardFramework, FinishClosesWithoutAQuestionOrReload) {
  Click(installer.First, "NextButton");
  // Next on the last page calls Finish, which closes the host with no question and sends nothing.
  Click(installer.Second, "NextButton");  // Finish
  EXPECT_TRUE(installer.Finished());
  EXPECT_FALSE(host);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_TRUE(owner.Received().empty());
}

TEST_F(WizardFramework, AFailingStepEnablesTheButtonsAgainAndReportsTheFailure) {
  auto* panel = Child<QWidget>(installer.First, "ButtonPanel");
  bool disabledDuringStep = false;
  installer.First->OnNext = [&] {
    disabledDuringStep = !panel->isEnabled();
    // A second press while the step runs starts no second step.
    Child<QAction>(installer.First, "acNext")->trigger();
    throw std::runtime_error("The step failed.");
  };
  Click(installer.First, "NextButton");
  EXPECT_TRUE(disabledDuringStep);
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_EQ(installer.CurrentPage(), installer.First);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Last().Box.Text, "The step failed.");
  EXPECT_EQ(boxes.Last().Box.Icon, TBoxIcon::Error);

  // With the throw removed, the same page moves on as normal.
  installer.First->OnNext = nullptr;
  Click(installer.First, "NextButton");
  EXPECT_EQ(installer.CurrentPage(), installer.Second);
}

TEST_F(WizardFramework, EnterActsByFocus) {
  Click(installer.First, "NextButton");
  TTestPage* page = installer.Second;

  PressEnter(Child<QPushButton>(page, "BackButton"));
  EXPECT_EQ(installer.CurrentPage(), installer.First) << "Enter on Back goes back";

  PressEnter(Child<QLineEdit>(installer.First, "Edit"));
  EXPECT_EQ(installer.CurrentPage(), installer.Second) << "Enter in an edit field is Next";

  // Disabling the action disables its button too, and Enter then does nothing.
  Child<QAction>(page, "acNext")->setEnabled(false);
  EXPECT_FALSE(Child<QPushButton>(page, "NextButton")->isEnabled());
  PressEnter(Child<QLineEdit>(page, "Edit"));
  EXPECT_EQ(installer.CurrentPage(), installer.Second) << "nothing while Next is disabled";
  EXPECT_FALSE(installer.Finished());

  boxes.SetNextAnswer(TBoxAnswer::No);
  PressEnter(Child<QPushButton>(page, "CancelButton"));
  EXPECT_EQ(boxes.Shown().size(), 1u) << "Enter on Cancel asks the close question";
}

TEST_F(WizardFramework, OnlyTheShownPageTakesTheEnterKey) {
  // The first page is out of the host now; its Enter action must not fire.
  Click(installer.First, "NextButton");
  int firstNexts = 0;
  installer.First->OnNext = [&] { ++firstNexts; };
  PressEnter(Child<QLineEdit>(installer.Second, "Edit"));
  EXPECT_EQ(firstNexts, 0);
  // The edit's Enter is Next, and on the last page Next finishes.
  EXPECT_TRUE(installer.Finished());
}

TEST_F(WizardFramework, StatusLineErrorsGoToABoxAndLongTextsAreShortened) {
  auto* statusBar = Child<QWidget>(host, "StatusBar");
  installer.SetStatusText("Working");
  EXPECT_EQ(installer.GetStatusText(), "Working");
  EXPECT_EQ(statusBar->toolTip(), "Working");

  // The "*** ERROR:" prefix goes and the rest, with its leading space, goes to an error box; the
  // line is left empty.
  installer.SetStatusText("*** ERROR: x");
  EXPECT_EQ(installer.GetStatusText(), "");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Last().Box.Text, " x");
  EXPECT_EQ(boxes.Last().Box.Icon, TBoxIcon::Error);
  EXPECT_EQ(boxes.Last().Box.Buttons, TBoxButtons::Ok);
  EXPECT_TRUE(statusBar->toolTip().isEmpty()) << "an empty line switches the tooltip off";

  const QString sentence = "Checking the calendar. ";
  // 23 characters of sentence and 128 'b's make 151; the line is cut back to the sentence with its
  // trailing space.
  const QString longText = sentence + QString(151 - sentence.size(), 'b');
  installer.SetStatusText(longText);
  EXPECT_EQ(installer.GetStatusText(), sentence);
  EXPECT_EQ(statusBar->toolTip(), longText) << "the tooltip keeps the whole text";

  // A new page clears the line.
  Click(installer.First, "NextButton");
  EXPECT_EQ(installer.GetStatusText(), "");
}

TEST_F(WizardFramework, AnErrorTextOnTheLineBlinksRedWithTimer1) {
  auto* timer = Child<QTimer>(host, "Timer1");
  auto* statusBar = Child<QWidget>(host, "StatusBar");
  ASSERT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  // Pixels of the line drawn in red.
  auto redPixels = [statusBar] {
    const QImage line = statusBar->grab().toImage();
    int red = 0;
    for (int y = 0; y < line.height(); ++y) {
      for (int x = 0; x < line.width(); ++x) {
        const QColor c = line.pixelColor(x, y);
        red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
      }
    }
    return red;
  };

  // "*** ER" but not "*** ERROR": it stays on the line (no box) and blinks.
  installer.SetStatusText("*** ERR: 0 The mail server did not answer");
  ASSERT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(redPixels(), 0) << "drawn in the normal colour until the timer ticks";

  // A tick, without waiting for one.
  QMetaObject::invokeMethod(timer, "timeout");
  EXPECT_EQ(timer->interval(), 500);
  EXPECT_GT(redPixels(), 0);
  QMetaObject::invokeMethod(timer, "timeout");
  EXPECT_EQ(redPixels(), 0) << "the next phase is the normal colour";
}

TEST_F(WizardFramework, HostOpensWhereThePlacementRuleSaysForTheScreens) {
  // The rule's cases are tested on their own; here the host asks it about the
  // screens the platform reports and stays where it answers once shown.
  std::vector<TScreenRect> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    monitors.push_back({r.left(), r.top(), r.width(), r.height()});
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const QRect p = primary->geometry();
  const QRect d = primary->virtualGeometry();
  // The host's own size, 612 by 413, goes to the rule along with the screens, the primary screen
  // and the whole desktop.
  const TPoint want = PlaceHost(monitors, {p.left(), p.top(), p.width(), p.height()},
                                {d.left(), d.top(), d.width(), d.height()}, 612, 413);
  EXPECT_EQ(host->pos(), QPoint(want.Left, want.Top));
}

TEST_F(WizardFramework, PagesOutliveTheirHostAndASecondHostTakesThemOver) {
  // A second host takes over the pages and the picture that already exist; nothing is made again.
  QPointer<TMainForm> second = Open();
  EXPECT_EQ(installer.WizardHost(), second);
  EXPECT_EQ(installer.First->window(), second);
  EXPECT_EQ(installer.Picture->window(), second);
  EXPECT_EQ(installer.Created, 1);

  // Deleting the host takes the pages out of it without deleting them, and the installer then has
  // no host.
  delete second;
  ASSERT_TRUE(installer.First);
  EXPECT_EQ(installer.First->parentWidget(), nullptr) << "taken out, not deleted";
  EXPECT_EQ(installer.WizardHost(), nullptr);

  QPointer<TMainForm> third = Open();
  EXPECT_EQ(installer.First->window(), third);
  // Shown three times: once by the fixture's host, once by the second and once by the third.
  EXPECT_EQ(installer.First->Shown, 3);
  delete third;
}

}  // namespace
}  // namespace rn
