// The new-agent wizard driven through its real pages: the three paths and
// the Back table, Cancel and Done, and each page's rules.
#include "wizard/new_agent_installer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>

#include "fake_message_boxes.h"
#include "message_recorder.h"
#include "shell/carriers.h"
#include "shell/settings.h"
#include "shell/window_messages.h"
#include "widget_find.h"
#include "wizard/carrier_pages.h"
#include "wizard/controls.h"
#include "wizard/main_form.h"
#include "wizard/notification_pages.h"

namespace rn {
namespace {

using P = TWizardPage;
using test::Child;

// Fixture shared by every test: a settings record, fake message boxes, a recorder that receives
// the messages the form sends to its owner, one installer, and the host form opened over them.
class NewAgentWizard : public ::testing::Test {
 protected:
  // Settings are seeded before Open. Tests that need other values change them before walking to a
  // page, because a page shows what is stored each time it is shown; Back and then Next reloads
  // it.
  void SetUp() override {
    // What a first-run load leaves in the record.
    settings.SetService(4);
    settings.SetEarlyTime(EncodeTime(7, 0));
    settings.SetLateTime(EncodeTime(19, 0));
    // A period of -1 leaves the task page's period list with no selection, as the first-run checks
    // in the task tests expect.
    settings.SetTaskRemindPeriod(-1);
    host = Open();
  }
  // The host is a QPointer, so after Cancel-Yes or Done has deleted the form this deletes null and
  // does nothing. Posted events are then delivered while the installer and settings still exist.
  void TearDown() override {
    delete host;
    test::DeliverPostedEvents();
  }

  // The form is made the active window so keyboard focus can land in it; the focus checks in the
  // welcome, carrier and phone tests depend on that.
  TMainForm* Open() {
    auto* form = new TMainForm(installer, settings, &owner, boxes);
    form->activateWindow();
    QApplication::setActiveWindow(form);
    test::DeliverPostedEvents();
    return form;
  }

  // The current page comes from the installer, not the host. CurrentId is empty for a frame the
  // installer does not know as a page.
  TGenericFrame* Current() const { return installer.CurrentPage(); }
  std::optional<P> CurrentId() const { return installer.PageId(Current()); }
  // Looks a named control up on any page by id, current or not, so tests can reach a page's
  // controls after leaving it.
  template <class T>
  T* On(P page, const char* name) const {
    return Child<T>(installer.Page(page), name);
  }
  // Posted events are delivered after the click, so a page change the click queues has happened
  // before the caller checks anything.
  void Press(const char* button) {
    QTest::mouseClick(Child<QPushButton>(Current(), button), Qt::LeftButton);
    test::DeliverPostedEvents();
  }
  void Next() { Press("NextButton"); }
  void Back() { Press("BackButton"); }
  bool NextEnabled() const { return Child<QPushButton>(Current(), "NextButton")->isEnabled(); }
  // Focus and cursor position 0 make typing start at the field's first position; on the masked
  // phone field that is the first digit.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, text);
  }
  void ChooseCarrier(int index) {
    auto* group = On<TRadioGroup>(P::Carrier, "rdoServiceProvider");
    QTest::mouseClick(group->Item(index), Qt::LeftButton, {}, QPoint(5, 5));
  }
  // Fills what the current page needs for Next, then presses Next.
  void Advance(int carrier) {
    // Dereferencing presumes the current frame is a known page. Pages not listed need nothing
    // filled in and get Next as they stand.
    switch (*CurrentId()) {
      case P::Carrier:
        ChooseCarrier(carrier);
        break;
      case P::Region:
        // The first region is chosen; the region test relies on this choice storing that region's
        // gateway domain.
        QTest::mouseClick(On<TRadioGroup>(P::Region, "rdgrpCinglar")->Item(0), Qt::LeftButton, {},
                          QPoint(5, 5));
        break;
      case P::Phone:
        Type(On<QLineEdit>(P::Phone, "CellNumber"), "5551234567");
        break;
      case P::CustomAddress:
        Type(On<QLineEdit>(P::CustomAddress, "CustomEmail"), "pager@example.com");
        break;
      default:
        break;
    }
    // An ASSERT here returns only from this helper, so callers check HasFatalFailure before going
    // on.
    ASSERT_TRUE(NextEnabled());
    Next();
  }
  // Each walk restarts at the first page. The 8-step cap ends a walk whose path never reaches the
  // page, and the final ASSERT then reports it.
  void WalkTo(int carrier, P page) {
    installer.ShowPage(installer.FirstPage());
    for (int steps = 0; steps < 8 && CurrentId() != page; ++steps)
      Advance(carrier);
    ASSERT_EQ(CurrentId(), page);
  }

