// The main window against simulated drives over a real pseudo-terminal: identification of
// every kind of drive, the polling of status and watch list, the value editor, the main
// commands and the settings that outlive a run.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest/QTest>
#include <bit>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "MainWindowFixture.h"
#include "comm/TickCount.h"
#include "config/TConfig_Drv.h"
#include "main/AccessCodes.h"
#include "main/TChange_Obj_Table.h"
#include "main/TOBJ_LIST.h"
#include "motion/TForm_DSP402.h"
#include "service/TDOWNLOAD.h"
#include "shared/DriveCommands.h"

namespace tessar::testing {
namespace {

using sim::DriveProfileId;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

sim::DriveSetup Drive(int node, DriveProfileId profile, bool boot = false) {
  sim::DriveSetup d;
  d.node = node;
  d.profile = profile;
  d.boot = boot;
  return d;
}

class MainWindow : public MainWindowFixture {};

TEST_F(MainWindow, IdentifiesEveryKindOfDrive) {
  struct Case {
    DriveProfileId profile;
    const char* model;
    const char* firmware;
    const char* boot;
    const char* checksum;
    const char* serial;
    const char* code;
    const char* temperature;
    const char* voltage;
    int table;
    bool board;
  };
  const Case cases[] = {
      {DriveProfileId::Tessar, "PKR02 (01)", "V01 r25", "V01 r03", "5A3CH", "00012345", "C0456",
       "36", "48", 0, false},
      {DriveProfileId::VarelloV1, "WQF00 (01)", "V01 r59", "V01 r04", "3E17H", "00A1B2C3", "C1421",
       "34", "48", 1, false},
      {DriveProfileId::VarelloV2, "WQF01 (02)", "V02 r10", "V02 r01", "9D21H", "00B4C5D6", "CA432",
       "35", "48", 2, false},
      // No product code: 0x501, the version byte of 0x3000, no temperature or boot version.
      {DriveProfileId::K7b, "K7B (03)", "14", "----", "7C05H", "00051001", "CZ501", "----", "----",
       3, true},
      {DriveProfileId::Zrb, "ZRB (01)", "V01 r12", "V01 r01", "44D0H", "00020017", "CZ203", "31",
       "24", 6, true},
      {DriveProfileId::N682, "K7B (04)", "V01 r05", "V01 r02", "1B2AH", "00068201", "CZ470", "33",
       "24", 5, false},
      {DriveProfileId::Kzw, "KZW (01)", "V01 r31", "V01 r05", "6E93H", "00810042", "CZ510", "30",
       "24", 3, true},
  };
  std::vector<sim::DriveSetup> drives;
  for (size_t i = 0; i < std::size(cases); ++i) {
    drives.push_back(Drive(static_cast<int>(i) + 1, cases[i].profile));
  }
  startBus(drives);
  showMainWindow();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.model);
    ASSERT_TRUE(connectAt(static_cast<int>(i) + 1)) << lastPrompt().toStdString();
    EXPECT_EQ(field("EditDriveType"), c.model);
    EXPECT_EQ(field("EditFirmwareVersion"), c.firmware);
    EXPECT_EQ(field("EditBootVersion"), c.boot);
    EXPECT_EQ(field("EditFirmwareChecksum"), c.checksum);
    EXPECT_EQ(field("EditSerialNumber"), c.serial);
    EXPECT_EQ(field("EditConfigurationCode"), c.code);
    // Temperature and voltage drift a little on a drive, as on the simulated one.
    const auto near = [](const QString& shown, const char* expected, int slack) {
      if (std::string(expected) == "----") return shown == "----";
      bool number = false;
      const int value = shown.toInt(&number);
      return number && std::abs(value - std::atoi(expected)) <= slack;
    };
    EXPECT_TRUE(near(field("EditDriveTemperature"), c.temperature, 5))
        << field("EditDriveTemperature").toStdString();
    EXPECT_TRUE(near(field("EditDriveVoltage"), c.voltage, 3))
        << field("EditDriveVoltage").toStdString();
    EXPECT_EQ(field("EditDriveStatus"), "00000000H");
    EXPECT_EQ(state->objects.CurrentTableIndex(), c.table);
    EXPECT_EQ(state->link.IsK7BBoard, c.board);
    EXPECT_EQ(state->link.IsN682Board, c.profile == DriveProfileId::N682);
    // Connected: the node is fixed and the drive commands are on.
    EXPECT_EQ(connectButton()->text(), "Disconnect");
    EXPECT_FALSE(nodeBox()->isEnabled());
    EXPECT_TRUE(action("ActionResetDrive")->isEnabled());

    connectButton()->click();
    EXPECT_FALSE(state->link.DriveConnected);
    EXPECT_EQ(connectButton()->text(), "Connect");
    EXPECT_TRUE(nodeBox()->isEnabled());
    EXPECT_FALSE(action("ActionResetDrive")->isEnabled());
    EXPECT_EQ(field("EditDriveType"), "----");
    EXPECT_EQ(field("EditDriveVoltage"), "----");
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(MainWindow, DriveInItsBootLoaderShowsOnlyTheFamily) {
  startBus({Drive(1, DriveProfileId::Tessar, true), Drive(2, DriveProfileId::Kzw, true)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableN715K7bCustom);

  ASSERT_TRUE(connectAt(1));
  EXPECT_EQ(field("EditDriveType"), "PKR");
  EXPECT_EQ(field("EditFirmwareVersion"), "----");
  EXPECT_EQ(field("EditSerialNumber"), "----");
  EXPECT_EQ(field("EditConfigurationCode"), "----");
  EXPECT_TRUE(state->identity.BootState());
  EXPECT_EQ(state->identity.ProductCode, 0u);
  EXPECT_FALSE(state->link.HasStatusWord2);
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableN715K7bCustom);  // kept
  connectButton()->click();

  // A board's boot loader gives its checksum and version.
  ASSERT_TRUE(connectAt(2));
  EXPECT_EQ(field("EditDriveType"), "KZW");
  EXPECT_EQ(field("EditFirmwareChecksum"), "6E93H");
  EXPECT_EQ(field("EditFirmwareVersion"), "V01 r31");
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableN715K7bCustom);

