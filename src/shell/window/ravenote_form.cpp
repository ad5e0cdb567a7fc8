// The tray window: its design, commands, tray icon, the program's start, the
// wizard hand-off and both ends of the program.
#include "shell/window/ravenote_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <optional>

#include "shell/window/desktop.h"
#include "shell/window/image_list.h"
#include "shell/wiring.h"
#include "wizard/message_boxes.h"
#include "wizard/window_message.h"

namespace rn {
namespace {

// Buttons are kButtonWidth by kButtonHeight around a kImageSize image, in a bar kToolBarHeight
// high; nine buttons and three kSeparatorWidth separators come to 9 × 39 + 3 × 8 = 375 pixels.
constexpr int kToolBarHeight = 45;
constexpr int kButtonWidth = 39;
constexpr int kButtonHeight = 38;
constexpr int kImageSize = 32;
constexpr int kSeparatorWidth = 8;
constexpr int kStatusPanelWidth = 50;

// The application's hint time: a tooltip of any of the program's widgets
// stays kHintTimeMs on screen, the wizard's and the boxes' too, unless the
// widget sets its own.
class THintTime final : public QObject {
 public:
  // Lasts as long as `owner`; widgets that exist already take the time now.
  static void Set(QObject* owner) {
    // The filter sits on the application object, so it sees the Polish event of each widget
    // created later, before that widget is first shown. The loop below covers the widgets that
    // exist already.
    QCoreApplication::instance()->installEventFilter(new THintTime(owner));
    for (QWidget* widget : QApplication::allWidgets())
      Apply(widget);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType())
      Apply(static_cast<QWidget*>(watched));
    // Returning false passes every event on to its widget; the filter only reads.
    return false;
  }

 private:
  using QObject::QObject;
  static void Apply(QWidget* widget) {
    // A negative duration is Qt's default, a time taken from the tip's length, so a widget that
    // set a duration of its own keeps it.
    if (widget->toolTipDuration() < 0)
      widget->setToolTipDuration(kHintTimeMs);
  }
};

constexpr const char* kBoldLabel = "Ravenote, Linking you to your information. ";
constexpr const char* kNotice = "Version " RAVENOTE_VERSION " for Linux desktops, by Quarrowmere.";
constexpr const char* kUrgentButtonTip = "Notifies your cell when an urgent email arrives.";
constexpr const char* kTestMessageMenuCaption = "Send a Test Message";
constexpr const char* kDebugOn = "Debugging Is On!!";
constexpr const char* kDebugOff = "Debugging Is Off!!";
constexpr const char* kProcessorError = "ERROR IN PROCESSOR";

// One switch's action: object name, menu caption and hint. Its index in kSwitchDesigns is both its
// TSwitch value and its image index.
struct TSwitchDesign {
  const char* Name;
  const char* Caption;
  const char* Hint;
};

// In the order of TSwitch; their images are 0 to 6 in the same order.
constexpr std::array<TSwitchDesign, 7> kSwitchDesigns = {{
    {"actMeetingNotification", "Meeting Notification",
     "Notify your cell phone when a meeting reminder occurs."},
    {"actMorningMeeting", "Morning 1st Meeting Notification",
     "Notifies your cell at your set morning time of your first meeting of the day."},
    {"actEveningMeetingNotification", "Evening Next Days First Meeting",
     "Notifies you in the evening of the first meeting of the next day."},
    {"actTaskNotification", "Task Notifications",
     "Notifies your cell when you task reminder occurs."},
    {"actTaskPreReminder", "Pre Notification For Tasks",
     "Notifies you the day before your task is due."},
    {"actTaskReminder", "Past Due Task Reminder",
     "Reminder you ever day when tasks haven't been completed."},
    {"actUrgentEmail", "Urgent Email Notification",
     "Notifies you cell when an urgent email arrives."},
}};

// Turns a tray activation into the mouse-message constant that event() reads. Unknown gives 0,
// which event() ignores, as it does double and middle clicks.
int MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return kLeftButtonDown;
    case QSystemTrayIcon::Context:
      return kRightButtonDown;
    case QSystemTrayIcon::DoubleClick:
      return kLeftButtonDoubleClick;
    case QSystemTrayIcon::MiddleClick:
      return kMiddleButtonDown;
    case QSystemTrayIcon::Unknown:
      break;
  }
  return 0;
}

