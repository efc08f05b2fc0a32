// The drive status and errors history windows against simulated drives, and the texts of
// the error history.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>

#include "MainWindowFixture.h"
#include "main/ErrorHistory.h"
#include "main/TDrvStatus.h"
#include "main/TLista_Errori.h"
#include "shared/DriveCommands.h"
#include "ui/Lamp.h"

namespace tessar::testing {
namespace {

using sim::DriveProfileId;

sim::DriveSetup Drive(int node, DriveProfileId profile, uint8_t alarm = 0) {
  sim::DriveSetup d;
  d.node = node;
  d.profile = profile;
  d.alarm = alarm;
  return d;
}

class DriveStatus : public MainWindowFixture {
 protected:
  TDrvStatus& status() { return window->windows().get<TDrvStatus>(); }
  Lamp* lamp(const char* id) {
    Lamp* found = status().lamp(id);
    EXPECT_NE(found, nullptr) << id;
    return found;
  }
  bool feedbackPageVisible() {
    auto* pages = status().findChild<QTabWidget*>("Pages");
    return pages->isTabVisible(pages->indexOf(status().findChild<QWidget*>("PageFeedback")));
  }
  QString number(const char* name) { return status().findChild<QLineEdit*>(name)->text(); }
  // Every LED of the window, visible or not.
  std::vector<std::pair<QString, Lamp*>> allLamps() {
    std::vector<std::pair<QString, Lamp*>> all;
    for (auto leds : {DriveStatusLeds(), DriveRegisterLeds(), FeedbackLeds()})
      for (const LedLayout& led : leds)
        all.emplace_back(led.id, lamp(led.id));
    return all;
  }
  // Labels whose text does not fit, on the page shown (the page of `pageName` is shown first).
  QStringList clippedLabels(const char* pageName) {
    auto* pages = status().findChild<QTabWidget*>("Pages");
    pages->setCurrentWidget(status().findChild<QWidget*>(pageName));
    QApplication::processEvents();
    QStringList clipped;
    for (QLabel* label : pages->currentWidget()->findChildren<QLabel*>()) {
      if (label->isVisibleTo(&status()) && label->width() < label->sizeHint().width())
        clipped << label->objectName() + " \"" + label->text() + "\"";
    }
    pages->setCurrentIndex(0);
    return clipped;
  }
};

TEST_F(DriveStatus, BoardSwapsTheProtectionBits) {
  startBus({Drive(1, DriveProfileId::Zrb)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  control<QPushButton>("ButtonDriveStatus")->click();
  ASSERT_TRUE(status().isVisible());
  EXPECT_EQ(status().windowTitle(), "Drive Status");
  EXPECT_FALSE(status().findChild<QWidget*>("GroupDriveRegister")->isVisible());
  EXPECT_FALSE(feedbackPageVisible());

  struct Case {
    uint32_t status;
    LampColor thermal;  // " Drive Thermal Protection:"
    LampColor current;  // " Current Protection:"
  };
  const Case cases[] = {
      {0x0000, LampColor::Green, LampColor::Green},
      {0x0005, LampColor::Red, LampColor::Red},
      {0x0001, LampColor::Green, LampColor::Red},
      {0x0004, LampColor::Red, LampColor::Green},
  };
  for (const Case& c : cases) {
    state->identity.DriveStatusWord = c.status;
    status().setAllLeds();
    EXPECT_EQ(lamp("S0")->color(), c.thermal) << c.status;
    EXPECT_EQ(lamp("S2")->color(), c.current) << c.status;
    EXPECT_EQ(status().ledLabel("S0")->text(), " Drive Thermal Protection:");
  }

  // The picture changes only when the lamp's state does.
  const int changes = lamp("S1")->pictureChanges();
  status().setAllLeds();
  status().setAllLeds();
  EXPECT_EQ(lamp("S1")->pictureChanges(), changes);
  state->identity.DriveStatusWord = 0x0002;
  status().setAllLeds();
  EXPECT_EQ(lamp("S1")->pictureChanges(), changes + 1);
  EXPECT_EQ(lamp("S1")->color(), LampColor::Red);
}

TEST_F(DriveStatus, VarelloV2FeedbackPageRefreshedByThePoll) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  ASSERT_TRUE(simulator->drive(1)->preset(0x2822, 0x8003));  // active, calibrating, error
  control<QPushButton>("ButtonDriveStatus")->click();
  EXPECT_EQ(status().windowTitle(), "Drive Status & Drive Register");
  EXPECT_TRUE(status().findChild<QWidget*>("GroupDriveRegister")->isVisible());
  EXPECT_TRUE(feedbackPageVisible());
  EXPECT_TRUE(lamp("X5")->isVisibleTo(&status()));
  EXPECT_EQ(status().ledLabel("R12")->text(), " Target Reached:");

  // Phase 3, a following error of -10 and a velocity error of 65538 (0x00010002): the two-
  // register values are signed, high register first.
  sim::DriveModel& drive = *simulator->drive(1);
  ASSERT_TRUE(drive.preset(0x2824, 3));
  ASSERT_TRUE(drive.preset(0x281A, 0xFFFF));
  ASSERT_TRUE(drive.preset(0x281B, 0xFFF6));
  ASSERT_TRUE(drive.preset(0x2830, 0x0001));
  ASSERT_TRUE(drive.preset(0x2831, 0x0002));
  // Nothing is known of the feedback before the first poll has read it.
  EXPECT_EQ(number("EditCalibrationPhase"), "----");
  EXPECT_FALSE(lamp("F15")->known());

  pollNow();
  EXPECT_EQ(lamp("F0")->color(), LampColor::Green);
  EXPECT_EQ(lamp("F1")->color(), LampColor::Red);
  EXPECT_EQ(lamp("F2")->color(), LampColor::Grey);
  EXPECT_EQ(lamp("F15")->color(), LampColor::Green);
  EXPECT_EQ(number("EditCalibrationPhase"), "3");
  EXPECT_EQ(number("EditPositionError"), "-10");
  EXPECT_EQ(number("EditVelocityError"), "65538");

  ASSERT_TRUE(drive.preset(0x2824, 0xFFFF));  // one register: never negative
  ASSERT_TRUE(drive.preset(0x281A, 0x7FFF));
  ASSERT_TRUE(drive.preset(0x281B, 0xFFFF));
  pollNow();
  EXPECT_EQ(number("EditCalibrationPhase"), "65535");
  EXPECT_EQ(number("EditPositionError"), "2147483647");

  // A hidden window is not refreshed.
  status().hide();
  ASSERT_TRUE(simulator->drive(1)->preset(0x2822, 0x0000));
  pollNow();
  EXPECT_EQ(lamp("F1")->color(), LampColor::Red);
}

TEST_F(DriveStatus, FollowsTheDriveWhileOpen) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  ASSERT_TRUE(simulator->drive(1)->preset(0x2822, 0x8000));
  control<QPushButton>("ButtonDriveStatus")->click();
  pollNow();
  EXPECT_EQ(lamp("F15")->color(), LampColor::Green);
  EXPECT_EQ(clippedLabels("PageStatus"), QStringList());
  EXPECT_EQ(clippedLabels("PageFeedback"), QStringList());
  const int driveWidth = status().width();
  const int registerWidth = status().findChild<QWidget*>("GroupDriveRegister")->width();

  // The main window switches to a ZRB board and its table: the window follows at once.
  state->identity.DriveType = 2;
  state->link.IsK7BBoard = true;
  state->objects.SelectObjectTable(kTableZrb);
  status().driveChanged();
  EXPECT_EQ(status().windowTitle(), "Drive Status");
  EXPECT_FALSE(status().findChild<QWidget*>("GroupDriveRegister")->isVisibleTo(&status()));
  EXPECT_FALSE(feedbackPageVisible());
  // No empty column where the drive register group was.
  EXPECT_LE(status().width(), driveWidth - registerWidth);
  EXPECT_EQ(status().width(), status().sizeHint().width());
  EXPECT_EQ(clippedLabels("PageStatus"), QStringList());
  EXPECT_EQ(number("EditPositionError"), "----");

  // The drive is gone: nothing the window showed is true any more.
  state->link.DriveConnected = false;
  status().driveChanged();
  ASSERT_TRUE(status().isVisible());
  for (const auto& [id, shown] : allLamps()) {
    EXPECT_EQ(shown->color(), LampColor::Grey) << id.toStdString();
    EXPECT_FALSE(shown->known()) << id.toStdString();
  }
  // A poll may still come before the main window stops: it shows nothing either.
  status().setAllLeds();
  EXPECT_EQ(lamp("S1")->color(), LampColor::Grey);

  // Connected again and opened again: the real states, laid out for the Varello V2 drive.
  ASSERT_TRUE(connectAt(1));
  control<QPushButton>("ButtonDriveStatus")->click();
  EXPECT_EQ(status().windowTitle(), "Drive Status & Drive Register");
  EXPECT_TRUE(feedbackPageVisible());
  EXPECT_EQ(lamp("S1")->color(), LampColor::Green);
  EXPECT_TRUE(lamp("R8")->known());
  EXPECT_EQ(status().width(), driveWidth);
  EXPECT_EQ(clippedLabels("PageStatus"), QStringList());
  pollNow();
  EXPECT_EQ(lamp("F15")->color(), LampColor::Green);
}

TEST_F(DriveStatus, LampLabelsStartInOneLine) {
  // "Motor Feedback Error:" is the one label without a leading blank; its text still starts
  // where the text of " Motor Busy:" does. Measured on the rendered labels.
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  control<QPushButton>("ButtonDriveStatus")->click();
  QApplication::processEvents();
  const auto inkStart = [&](const char* id) {
    QLabel* label = status().ledLabel(id);
    const QImage picture = label->grab().toImage();
    const QColor background = picture.pixelColor(0, 0);
    for (int x = 0; x < picture.width(); ++x)
      for (int y = 0; y < picture.height(); ++y)
        if (qGray(picture.pixel(x, y)) < qGray(background.rgb()) - 60)
          return label->mapTo(&status(), QPoint(x, 0)).x();
    ADD_FAILURE() << "no text in " << id;
    return -1;
  };
  EXPECT_EQ(status().ledLabel("R2")->text(), "Motor Feedback Error:");
  const int motorBusy = inkStart("R3");
  for (const char* id : {"R2", "R4", "R5", "R13"})
    EXPECT_EQ(inkStart(id), motorBusy) << id;
}

// The drive status and errors history windows open like dialogs of the main window.
TEST_F(DriveStatus, WindowsOpenCentredAndClose) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  struct Case {
    const char* button;
    QWidget* window;
    const char* focus;  // Escape goes to the control with the focus
  };
  const Case cases[] = {
      {"ButtonDriveStatus", &status(), "ButtonAlarmReset"},
      {"ButtonErrorsHistory", &window->windows().get<TLista_Errori>(), "ListErrors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Opened again after the main window moved: centred over its new place.
    for (const QPoint corner : {QPoint(20, 10), QPoint(60, 0)}) {
      window->move(corner);
      QApplication::processEvents();
      control<QPushButton>(c.button)->click();
      ASSERT_TRUE(c.window->isVisible());
      const QPoint offset = c.window->geometry().center() - window->geometry().center();
      EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y() << " "
                                             << c.window->width() << "x" << c.window->height();

      QWidget* focus = c.window->findChild<QWidget*>(c.focus);
      ASSERT_NE(focus, nullptr);
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(focus, &escape);
      EXPECT_FALSE(c.window->isVisible());
    }
    control<QPushButton>(c.button)->click();
    ASSERT_TRUE(c.window->isVisible());
    c.window->findChild<QPushButton*>("ButtonClose")->click();
    EXPECT_FALSE(c.window->isVisible());
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveStatus, VarelloV1HasNoFeedbackPage) {
  startBus({Drive(1, DriveProfileId::VarelloV1)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  control<QPushButton>("ButtonDriveStatus")->click();
  EXPECT_EQ(status().windowTitle(), "Drive Status & Drive Register");
  EXPECT_FALSE(feedbackPageVisible());
  EXPECT_FALSE(lamp("X6")->isVisibleTo(&status()));
  EXPECT_EQ(status().ledLabel("R12")->text(), " Fast Stop Active:");
}

TEST_F(DriveStatus, AlarmResetChangesOnlyBit2) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  const uint16_t before = 0x0021;
  ASSERT_EQ(state->master.WriteNWords(1, drive::kMasterRegister, 1, &before), 0);
  const int sent = state->link.TxCount;
  status().alarmReset();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(state->link.TxCount, sent + 4);  // read, set bit 2, read, clear bit 2
  ASSERT_EQ(state->master.ReadNWords(1, drive::kMasterRegister, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x0021);

  nodeBox()->setEnabled(true);
  nodeBox()->setValue(9);
  prompter->expectMessage();
  status().alarmReset();
  EXPECT_EQ(lastPrompt(), "Unable to reset alarms!");
}

TEST_F(DriveStatus, EmergencyConditionAtConnect) {
  startBus({Drive(1, DriveProfileId::VarelloV2, 0x15)});  // thermal protection latched
  showMainWindow();
  prompter->answerYesNo(true);
  ASSERT_TRUE(connectAt(1));
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text,
            "The drive is in emergency condition! Open the Drive Status for more details ?");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Warning);
  EXPECT_TRUE(status().isVisible());
  EXPECT_EQ(lamp("R8")->color(), LampColor::Red);
}

TEST_F(DriveStatus, ErrorsHistoryListsTheDrivesRecords) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  TLista_Errori& history = window->windows().get<TLista_Errori>();
  auto* list = history.findChild<QListWidget*>("ListErrors");
  auto* current = history.findChild<QLineEdit*>("EditCurrent");

  // The drive comes with a few errors of its past; two new ones come first.
  control<QPushButton>("ButtonErrorsHistory")->click();
  const int past = list->count();
  ASSERT_LE(past, 6);
  simulator->drive(1)->raiseAlarm(0x15);
  simulator->drive(1)->raiseAlarm(0x6A);
  history.readHistory();
  ASSERT_EQ(list->count(), past + 2);
  const QString newest = list->item(0)->text();
  EXPECT_TRUE(
      newest.startsWith(QString("Undefined Error #6AH !        ").leftJustified(30) + " at "))
      << newest.toStdString();
  EXPECT_TRUE(
      list->item(1)->text().startsWith(QString("THERMAL PROTECTION").leftJustified(30) + " at "));
  history.findChild<QRadioButton*>("RadioRel")->click();
  EXPECT_TRUE(list->item(0)->text().contains(" at -0h.0m.")) << list->item(0)->text().toStdString();
  EXPECT_GE(history.width(), 404);

  // "&Clear": the drive's buffer is emptied. Eight empty records give an empty list, with
  // the working time still shown.
  history.findChild<QPushButton*>("ButtonClear")->click();
  EXPECT_EQ(list->count(), 0);
  current->clear();
  history.readHistory();
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(current->text().endsWith("s")) << current->text().toStdString();
  EXPECT_TRUE(current->text().contains("h.")) << current->text().toStdString();

  faults().injectNext({sim::FaultKind::Drop}, 3);
  prompter->expectMessage();
  history.findChild<QPushButton*>("ButtonClear")->click();
  EXPECT_EQ(lastPrompt(), "Unable to clear buffer errors!");
  faults().injectNext({sim::FaultKind::Drop}, 3);
  prompter->expectMessage();
  EXPECT_EQ(history.readHistory(), 1);
  EXPECT_EQ(lastPrompt(), "Unable to read buffer errors!");
}

TEST_F(DriveStatus, ErrorsHistoryOfAnOlderDrive) {
  // A Tessar drive keeps its working parameters in the 32-word layout.
  startBus({Drive(1, DriveProfileId::Tessar, 0x15)});
  showMainWindow();
  prompter->answerYesNo(false);  // the emergency question
  ASSERT_TRUE(connectAt(1));
  TLista_Errori& history = window->windows().get<TLista_Errori>();
  EXPECT_EQ(history.readHistory(), 0);
  auto* list = history.findChild<QListWidget*>("ListErrors");
  ASSERT_GE(list->count(), 1);
  EXPECT_TRUE(list->item(0)->text().startsWith("THERMAL PROTECTION"))
      << list->item(0)->text().toStdString();
  EXPECT_TRUE(history.findChild<QLineEdit*>("EditCurrent")->text().contains("h."));
}

TEST_F(DriveStatus, ErrorsHistoryOfAnOlderDriveWithOrWithoutItsExtendedCounters) {
  // From firmware V01 r59 on an older drive keeps its working time at 42F0H (the simulated
  // drive's working-parameters block then stops at 9h.30m); one that does not answer there
  // still has its history, timed from the block, which then counts.
  for (const bool counters : {true, false}) {
    SCOPED_TRACE(counters ? "42F0H served" : "42F0H refused");
    sim::DriveSetup drive = Drive(1, DriveProfileId::Tessar, 0x15);
    drive.firmware = 0x0159;
    drive.counters = counters;
    startBus({drive});
    showMainWindow();
    prompter->answerYesNo(false);  // the emergency question
    ASSERT_TRUE(connectAt(1));
    TLista_Errori& history = window->windows().get<TLista_Errori>();
    EXPECT_EQ(history.readHistory(), 0);
    EXPECT_TRUE(prompter->allAnswered());
    EXPECT_EQ(prompter->records().size(), 1u) << lastPrompt().toStdString();
    auto* list = history.findChild<QListWidget*>("ListErrors");
    ASSERT_GE(list->count(), 1);
    const QString current = history.findChild<QLineEdit*>("EditCurrent")->text();
    EXPECT_TRUE(current.contains("h.")) << current.toStdString();
    EXPECT_FALSE(current.startsWith("9h.30m.")) << current.toStdString();
    window.reset();
    simulator->stop();
    prompter = nullptr;
    state.reset();
  }
}

TEST(ErrorHistoryTexts, Lines) {
  std::array<uint8_t, kErrorHistoryBytes> bytes{};
  const auto record = [&bytes](int r, uint8_t code, uint32_t time) {
    bytes[8 * r + 3] = code;
    for (int b = 0; b < 4; ++b)
      bytes[8 * r + 4 + b] = static_cast<uint8_t>(time >> (8 * b));
  };
  EXPECT_TRUE(ErrorHistoryLines(bytes, 5000, false).empty());

  record(0, 0x6A, 7384);  // 2h.3m.4s
  record(5, 0x15, 10000 - 3725);
  record(6, 0x00, 1234);  // empty
  const auto absolute = ErrorHistoryLines(bytes, 10000, false);
  ASSERT_EQ(absolute.size(), 2u);
  EXPECT_EQ(absolute[0], "THERMAL PROTECTION             at 1h.44m.35s");
  EXPECT_EQ(absolute[1], "Undefined Error #6AH !         at 2h.3m.4s");
  const auto relative = ErrorHistoryLines(bytes, 10000, true);
  EXPECT_EQ(relative[0], "THERMAL PROTECTION             at -1h.2m.5s");

  EXPECT_EQ(ErrorText(0x00), "NO ERROR");
  EXPECT_EQ(ErrorText(0x3A), "MASKABLE INTERRUPT LEVEL1");
  EXPECT_EQ(ErrorText(0x5B), "MOTOR PARAMETERS OUT OF RANGE ");
  EXPECT_EQ(ErrorText(0x5F), "MOTOR FEEDBACK ERROR");
  EXPECT_EQ(ErrorText(0x69), "I2T EMERGENCY");
  EXPECT_EQ(ErrorText(0xFF), "Undefined Error #FFH !        ");
  EXPECT_EQ(WorkingTimeText(1234 * 3600 + 5 * 60 + 9), "1234h.5m.9s");
  EXPECT_EQ(WorkingTimeText(0), "0h.0m.0s");
}

}  // namespace
}  // namespace tessar::testing