  // The poll shows the status word with its boot bit.
  pollNow();
  EXPECT_EQ(field("EditDriveStatus").right(5), "0400H");
}

TEST_F(MainWindow, NodeThatDoesNotAnswer) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  prompter->expectMessage();
  EXPECT_FALSE(connectAt(9));
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].text, "Unable to establish a connection with the drive!");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_EQ(connectButton()->text(), "Connect");
  EXPECT_TRUE(nodeBox()->isEnabled());
  EXPECT_EQ(field("EditDriveType"), "----");
}

TEST_F(MainWindow, PollingShowsStatusAndWatchList) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  const uint32_t velocity = 1000;
  const uint32_t ratio = std::bit_cast<uint32_t>(12.5f);
  ASSERT_EQ(state->master.WriteNWords(1, 0x1017, 2, &velocity), 0);
  ASSERT_EQ(state->master.WriteNWords(1, 0x1030, 2, &ratio), 0);
  const uint16_t current = 0xFFF0;
  ASSERT_EQ(state->master.WriteNWords(1, 0x1010, 1, &current), 0);
  watch(0x1017);
  watch(0x1030);
  watch(0x1010);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");

  pollNow();
  ASSERT_EQ(watchCount(), 3);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = 1000 (3E8H)");
  EXPECT_EQ(watchLine(1), "1030 Motor_Gear_Ratio = 12.5");
  EXPECT_EQ(watchLine(2), "1010 Min_Current = 65520 (FFF0H)");
  EXPECT_EQ(state->watchList.line(0), "1017 Profile_Velocity = 1000 (3E8H)");
  EXPECT_NEAR(field("EditDriveTemperature").toInt(), 35, 5);
  EXPECT_EQ(field("EditDriveStatus"), "00000000H");
  EXPECT_TRUE(control<QLabel>("LabelTxCount")->toolTip().startsWith("Min: "));

  // A failed watch read shows "????" and keeps the drive: the status, status word 2,
  // temperature and voltage reads go through, then every try of the first line is refused;
  // the next line is read as usual.
  sim::Fault refused;
  refused.kind = sim::FaultKind::Exception;
  faults().injectNext(sim::Fault{}, 4);
  faults().appendNext(refused, 3);
  pollNow();
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");
  EXPECT_EQ(watchLine(1), "1030 Motor_Gear_Ratio = 12.5");
  EXPECT_TRUE(state->link.DriveConnected);
  EXPECT_TRUE(prompter->records().empty());

  // A line that gets no answer at all ends the poll's watch reads: the lines after it show
  // "????" too, and the next poll finds the drive there again.
  faults().injectNext(sim::Fault{}, 4);
  faults().appendNext({sim::FaultKind::Drop}, 3);
  pollNow();
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");
  EXPECT_EQ(watchLine(1), "1030 Motor_Gear_Ratio = ????");
  EXPECT_EQ(watchLine(2), "1010 Min_Current = ????");
  EXPECT_TRUE(state->link.DriveConnected);
  pollNow();
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = 1000 (3E8H)");
  EXPECT_EQ(watchLine(2), "1010 Min_Current = 65520 (FFF0H)");
  EXPECT_TRUE(prompter->records().empty());

  // A negative 32-bit value and a tick before the next poll time.
  const uint32_t minus = static_cast<uint32_t>(-2);
  ASSERT_EQ(state->master.WriteNWords(1, 0x1017, 2, &minus), 0);
  pollNow();
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = -2 (FFFFFFFEH)");
  // A tick before the next poll time only shows the counters.
  const int sent = state->link.TxCount;
  window->pollTick();
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_EQ(control<QLabel>("LabelTxCount")->text().toInt(), sent);
  EXPECT_EQ(control<QLabel>("LabelErrCount")->text().toInt(), state->link.ErrCount);
}

TEST_F(MainWindow, SilentDriveIsFoundQuicklyWhileTheWindowKeepsRunning) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  // A full watch list of objects the drive has.
  for (int index = 0; !state->watchList.full(); index = (index + 1) % state->objects.rowCount()) {
    if (state->objects.row(index).words <= 2) {
      ASSERT_TRUE(state->watchList.append(WatchList::NewLine(state->objects, index)));
    }
  }
  state->watchList.rebuild(state->objects);
  pollNow();
  ASSERT_FALSE(watchLine(255).endsWith("????")) << watchLine(255).toStdString();

  // The drive falls silent in the middle of the watch list: status, status word 2,
  // temperature, voltage and two lines still answer.
  faults().injectNext(sim::Fault{}, 6);
  faults().appendNext({sim::FaultKind::Drop}, 1000000);
  prompter->expectMessage();

  // A timer of the window's thread measures how long the thread was held up.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestStall = std::max(longestStall, now - last);
    last = now;
  });
  ticker.start();
  window->pollTimer().start();
  while (state->link.DriveConnected && clock.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const qint64 lostAfter = clock.elapsed();
  ticker.stop();

  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_EQ(lastPrompt(), "Connection with drive lost!");
  // Two polls (500 ms apart) and the three tries of one read each (300 ms time-outs here)
  // take about 2.5 s; the bounds leave room for a loaded machine. Reading every line would
  // take over a minute, and a read on the window's thread would hold it up for 900 ms.
  EXPECT_LT(lostAfter, 8000);
  EXPECT_LT(longestStall, 500);
  // The drive is gone: no line keeps a value that would look current.
  for (int i : {0, 1, 2, 255})
    EXPECT_TRUE(watchLine(i).endsWith("????")) << i << ": " << watchLine(i).toStdString();
}