QString Title() {
  return QGuiApplication::applicationDisplayName();
}

}  // namespace

// The type comes from WM_TRAY_ICON, so event() recognises the event through IsWindowMessage.
TTrayIconEvent::TTrayIconEvent(int mouseMessage)
    : QEvent(WindowMessageType(WM_TRAY_ICON)), MouseMessage(mouseMessage) {}

// The callbacks are wired before BuildDesign, and BuildDesign fills switchActions_, which
// SetSwitchChecked reads, before FormCreate loads the settings.
TRavenoteForm::TRavenoteForm(TFormDeps deps)
    : QMainWindow(nullptr),
      deps_(std::move(deps)),
      settings_(deps_.Wiring.Settings()),
      settingsHost_(
          deps_.Boxes, [this] { PostWindowMessage(this, WM_OPEN_WIZARD); }, this),
      bridge_(deps_.Boxes, Title(), [this](const QString& text) { SetStatusText(text); }),
      stop_(deps_.Timers, deps_.DebugOutput),
      timer1_(deps_.Timers.Make("Timer1", true)),
      testSender_(deps_.Timers.Make("TestSender", true)) {
  // The settings report a switch change here; SetSwitchChecked moves the check mark to the window
  // thread when needed.
  settingsHost_.OnSwitch = [this](TSwitch which, bool checked) {
    SetSwitchChecked(which, checked);
  };
  timer1_->OnTimeout = [this] { Timer1Timer(); };
  // While the test sender runs, each of its timeouts sends a test message the way the Settings
  // command does.
  testSender_->OnTimeout = [this] { actSettingsExecute(); };
  BuildDesign();
  FormCreate();
}

TRavenoteForm::~TRavenoteForm() {
  if (engine_) {
    // The loop ended without the program's own end: nothing may wait on a
    // box any more, and the destruction waits for the thread.
    bridge_.ReleaseBoxes();
    // Guarded keeps an exception from Stop inside the destructor; the engine is reset whether Stop
    // succeeded or not.
    Guarded([this] { engine_->Stop(); });
    engine_.reset();
  }
  // A visible window saves its settings through FormHide before it goes.
  if (isVisible())
    FormHide();
  // settingsHost_ is destroyed with this form, so the settings must stop pointing at it.
  settings_.SetHost(nullptr);
}

// ---- design ----

QAction* TRavenoteForm::MakeAction(const char* name, const QString& caption, const char* hint,
                                   const QKeySequence& shortcut, int image) {
  // The window is the parent, so the action is deleted with it.
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  // A null or empty hint leaves both tips unset, as for Help, Upgrade, Hide and Exit.
  if (hint && *hint) {
    action->setToolTip(hint);
    action->setStatusTip(hint);
  }
  action->setShortcut(shortcut);
  // Passing -1 gives no icon; actDebug_ and startTestSend_ use it.
  if (image >= 0)
    action->setIcon(ImageListIcon(image));
  addAction(action);  // its shortcut works while the window has the focus
  return action;
}