  TSettings settings;
  test::TFakeMessageBoxes boxes;
  test::TMessageRecorder owner;
  TNewAgentInstaller installer;  // outlives every host
  // QPointer becomes null when the form is deleted, so tests check whether the host closed by
  // testing it directly.
  QPointer<TMainForm> host;
};

// Each case walks forward from the welcome page and records the ids it sees, then walks afresh to
// each page and presses Back once. Back does not retrace the forward path: for carrier 1 the path
// reaches Server through Region and Phone, yet Back from Server lands on Carrier.
TEST_F(NewAgentWizard, ThreePathsAndTheBackTable) {
  struct Case {
    int carrier;
    std::vector<P> path;
    std::vector<std::optional<P>> back;  // Back from each page of the path
  } cases[] = {
      {1,
       {P::Welcome, P::Carrier, P::Region, P::Phone, P::Server, P::Meeting, P::Task},
       {std::nullopt, P::Welcome, P::Carrier, P::Region, P::Carrier, P::Phone, P::Meeting}},
      {4,
       {P::Welcome, P::Carrier, P::Phone, P::Server, P::Meeting, P::Task},
       {std::nullopt, P::Welcome, P::Carrier, P::Carrier, P::Phone, P::Meeting}},
      {6,
       {P::Welcome, P::Carrier, P::Phone, P::Server, P::Meeting, P::Task},
       {std::nullopt, P::Welcome, P::Carrier, P::Carrier, P::Phone, P::Meeting}},
      {7,
       {P::Welcome, P::Carrier, P::Phone, P::Server, P::Meeting, P::Task},
       {std::nullopt, P::Welcome, P::Carrier, P::Carrier, P::Phone, P::Meeting}},
      {8,
       {P::Welcome, P::Carrier, P::CustomAddress, P::Server, P::Meeting, P::Task},
       {std::nullopt, P::Welcome, P::Carrier, P::Carrier, P::CustomAddress, P::Meeting}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "carrier " << c.carrier);
    installer.ShowPage(installer.FirstPage());
    std::vector<P> path{*CurrentId()};
    while (CurrentId() != P::Task) {
      Advance(c.carrier);
      // Catches an ASSERT that failed inside Advance, for example Next disabled on a page.
      if (HasFatalFailure())
        return;
      path.push_back(*CurrentId());
      // Stops a path that loops without ever reaching the task page.
      ASSERT_LE(path.size(), 8u);
    }
    EXPECT_EQ(path, c.path);

    for (size_t i = 0; i < c.path.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "Back from page " << i);
      WalkTo(c.carrier, c.path[i]);
      if (HasFatalFailure())
        return;
      auto* back = Child<QPushButton>(Current(), "BackButton");
      // An empty entry marks the welcome page, whose Back button is hidden rather than pressed.
      if (!c.back[i]) {
        EXPECT_FALSE(back->isVisible()) << "the welcome page has no Back";
        continue;
      }
      Back();
      EXPECT_EQ(CurrentId(), c.back[i]);
    }
  }
  // Walking and pressing Back never sends the owner a reload or a save request.
  EXPECT_TRUE(owner.Received().empty());
}

TEST_F(NewAgentWizard, CancelAnsweredNoKeepsTheRunAndYesAsksForOneReload) {
  WalkTo(4, P::Server);
  // The phone page has already stored the number on Next, before any Cancel.
  ASSERT_EQ(settings.Snapshot().Pin, "5551234567");

  // With No, the wizard shows exactly one question, stays on its page, keeps the host open and
  // sends nothing.
  boxes.SetNextAnswer(TBoxAnswer::No);
  Press("CancelButton");
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(CurrentId(), P::Server);
  EXPECT_TRUE(host && host->isVisible());
  EXPECT_EQ(settings.Snapshot().Pin, "5551234567") << "values stored by earlier pages stay";
  EXPECT_TRUE(owner.Received().empty());

  // With Yes, the host is deleted and the owner receives exactly one reload request.
  boxes.SetNextAnswer(TBoxAnswer::Yes);
  Press("CancelButton");
  EXPECT_FALSE(host);
  EXPECT_EQ(owner.Received(), std::vector<int>{WM_RELOAD_SETTINGS});
}