TEST_F(MainWindow, TheWindowTalksToTheDriveOnlyBetweenPolls) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  watch(0x1017);
  watch(0x1010);
  watch(0x1030);
  pollNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(window->nextPollMs() - TickCountMs() + 1));

  // A slow drive: the poll's seven reads take a while on the worker.
  sim::Fault slow;
  slow.kind = sim::FaultKind::Delay;
  slow.delayMs = 60;
  faults().injectNext(slow, 7);
  startLog();
  window->pollTick();
  ASSERT_TRUE(window->pollInFlight());
  // A write of the window's own thread waits until the poll has read everything.
  const uint16_t value = 77;
  ASSERT_EQ(state->master.WriteNWords(1, 0x1010, 1, &value), 0);
  const std::vector<SentFrame> frames = sentFrames();
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(frames[i].function, 0x03) << i;
  EXPECT_EQ(frames[7].function, 0x10);
  EXPECT_EQ(frames[7].reg, 0x1010);
  window->waitForPoll();
  EXPECT_FALSE(window->pollInFlight());
  EXPECT_EQ(watchLine(1), "1010 Min_Current = 300 (12CH)");  // read before the write
}

TEST_F(MainWindow, StatusBarSaysWhetherTheLinkIsOpen) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  QLabel* link = control<QLabel>("StatusLink");
  window->pollTick();
  EXPECT_EQ(link->text(), QString("Port open: %1, 115200 baud")
                              .arg(QString::fromStdString(SerialDevicePath(state->settings))));

  std::string error;
  ASSERT_TRUE(StoreSerialDevicePath(state->settings, (dir / "no-such-port").string(), &error))
      << error;
  ASSERT_NE(state->master.OpenLink(), 0);
  window->pollTick();
  EXPECT_TRUE(link->text().startsWith("Port closed: ")) << link->text().toStdString();
  EXPECT_TRUE(link->text().contains(QString::fromStdString(state->master.openErrorText())));
  EXPECT_FALSE(state->master.openErrorText().empty());
}

TEST_F(MainWindow, DriveThatGoesAwayIsDisconnected) {
  startBus({Drive(1, DriveProfileId::Tessar)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  watch(0x1017);
  pollNow();
  ASSERT_FALSE(watchLine(0).endsWith("????")) << watchLine(0).toStdString();
  faults().setRate({sim::FaultKind::Drop}, 1.0);
  prompter->expectMessage();
  pollNow();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Connection with drive lost!");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_EQ(connectButton()->text(), "Connect");
  EXPECT_EQ(field("EditDriveStatus"), "----");
  // The watch list outlives the connection, but not its values; without a drive nothing is
  // polled.
  EXPECT_EQ(watchCount(), 1);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");
  faults().clear();
  const int sent = state->link.TxCount;
  pollNow();
  EXPECT_EQ(state->link.TxCount, sent);
}

TEST_F(MainWindow, ValueEditor) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  watch(0x1030);  // Motor_Gear_Ratio, float
  watch(0x1017);  // Profile_Velocity, 32-bit integer
  watch(0x1010);  // Min_Current, 16-bit
  const auto longAt = [this](int reg) {
    EXPECT_EQ(state->master.ReadNWords(1, reg, 2), 0);
    return static_cast<uint32_t>(state->link.RxValue);
  };
  const auto edit = [this](int row, const char* typed) {
    selectWatchLine(row);
    prompter->answerInput(QString(typed));
    window->editSelectedValue();
  };

  edit(0, "10");  // an integer typed for a float object is written as a float
  EXPECT_EQ(longAt(0x1030), std::bit_cast<uint32_t>(10.0f));
  EXPECT_EQ(watchLine(0), "1030 Motor_Gear_Ratio = 10");
  edit(0, "2,5");  // a decimal comma
  EXPECT_EQ(longAt(0x1030), std::bit_cast<uint32_t>(2.5f));
  EXPECT_EQ(watchLine(0), "1030 Motor_Gear_Ratio = 2.5");
  edit(0, "40400000H");  // a float's bits as they are
  EXPECT_EQ(longAt(0x1030), std::bit_cast<uint32_t>(3.0f));
  EXPECT_EQ(watchLine(0), "1030 Motor_Gear_Ratio = 3");
  edit(1, "0x1B");
  EXPECT_EQ(longAt(0x1017), 27u);
  edit(1, "1ah");
  EXPECT_EQ(longAt(0x1017), 26u);
  EXPECT_EQ(watchLine(1), "1017 Profile_Velocity = 26 (1AH)");
  edit(2, "65535");
  ASSERT_EQ(state->master.ReadNWords(1, 0x1010, 1), 0);
  EXPECT_EQ(state->link.RxValue, 65535);
  edit(2, "300");
  EXPECT_EQ(prompter->records().back().caption, "Update Value");
  EXPECT_EQ(prompter->records().back().text, "Insert Item New Value");
  EXPECT_EQ(prompter->records().back().initial, "");

  // An empty or cancelled answer writes nothing.
  const int sent = state->link.TxCount;
  edit(1, "");
  selectWatchLine(1);
  prompter->answerInput(std::nullopt);
  window->editSelectedValue();
  EXPECT_EQ(state->link.TxCount, sent);

  // Typing errors and values the object cannot hold are refused with a message naming the
  // object; nothing is written ("1O00" is not 1, 70000 in one register is not 4464, and a
  // real number is no integer object's value).
  struct Refused {
    int line;
    const char* typed;
    const char* message;
  };
  const Refused refusals[] = {
      {1, "abc", "Profile_Velocity: \"abc\" is not a valid number!"},
      {1, "1O00", "Profile_Velocity: \"1O00\" is not a valid number!"},
      {1, "12X", "Profile_Velocity: \"12X\" is not a valid number!"},
      {1, "10,5", "Profile_Velocity: \"10,5\" is not a valid number!"},
      {1, "99999999999",
       "Profile_Velocity: 99999999999 is out of range (-2147483648..4294967295)!"},
      {2, "70000", "Min_Current: 70000 is out of range (-32768..65535)!"},
      {2, "1.5", "Min_Current: \"1.5\" is not a valid number!"},
      {0, "1.2.3", "Motor_Gear_Ratio: \"1.2.3\" is not a valid number!"},
      {0, "1e39", "Motor_Gear_Ratio: 1e39 is out of range"},
      {0, "100000000H", "Motor_Gear_Ratio: 100000000H is out of range"},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.typed);
    selectWatchLine(r.line);
    prompter->answerInput(QString(r.typed)).expectMessage();
    window->editSelectedValue();
    EXPECT_EQ(prompter->records().back().caption, "System Message");
    EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
    EXPECT_TRUE(lastPrompt().startsWith(r.message)) << lastPrompt().toStdString();
  }
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_EQ(longAt(0x1017), 26u);
  ASSERT_EQ(state->master.ReadNWords(1, 0x1010, 1), 0);
  EXPECT_EQ(state->link.RxValue, 300);

  // A refused write is reported, and the line shows the typed value until the next poll.
  sim::Fault refused;
  refused.kind = sim::FaultKind::Exception;
  faults().injectNext(refused, 3);
  selectWatchLine(1);
  prompter->answerInput(QString("77")).expectMessage();
  window->editSelectedValue();
  EXPECT_EQ(lastPrompt(), "Unable to change Object Value!");
  EXPECT_EQ(watchLine(1), "1017 Profile_Velocity = 77 (4DH)");
  pollNow();
  EXPECT_EQ(watchLine(1), "1017 Profile_Velocity = 26 (1AH)");
}

