// The tray window against a fake engine, fake timers and the message-box
// seam, on the offscreen platform; the settings live in a throw-away registry
// file. Controls are found by their component names.
#include "shell/window/ravenote_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "fake_engine.h"
#include "fake_message_boxes.h"
#include "fake_timers.h"
#include "fakes.h"
#include "message_recorder.h"
#include "shell/carriers.h"
#include "shell/window/desktop.h"
#include "shell/window/image_list.h"
#include "shell/window/session_end.h"
#include "shell/wiring.h"
#include "widget_find.h"
#include "wizard/generic_frame.h"
#include "wizard/main_form.h"
#include "wizard/new_agent_installer.h"
#include "wizard/window_message.h"

namespace rn {
namespace {

using test::DeliverPostedEvents;
using test::FakeEngine;

// Records URLs and commands instead of opening them; Tray switches tray availability and OpenWorks
// makes opening a URL fail.
class TFakeDesktop final : public IDesktop {
 public:
  bool TrayAvailable() override { return Tray; }
  bool OpenUrl(const QUrl& url) override {
    Opened.push_back(url);
    return OpenWorks;
  }
  // Reports success every time; each entry stores the program followed by its arguments.
  bool RunDetached(const QString& program, const QStringList& arguments) override {
    Ran.push_back(QStringList{program} + arguments);
    return true;
  }
  bool Tray = true;
  bool OpenWorks = true;
  std::vector<QUrl> Opened;
  std::vector<QStringList> Ran;
};

// Everything a tray window needs, with the settings in a registry file of the
// test's own. A clean profile has stored settings; a fresh one has none.
struct TRig {
  // Members are built in declaration order, so the folder exists before the wiring uses it, and
  // form, declared last, is destroyed first while the objects handed to it still exist.
  test::TempFolder folder;
  TWiring wiring{TWiringPaths{folder / "registry.reg", folder / "state", "ravenote-form-test"},
                 nullptr};
  test::TFakeMessageBoxes boxes;
  test::TFakeTimers timers;
  TFakeDesktop desktop;
  // Owned by the form; the factory resets it each time an engine is made.
  FakeEngine* engine = nullptr;  // the one the window made
  int enginesMade = 0;
  // When set, the factory throws instead of making an engine.
  bool engineFails = false;
  // Each call of the wizard opener appends its owner, so the size counts wizards opened.
  std::vector<QWidget*> wizardOwners;
  // The program's own wizard instead of only recording its owner, when set.
  std::function<void(QWidget* owner)> openWizard;
  int quits = 0;
  std::vector<std::string> debugLines;
  std::unique_ptr<TRavenoteForm> form;

  // Writes settings as a finished wizard would have saved them.
  void StoreCleanSettings(const std::function<void(TSettings&)>& change = {}) {
    // The custom service sends to the custom email; the times are fractions of a day (7.0/24 and
    // 19.0/24).
    TSettings& settings = wiring.Settings();
    settings.SetService(kCustomService);
    settings.SetCustomEmail("5551234567@txt.example.net");
    settings.SetEarlyTime(7.0 / 24);
    settings.SetLateTime(19.0 / 24);
    settings.SetTaskRemindPeriod(2);
    // The change runs after the defaults and before the save, so a test can override one value and
    // still find it stored.
    if (change)
      change(settings);
    wiring.SaveSettings();
  }

  // Program entry: the window is created, shown, and the loop runs.
  TRavenoteForm& Start() {
    // The form posts its start work rather than doing it in the constructor, so delivering posted
    // events is what makes the engine and hides a clean window.
    Create();
    DeliverPostedEvents();
    return *form;
  }
  // The window created and shown, before the loop has run.
  TRavenoteForm& Create() {
    // The dependencies are the wiring, boxes, timers, desktop, a help book at "/help", an engine
    // factory, a wizard opener, the quit call and the debugger output.
    form = std::make_unique<TRavenoteForm>(TFormDeps{
        wiring, boxes, timers, desktop, THelpBook("/help"),
        [this](IEngineHost&) -> std::unique_ptr<IEngine> {
          // A throw here stands for an engine that cannot be made, which the form reports with the
          // "ERROR IN PROCESSOR" box.
          if (engineFails)
            throw std::runtime_error("no wake event");
          auto made = std::make_unique<FakeEngine>();
          // The raw pointer is kept before ownership passes to the form.
          engine = made.get();
          ++enginesMade;
          return made;
        },
        [this](QWidget* owner) {
          wizardOwners.push_back(owner);
          if (openWizard)
            openWizard(owner);
        },
        [this] { ++quits; }, [this](const std::string& line) { debugLines.push_back(line); }});
    // The window is shown as at program entry; a clean start hides it again once posted events
    // run.
    form->show();
    return *form;
  }