void TRavenoteForm::BuildDesign() {
  setObjectName("RavenoteForm");
  setWindowTitle(kCaption);
  setWindowIcon(ApplicationIcon());
  // CustomizeWindowHint keeps only the listed buttons, so there is no maximise button; the size is
  // fixed at the end anyway.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setContextMenuPolicy(Qt::NoContextMenu);  // no menu to hide the toolbar

  // The loop relies on kSwitchDesigns matching TSwitch's order. For example, i = 6 is
  // actUrgentEmail with image 6.
  for (size_t i = 0; i < kSwitchDesigns.size(); ++i) {
    const TSwitchDesign& design = kSwitchDesigns[i];
    QAction* action = MakeAction(design.Name, design.Caption, design.Hint, {}, int(i));
    action->setCheckable(true);
    const auto which = static_cast<TSwitch>(i);
    // The check mark has been inverted by the trigger; the switch follows it.
    connect(action, &QAction::triggered, this,
            [this, which](bool checked) { settings_.SetSwitch(which, checked); });
    // Kept by TSwitch value for SwitchAction.
    switchActions_[i] = action;
  }
  actSettings_ = MakeAction("actSettings", "Settings...", "Testing Message", {}, 7);
  connect(actSettings_, &QAction::triggered, this, [this] { actSettingsExecute(); });
  actConfigWizard_ = MakeAction("actConfigWizard", "Run Configuration Wizard...",
                                "Configure this program using the configuration wizard.",
                                QKeySequence(Qt::Key_F5), 8);
  connect(actConfigWizard_, &QAction::triggered, this,
          [this] { PostWindowMessage(this, WM_OPEN_WIZARD); });
  actHelp_ = MakeAction("actHelp", "Application Help", "", QKeySequence(Qt::Key_F1), 10);
  connect(actHelp_, &QAction::triggered, this, [this] { actHelpExecute(); });
  actUpgradeCheck_ = MakeAction("actUpgradeCheck", "Check For Upgrades or Patches", "", {}, 11);
  connect(actUpgradeCheck_, &QAction::triggered, this, [this] { actUpgradeCheckExecute(); });
  actHide_ = MakeAction("actHide", "Hide Program", "", {}, 12);
  connect(actHide_, &QAction::triggered, this, [this] { actHideExecute(); });
  actExit_ = MakeAction("actExit", "Exit Program", "", {}, 13);
  connect(actExit_, &QAction::triggered, this, [this] { actExitExecute(); });
  // actDebug_ and startTestSend_ are in no menu or toolbar. For the user, Shift+Alt+F12 and
  // Ctrl+Alt+S are the only way to trigger them.
  actDebug_ = MakeAction("actDebug", "", "", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_F12), -1);
  connect(actDebug_, &QAction::triggered, this, [this] { actDebugExecute(); });
  startTestSend_ =
      MakeAction("StartTestSend", "", "", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), -1);
  connect(startTestSend_, &QAction::triggered, this, [this] { StartTestSendExecute(); });

  // Shorthand for the switch actions used in the menus and the toolbar below.
  auto sw = [this](TSwitch which) { return SwitchAction(which); };

  // The menu bar. The test message's item has its own caption.
  menuBar()->setObjectName("MainMenu1");
  QMenu* settingsMenu = menuBar()->addMenu("Settings");
  settingsMenu->setObjectName("Settings1");
  settingsMenu->addAction(sw(TSwitch::MeetingNotify));
  settingsMenu->addAction(sw(TSwitch::MorningNotify));
  settingsMenu->addAction(sw(TSwitch::EveningNotify));
  settingsMenu->addSeparator();
  settingsMenu->addAction(sw(TSwitch::TaskNotify));
  settingsMenu->addAction(sw(TSwitch::TaskReminder));
  settingsMenu->addAction(sw(TSwitch::TaskPreNotify));
  settingsMenu->addSeparator();
  settingsMenu->addAction(sw(TSwitch::UrgentEmail));
  settingsMenu->addSeparator();
  // The menu item is a separate action so it can have its own caption. It shares the icon and
  // status tip, and triggering it triggers actSettings_, so both end in actSettingsExecute.
  QAction* testItem = settingsMenu->addAction(actSettings_->icon(), kTestMessageMenuCaption);
  testItem->setObjectName("SendaTestMessage1");
  testItem->setStatusTip(actSettings_->statusTip());
  connect(testItem, &QAction::triggered, actSettings_, &QAction::trigger);
  settingsMenu->addAction(actConfigWizard_);
  QMenu* helpMenu = menuBar()->addMenu("Help");
  helpMenu->setObjectName("Help1");
  helpMenu->addAction(actHelp_);
  helpMenu->addSeparator();
  helpMenu->addAction(actUpgradeCheck_);
  QMenu* quitMenu = menuBar()->addMenu("Quit");
  quitMenu->setObjectName("Quit1");
  quitMenu->addAction(actHide_);
  quitMenu->addSeparator();
  quitMenu->addAction(actExit_);

  // The toolbar.
  toolBar_ = addToolBar("ToolBar1");
  toolBar_->setObjectName("ToolBar1");
  // The bar cannot be moved or floated, and the window has no context menu to hide it.
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setIconSize({kImageSize, kImageSize});
  toolBar_->setFixedHeight(kToolBarHeight);
  // Nine buttons and three separators fill the window's width exactly.
  toolBar_->setStyleSheet(
      QStringLiteral("QToolBar { spacing: 0px; padding: 0px; margin: 0px; border: none; }"
                     "QToolBar::separator { width: %1px; }")
          .arg(kSeparatorWidth));
  toolBar_->layout()->setContentsMargins(0, 0, 0, 0);
  // The null entries in the list become separators.
  for (QAction* action :
       {sw(TSwitch::MeetingNotify), sw(TSwitch::MorningNotify), sw(TSwitch::EveningNotify),
        static_cast<QAction*>(nullptr), sw(TSwitch::TaskNotify), sw(TSwitch::TaskPreNotify),
        sw(TSwitch::TaskReminder), static_cast<QAction*>(nullptr), sw(TSwitch::UrgentEmail),
        static_cast<QAction*>(nullptr), actSettings_, actConfigWizard_}) {
    if (!action) {
      toolBar_->addSeparator();
      continue;
    }
    toolBar_->addAction(action);
    // widgetForAction returns the button the bar made. It gets a fixed size and a name from its
    // action, such as "actUrgentEmailButton".
    QWidget* button = toolBar_->widgetForAction(action);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setObjectName(QString(action->objectName()) + "Button");
  }
  // The urgent e-mail button keeps a tooltip of its own, whatever its action
  // does to it (a check mark change resets a button's tooltip).
  QWidget* urgentButton = toolBar_->widgetForAction(sw(TSwitch::UrgentEmail));
  urgentButton->setToolTip(kUrgentButtonTip);
  // Applies the urgent e-mail tooltip again each time the action changes.
  connect(sw(TSwitch::UrgentEmail), &QAction::changed, urgentButton,
          [urgentButton] { urgentButton->setToolTip(kUrgentButtonTip); });

  // The labels.
  auto* client = new QWidget(this);
  client->setObjectName("ClientPanel");
  auto* column = new QVBoxLayout(client);
  // The 8-pixel margins left and right are the 16 taken off the width of the address below.
  column->setContentsMargins(8, 6, 8, 4);
  column->setSpacing(4);
  auto* label1 = new QLabel(kBoldLabel, client);
  label1->setObjectName("Label1");
  QFont bold = label1->font();
  bold.setBold(true);
  label1->setFont(bold);
  auto* label2 = new QLabel(kNotice, client);
  label2->setObjectName("Label2");
  label2->setWordWrap(true);
  label3_ = new QLabel(client);
  label3_->setObjectName("Label3");
  QFont underlined = label3_->font();
  underlined.setUnderline(true);
  label3_->setFont(underlined);
  QPalette navy = label3_->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  label3_->setPalette(navy);
  label3_->setCursor(Qt::PointingHandCursor);
  const QString home = deps_.Help.HomePage().toDisplayString();
  // The address is shortened in the middle to kClientWidth - 16, the room between the margins. The
  // tooltip keeps the whole address.
  label3_->setText(QFontMetrics(underlined).elidedText(home, Qt::ElideMiddle, kClientWidth - 16));
  label3_->setToolTip(home);
  // A click on the address reaches Label3Click through eventFilter.
  label3_->installEventFilter(this);
  // Plain text format, so the constants and the address are never read as rich text.
  for (QLabel* label : {label1, label2, label3_})
    label->setTextFormat(Qt::PlainText);
  column->addWidget(label1);
  column->addWidget(label2);
  column->addWidget(label3_);
  column->addStretch();
  setCentralWidget(client);

  // The status line: one panel, its tooltip the whole text.
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  statusPanel_ = new QLabel(bar);
  statusPanel_->setObjectName("StatusPanel");
  statusPanel_->setTextFormat(Qt::PlainText);
  statusPanel_->setMinimumWidth(kStatusPanelWidth);
  // Mouse tracking delivers MouseMove without a button held. The filter on the panel and the bar
  // then refreshes the tooltip.
  statusPanel_->setMouseTracking(true);
  statusPanel_->installEventFilter(this);
  // A stretch of 1 gives the panel the bar's spare width.
  bar->addWidget(statusPanel_, 1);
  bar->setMouseTracking(true);
  bar->installEventFilter(this);

  // The fixed size adds the menu bar's height to the client area. For example, a menu bar hint of
  // 20 gives kClientHeight + 20.
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