TEST_F(MainWindow, WatchListCommands) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  QAction* change = action("ActionChangeValue");
  QAction* remove = action("ActionDelete");
  // An empty list: nothing to change or delete.
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  watch(0x1017);
  watch(0x1010);
  watch(0x1030);

  // Without a selected line (even with a current one) the commands are off and do nothing.
  watchBox()->selectionModel()->setCurrentIndex(watchBox()->model()->index(2, 0),
                                                QItemSelectionModel::NoUpdate);
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  const int sent = state->link.TxCount;
  window->deleteSelected();
  window->editSelectedValue();
  EXPECT_EQ(state->watchList.count(), 3);
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_TRUE(prompter->records().empty());

  // With one, "Delete" removes that line, and the Delete key does the same.
  selectWatchLine(0);
  EXPECT_TRUE(change->isEnabled());
  EXPECT_TRUE(remove->isEnabled());
  window->deleteSelected();
  ASSERT_EQ(state->watchList.count(), 2);
  EXPECT_EQ(state->objects.row(state->watchList.objectIndex(0)).reg, 0x1010);
  EXPECT_EQ(watchCount(), 2);
  EXPECT_EQ(watchLine(0), "1010 Min_Current = ????");
  EXPECT_FALSE(remove->isEnabled());  // the deleted line was the selected one

  selectWatchLine(1);
  QTest::keyClick(watchBox(), Qt::Key_Delete);
  ASSERT_EQ(state->watchList.count(), 1);
  EXPECT_EQ(watchLine(0), "1010 Min_Current = ????");

  // Enter edits the selected line.
  ASSERT_TRUE(connectAt(1));
  selectWatchLine(0);
  prompter->answerInput(QString("321"));
  QTest::keyClick(watchBox(), Qt::Key_Return);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "Update Value");
  ASSERT_EQ(state->master.ReadNWords(1, 0x1010, 1), 0);
  EXPECT_EQ(state->link.RxValue, 321);
  prompter->clear();

  // "Delete All" asks, with No as the default answer.
  watch(0x1017);
  prompter->answerYesNo(false).answerYesNo(true);
  window->deleteAll();
  EXPECT_EQ(state->watchList.count(), 2);
  window->deleteAll();
  EXPECT_EQ(state->watchList.count(), 0);
  EXPECT_EQ(watchCount(), 0);
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[0].caption, "System Request");
  EXPECT_EQ(prompter->records()[0].text, "Delete all elements?");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Information);
  EXPECT_TRUE(prompter->records()[0].defaultNo);
  window->deleteAll();  // an empty list asks nothing
  EXPECT_EQ(prompter->records().size(), 2u);

  // After deleting the only line a poll reads status, status word 2, temperature, voltage.
  const int before = state->link.TxCount;
  pollNow();
  EXPECT_EQ(state->link.TxCount, before + 4);

  // The popup menu has the commands.
  QMenu* menu = window->findChild<QMenu*>("WatchMenu");
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions())
    texts << a->text();
  EXPECT_TRUE(texts.contains("Change Value"));
  EXPECT_TRUE(texts.contains("Delete All"));
}

TEST_F(MainWindow, WatchBoxColumnsFollowItsWidth) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  // More lines than one column holds.
  for (int index = 0; state->watchList.count() < 120; ++index)
    ASSERT_TRUE(state->watchList.append(WatchList::NewLine(state->objects, index)));
  state->watchList.rebuild(state->objects);
  // The columns the box really shows: the left edges of its lines.
  const auto lefts = [this] {
    std::set<int> found;
    for (int i = 0; i < watchCount(); ++i)
      found.insert(watchBox()->visualRect(watchBox()->model()->index(i, 0)).left());
    return std::vector<int>(found.begin(), found.end());
  };
  window->resize(600, 500);
  QApplication::processEvents();
  const int narrow = watchBox()->width();
  EXPECT_EQ(window->watchColumns(), narrow < 400 ? 1 : narrow / 400 + 1);

  window->resize(1400, 500);
  QApplication::processEvents();
  const int wide = watchBox()->width();
  ASSERT_GE(wide, 800);
  const int columns = window->watchColumns();
  EXPECT_EQ(columns, wide / 400 + 1);
  // The lines flow top to bottom into columns of a 1/columns of the box's width each.
  const std::vector<int> shown = lefts();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_NEAR(shown[1] - shown[0], watchBox()->viewport()->width() / columns, 2);
  EXPECT_LT(watchBox()->visualRect(watchBox()->model()->index(1, 0)).left(), shown[1]);
}