  std::string RegistryText() const {
    // The file is read again on each call, so the text reflects the latest save.
    std::ifstream in(folder / "registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Stored(const std::string& value, bool on) const {
    // Stored("TaskNotify", true) looks for "\"TaskNotify\"=dword:00000001"; only the values 0 and
    // 1 can match.
    return RegistryText().find("\"" + value + "\"=dword:0000000" + (on ? "1" : "0")) !=
           std::string::npos;
  }
  template <class T>
  T* Find(const char* name) const {
    // findChild searches all descendants by object name and returns null when none matches.
    return form->findChild<T*>(name);
  }
  QString Status() const { return form->StatusText(); }
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    // Texts come back in the order the boxes were shown.
    for (const auto& shown : boxes.Shown())
      texts.push_back(shown.Box.Text);
    return texts;
  }
};

// Menu items are matched by caption; the result is null if no item carries it.
QAction* MenuItem(QMenu* menu, const QString& caption) {
  for (QAction* item : menu->actions())
    if (item->text() == caption)
      return item;
  return nullptr;
}

// For each action the test checks its caption, hint, shortcut and image, looked up by object name.
TEST(RavenoteFormDesign, ActionsHaveTheirCaptionsHintsShortcutsAndImages) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  struct Case {
    const char* name;
    const char* caption;
    const char* hint;
    QKeySequence shortcut;
    int image;  // the image index; -1: none
  } cases[] = {
      {"actMeetingNotification",
       "Meeting Notification",
       "Notify your cell phone when a meeting reminder occurs.",
       {},
       0},
      {"actMorningMeeting",
       "Morning 1st Meeting Notification",
       "Notifies your cell at your set morning time of your first meeting of the day.",
       {},
       1},
      {"actEveningMeetingNotification",
       "Evening Next Days First Meeting",
       "Notifies you in the evening of the first meeting of the next day.",
       {},
       2},
      {"actTaskNotification",
       "Task Notifications",
       "Notifies your cell when you task reminder occurs.",
       {},
       3},
      {"actTaskPreReminder",
       "Pre Notification For Tasks",
       "Notifies you the day before your task is due.",
       {},
       4},
      {"actTaskReminder",
       "Past Due Task Reminder",
       "Reminder you ever day when tasks haven't been completed.",
       {},
       5},
      {"actUrgentEmail",
       "Urgent Email Notification",
       "Notifies you cell when an urgent email arrives.",
       {},
       6},
      {"actSettings", "Settings...", "Testing Message", {}, 7},
      {"actConfigWizard", "Run Configuration Wizard...",
       "Configure this program using the configuration wizard.", QKeySequence("F5"), 8},
      {"actHelp", "Application Help", "", QKeySequence("F1"), 10},
      {"actUpgradeCheck", "Check For Upgrades or Patches", "", {}, 11},
      {"actHide", "Hide Program", "", {}, 12},
      {"actExit", "Exit Program", "", {}, 13},
      {"actDebug", "", "", QKeySequence("Shift+Alt+F12"), -1},
      {"StartTestSend", "", "", QKeySequence("Ctrl+Alt+S"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* action = rig.Find<QAction>(c.name);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), c.caption);
    // An empty hint is skipped because Qt reports an action's text as its tooltip when none is
    // set.
    if (*c.hint) {
      EXPECT_EQ(action->toolTip(), c.hint);
      EXPECT_EQ(action->statusTip(), c.hint);
    }
    EXPECT_EQ(action->shortcut(), c.shortcut);
    if (c.image < 0) {
      EXPECT_TRUE(action->icon().isNull());
    } else {
      // QIcon has no content equality, so both icons are rendered at 32 px and their images
      // compared.
      EXPECT_EQ(action->icon().pixmap(32).toImage(), ImageListIcon(c.image).pixmap(32).toImage());
    }
  }
}

TEST(RavenoteFormDesign, WindowToolbarMenusAndLabels) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  EXPECT_EQ(form.windowTitle(), "Ravenote");
  EXPECT_EQ(form.width(), 375);
  // 178 is the height of the client area alone, with the menu bar's height taken off the total.
  EXPECT_EQ(form.height() - form.menuBar()->height(), 178) << "the client area";
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

  auto* toolBar = rig.Find<QToolBar>("ToolBar1");
  ASSERT_TRUE(toolBar);
  EXPECT_EQ(toolBar->height(), 45);
  EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
  QStringList order;
  for (QAction* action : toolBar->actions())
    order << (action->isSeparator() ? "|" : action->objectName());
  EXPECT_EQ(order, (QStringList{"actMeetingNotification", "actMorningMeeting",
                                "actEveningMeetingNotification", "|", "actTaskNotification",
                                "actTaskPreReminder", "actTaskReminder", "|", "actUrgentEmail", "|",
                                "actSettings", "actConfigWizard"}));
  for (QAction* action : toolBar->actions()) {
    if (action->isSeparator())
      continue;
    EXPECT_EQ(toolBar->widgetForAction(action)->size(), QSize(39, 38))
        << action->objectName().toStdString();
  }