QAction* TRavenoteForm::SwitchAction(TSwitch which) const {
  // There is no range check: `which` must index one of the seven actions.
  return switchActions_[static_cast<size_t>(which)];
}

// ---- start ----

void TRavenoteForm::FormCreate() {
  // Setting the hint time first means the wizard and boxes created later are covered too.
  THintTime::Set(this);
  // The host is set before the settings load.
  settings_.SetHost(&settingsHost_);
  deps_.Wiring.LoadSettings();
  // The engine is started through a window message handled by event(), not called directly from
  // the constructor.
  PostWindowMessage(this, WM_START_ENGINE);
  trayIcon_ = new QSystemTrayIcon(ApplicationIcon(), this);
  trayIcon_->setObjectName("TrayIcon");
  // The tray tip is cut to kTrayTipLength characters.
  trayIcon_->setToolTip(Title().left(kTrayTipLength));
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Posted, not handled here: event() reads it as WM_TRAY_ICON.
            QCoreApplication::postEvent(this, new TTrayIconEvent(MouseMessageOf(reason)));
          });
  trayIcon_->show();
}

void TRavenoteForm::StartEngine() {
  // A start during a stop, or a second WM_START_ENGINE, does nothing, so only one engine is made.
  if (stopping_ || engine_)
    return;
  try {
    engine_ = deps_.MakeEngine(bridge_);
    engine_->Start();
    engine_->SetDebug(true);
  } catch (const std::exception& error) {
    // After a failure engine_ is empty, so the Settings and Debug commands do nothing. The
    // watchdog started below finds EngineRunning() false and reports kProcessorDied.
    engine_.reset();
    deps_.DebugOutput(std::string(kProcessorError) + ": " + error.what());
    deps_.Boxes.Error(this, Title(), kProcessorError);
  }
  // When SettingsLoaded() is false, the window stays on screen.
  if (settings_.SettingsLoaded())
    HideToTray();
  timer1_->Start(kWatchdogMs);
}