TEST_F(NewAgentWizard, DoneStoresTheTaskPageClosesTheHostThenAsksForASave) {
  WalkTo(4, P::Task);
  EXPECT_EQ(Child<QPushButton>(Current(), "NextButton")->text(), "&Done");
  QTest::mouseClick(On<QCheckBox>(P::Task, "TaskReminderNotify"), Qt::LeftButton);

  // Starts true, so the expectation below also fails if no save request ever arrives.
  bool hostOpenAtSave = true;
  // Runs as each message is recorded, capturing the host's state at the very moment the save
  // request comes in.
  owner.OnMessage = [&](int message) {
    if (message == WM_SAVE_SETTINGS) {
      hostOpenAtSave = host && host->isVisible();
      EXPECT_TRUE(settings.Snapshot().TaskNotify) << "the task page stored first";
    }
  };
  Next();
  // Finished turns true only through Done here; the second run below shows it reset to false.
  EXPECT_TRUE(installer.Finished());
  EXPECT_FALSE(hostOpenAtSave) << "the host closed before the save request arrived";
  EXPECT_FALSE(host);
  EXPECT_TRUE(boxes.Shown().empty()) << "no question on Done";
  EXPECT_EQ(owner.Received(), std::vector<int>{WM_SAVE_SETTINGS});

  // A second run asks again when cancelled, and shows the same pages.
  TGenericFrame* welcome = installer.AgentInitialFrame;
  host = Open();
  EXPECT_EQ(Current(), welcome);
  EXPECT_FALSE(installer.Finished());
  Press("CancelButton");
  EXPECT_EQ(boxes.Shown().size(), 1u);
  boxes.Answer(TBoxAnswer::No);
}

TEST_F(NewAgentWizard, WelcomeTextNeverKeepsTheFocus) {
  auto* memo = On<QPlainTextEdit>(P::Welcome, "MessageMemo");
  // Read-only, so the text cannot be edited.
  EXPECT_TRUE(memo->isReadOnly());
  // The lines of a paragraph flow; a line that ends a sentence stays a line.
  EXPECT_TRUE(memo->toPlainText().startsWith(
      "Welcome to the Ravenote configuration wizard. This program allows you to configure "
      "Ravenote to link your cell phone with your Microsoft Outlook* calendar, appointments, "
      "task and urgent e-mails.\n"
      "\n"
      "You will need to know your cellular phone provider and your full cellular phone number.\n"
      "\n"
      "To exit the configuration wizard click Cancel.\n"
      "To continue with the configuration wizard click Next>.\n"
      "\n"
      "\n"))
      << qPrintable(memo->toPlainText());
  // A scroll bar maximum of 0 means the text fits without scrolling.
  EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << "the whole text shows";
  // Clicking the read-only memo leaves the focus on Next, so Return pressed next acts on Next.
  QTest::mouseClick(memo->viewport(), Qt::LeftButton);
  EXPECT_TRUE(On<QPushButton>(P::Welcome, "NextButton")->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  test::DeliverPostedEvents();
  EXPECT_EQ(CurrentId(), P::Carrier);
  // Next has the focus on the page that follows, so Enter goes on.
  EXPECT_TRUE(On<QPushButton>(P::Carrier, "NextButton")->hasFocus())
      << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                      : "no focus");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  test::DeliverPostedEvents();
  // The carrier page opens with the carrier stored in SetUp already selected, so a second Return
  // reaches the phone page, as the path for carrier 4 has it.
  EXPECT_EQ(CurrentId(), P::Phone);
}

// What a control shows: a check box without caption shows the label that
// names it (its buddy); a window shows its caption.
QString ShownText(const QWidget* page, const QObject* control, int item) {
  // Order matters. Lists come first. A captionless check box is tried before the general button
  // case, which would return its empty text. The window title is tried last, because any widget
  // passes the QWidget cast. The item index is used only for lists.
  if (const auto* list = qobject_cast<const QComboBox*>(control))
    return list->itemText(item);
  if (const auto* box = qobject_cast<const QCheckBox*>(control); box && box->text().isEmpty()) {
    // The first label whose buddy is the box supplies the text. With none, the returned marker
    // matches no expected text, so the case fails.
    for (const QLabel* label : page->findChildren<QLabel*>()) {
      if (label->buddy() == box)
        return label->text();
    }
    return "(no label names the box)";
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(control))
    return label->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(control))
    return group->title();
  if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
    return memo->toPlainText();
  if (const auto* window = qobject_cast<const QWidget*>(control); window && window->isWindow())
    return window->windowTitle();
  return "(no text)";
}