TEST_F(MainWindow, StatisticsResetByDoubleClick) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  prompter->expectMessage();
  EXPECT_FALSE(connectAt(9));  // a failing exchange: errors counted
  prompter->clear();
  EXPECT_GT(state->link.ErrCount, 0);

  QLabel* errCount = control<QLabel>("LabelErrCount");
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  const int sent = state->link.TxCount;
  QApplication::sendEvent(errCount, &click);
  EXPECT_EQ(state->link.ErrCount, 0);
  EXPECT_EQ(state->link.TxCount, sent);
  QMouseEvent click2(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(control<QLabel>("LabelTxCount"), &click2);
  EXPECT_EQ(state->link.TxCount, 0);
  EXPECT_EQ(control<QLabel>("LabelTxCount")->text(), "0");
  // The next exchange sets both reply-time extremes.
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.MinReplyMs, state->link.MaxReplyMs);
}

TEST_F(MainWindow, StopMotor) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  // Without a connected drive it writes to the node in the box: zero to the two parameters,
  // then to the command register, in that order.
  const uint16_t move = 1;
  ASSERT_EQ(state->master.WriteNWords(1, drive::kDirectCommandPar1Register, 1, &move), 0);
  nodeBox()->setValue(1);
  startLog();
  action("ActionStopMotor")->trigger();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(sentWrites(), (std::vector<std::string>{"4101=0", "4102=0", "4105=0"}));
  ASSERT_EQ(state->master.ReadNWords(1, drive::kDirectCommandPar1Register, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0);

  // The first refused write ends the command: the command register is never written.
  sim::Fault refused;
  refused.kind = sim::FaultKind::Exception;
  faults().injectNext(sim::Fault{}, 1);
  faults().appendNext(refused, 3);
  sentFrames();
  prompter->expectMessage();
  action("ActionStopMotor")->trigger();
  EXPECT_EQ(sentWrites(), (std::vector<std::string>{"4101=0", "4102=0", "4102=0", "4102=0"}));
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable send command!");
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);

  // A node that does not answer.
  prompter->clear();
  nodeBox()->setValue(9);
  prompter->expectMessage();
  action("ActionStopMotor")->trigger();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable send command!");
}

TEST_F(MainWindow, ResetDriveAsksFirst) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  startLog();
  prompter->answerYesNo(false);
  action("ActionResetDrive")->trigger();
  EXPECT_TRUE(sentFrames().empty());
  EXPECT_EQ(prompter->records()[0].caption, "Warning");
  EXPECT_EQ(prompter->records()[0].text, "Are you sure to reset Drive?");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Warning);

  // Yes: the reset code goes to the command register, and the wait leaves the polling as it
  // was, the cursor normal and the drive connected.
  window->pollTimer().start();
  prompter->answerYesNo(true);
  action("ActionResetDrive")->trigger();
  EXPECT_EQ(sentWrites(), (std::vector<std::string>{"4201=" + Hex(drive::kCommandResetDrive)}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(window->pollTimer().isActive());
  EXPECT_TRUE(state->link.DriveConnected);
}

TEST_F(MainWindow, OnlineAndOffline) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  EXPECT_EQ(window->windowTitle(), "Tessar Drives Modbus Monitor - Online Mode");
  prompter->expectMessage().expectMessage();
  action("ActionOnlineOffline")->trigger();
  EXPECT_TRUE(state->link.OfflineMode);
  EXPECT_EQ(window->windowTitle(), "Tessar Drives Modbus Monitor - Offline Mode");
  EXPECT_EQ(prompter->records()[0].text,
            "Switched to Offline mode. The communication with the devices is simulated.");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Information);

  // Offline, any node "answers": the simulated drive.
  state->objects.SelectObjectTable(kTableVarelloV2);
  ASSERT_TRUE(connectAt(42));
  EXPECT_EQ(field("EditDriveType"), "SIM (00)");
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableTessar);
  connectButton()->click();

  action("ActionOnlineOffline")->trigger();
  EXPECT_FALSE(state->link.OfflineMode);
  EXPECT_EQ(prompter->records()[1].text, "Switched to Online mode");
  EXPECT_EQ(window->windowTitle(), "Tessar Drives Modbus Monitor - Online Mode");
}