void TRavenoteForm::OpenWizard() {
  // With no wizard callback, the request does nothing.
  if (deps_.OpenWizard)
    deps_.OpenWizard(this);
}

bool TRavenoteForm::event(QEvent* event) {
  // Each message handled here returns true, so QMainWindow never sees it.
  if (IsWindowMessage(event, WM_OPEN_WIZARD)) {
    OpenWizard();
    return true;
  }
  if (IsWindowMessage(event, WM_RELOAD_SETTINGS)) {
    deps_.Wiring.LoadSettings();
    return true;
  }
  if (IsWindowMessage(event, WM_SAVE_SETTINGS)) {
    SaveSettings();
    return true;
  }
  if (IsWindowMessage(event, WM_START_ENGINE)) {
    StartEngine();
    return true;
  }
  if (IsWindowMessage(event, WM_TRAY_ICON)) {
    const int mouse = static_cast<TTrayIconEvent*>(event)->MouseMessage;
    // Only left and right clicks bring the window forward.
    if (mouse == kLeftButtonDown || mouse == kRightButtonDown)
      BringForward();
    return true;
  }
  return QMainWindow::event(event);
}

// ---- the settings' window ----

void TRavenoteForm::SetSwitchChecked(TSwitch which, bool checked) {
  // The settings may report a switch from another thread; the queued call runs on the window's own
  // thread. setChecked does not emit triggered, so nothing is written back through
  // settings_.SetSwitch.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, which, checked] { SwitchAction(which)->setChecked(checked); },
        Qt::QueuedConnection);
    return;
  }
  SwitchAction(which)->setChecked(checked);
}

void TRavenoteForm::SaveSettings() {
  // A failed save shows a box instead of letting the exception leave an event handler such as
  // hideEvent or WM_SAVE_SETTINGS.
  try {
    deps_.Wiring.SaveSettings();
  } catch (const std::exception& error) {
    deps_.Boxes.Error(this, Title(), QString::fromStdString(error.what()));
  }
}

// ---- status line ----

QString TRavenoteForm::StatusText() const {
  return statusPanel_->text();
}

void TRavenoteForm::SetStatusText(const QString& text) {
  statusPanel_->setText(text);
}

void TRavenoteForm::StatusBar1MouseMove() {
  // The tooltip copies the text at hover time, so text cut off by the panel's width can still be
  // read.
  statusPanel_->setToolTip(statusPanel_->text());
}

bool TRavenoteForm::eventFilter(QObject* watched, QEvent* event) {
  // The two tests are independent, and the event always goes on to the base class.
  if (event->type() == QEvent::MouseMove && (watched == statusPanel_ || watched == statusBar()))
    StatusBar1MouseMove();
  if (watched == label3_ && event->type() == QEvent::MouseButtonRelease)
    Label3Click();
  return QMainWindow::eventFilter(watched, event);
}