TEST_F(NewAgentWizard, EveryTextIsShownExactlyAsWritten) {
  // Odd spellings and trailing spaces included: they are the program's own.
  struct Case {
    // For the host window, the form itself is the control and its window title is compared.
    std::optional<P> page;  // none: the host window
    const char* name;
    QString text;
    // Only list cases set item, the index of the entry whose text is compared.
    int item = -1;  // for a list: which of its items
  } cases[] = {
      {std::nullopt, "MainForm", "Ravenote Configuration Wizard"},
      {P::Carrier, "Label1", "Select your celluar service provider from the list below. "},
      {P::Carrier, "Label3",
       "You must have text messaging service from your service provider. Try sending a test "
       "message after configuration is completed and if you have problems contact them to verify "
       "that you have the service."},
      {P::Carrier, "rdoServiceProvider", "Service Provider"},
      {P::Carrier, "Label2",
       "* Note: Your service provide may charge a nominal fee for each message sent. Please check "
       "with you provider for text messaging fees."},
      {P::Region, "Label1", "Select the region of the country you have Cingular Wireless service."},
      {P::Region, "rdgrpCinglar", ""},
      {P::CustomAddress, "Label1",
       "Ravenote supports any telecommucation device with the ability to display text and has a "
       "method to send e-mail to the device."},
      {P::CustomAddress, "Label2", "Enter the full e-mail address for your device."},
      {P::CustomAddress, "Label5", "Enter the times you wish to be notified via Ravenote."},
      {P::CustomAddress, "Label3", "Eariliest time of notification:"},
      {P::CustomAddress, "Label4", "Latest time of notification:"},
      {P::Phone, "Label1", "Enter configuration information below."},
      {P::Phone, "Label2", "Cell Phone Number:"},
      {P::Phone, "Label3", "Eariliest time of notification:"},
      {P::Phone, "Label4", "Latest time of notification:"},
      {P::Server, "Label1", "SMTP Server"},
      {P::Server, "Authenticate", "SMTP Server Requires Authentication"},
      {P::Server, "Label2", "UserName"},
      {P::Server, "Label3", "Password"},
      {P::Server, "Label4", "Your E-Mail Address (Required for SMTP Servers)"},
      {P::Server, "Pop3Author", "POP3 Server Authentication"},
      {P::Server, "Label5", "POP3 Server"},
      {P::Meeting, "Label1", "Select the options below for meeting notification."},
      {P::Meeting, "cbMeetingNotify",
       "I wish to be notified via my cell phone when a meeting reminder occurs. That is if a "
       "meeting has a reminder setting notify me at the same time outlook would notify me at my "
       "computer."},
      {P::Meeting, "cbMorningEveningNotify",
       "I wish to be notified in the morning of the first meeting of the day. That is, send a "
       "reminder to my cell phone to when my first meeting is and send it at my eariliest "
       "available time."},
      {P::Meeting, "cbEveningMeetingNotify",
       "I wish to be notified in the evening of the first meeting of the next day. That is, send a "
       "reminder to my cell phone as to when my first meeting is the next day. and send that right "
       "before my evening last time"},
      {P::Meeting, "Label5", "Select the option below for urgent e-mail notification."},
      {P::Meeting, "cbUrgentEmail",
       "I wish to be notified of the subject and sender of any incoming urgent e-mail that arrives "
       "in my in-box."},
      {P::Task, "Label1", "Select the options you wish for task management."},
      {P::Task, "TaskReminderNotify",
       "I wish to be notified via my cell phone when a task remind occurs. That is if a task has a "
       "reminder setting notify me at the same time outlook would notify me at my computer."},
      {P::Task, "TaskPreReminder",
       "I wish to be notified via my cell phone one day prior to my task become due or be notified "
       "once per day of all tasks that start date has past and has not been completed."},
      {P::Task, "TaskPastReminder",
       "I wish to be reminded per the interval selected below of my tasks that due date has past "
       "and has not been completed."},
      {P::Task, "Label5", "Reminder Period:"},
      {P::Task, "cboReminderPeriod", "Every Hour", 0},
      {P::Task, "cboReminderPeriod", "Twice Per Day", 1},
      {P::Task, "cboReminderPeriod", "Daily", 2},
      {P::Task, "cboReminderPeriod", "Every Week", 3},
      {P::Server, "Memo1",
       "Please enter your server e-mail server configuration below. You can retrieve this "
       "information from Outlook.\n"
       " \n"
       "First click on Tools then either Accounts or Services. Select the account or service "
       "that you want to use then click properties. \n"
       "\n"
       "For POP e-mail find the SMTP server and for Exchange find the Exchange Server "
       "Name. \n"
       "\n"
       "For Pop accounts, make sure you check if Outgoing mail needs server "
       "authentication."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is reached through the installer whether or not it is showing, so no walking is
    // needed.
    const QWidget* page = c.page ? static_cast<QWidget*>(installer.Page(*c.page)) : host.data();
    const QObject* control = c.page ? Child<QObject>(page, c.name) : page;
    if (!control)
      continue;
    EXPECT_EQ(ShownText(page, control, c.item), c.text);
  }
}

TEST_F(NewAgentWizard, ServerPageShowsAllItsInstructionsAboveItsFields) {
  WalkTo(4, P::Server);
  auto* memo = On<QPlainTextEdit>(P::Server, "Memo1");
  EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << "the last paragraph shows unscrolled";
  // Nothing lies over the memo, and the last field stays above the buttons.
  const TGenericFrame* page = Current();
  // Each widget's origin is mapped into page coordinates, so widgets with different parents can be
  // compared.
  auto rect = [page](const char* name) {
    const QWidget* w = Child<QWidget>(page, name);
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
  };
  // The memo's bottom edge must lie above the tops of Label1 and Authenticate, so nothing overlaps
  // it.
  for (const char* below : {"Label1", "Authenticate"})
    EXPECT_LT(rect("Memo1").bottom(), rect(below).top()) << below;
  EXPECT_LT(rect("Pop3edit").bottom(), rect("ButtonPanel").top());
}

TEST_F(NewAgentWizard, ServerPageTabsThroughItsFieldsInTheDesignsOrder) {
  WalkTo(4, P::Server);
  const TGenericFrame* page = Current();
  QWidget* const memo = On<QWidget>(P::Server, "Memo1");
  std::vector<QString> order;
  QWidget* w = memo;
  // Follows the focus chain from the memo once round, until it returns to the memo or 1000 steps
  // pass. It keeps only visible widgets inside the page that accept Tab focus. Enabled state is
  // not tested, so fields switched off by their boxes are still counted.
  for (int steps = 0; steps < 1000; ++steps) {
    if (page->isAncestorOf(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
      order.push_back(w->objectName());
    w = w->nextInFocusChain();
    if (w == memo)
      break;
  }
  // Fields switched off by their boxes keep their places.
  EXPECT_EQ(order, (std::vector<QString>{"Memo1", "Server", "User", "Pass", "Authenticate",
                                         "FromEmail", "Pop3edit", "Pop3Author", "BackButton",
                                         "NextButton", "CancelButton"}));
}

TEST_F(NewAgentWizard, CarrierPageListsNineCarriersInTwoColumns) {
  WalkTo(4, P::Carrier);
  auto* group = On<TRadioGroup>(P::Carrier, "rdoServiceProvider");
  ASSERT_EQ(group->Count(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(group->Item(i)->text(), CarrierTable[i].Caption);
  EXPECT_EQ(group->Item(0)->text(), "&AT&&T Wireless");
  EXPECT_EQ(group->Item(8)->text(), "&Other (including Text Pagers)");
  // The first item lies left of the last, so the items wrap into a second column.
  EXPECT_LT(group->Item(0)->x(), group->Item(8)->x()) << "two columns";
  // First run: Service 4 selects Sprint PCS and Next is enabled.
  EXPECT_EQ(group->ItemIndex(), 4);
  EXPECT_TRUE(NextEnabled());
  // Back from the carriers with Shift+Tab: the items stand before the buttons.
  auto* back = Child<QPushButton>(Current(), "BackButton");
  // Shift+Tab from Back must land on a widget inside the radio group.
  back->setFocus();
  QTest::keyClick(back, Qt::Key_Backtab);
  EXPECT_TRUE(group->isAncestorOf(QApplication::focusWidget()));

  // Another choice left with Back stores nothing.
  ChooseCarrier(1);
  Back();
  Next();
  EXPECT_EQ(group->ItemIndex(), 4);
  EXPECT_EQ(settings.Snapshot().Service, 4);

  // A stored Service above 8 selects the last item.
  settings.SetService(9);
  // Back and Next reload the page, so the page reads the new Service 9. It is shown as item 8, and
  // Next then stores 8 and goes to the custom address page, as carrier 8's path does.
  Back();
  Next();
  EXPECT_EQ(group->ItemIndex(), 8);
  Next();
  EXPECT_EQ(CurrentId(), P::CustomAddress);
  EXPECT_EQ(settings.Snapshot().Service, 8);
}

TEST_F(NewAgentWizard, RegionPageShowsNoEarlierChoice) {
  WalkTo(1, P::Phone);
  // Advance chose region item 0 on the way, and that stored the first region's gateway domain.
  EXPECT_EQ(settings.Snapshot().CustomAddr, CingularRegions[0].GatewayDomain);
  Back();
  ASSERT_EQ(CurrentId(), P::Region);
  auto* group = On<TRadioGroup>(P::Region, "rdgrpCinglar");
  ASSERT_EQ(group->Count(), 6);
  EXPECT_EQ(group->Item(5)->text(),
            "All other states and All other cities in Texas, excluding Houston");
  // Shown again, no item is selected even though a region was stored, so Next stays disabled until
  // a region is clicked.
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_FALSE(NextEnabled());
  QTest::mouseClick(group->Item(2), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(NextEnabled());
}

TEST_F(NewAgentWizard, PhoneNumberNeedsAllTenDigitsAndStoresOnlyThem) {
  WalkTo(4, P::Phone);
  auto* cell = On<QLineEdit>(P::Phone, "CellNumber");
  // Each of the ten digit positions shows an underscore until it is filled.
  EXPECT_EQ(cell->displayText(), "(___)___-____");
  EXPECT_TRUE(cell->hasFocus());
  EXPECT_FALSE(NextEnabled());

  // Typing goes straight into the first digit position.
  QTest::keyClicks(cell, "5");
  EXPECT_EQ(cell->displayText(), "(5__)___-____");
  EXPECT_FALSE(NextEnabled()) << "one digit";
  // Eight more digits make nine, still one short of the ten needed.
  QTest::keyClicks(cell, "55123456");
  EXPECT_FALSE(NextEnabled()) << "nine digits";
  QTest::keyClicks(cell, "7");
  EXPECT_EQ(cell->displayText(), "(555)123-4567");
  EXPECT_TRUE(NextEnabled()) << "ten digits";
  // Backspace removes the tenth digit, and Next turns disabled again.
  QTest::keyClick(cell, Qt::Key_Backspace);
  EXPECT_FALSE(NextEnabled()) << "one deleted";
  // Enter in the field does nothing while the number is incomplete.
  QTest::keyClick(cell, Qt::Key_Return);
  test::DeliverPostedEvents();
  EXPECT_EQ(CurrentId(), P::Phone);

  // Retyping the tenth digit completes the number again.
  QTest::keyClicks(cell, "7");
  auto* early = On<TTimePicker>(P::Phone, "EarlyTime");
  auto* late = On<TTimePicker>(P::Phone, "LateTime");
  // The earliest time is set later than the latest; the page accepts this and moves on.
  early->setTime(QTime(22, 0));
  late->setTime(QTime(6, 0));
  QTest::keyClick(cell, Qt::Key_Return);
  test::DeliverPostedEvents();
  EXPECT_EQ(CurrentId(), P::Server);
  const TSettingsData stored = settings.Snapshot();
  EXPECT_EQ(stored.Pin, "5551234567");
  // Stored as the pickers hold them: their own date, the chosen time, and
  // no complaint that the earliest is after the latest.
  EXPECT_DOUBLE_EQ(stored.EarlyTime, EncodeDateTime(2002, 3, 22, 22, 0));
  EXPECT_DOUBLE_EQ(stored.LateTime, EncodeDateTime(2002, 3, 22, 6, 0));

  // Shown again: the stored number is complete; the times come back.
  Back();
  Next();
  EXPECT_EQ(cell->displayText(), "(555)123-4567");
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(early->time(), QTime(22, 0));

  // A stored number of fewer digits is incomplete.
  settings.SetPin("555123");
  Back();
  Next();
  EXPECT_EQ(cell->displayText(), "(555)123-____");
  EXPECT_FALSE(NextEnabled());
}

TEST_F(NewAgentWizard, TimePickersTakeOnlyTheTimeOfDayAndKeepTheWhole) {
  // A setting with a date and seconds: the picker shows its time and gives
  // back its own date with that time, seconds included.
  settings.SetEarlyTime(EncodeDateTime(2024, 5, 6, 7, 0, 30));
  WalkTo(8, P::CustomAddress);
  auto* early = On<TTimePicker>(P::CustomAddress, "EarlyTime");
  EXPECT_EQ(early->time(), QTime(7, 0, 30));
  Type(On<QLineEdit>(P::CustomAddress, "CustomEmail"), "pager@example.com");
  Next();
  // The setting's own date is replaced by the picker's date, and the seconds survive. The late
  // time, never touched, is stored on the same date at 19:00.
  EXPECT_DOUBLE_EQ(settings.Snapshot().EarlyTime, EncodeDateTime(2002, 3, 22, 7, 0, 30));
  EXPECT_DOUBLE_EQ(settings.Snapshot().LateTime, EncodeDateTime(2002, 3, 22, 19, 0));
}

TEST_F(NewAgentWizard, CustomAddressNeedsAnAtAndIsStoredAsTyped) {
  WalkTo(8, P::CustomAddress);
  auto* address = On<QLineEdit>(P::CustomAddress, "CustomEmail");
  // Empty, Next is disabled.
  address->clear();
  EXPECT_FALSE(NextEnabled());
  Type(address, "pager.example.com");
  EXPECT_FALSE(NextEnabled()) << "no @";
  address->clear();
  Type(address, "@");
  // The only check is that an @ is present.
  EXPECT_TRUE(NextEnabled()) << "@ alone will do";
  // Set directly, with spaces and capitals, to show the page stores the text untrimmed and
  // unchanged.
  address->setText(" 555@Pager.Example ");
  Next();
  EXPECT_EQ(settings.Snapshot().CustomEmail, " 555@Pager.Example ");
}

TEST_F(NewAgentWizard, ServerPageEnablesItsFieldsByTheirBoxesAndStoresEverything) {
  // Seeded before walking, so the server page shows these values when it first opens.
  settings.SetUserName("jo");
  settings.SetPass("secret");
  settings.SetPop3Server("pop.example.org");
  WalkTo(4, P::Server);
  auto* authenticate = On<QCheckBox>(P::Server, "Authenticate");
  auto* user = On<QLineEdit>(P::Server, "User");
  auto* pass = On<QLineEdit>(P::Server, "Pass");
  auto* pop3 = On<QCheckBox>(P::Server, "Pop3Author");
  auto* pop3Server = On<QLineEdit>(P::Server, "Pop3edit");
  auto* userLabel = On<QLabel>(P::Server, "Label2");
  auto* passLabel = On<QLabel>(P::Server, "Label3");
  auto* pop3Label = On<QLabel>(P::Server, "Label5");

  // Off: disabled, but showing the stored values; the placeholder never shows.
  EXPECT_FALSE(user->isEnabled() || pass->isEnabled() || userLabel->isEnabled() ||
               passLabel->isEnabled());
  EXPECT_EQ(user->text(), "jo");
  // The password field echoes each character as %, six for the six stored characters.
  EXPECT_EQ(pass->displayText(), "%%%%%%");
  EXPECT_FALSE(pop3Server->isEnabled() || pop3Label->isEnabled());
  EXPECT_EQ(On<QLineEdit>(P::Server, "FromEmail")->text(), "");
  // Nothing on this page blocks Next, not even an empty From address.
  EXPECT_TRUE(NextEnabled());

  QTest::mouseClick(authenticate, Qt::LeftButton);
  EXPECT_TRUE(user->isEnabled() && pass->isEnabled() && userLabel->isEnabled() &&
              passLabel->isEnabled());
  QTest::mouseClick(authenticate, Qt::LeftButton);
  EXPECT_FALSE(user->isEnabled());
  EXPECT_EQ(user->text(), "jo") << "unticking keeps the values";
  QTest::mouseClick(pop3, Qt::LeftButton);
  EXPECT_TRUE(pop3Server->isEnabled() && pop3Label->isEnabled());

  // Typing starts at position 0 of the server field.
  Type(On<QLineEdit>(P::Server, "Server"), "localhost:2525");
  // Unticking the POP3 box before Next means it is stored as false. Authenticate was ticked twice,
  // which leaves it false too.
  QTest::mouseClick(pop3, Qt::LeftButton);
  Next();
  const TSettingsData stored = settings.Snapshot();
  EXPECT_EQ(stored.Server, "localhost:2525");
  EXPECT_FALSE(stored.MustSignIn);
  EXPECT_EQ(stored.UserName, "jo") << "stored also while disabled";
  EXPECT_EQ(stored.Pass, "secret");
  EXPECT_FALSE(stored.Pop3Signin);
  EXPECT_EQ(stored.Pop3Server, "pop.example.org");
  EXPECT_EQ(stored.FromEmail, "");
}

TEST_F(NewAgentWizard, MeetingPageStoresItsFourOptions) {
  settings.SetEveningNotify(true);
  WalkTo(4, P::Meeting);
  EXPECT_TRUE(On<QCheckBox>(P::Meeting, "cbEveningMeetingNotify")->isChecked());
  // Label2 is not linked to the box, so clicking it leaves the box unticked.
  QTest::mouseClick(On<QLabel>(P::Meeting, "Label2"), Qt::LeftButton);
  EXPECT_FALSE(On<QCheckBox>(P::Meeting, "cbMeetingNotify")->isChecked())
      << "clicking the label does not tick the box";
  QTest::mouseClick(On<QCheckBox>(P::Meeting, "cbMeetingNotify"), Qt::LeftButton);
  QTest::mouseClick(On<QCheckBox>(P::Meeting, "cbUrgentEmail"), Qt::LeftButton);
  // Next stores all four boxes: two ticked here, evening from the seeded setting, and morning
  // never ticked.
  Next();
  const TSettingsData stored = settings.Snapshot();
  EXPECT_TRUE(stored.MeetingNotify);
  EXPECT_FALSE(stored.MorningNotify);
  EXPECT_TRUE(stored.EveningNotify);
  EXPECT_TRUE(stored.UrgentEmail);
}

TEST_F(NewAgentWizard, TaskPeriodFollowsThePastDueBox) {
  WalkTo(4, P::Task);
  auto* pastDue = On<QCheckBox>(P::Task, "TaskPastReminder");
  auto* period = On<QComboBox>(P::Task, "cboReminderPeriod");
  // First run: no period and the list disabled.
  EXPECT_EQ(period->currentIndex(), -1);
  EXPECT_FALSE(period->isEnabled());

  // Ticking chooses Daily, also over another choice; unticking keeps it.
  QTest::mouseClick(pastDue, Qt::LeftButton);
  EXPECT_TRUE(period->isEnabled() && On<QLabel>(P::Task, "Label5")->isEnabled());
  EXPECT_EQ(period->currentText(), "Daily");
  period->setCurrentIndex(0);
  QTest::mouseClick(pastDue, Qt::LeftButton);
  EXPECT_FALSE(period->isEnabled());
  QTest::mouseClick(pastDue, Qt::LeftButton);
  EXPECT_EQ(period->currentIndex(), 2);
  period->setCurrentIndex(1);
  QTest::mouseClick(pastDue, Qt::LeftButton);
  EXPECT_EQ(period->currentIndex(), 1);

  // A stored reminder with period 3 shows the list enabled on Every Week.
  settings.SetTaskReminder(true);
  settings.SetTaskRemindPeriod(3);
  Back();
  Next();
  EXPECT_TRUE(pastDue->isChecked());
  EXPECT_TRUE(period->isEnabled());
  EXPECT_EQ(period->currentText(), "Every Week");

  // Another period, then unticked: the list keeps it, and Done stores it.
  period->setCurrentIndex(1);
  QTest::mouseClick(pastDue, Qt::LeftButton);
  EXPECT_FALSE(period->isEnabled());
  EXPECT_EQ(period->currentIndex(), 1);
  Next();
  ASSERT_TRUE(installer.Finished());
  EXPECT_FALSE(settings.Snapshot().TaskReminder);
  EXPECT_EQ(settings.Snapshot().TaskRemindPeriod, 1);
}

// Done on an untouched first-run task page stores no reminder and the period -1.
TEST_F(NewAgentWizard, DoneWithoutAPeriodStoresMinusOne) {
  WalkTo(4, P::Task);
  Next();
  EXPECT_EQ(settings.Snapshot().TaskRemindPeriod, -1);
  EXPECT_FALSE(settings.Snapshot().TaskReminder);
}

}  // namespace
}  // namespace rn