TEST_F(MainWindow, AccessCodes) {
  startBus({Drive(1, DriveProfileId::VarelloV2, true)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  state->objects.SelectObjectTable(kTableVarelloV2);

  // Typed in lower case, masked: the boot erase of a drive in its boot loader asks first.
  prompter->answerInput(QString("qlxvampheros")).answerYesNo(false);
  window->customWindow();
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[0].caption, "Password");
  EXPECT_EQ(prompter->records()[0].text, "Enter Password");
  EXPECT_TRUE(prompter->records()[0].masked);
  EXPECT_EQ(prompter->records()[1].text, "Are you sure to erase boot?");
  EXPECT_EQ(prompter->records()[1].caption, "Warning");

  // A wrong code, and a cancelled box, do nothing.
  prompter->clear();
  const int sent = state->link.TxCount;
  prompter->answerInput(QString("QLXVAMPHERO")).answerInput(std::nullopt);
  window->customWindow();
  window->customWindow();
  EXPECT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(state->link.TxCount, sent);

  // Yes: the erase command, the announcement and the confirmation text, four characters a
  // value from the low byte up, go to the drive in that order.
  prompter->clear();
  startLog();
  prompter->answerInput(QString("QlxVampHeros")).answerYesNo(true);
  window->customWindow();
  std::vector<std::string> expected = {"4063=" + Hex(drive::kBootErase), "2=2"};
  for (int i = 0; i < 4; ++i) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
      value = value << 8 | static_cast<uint8_t>(drive::kBootEraseConfirmation[4 * i + k]);
    expected.push_back("2=" + Hex(value));
  }
  EXPECT_EQ(sentWrites(), expected);

  // The capping code needs a Varello table.
  prompter->clear();
  state->objects.SelectObjectTable(kTableTessar);
  prompter->answerInput(QString("582")).expectMessage();
  window->customWindow();
  EXPECT_EQ(lastPrompt(), "Wrong Objects Table selected. Must Be N6XX Varello Drives!");

  // A site's own code replaces the default; the settings file holds only its hash.
  const QString settingsPath = QString::fromStdString(ProgramSettingsPath());
  ASSERT_TRUE(AccessCodes(settingsPath).store(AccessCode::Capping, "314"));
  window->setAccessCodes(AccessCodes(settingsPath));
  prompter->clear();
  prompter->answerInput(QString("582")).answerInput(QString("314")).expectMessage();
  window->customWindow();
  EXPECT_EQ(prompter->records().size(), 1u);
  window->customWindow();
  EXPECT_EQ(lastPrompt(), "Wrong Objects Table selected. Must Be N6XX Varello Drives!");
  // The code's line holds the hash (whose hexadecimal digits may well contain "314" by chance).
  std::ifstream file(settingsPath.toStdString());
  std::string line, stored;
  while (std::getline(file, line))
    if (line.rfind("capping=", 0) == 0) stored = line.substr(8);
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("$314"), std::string::npos) << stored;
}

TEST_F(MainWindow, SettingsOutliveTheRun) {
  startBus({Drive(5, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(5));
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);
  window->close();

  restartProgram();
  showMainWindow();
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);
  EXPECT_EQ(nodeBox()->value(), 5);
}

TEST_F(MainWindow, ReconnectReadsTheIdentityAgain) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  window->reconnect();  // nothing connected: nothing happens
  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_TRUE(prompter->records().empty());

  ASSERT_TRUE(connectAt(1));
  state->objects.SelectObjectTable(kTableTessar);
  const int sent = state->link.TxCount;
  window->reconnect();
  EXPECT_TRUE(state->link.DriveConnected);
  EXPECT_GT(state->link.TxCount, sent);
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);  // chosen again

  // A drive that no longer answers stays disconnected, with the message of Connect.
  faults().setRate({sim::FaultKind::Drop}, 1.0);
  prompter->expectMessage();
  window->reconnect();
  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_EQ(lastPrompt(), "Unable to establish a connection with the drive!");
}

// The drive is gone when a service window closes: identifying it again reads on the poll's
// worker, so the window goes on with its events (here a timer) until Connect gives up, and
// then says so.
TEST_F(MainWindow, ReconnectAfterAServiceWindowLeavesTheWindowAnswering) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->link.FirstByteTimeoutMs = 100;  // the silent drive's time-outs, shorter
  for (const char* route : {"ActionFirmwareUpdate", "ActionScanService", "ActionDriveTelemetry"}) {
    SCOPED_TRACE(route);
    faults().clear();
    ASSERT_TRUE(connectAt(1));
    prompter->clear();

    // The service window closes as the drive goes.
    bool closed = false;
    size_t promptsAtClose = 0;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      faults().setRate({sim::FaultKind::Drop}, 1.0);
      modal->close();
      closed = true;
      promptsAtClose = prompter->records().size();
    });
    // Ticks after the window closed, with the drive forgotten and no message yet: while it
    // is identified again.
    int ticksWhileReconnecting = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (closed && !state->link.DriveConnected && prompter->records().size() == promptsAtClose)
        ++ticksWhileReconnecting;
    });
    ticker.start();
    const bool telemetry = std::string(route) == "ActionDriveTelemetry";
    if (telemetry) prompter->answerInput(QString("Tester"));  // who runs the telemetry
    prompter->expectMessage();
    action(route)->trigger();
    ticker.stop();

    EXPECT_TRUE(closed);
    EXPECT_GT(ticksWhileReconnecting, 0);
    EXPECT_FALSE(state->link.DriveConnected);
    ASSERT_EQ(prompter->records().size(), telemetry ? 2u : 1u);
    EXPECT_EQ(lastPrompt(), "Unable to establish a connection with the drive!");
    EXPECT_EQ(connectButton()->text(), "Connect");
    EXPECT_EQ(field("EditDriveType"), "----");
  }
  faults().clear();
  // The drive back: the button connects as before.
  EXPECT_TRUE(connectAt(1));
  EXPECT_EQ(connectButton()->text(), "Disconnect");
}

TEST_F(MainWindow, WatchListFollowsTheTableChosenAtConnect) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_EQ(state->objects.CurrentTableIndex(), kTableTessar);
  watch(0x1019);  // Profile_Acceleration: in every table
  watch(0x1180);  // SS_Regulation_Range: table 0 only
  ASSERT_TRUE(connectAt(1));
  ASSERT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);
  ASSERT_EQ(state->watchList.count(), 1);
  const DriveObject& row = state->objects.row(state->watchList.objectIndex(0));
  EXPECT_EQ(row.reg, 0x1019);
  EXPECT_EQ(row.words, 1);
  // The line shows the acceleration register's own value; writing it leaves the
  // deceleration as it was.
  ASSERT_EQ(state->master.ReadNWords(1, 0x101A, 1), 0);
  const int deceleration = state->link.RxValue;
  selectWatchLine(0);
  prompter->answerInput(QString("250"));
  window->editSelectedValue();
  pollNow();
  EXPECT_EQ(watchLine(0), "1019 Profile_Acceleration = 250 (FAH)");
  ASSERT_EQ(state->master.ReadNWords(1, 0x101A, 1), 0);
  EXPECT_EQ(state->link.RxValue, deceleration);
}