// ---- show and hide ----

void TRavenoteForm::BringForward() {
  // Once a stop is under way, the window is not shown again.
  if (stopping_)
    return;
  // showNormal both unhides a hidden window and restores a minimised one.
  if (isHidden() || isMinimized())
    showNormal();
  raise();
  activateWindow();
}

void TRavenoteForm::HideToTray() {
  // With a tray, hide() is not spontaneous, so hideEvent calls FormHide and the settings are
  // saved.
  if (deps_.Desktop.TrayAvailable()) {
    hide();
    return;
  }
  // Hidden without a tray, the window could never be shown again.
  if (!noTraySaid_) {
    noTraySaid_ = true;
    SetStatusText(kNoTray);
  }
  // An already minimised window gets no state change, so no changeEvent follows; it saves
  // directly. Otherwise showMinimized leads to changeEvent, then MinimiseCommand, then FormHide.
  if (isMinimized())
    FormHide();
  else
    showMinimized();  // the minimise command saves the settings
}

void TRavenoteForm::MinimiseCommand() {
  // The call is queued, so the window may have been restored before it runs; during a stop nothing
  // happens.
  if (!isMinimized() || stopping_)
    return;
  if (deps_.Desktop.TrayAvailable()) {
    // The minimised flag is cleared before hiding, so the window is not left minimised while it
    // sits in the tray.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    return;
  }
  if (!noTraySaid_) {
    noTraySaid_ = true;
    SetStatusText(kNoTray);
  }
  FormHide();
}

void TRavenoteForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Queued, so MinimiseCommand runs after the state change has been handled.
  if (event->type() == QEvent::WindowStateChange && isMinimized())
    QMetaObject::invokeMethod(
        this, [this] { MinimiseCommand(); }, Qt::QueuedConnection);
}

void TRavenoteForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // The window system's own hiding (an unmapped, minimised window) is not
  // the window going to the tray.
  if (!event->spontaneous())
    FormHide();
}

void TRavenoteForm::FormHide() {
  SaveSettings();
}

// ---- commands ----

void TRavenoteForm::actSettingsExecute() {
  // Without an engine, no test message is sent.
  if (engine_)
    RequestTestMessage(*engine_, settings_);
}

void TRavenoteForm::StartTestSendExecute() {
  // Each press toggles the test sender.
  if (testSender_->IsActive())
    testSender_->Stop();
  else
    testSender_->Start(kTestSenderMs);
}

void TRavenoteForm::actDebugExecute() {
  // Without an engine, the debug switch does nothing.
  if (!engine_)
    return;
  const bool on = !engine_->Debug();
  engine_->SetDebug(on);
  deps_.Boxes.Information(this, Title(), on ? kDebugOn : kDebugOff);
}

void TRavenoteForm::actHelpExecute() {
  OpenAddress(deps_.Desktop, deps_.Help.Contents());
}

void TRavenoteForm::actUpgradeCheckExecute() {
  OpenAddress(deps_.Desktop, deps_.Help.UpgradePage());
}

void TRavenoteForm::Label3Click() {
  OpenAddress(deps_.Desktop, deps_.Help.HomePage());
}

void TRavenoteForm::actExitExecute() {
  // A close request, posted: the close query runs from the event loop.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TRavenoteForm::EngineRunning() const {
  return engine_ && engine_->EngineRunning();
}

void TRavenoteForm::Timer1Timer() {
  // One box at a time; the next tick after its dismissal shows it again.
  if (!timer1_->IsActive() || EngineRunning() || watchdogBoxOpen_)
    return;
  watchdogBoxOpen_ = true;
  // The box's dismissal callback clears the flag, so a later tick can report again while the
  // engine stays down.
  deps_.Boxes.Error(this, Title(), kProcessorDied, [this] { watchdogBoxOpen_ = false; });
}

// ---- the user's exit ----

void TRavenoteForm::closeEvent(QCloseEvent* event) {
  // finished_ is set only by Finish; until then a close is refused. During a stop it is refused
  // silently; otherwise the question is asked.
  if (finished_) {
    event->accept();
    return;
  }
  event->ignore();
  if (!stopping_)
    FormCloseQuery();
}