  QStringList menus;
  for (QAction* menu : form.menuBar()->actions())
    menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"Settings", "Help", "Quit"}));
  // Looks up a menu by object name and lists its captions, with "|" for separators.
  auto captions = [&](const char* menu) {
    QStringList items;
    for (QAction* item : rig.Find<QMenu>(menu)->actions())
      items << (item->isSeparator() ? "|" : item->text());
    return items;
  };
  // The menu puts Past Due before Pre Notification, the reverse of the toolbar, and adds the test
  // message item in place of Settings....
  EXPECT_EQ(captions("Settings1"),
            (QStringList{"Meeting Notification", "Morning 1st Meeting Notification",
                         "Evening Next Days First Meeting", "|", "Task Notifications",
                         "Past Due Task Reminder", "Pre Notification For Tasks", "|",
                         "Urgent Email Notification", "|", "Send a Test Message",
                         "Run Configuration Wizard..."}));
  EXPECT_EQ(captions("Help1"),
            (QStringList{"Application Help", "|", "Check For Upgrades or Patches"}));
  EXPECT_EQ(captions("Quit1"), (QStringList{"Hide Program", "|", "Exit Program"}));

  auto* label1 = rig.Find<QLabel>("Label1");
  ASSERT_TRUE(label1);
  EXPECT_EQ(label1->text(), "Ravenote, Linking you to your information. ");
  EXPECT_TRUE(label1->font().bold());
  auto* label3 = rig.Find<QLabel>("Label3");
  ASSERT_TRUE(label3);
  EXPECT_TRUE(label3->font().underline());
  EXPECT_EQ(label3->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_EQ(label3->cursor().shape(), Qt::PointingHandCursor);
  // The link is the help book's about page resolved against the rig's "/help" folder.
  EXPECT_EQ(label3->text(), "file:///help/about.html");
  EXPECT_TRUE(rig.Find<QStatusBar>("StatusBar1"));
}

// The action's hint reads "you cell" and the button's reads "your cell"; the button must keep its
// own text even after the action changes.
TEST(RavenoteFormDesign, UrgentButtonKeepsItsOwnTooltipWhateverItsActionDoes) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  auto* action = rig.Find<QAction>("actUrgentEmail");
  QWidget* button = rig.Find<QToolBar>("ToolBar1")->widgetForAction(action);
  EXPECT_EQ(action->toolTip(), "Notifies you cell when an urgent email arrives.");
  EXPECT_EQ(button->toolTip(), "Notifies your cell when an urgent email arrives.");
  action->trigger();  // a check mark change renews the button from its action
  EXPECT_EQ(button->toolTip(), "Notifies your cell when an urgent email arrives.");
  // 6000 ms is the hint time this program gives its windows.
  EXPECT_EQ(button->toolTipDuration(), 6000);
}

// The action, its toolbar button and its menu item must agree with the stored switch whichever of
// them, or the settings, makes the change.
TEST(RavenoteFormSwitches, ButtonMenuAndLoadGiveTheSameCheckMark) {
  struct Case {
    const char* name;
    TSwitch which;
    const char* value;
    const char* caption;
  } cases[] = {
      {"actMeetingNotification", TSwitch::MeetingNotify, "MeetingNotify", "Meeting Notification"},
      {"actMorningMeeting", TSwitch::MorningNotify, "MorningNotify",
       "Morning 1st Meeting Notification"},
      {"actEveningMeetingNotification", TSwitch::EveningNotify, "EveningNotify",
       "Evening Next Days First Meeting"},
      {"actTaskNotification", TSwitch::TaskNotify, "TaskNotify", "Task Notifications"},
      {"actTaskPreReminder", TSwitch::TaskPreNotify, "TaskPreNotify", "Pre Notification For Tasks"},
      {"actTaskReminder", TSwitch::TaskReminder, "TaskReminder", "Past Due Task Reminder"},
      {"actUrgentEmail", TSwitch::UrgentEmail, "UrgentEmail", "Urgent Email Notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    // Each case uses a fresh rig with only its own switch stored as on.
    rig.StoreCleanSettings([&](TSettings& s) { s.SetSwitch(c.which, true); });
    rig.Start();
    auto* action = rig.Find<QAction>(c.name);
    auto* button =
        qobject_cast<QToolButton*>(rig.Find<QToolBar>("ToolBar1")->widgetForAction(action));
    QAction* item = MenuItem(rig.Find<QMenu>("Settings1"), c.caption);
    ASSERT_TRUE(button && item);
    // The array follows the order of the cases, so the lookup assumes TSwitch counts from 0 in
    // that same order; TSwitch::TaskNotify, for example, reads index 3.
    auto field = [&] {
      TSettingsData data = rig.wiring.Settings().Snapshot();
      const bool* fields[] = {&data.MeetingNotify, &data.MorningNotify, &data.EveningNotify,
                              &data.TaskNotify,    &data.TaskPreNotify, &data.TaskReminder,
                              &data.UrgentEmail};
      return *fields[static_cast<int>(c.which)];
    };

    // The load set it.
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(item->isChecked());

    // A click on the button turns the stored switch off, and the menu item follows.
    QTest::mouseClick(button, Qt::LeftButton);  // the toolbar button
    EXPECT_FALSE(field());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(item->isChecked());

    item->trigger();  // the menu item
    EXPECT_TRUE(field());
    EXPECT_TRUE(button->isChecked());

    // Changing the settings directly also updates both views, so the window follows the settings
    // object itself.
    rig.wiring.Settings().SetSwitch(c.which, false);  // anyone else, the wizard say
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(item->isChecked());
  }
}

TEST(RavenoteFormSettings, HidingWritesTheRegistryAndSoDoesEndingWhileShown) {
  {
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    rig.Find<QAction>("actTaskNotification")->trigger();
    // The clean profile stores the switch as off; the toggle has changed it only in memory so far.
    EXPECT_TRUE(rig.Stored("TaskNotify", false)) << "a toggle lives in memory until the hide";
    rig.Find<QAction>("actHide")->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(rig.Stored("TaskNotify", true));
  }
  {
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    rig.Find<QAction>("actUrgentEmail")->trigger();
    // The Yes answer is queued before the exit question is shown, so the program ends and saves.
    rig.boxes.SetNextAnswer(TBoxAnswer::Yes);
    rig.Find<QAction>("actExit")->trigger();
    DeliverPostedEvents();
    EXPECT_EQ(rig.quits, 1);
    EXPECT_TRUE(rig.Stored("UrgentEmail", true));
  }
  {
    // Destroyed while shown, without the program's own end.
    TRig rig;
    rig.StoreCleanSettings();
    rig.Start().BringForward();
    rig.Find<QAction>("actMorningMeeting")->trigger();
    // Destroying the form alone must still save what was toggled.
    rig.form.reset();
    EXPECT_TRUE(rig.Stored("MorningNotify", true));
  }
}

// With no stored settings the welcome box comes first, the engine is made while it is open, and
// the wizard opens only after Ok.
TEST(RavenoteFormStart, FirstRunShowsTheWelcomeBoxThenTheWizardAndStaysShown) {
  TRig rig;  // nothing stored
  TRavenoteForm& form = rig.Start();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Last().Box.Text,
            "Welcome To Ravenote. You must complete\r\nthe configuration at this time.");
  EXPECT_TRUE(rig.wizardOwners.empty()) << "the wizard waits for the welcome box";
  EXPECT_EQ(rig.enginesMade, 1) << "the engine starts meanwhile";

  rig.boxes.Answer(TBoxAnswer::Ok);
  DeliverPostedEvents();
  ASSERT_EQ(rig.wizardOwners.size(), 1u);
  EXPECT_EQ(rig.wizardOwners[0], &form);
  EXPECT_TRUE(form.isVisible());
  // Timer1 is the watchdog and checks the engine every 15000 ms.
  EXPECT_TRUE(rig.timers["Timer1"].IsActive());
  EXPECT_EQ(rig.timers["Timer1"].Interval(), 15000);
  EXPECT_TRUE(rig.engine->Started);
  EXPECT_TRUE(rig.engine->DebugOn);
}