TEST_F(MainWindow, PollingGoesOnWhileTheObjectListIsOpen) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  window->pollTimer().start();
  QTimer::singleShot(0, [this] {
    TOBJ_LIST& list = window->windows().get<TOBJ_LIST>();
    auto* lines = list.findChild<QListWidget*>("ObjectList");
    lines->setCurrentRow(10);  // Profile_Velocity
    list.findChild<QPushButton*>("ButtonInsert")->click();
    // Let a few polls run before the list closes.
    QTimer::singleShot(1200, [&list] { list.findChild<QPushButton*>("ButtonCancel")->click(); });
  });
  action("ActionInsertNew")->trigger();
  ASSERT_EQ(state->watchList.count(), 1);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = 1000 (3E8H)");
}

TEST_F(MainWindow, PollingFailures) {
  startBus({Drive(1, DriveProfileId::VarelloV2), Drive(2, DriveProfileId::N682)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  sim::Fault refused;
  refused.kind = sim::FaultKind::Exception;

  // Status word 2 refused: it is no longer polled, its half of the status word is 0.
  faults().injectNext(sim::Fault{}, 1);
  faults().appendNext(refused, 3);
  pollNow();
  EXPECT_TRUE(state->link.DriveConnected);
  EXPECT_FALSE(state->link.HasStatusWord2);
  EXPECT_EQ(state->identity.DriveStatusWord >> 16, 0u);

  // The temperature not answering loses the drive.
  faults().injectNext(sim::Fault{}, 1);
  faults().appendNext({sim::FaultKind::Drop}, 3);
  prompter->expectMessage();
  pollNow();
  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_EQ(lastPrompt(), "Connection with drive lost!");

  // An N682 board keeps its temperature and voltage in the 0x31xx block.
  ASSERT_TRUE(connectAt(2));
  pollNow();
  EXPECT_TRUE(state->link.DriveConnected);
  // Both drift a little around 33 °C and 24 V.
  EXPECT_NEAR(field("EditDriveTemperature").toInt(), 33, 5);
  EXPECT_NEAR(field("EditDriveVoltage").toInt(), 24, 3);
}

TEST_F(MainWindow, FirmwareUpdateOpensModallyOnTheNodeBoxAndReconnectsAfterwards) {
  startBus({Drive(1, DriveProfileId::VarelloV2), Drive(5, DriveProfileId::Tessar)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  struct Seen {
    bool shown = false;
    bool modal = false;
    int node = 0;
    bool polling = true;
  };
  const auto openAndClose = [this](const char* command) {
    Seen seen;
    QTimer::singleShot(0, [this, &seen] {
      TDOWNLOAD& download = window->windows().get<TDOWNLOAD>();
      seen.shown = download.isVisible();
      seen.modal = download.isModal();
      seen.node = download.findChild<QSpinBox*>("MOD_ID")->value();
      seen.polling = window->pollTimer().isActive();
      download.reject();
    });
    action(command)->trigger();
    return seen;
  };

  startLog();
  window->pollTimer().start();
  Seen seen = openAndClose("ActionFirmwareUpdate");
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.modal);
  EXPECT_EQ(seen.node, 1);
  EXPECT_FALSE(seen.polling);
  EXPECT_TRUE(window->pollTimer().isActive());
  window->pollTimer().stop();
  // Identified again: the drive may run another firmware now.
  EXPECT_TRUE(state->link.DriveConnected);
  bool typeRead = false;
  for (const SentFrame& frame : sentFrames())
    typeRead = typeRead || (frame.function == 0x03 && frame.reg == 0x40BC);
  EXPECT_TRUE(typeRead);

  // Without a connected drive the window starts on the node box, and nothing is connected.
  connectButton()->click();
  ASSERT_FALSE(state->link.DriveConnected);
  nodeBox()->setValue(5);
  seen = openAndClose("ActionFwUpdate");
  EXPECT_EQ(seen.node, 5);
  EXPECT_FALSE(state->link.DriveConnected);
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(MainWindow, InsertNewOpensTheObjectList) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  QTimer::singleShot(0, [this] {
    TOBJ_LIST& list = window->windows().get<TOBJ_LIST>();
    auto* lines = list.findChild<QListWidget*>("ObjectList");
    // The first line is the Motor heading; the second an object.
    lines->setCurrentRow(1);
    list.findChild<QPushButton*>("ButtonInsert")->click();
    lines->setCurrentRow(0);  // a heading adds nothing
    list.findChild<QPushButton*>("ButtonInsert")->click();
    list.findChild<QPushButton*>("ButtonCancel")->click();
  });
  action("ActionInsertNew")->trigger();
  ASSERT_EQ(state->watchList.count(), 1);
  ASSERT_EQ(watchCount(), 1);
  const int index = state->watchList.objectIndex(0);
  EXPECT_EQ(index, window->windows().get<TOBJ_LIST>().rowOfLine(1));
  EXPECT_EQ(watchLine(0).toStdString(), WatchList::NewLine(state->objects, index));
}

TEST_F(MainWindow, ChangeObTableDropsLinesTheNewTableLacks) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableVarelloV2);
  watch(0x1017);  // Profile_Velocity: in every table
  watch(0x2B00);  // Target_Torque: Varello V2 only
  QTimer::singleShot(0, [this] {
    TChange_Obj_Table& dialog = window->windows().get<TChange_Obj_Table>();
    auto* tables = dialog.findChild<QComboBox*>("ComboTables");
    EXPECT_EQ(tables->currentIndex(), kTableVarelloV2);  // the current table preselected
    tables->setCurrentIndex(kTableZrb);
    dialog.findChild<QPushButton*>("ButtonSelect")->click();
  });
  action("ActionChangeObTable")->trigger();
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableZrb);
  ASSERT_EQ(state->watchList.count(), 1);
  EXPECT_EQ(watchCount(), 1);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");
  EXPECT_EQ(state->objects.row(state->watchList.objectIndex(0)).reg, 0x1017);
}