void TRavenoteForm::FormCloseQuery() {
  SetStatusText(kCheckForShutdown);
  // The test sender is stopped even when the question is already on screen.
  testSender_->Stop();
  if (closeQueryOpen_)
    return;  // the question is on screen already
  closeQueryOpen_ = true;
  deps_.Boxes.AskYesNo(this, Title(), kStopQuestion, TBoxIcon::Question, [this](TBoxAnswer answer) {
    closeQueryOpen_ = false;
    // A session end may have begun while the box was open.
    if (stopping_)
      return;
    // Yes ends the program; any other answer sends the window back to the tray.
    if (answer == TBoxAnswer::Yes)
      FormClose();
    else
      HideToTray();
  });
}

void TRavenoteForm::FormClose() {
  // stopping_ is set first, so StartEngine, BringForward, MinimiseCommand and new close queries do
  // nothing from here on.
  stopping_ = true;
  // The watchdog stops so that the stopping engine is not reported as dead.
  timer1_->Stop();
  testSender_->Stop();
  Guarded([this] {
    if (engine_)
      engine_->Stop();
  });
  SetStatusText(kShuttingDown);
  // repaint paints the text now instead of on the loop's next pass.
  statusPanel_->repaint();
  bridge_.MuteStatus();
  // The wake event is set after Stop.
  Guarded([this] {
    if (engine_)
      engine_->SetWakeEvent();
  });
  // The window thread goes on handling events while it waits: a send of the
  // engine's waiting on its error box can still be answered.
  stop_.Begin(TStopSequence::TMode::Exit, engine_, [this] { Finish(); });
}

// ---- the end of the session ----

bool TRavenoteForm::QueryEndSession(bool mayAsk) {
  // During a stop, the session may end without a question.
  if (stopping_)
    return true;
  SetStatusText(kCheckForShutdown);
  testSender_->Stop();
  // When asking is not allowed, the session end is accepted at once.
  if (!mayAsk)
    return true;
  // The session manager wants the answer before this returns, so this one
  // question waits for its answer here. The program's end may come first
  // (and end this wait); the box may then still be answered later.
  auto answer = std::make_shared<std::optional<TBoxAnswer>>();
  QEventLoop wait;
  deps_.Boxes.AskYesNo(this, Title(), kStopQuestion, TBoxIcon::Question,
                       [answer, loop = QPointer<QEventLoop>(&wait)](TBoxAnswer given) {
                         *answer = given;
                         if (loop)
                           loop->quit();
                       });
  // The callback may already have run inside AskYesNo; then there is no wait.
  if (!*answer)
    wait.exec();
  // No answer (the wait ended by the program's end) gives an empty optional, which is not No, so
  // true. Yes gives true, No during a stop gives true, and No otherwise returns false after going
  // to the tray.
  if (*answer != TBoxAnswer::No || stopping_)
    return true;
  HideToTray();
  return false;
}

void TRavenoteForm::EndSession() {
  // A second call does nothing.
  if (sessionEnding_)
    return;
  sessionEnding_ = true;
  // Nobody is there to answer a box any more: the engine goes on.
  bridge_.ReleaseBoxes();
  // The exit already under way goes on and ends the program.
  if (stopping_)
    return;  // the exit under way ends the program
  stopping_ = true;
  timer1_->Stop();
  testSender_->Stop();
  Guarded([this] {
    if (engine_)
      engine_->Stop();
  });
  SetStatusText(kShuttingDown);
  statusPanel_->repaint();
  bridge_.MuteStatus();
  // Unlike FormClose, no wake event is set here; the SessionEnd pauses set it.
  stop_.Begin(TStopSequence::TMode::SessionEnd, engine_, [this] { Finish(); });
}

void TRavenoteForm::Finish() {
  // finished_ is set first, so any close from now on is accepted.
  finished_ = true;
  if (isVisible())
    hide();  // saves the settings
  // The tray icon goes before the quit callback runs.
  trayIcon_->hide();
  // With no quit callback, the loop goes on.
  if (deps_.Quit)
    deps_.Quit();
}

void TRavenoteForm::Guarded(const std::function<void()>& step) {
  try {
    // Only std::exception is caught; it is logged with the same "***ERROR:" prefix that
    // TStopSequence::Report uses.
    step();
  } catch (const std::exception& error) {
    deps_.DebugOutput(std::string("***ERROR:") + error.what());
  }
}

}  // namespace rn