// With stored settings, start needs no box or wizard and leaves only the tray icon, with the
// display name as its tip.
TEST(RavenoteFormStart, CleanStartLeavesOnlyTheTrayIcon) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Create();
  EXPECT_EQ(rig.enginesMade, 0) << "the engine's start is posted, not run during creation";
  EXPECT_TRUE(form.isVisible());
  DeliverPostedEvents();
  EXPECT_TRUE(rig.boxes.Shown().empty());
  EXPECT_TRUE(rig.wizardOwners.empty());
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.TrayIcon()->isVisible());
  EXPECT_EQ(form.TrayIcon()->toolTip(), QGuiApplication::applicationDisplayName().left(63));
  EXPECT_TRUE(rig.engine->Started);
}

// The display name is put back at the end so later tests see the usual title.
TEST(RavenoteFormStart, TrayTipIsTheTitleCutTo63Characters) {
  const QString name = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QString(70, 'R'));
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  EXPECT_EQ(form.TrayIcon()->toolTip(), QString(63, 'R'));
  QGuiApplication::setApplicationDisplayName(name);
}

// The wizard posts WM_RELOAD_SETTINGS on a confirmed Cancel; with nothing stored yet, the welcome
// box and then a new wizard follow.
TEST(RavenoteFormStart, CancellingTheWizardAtFirstRunBringsWelcomeAndWizardBack) {
  TRig rig;
  TRavenoteForm& form = rig.Start();
  rig.boxes.Answer(TBoxAnswer::Ok);
  DeliverPostedEvents();
  ASSERT_EQ(rig.wizardOwners.size(), 1u);

  PostWindowMessage(&form, WM_RELOAD_SETTINGS);  // the wizard's confirmed Cancel
  DeliverPostedEvents();
  ASSERT_EQ(rig.boxes.Shown().size(), 2u);
  EXPECT_EQ(rig.boxes.Last().Box.Text,
            "Welcome To Ravenote. You must complete\r\nthe configuration at this time.");
  rig.boxes.Answer(TBoxAnswer::Ok);
  DeliverPostedEvents();
  EXPECT_EQ(rig.wizardOwners.size(), 2u);
  EXPECT_TRUE(form.isVisible());
}

// The request is posted, so the second press opens another wizard only once posted events run,
// even with the first still open.
TEST(RavenoteFormStart, EveryWizardRequestOpensANewWizard) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  rig.Find<QAction>("actConfigWizard")->trigger();  // F5
  DeliverPostedEvents();
  rig.Find<QAction>("actConfigWizard")->trigger();  // F5 again, the first still open
  EXPECT_EQ(rig.wizardOwners.size(), 1u) << "posted, not sent";
  DeliverPostedEvents();
  EXPECT_EQ(rig.wizardOwners.size(), 2u);
}