TEST_F(MainWindow, ConfigurationFilesThroughTheMenu) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableVarelloV2);
  watch(0x1017);
  watch(0x1010);
  const QString path = QString::fromStdString((dir / "drive.cfg").string());
  prompter->answerSaveFile(path);
  action("ActionSaveCfg")->trigger();
  ASSERT_TRUE(std::filesystem::exists(dir / "drive.cfg"));

  state->watchList.clear();
  prompter->answerOpenFile(path);
  action("ActionOpenCfgFile")->trigger();
  ASSERT_EQ(watchCount(), 2);
  EXPECT_EQ(watchLine(0), "1017 Profile_Velocity = ????");
  EXPECT_EQ(watchLine(1), "1010 Min_Current = ????");
  EXPECT_TRUE(window->pollTimer().isActive());  // polling goes on after the load
}

}  // namespace
}  // namespace tessar::testing

namespace tessar::testing {
namespace {

TEST_F(MainWindow, CanopenDsp402OpensOnlyWithAVarelloTable) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableN715K7bCustom);
  prompter->expectMessage();
  action("ActionCanopenDsp402")->trigger();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text,
            "Wrong Objects Table selected. Must be N6XX Varello Drives!");
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  auto* dsp402 = window->findChild<TForm_DSP402*>();
  ASSERT_NE(dsp402, nullptr);  // made at start-up, hidden
  EXPECT_FALSE(dsp402->isVisible());

  prompter->clear();
  for (int table : {kTableVarelloV1, kTableVarelloV2}) {
    state->objects.SelectObjectTable(table);
    action("ActionCanopenDsp402")->trigger();
    EXPECT_TRUE(dsp402->isVisible());
    dsp402->hide();
  }
  EXPECT_TRUE(prompter->records().empty());
}

}  // namespace
}  // namespace tessar::testing

namespace tessar::testing {
namespace {

TEST_F(MainWindow, DriveObjectsConfigFollowsOpenAndSaveCfg) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableVarelloV2);
  auto* config = window->findChild<TConfig_Drv*>();
  ASSERT_NE(config, nullptr);  // made at start-up, hidden
  EXPECT_FALSE(config->isVisible());
  const bool polling = window->pollTimer().isActive();
  action("ActionDriveObjectsConfig")->trigger();
  ASSERT_TRUE(config->isVisible());
  EXPECT_EQ(window->pollTimer().isActive(), polling);  // polling goes on as it was

  // "Save Cfg" takes the window's check marks first.
  const int velocity = state->objects.FindObject(0x1017);
  QListWidget* motor = config->groupList(kGroupMotor);
  QListWidgetItem* line = motor->findItems("1017", Qt::MatchStartsWith).value(0);
  ASSERT_NE(line, nullptr);
  line->setCheckState(Qt::Checked);
  const QString path = QString::fromStdString((dir / "drive.cfg").string());
  prompter->answerSaveFile(path);
  action("ActionSaveCfg")->trigger();
  EXPECT_TRUE(state->objects.objectValue(velocity).mark);

  // "Open Cfg" shows what the file holds at once.
  state->objects.setObjectValue(velocity, ObjectValue{false, 7, 0});
  prompter->answerOpenFile(path);
  action("ActionOpenCfgFile")->trigger();
  line = motor->findItems("1017", Qt::MatchStartsWith).value(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->checkState(), Qt::Checked);
  EXPECT_FALSE(line->text().endsWith("= 7 (7H)"));
}

TEST_F(MainWindow, ChangeObTableClosesDriveObjectsConfig) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableVarelloV2);
  action("ActionDriveObjectsConfig")->trigger();
  auto* config = window->findChild<TConfig_Drv*>();
  ASSERT_TRUE(config->isVisible());
  QTimer::singleShot(0, [this] {
    TChange_Obj_Table& dialog = window->windows().get<TChange_Obj_Table>();
    dialog.findChild<QComboBox*>("ComboTables")->setCurrentIndex(kTableZrb);
    dialog.findChild<QPushButton*>("ButtonSelect")->click();
  });
  action("ActionChangeObTable")->trigger();
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableZrb);
  EXPECT_FALSE(config->isVisible());
}

TEST_F(MainWindow, ConfigurationFilesAndTablesWaitForADriveObjectsTransfer) {
  startBus({Drive(1, DriveProfileId::VarelloV2)});
  showMainWindow();
  state->objects.SelectObjectTable(kTableVarelloV2);
  const int velocity = state->objects.FindObject(0x1017);
  state->objects.setObjectValue(velocity, ObjectValue{true, 1500, 0});
  action("ActionDriveObjectsConfig")->trigger();
  auto* config = window->findChild<TConfig_Drv*>();
  ASSERT_TRUE(config->isVisible());
  // A file loaded or a table changed in the middle of "&Send to Drive" would change what the
  // rest of the download sends.
  bool tried = false;
  QTimer::singleShot(0, window.get(), [&] {
    tried = true;
    for (const char* name : {"ActionOpenCfg", "ActionOpenCfgFile", "ActionChangeObTable"}) {
      EXPECT_FALSE(action(name)->isEnabled()) << name;
      action(name)->trigger();
    }
  });
  prompter->expectMessage();
  config->findChild<QPushButton*>("BitBtn1")->click();
  ASSERT_TRUE(tried);
  EXPECT_EQ(lastPrompt(), "Drive Objects configuration succesfully!");
  EXPECT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);
  for (const char* name : {"ActionOpenCfg", "ActionOpenCfgFile", "ActionChangeObTable"})
    EXPECT_TRUE(action(name)->isEnabled()) << name;
}

}  // namespace
}  // namespace tessar::testing