// Done posts WM_SAVE_SETTINGS, and the save writes what the wizard put in the settings along with
// the version.
TEST(RavenoteFormStart, WizardSaveWritesTheSettingsItStored) {
  TRig rig;
  TRavenoteForm& form = rig.Start();
  rig.boxes.Answer(TBoxAnswer::Ok);
  DeliverPostedEvents();
  rig.wiring.Settings().SetMeetingNotify(true);  // the wizard's pages
  PostWindowMessage(&form, WM_SAVE_SETTINGS);    // Done
  DeliverPostedEvents();
  EXPECT_TRUE(rig.Stored("MeetingNotify", true));
  EXPECT_NE(rig.RegistryText().find("\"Version\"=\"01.01.00.005\""), std::string::npos);
}

TEST(RavenoteFormStart, TheWizardsCancelAndDoneReachTheWindowAtFirstRun) {
  TRig rig;  // nothing stored
  TNewAgentInstaller installer;
  // The real wizard is created with the window as its parent, so the window owns it and the Cancel
  // and Done messages reach the window.
  rig.openWizard = [&](QWidget* owner) {
    new TMainForm(installer, rig.wiring.Settings(), owner, rig.boxes);
  };
  rig.Start();
  auto press = [&](const char* button) {
    // Posted events are delivered after each press so the wizard's messages reach the window
    // before the next check.
    QTest::mouseClick(test::Child<QPushButton>(installer.CurrentPage(), button), Qt::LeftButton);
    DeliverPostedEvents();
  };
  auto page = [&] { return installer.PageId(installer.CurrentPage()); };
  rig.boxes.Answer(TBoxAnswer::Ok);  // the welcome
  DeliverPostedEvents();
  ASSERT_TRUE(installer.WizardHost());

  // The answer is queued for the wizard's cancel confirmation.
  rig.boxes.SetNextAnswer(TBoxAnswer::Yes);  // "Are you sure ...?"
  press("CancelButton");
  EXPECT_FALSE(installer.WizardHost());
  EXPECT_EQ(rig.boxes.Last().Box.Text,
            "Welcome To Ravenote. You must complete\r\nthe configuration at this time.")
      << "nothing stored yet: the greeting comes back";
  rig.boxes.Answer(TBoxAnswer::Ok);
  DeliverPostedEvents();
  ASSERT_TRUE(installer.WizardHost()) << "and the wizard with it";

  press("NextButton");
  ASSERT_EQ(page(), TWizardPage::Carrier);
  press("NextButton");
  ASSERT_EQ(page(), TWizardPage::Phone);
  auto* number = test::Child<QLineEdit>(installer.CurrentPage(), "CellNumber");
  // The number is typed starting at the front of the field.
  number->setFocus();
  number->setCursorPosition(0);
  QTest::keyClicks(number, "5551234567");
  press("NextButton");
  ASSERT_EQ(page(), TWizardPage::Server);
  press("NextButton");
  ASSERT_EQ(page(), TWizardPage::Meeting);
  QTest::mouseClick(test::Child<QCheckBox>(installer.CurrentPage(), "cbMeetingNotify"),
                    Qt::LeftButton);
  press("NextButton");
  ASSERT_EQ(page(), TWizardPage::Task);
  press("NextButton");  // Done
  EXPECT_FALSE(installer.WizardHost());
  EXPECT_TRUE(rig.Stored("MeetingNotify", true));
  EXPECT_NE(rig.RegistryText().find("\"Pin\"=\"5551234567\""), std::string::npos);
  EXPECT_NE(rig.RegistryText().find("\"Version\"=\"01.01.00.005\""), std::string::npos);
  // The two welcome boxes and the cancel question are all that appear; Done shows no box.
  EXPECT_EQ(rig.boxes.Shown().size(), 3u) << "two greetings and the question, nothing more";
}

// A factory that throws gets one error box and no engine, and once that box is dismissed the
// watchdog reports the engine as dead.
TEST(RavenoteFormStart, AnEngineThatCannotBeMadeIsReportedAndWatched) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.engineFails = true;
  TRavenoteForm& form = rig.Start();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Last().Box.Text, "ERROR IN PROCESSOR");
  EXPECT_EQ(form.Engine(), nullptr);
  rig.boxes.Answer(TBoxAnswer::Ok);
  rig.timers["Timer1"].Fire();
  EXPECT_EQ(rig.boxes.Last().Box.Text, "Outlook Processor has died. Please Restart Application.");
}

// The test message goes to the stored custom email address with a fixed subject and body.
TEST(RavenoteFormCommands, TestMessageGoesToTheEngineWithItsTwoTexts) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  QAction* item = MenuItem(rig.Find<QMenu>("Settings1"), "Send a Test Message");
  ASSERT_TRUE(item);
  item->trigger();
  ASSERT_EQ(rig.engine->Pending.size(), 1u);
  EXPECT_EQ(rig.engine->Pending[0].To, "5551234567@txt.example.net");
  EXPECT_EQ(rig.engine->Pending[0].Subject, "Ravenote Test message");
  EXPECT_EQ(rig.engine->Pending[0].Body,
            "If you got this message Ravenote Notification is working.");
}

// Ctrl+Alt+S switches a 5000 ms timer on and off, each firing queues one test message, and the
// close query stops the timer.
TEST(RavenoteFormCommands, CtrlAltSRepeatsTheTestMessageUntilPressedAgainOrTheCloseQuery) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  // The window is made active so that its window-level shortcuts receive the key presses on the
  // offscreen platform.
  QApplication::setActiveWindow(&form);
  test::TFakeTimer& sender = rig.timers["TestSender"];
  EXPECT_FALSE(sender.IsActive());

  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(sender.IsActive());
  EXPECT_EQ(sender.Interval(), 5000);
  sender.Fire();
  sender.Fire();
  EXPECT_EQ(rig.engine->Pending.size(), 2u);

  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(sender.IsActive());
  sender.Fire();
  EXPECT_EQ(rig.engine->Pending.size(), 2u);

  // Triggering the action directly starts the timer just as the key does.
  rig.Find<QAction>("StartTestSend")->trigger();
  ASSERT_TRUE(sender.IsActive());
  rig.boxes.SetNextAnswer(TBoxAnswer::No);
  form.close();
  EXPECT_FALSE(sender.IsActive()) << "the close query stops it";
}

// Two Oks are queued for the two notices; the first press turns debugging off, so the engine's
// debugging starts on.
TEST(RavenoteFormCommands, ShiftAltF12TogglesDebuggingAndSaysSo) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  QApplication::setActiveWindow(&form);
  rig.boxes.SetNextAnswer(TBoxAnswer::Ok);
  rig.boxes.SetNextAnswer(TBoxAnswer::Ok);
  QTest::keyClick(&form, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_FALSE(rig.engine->DebugOn);
  QTest::keyClick(&form, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_TRUE(rig.engine->DebugOn);
  EXPECT_EQ(rig.BoxTexts(), (std::vector<QString>{"Debugging Is Off!!", "Debugging Is On!!"}));
}

// Help, the upgrade check and the link open their pages on the desktop; when opening fails,
// xdg-open is run with the URL instead.
TEST(RavenoteFormCommands, HelpUpgradeAndLinkOpenTheirPagesWithAFallback) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  rig.Find<QAction>("actHelp")->trigger();
  rig.Find<QAction>("actUpgradeCheck")->trigger();
  QTest::mouseClick(rig.Find<QLabel>("Label3"), Qt::LeftButton);
  EXPECT_EQ(rig.desktop.Opened, (std::vector<QUrl>{QUrl("file:///help/index.html"),
                                                   QUrl("file:///help/release-notes.html"),
                                                   QUrl("file:///help/about.html")}));
  EXPECT_TRUE(rig.desktop.Ran.empty());

  rig.desktop.OpenWorks = false;
  rig.Find<QAction>("actHelp")->trigger();
  ASSERT_EQ(rig.desktop.Ran.size(), 1u);
  EXPECT_EQ(rig.desktop.Ran[0], (QStringList{"xdg-open", "file:///help/index.html"}));
}

// The status panel takes its text as its hint once the mouse moves over it, and keeps it for 6000
// ms.
TEST(RavenoteFormCommands, StatusLineHintIsItsTextOnceTheMouseMovesOverIt) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  form.SetStatusText("Checking for current notifications.");
  auto* panel = rig.Find<QLabel>("StatusPanel");
  QTest::mouseMove(panel, {10, 5});
  EXPECT_EQ(panel->toolTip(), "Checking for current notifications.");
  EXPECT_EQ(panel->toolTipDuration(), 6000);
}

// A window made after the form also gets the 6000 ms hint time, but a widget that set its own time
// keeps it.
TEST(RavenoteFormCommands, EveryWindowOfTheProgramKeepsItsHintsSixSeconds) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  QWidget later;  // made after the window, as a wizard window is
  auto* button = new QToolButton(&later);
  auto* ownTime = new QToolButton(&later);
  ownTime->setToolTipDuration(100);
  later.show();
  EXPECT_EQ(later.toolTipDuration(), 6000);
  EXPECT_EQ(button->toolTipDuration(), 6000);
  EXPECT_EQ(ownTime->toolTipDuration(), 100) << "a widget's own time stays";
}

// The activation is handled by a posted WM_TRAY_ICON, so the window shows only after posted events
// are delivered, and only for Trigger and Context.
TEST(RavenoteFormTray, LeftOrRightPressShowsTheWindowAndNothingElseDoes) {
  struct Case {
    QSystemTrayIcon::ActivationReason reason;
    bool shows;
  } cases[] = {
      {QSystemTrayIcon::Trigger, true},
      {QSystemTrayIcon::Context, true},
      {QSystemTrayIcon::DoubleClick, false},
      {QSystemTrayIcon::MiddleClick, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    ASSERT_FALSE(form.isVisible());
    Q_EMIT form.TrayIcon()->activated(c.reason);
    EXPECT_FALSE(form.isVisible()) << "WM_TRAY_ICON is posted";
    DeliverPostedEvents();
    EXPECT_EQ(form.isVisible(), c.shows);
    EXPECT_EQ(form.TrayIcon()->contextMenu(), nullptr) << "no tray menu";
  }
}

// Minimising hides the window and saves the settings; BringForward shows it again, no longer
// minimised.
TEST(RavenoteFormTray, MinimisingHidesToTheTray) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  rig.Find<QAction>("actEveningMeetingNotification")->trigger();
  form.showMinimized();
  DeliverPostedEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(rig.Stored("EveningNotify", true));
  form.BringForward();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

// Without a tray, hiding minimises instead, and kNoTray goes to the status line only the first
// time.
TEST(RavenoteFormTray, WithoutATrayHidingMinimisesAndSaysSoOnce) {
  TRig rig;
  rig.desktop.Tray = false;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();  // a clean start would hide it
  DeliverPostedEvents();
  EXPECT_TRUE(form.isVisible()) << "never hidden where it cannot come back";
  EXPECT_TRUE(form.isMinimized());
  EXPECT_EQ(rig.Status(), kNoTray);

  form.SetStatusText("Processor Idle.");
  form.showNormal();
  rig.Find<QAction>("actTaskReminder")->trigger();
  rig.Find<QAction>("actHide")->trigger();
  DeliverPostedEvents();
  EXPECT_TRUE(form.isMinimized());
  EXPECT_TRUE(rig.Stored("TaskReminder", true)) << "hiding saves, minimised or not";
  EXPECT_EQ(rig.Status(), "Processor Idle.") << "said once";
}

// While the engine is dead, each Timer1 firing adds no box as long as one is open; a new box comes
// at the first firing after it is dismissed.
TEST(RavenoteFormWatchdog, OneBoxWhileTheEngineIsDeadAndAgainAfterEachDismissal) {
  TRig rig;
  rig.StoreCleanSettings();
  rig.Start();
  test::TFakeTimer& timer1 = rig.timers["Timer1"];
  timer1.Fire();
  EXPECT_TRUE(rig.boxes.Shown().empty()) << "a running engine is fine";

  // An engine that is no longer running counts as dead.
  rig.engine->Running = false;
  timer1.Fire();
  timer1.Fire();
  timer1.Fire();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u) << "left alone it stays one box";
  EXPECT_EQ(rig.boxes.Last().Box.Text, "Outlook Processor has died. Please Restart Application.");
  EXPECT_EQ(rig.boxes.Last().Box.Icon, TBoxIcon::Error);

  rig.boxes.Answer(TBoxAnswer::Ok);
  EXPECT_EQ(rig.boxes.Shown().size(), 1u);
  timer1.Fire();
  EXPECT_EQ(rig.boxes.Shown().size(), 2u) << "again after the dismissal";
}

// Answering No keeps the engine and the watchdog running and only hides the window.
TEST(RavenoteFormExit, NoKeepsTheEngineAndHides) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  rig.boxes.SetNextAnswer(TBoxAnswer::No);
  rig.Find<QAction>("actExit")->trigger();
  DeliverPostedEvents();
  EXPECT_EQ(rig.boxes.Last().Box.Text, "Do you really want to stop Ravenote?");
  EXPECT_EQ(rig.boxes.Last().Box.Buttons, TBoxButtons::YesNo);
  EXPECT_EQ(rig.Status(), "Check for Shutdown.");
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(rig.engine->StopRequested);
  EXPECT_TRUE(rig.timers["Timer1"].IsActive());
  EXPECT_EQ(rig.quits, 0);
}

// On Yes the engine is stopped and destroyed and the program quits; an engine that keeps running
// is waited for.
TEST(RavenoteFormExit, YesStopsTheEngineWithinTheLimitsAndEnds) {
  {
    // An engine that ends at its stop: no wait at all.
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    rig.boxes.SetNextAnswer(TBoxAnswer::Yes);
    form.close();
    EXPECT_EQ(form.Engine(), nullptr);
    EXPECT_EQ(rig.quits, 1);
    EXPECT_FALSE(rig.timers["Timer1"].IsActive());
    EXPECT_EQ(rig.Status(), "Shutting Download Outlook Processing System....Please Wait.");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.TrayIcon()->isVisible());
  }
  {
    // One that outlives its stop: up to 3000 ms, then as long as it runs.
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    FakeEngine& engine = *rig.engine;
    engine.EndsOnStop = false;
    rig.boxes.SetNextAnswer(TBoxAnswer::Yes);
    form.close();
    EXPECT_TRUE(engine.StopRequested);
    // Stop wakes the engine once, and the wait wakes it at least once more.
    EXPECT_GE(engine.Wakes, 2) << "Stop, then the wake event again";
    EXPECT_EQ(rig.timers["ExitWait"].Interval(), 3000);
    EXPECT_EQ(form.StopSequence().Step(), TStopSequence::TStep::Waiting);
    // DestroyWait firing during the wait changes nothing; only ExitWait moves the sequence on to
    // Destroying.
    rig.timers["DestroyWait"].Fire();
    rig.timers["ExitWait"].Fire();  // 3000 ms passed
    EXPECT_EQ(form.StopSequence().Step(), TStopSequence::TStep::Destroying);
    EXPECT_EQ(rig.quits, 0);
    EXPECT_EQ(form.Engine(), &engine) << "not destroyed while its thread runs";
    engine.Running = false;  // the thread ends
    // In Destroying, each DestroyWait firing checks the thread, and the engine is destroyed once
    // it has stopped running.
    rig.timers["DestroyWait"].Fire();
    EXPECT_EQ(form.Engine(), nullptr);
    EXPECT_EQ(rig.quits, 1);
  }
}

// When the engine cannot be reached, both the exit and the end of a session write the same line to
// the debugger output and still destroy the engine and quit.
TEST(RavenoteFormEnds, AFailingEngineIsReportedOnTheDebuggerOutputAndTheEndGoesOn) {
  struct Case {
    const char* name;
    std::function<void(TRig&)> end;
  } cases[] = {
      {"exit",
       [](TRig& rig) {
         rig.boxes.SetNextAnswer(TBoxAnswer::Yes);
         rig.form->close();
       }},
      {"end of the session",
       [](TRig& rig) {
         rig.form->EndSession();
         for (int i = 0; i < 11; ++i)
           rig.timers["SessionEndPause"].Fire();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    rig.engine->Fails = true;
    c.end(rig);
    ASSERT_FALSE(rig.debugLines.empty());
    for (const std::string& line : rig.debugLines)
      EXPECT_EQ(line, "***ERROR:the engine cannot be reached");
    EXPECT_EQ(form.Engine(), nullptr);
    EXPECT_EQ(rig.quits, 1);
  }
}

// While the exit question is open, a second close request opens no second box, and one Yes ends
// the program.
TEST(RavenoteFormExit, ASecondCloseRequestWhileAskingAsksNothingMore) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  form.close();  // no answer yet: the question stays open
  form.close();
  EXPECT_EQ(rig.boxes.OpenCount(), 1u);
  rig.boxes.Answer(TBoxAnswer::Yes);
  EXPECT_EQ(rig.quits, 1);
}

// EndSession asks nothing, stops the watchdog and pauses 54 ms at a time, waking the engine after
// each pause and stopping after 11 pauses even with 20 firings.
TEST(RavenoteFormSession, EndOfSessionStopsWithoutAskingInElevenPausesAtMost) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  FakeEngine& engine = *rig.engine;
  engine.EndsOnStop = false;
  form.EndSession();
  EXPECT_TRUE(rig.boxes.Shown().empty()) << "no question";
  EXPECT_TRUE(engine.StopRequested);
  EXPECT_FALSE(rig.timers["Timer1"].IsActive());
  EXPECT_EQ(rig.Status(), "Shutting Download Outlook Processing System....Please Wait.");
  test::TFakeTimer& pause = rig.timers["SessionEndPause"];
  EXPECT_EQ(pause.Interval(), 54);
  const int wakesBefore = engine.Wakes;
  for (int i = 0; i < 20; ++i)
    pause.Fire();
  EXPECT_EQ(form.StopSequence().Pauses(), 11);
  EXPECT_EQ(engine.Wakes - wakesBefore, 11) << "the wake event after each pause";
  EXPECT_EQ(rig.quits, 0) << "the destruction waits for the thread";
  engine.Running = false;
  rig.timers["DestroyWait"].Fire();
  EXPECT_EQ(rig.quits, 1);
}

// The pauses stop early once the engine stops running: 3 firings give 3 pauses, and quitting
// follows without a DestroyWait firing.
TEST(RavenoteFormSession, PausesEndWhenTheEngineStopsRunning) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  FakeEngine& engine = *rig.engine;
  engine.EndsOnStop = false;
  form.EndSession();
  rig.timers["SessionEndPause"].Fire();
  rig.timers["SessionEndPause"].Fire();
  engine.Running = false;
  rig.timers["SessionEndPause"].Fire();
  EXPECT_EQ(form.StopSequence().Pauses(), 3);
  EXPECT_EQ(rig.quits, 1);
}

// TSessionEnd catches the application's Quit event and ends the session with no question; the
// engine in this rig ends at its stop, so quitting follows at once.
TEST(RavenoteFormSession, TheSessionManagersQuitEndsTheSessionWithoutAQuestion) {
  TRig rig;
  rig.StoreCleanSettings();
  TRavenoteForm& form = rig.Start();
  form.BringForward();
  TSessionEnd session(form);
  QEvent quit(QEvent::Quit);
  EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit));
  EXPECT_TRUE(form.Stopping());
  EXPECT_TRUE(rig.boxes.Shown().empty()) << "no question";
  EXPECT_EQ(rig.quits, 1) << "the engine ended at its stop";
  EXPECT_FALSE(form.isVisible());
}

// QueryEndSession returns true on Yes, hides and returns false on No, and returns true with no box
// when it may not ask; each case stops the test sender but leaves the engine running.
TEST(RavenoteFormSession, TheSessionManagerIsAnsweredByTheCloseQuery) {
  struct Case {
    const char* name;
    bool mayAsk;
    std::optional<TBoxAnswer> answer;
    bool mayEnd;
    bool hidden;
  } cases[] = {
      {"Yes", true, TBoxAnswer::Yes, true, false},
      {"No hides and refuses", true, TBoxAnswer::No, false, true},
      {"no one to ask", false, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.StoreCleanSettings();
    TRavenoteForm& form = rig.Start();
    form.BringForward();
    rig.Find<QAction>("StartTestSend")->trigger();
    if (c.answer)
      rig.boxes.SetNextAnswer(*c.answer);
    EXPECT_EQ(form.QueryEndSession(c.mayAsk), c.mayEnd);
    EXPECT_EQ(rig.boxes.Shown().size(), c.answer ? 1u : 0u);
    EXPECT_EQ(rig.Status(), "Check for Shutdown.");
    EXPECT_FALSE(rig.timers["TestSender"].IsActive());
    EXPECT_EQ(form.isVisible(), !c.hidden);
    EXPECT_FALSE(rig.engine->StopRequested) << "the end itself comes later";
  }
}

}  // namespace
}  // namespace rn
