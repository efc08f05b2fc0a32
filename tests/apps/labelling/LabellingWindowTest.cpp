// The labelling window against the simulated labeller over a real pseudo-terminal: its caption
// by variant and firmware, Read All into the controls (and a failed one that leaves them),
// Write All with its warnings and the window's own flag bits, the layout configuration's odd
// coding, the on-line double clicks, the two dialogs, the files, and the debug page's polling
// off the window's thread with the labels buffer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "AsOtherUser.h"
#include "LabellingFixture.h"
#include "apps/labelling/TADV_OPTS.h"
#include "apps/labelling/TBuffer_Label.h"
#include "apps/labelling/TFormLabelling.h"
#include "apps/labelling/TOUT_POL1.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using namespace labelling;

// Opens the labelling window over the fixture's link with its own dialogs and labels buffer.
// TearDown destroys the window before the polarity dialog, buffer and options it was given, then
// lets the fixture stop the drive.
class LabellingWindow : public LabellingFixture {
 protected:
  // Starts the simulated drive with the given application code (none for nullopt) and builds the
  // window on the state, options dialog and buffer. It then hands the window the polarity dialog
  // and opens the variant without reading anything. Callers wrap it in ASSERT_NO_FATAL_FAILURE
  // because a failed start only returns from this helper.
  void open(std::optional<uint8_t> code = 96, int variant = 0) {
    ASSERT_NO_FATAL_FAILURE(start(code));
    options = std::make_unique<TADV_OPTS>();
    buffer = std::make_unique<TBuffer_Label>();
    window = std::make_unique<TFormLabelling>(*state, *options, *buffer);
    polarity = std::make_unique<TOUT_POL1>();
    window->setPolarityDialog(polarity.get());
    window->openVariant(variant);
  }
  void TearDown() override {
    window.reset();
    polarity.reset();
    buffer.reset();
    options.reset();
    LabellingFixture::TearDown();
  }

  // Finds a child of the window by object name; a missing one fails the test with its name and
  // yields nullptr.
  template <typename T = QLineEdit>
  T* get(const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QString text(const char* name) { return get(name)->text(); }
  void setText(const char* name, const QString& value) { get(name)->setText(value); }
  // The combo box's current index, -1 when no item is chosen.
  int item(const char* name) { return get<QComboBox>(name)->currentIndex(); }
  void choose(const char* name, int index) { get<QComboBox>(name)->setCurrentIndex(index); }
  QString lastPrompt() const {
    return prompter->records().empty() ? QString() : prompter->records().back().text;
  }
  // Runs `action` with the next modal dialog answered by `answer` once it is open.
  template <typename Dialog>
  void answerDialog(Dialog& dialog, std::function<void(Dialog&)> answer) {
    // The zero-delay timer fires from the event loop that the modal dialog's own loop keeps
    // running, so the answer reaches the dialog once it is open. It must be queued before the
    // click that opens it, and with the dialog as context object the call is dropped if the dialog
    // is gone.
    QTimer::singleShot(0, &dialog, [&dialog, answer] { answer(dialog); });
  }
  // Waits for the tick in flight to finish.
  void finishTick() { QTRY_VERIFY_WITH_TIMEOUT(!window->debugTickInFlight(), 10000); }

  std::unique_ptr<TADV_OPTS> options;
  std::unique_ptr<TBuffer_Label> buffer;
  std::unique_ptr<TOUT_POL1> polarity;
  std::unique_ptr<TFormLabelling> window;
};

// Opened as variant 0 on firmware 66, the caption first follows the variant. Read All then checks
// the firmware, finds the Z805 code and retitles the window, filling the controls from the
// simulator's values without any prompt.
TEST_F(LabellingWindow, CaptionFollowsTheVariantUntilReadAllTellsTheFirmware) {
  ASSERT_NO_FATAL_FAILURE(open(66, 0));
  EXPECT_EQ(window->windowTitle(), "Labelling Z771 Modbus");
  EXPECT_EQ(get<QTabWidget>("PageControl1")->currentIndex(), 0);
  EXPECT_EQ(text("G1"), "0");  // nothing is read on opening
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_TRUE(window->z805());
  EXPECT_EQ(window->windowTitle(), "Labelling Z805 Modbus");
  EXPECT_EQ(text("Roll"), "500");
  EXPECT_EQ(text("WORK_SPEED"), "30000");
  EXPECT_EQ(item("SW_ENABLE"), 1);  // bit 15 of 0x8002
  EXPECT_EQ(item("ML_FUNCT"), 1);
  EXPECT_EQ(item("PRINT_CHECK_TYPE"), 1);
  EXPECT_EQ(item("CODE_CHECK_TYPE"), 2);
  EXPECT_EQ(item("INPUT_CONF"), 0);
  EXPECT_EQ(get<QComboBox>("AUTO_LEARN")->currentText(), "ON");
  EXPECT_FALSE(get<QComboBox>("AUTO_LEARN")->isEnabled());
  EXPECT_TRUE(prompter->records().empty()) << lastPrompt().toStdString();
}

// Firmware 112 is one past the range that suits, so Read All refuses with an error box and zeroes
// the record that was set just before. The caption turns to Z771 although the variant opened as
// Z805.
TEST_F(LabellingWindow, AWrongFirmwareZeroesTheRecord) {
  ASSERT_NO_FATAL_FAILURE(open(112, 1));
  EXPECT_EQ(window->windowTitle(), "Labelling Z805 Modbus");
  window->record().set(0, 9);
  prompter->expectMessage();
  EXPECT_EQ(window->readAll(), 1);
  EXPECT_EQ(lastPrompt(),
            "The drive's firmware does not match the required one.\n\rContact KORA to get the "
            "right firmware for labelling.");
  EXPECT_EQ(prompter->records().back().caption, "System Message");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
  EXPECT_EQ(window->record(), LabellingRecord{});
  EXPECT_EQ(text("G1"), "0");
  EXPECT_EQ(window->windowTitle(), "Labelling Z771 Modbus");  // 112 is not Z805
  // Write All, store and restore check it first too, and stop there.
  const int sent = state->link.TxCount;
  prompter->expectMessage().expectMessage().expectMessage();
  EXPECT_EQ(window->writeAll(), 1);
  EXPECT_EQ(window->storeInNvram(), 1);
  EXPECT_EQ(window->restoreDefaults(), 1);
  // Each of the three calls sends only the three transmissions of the firmware check before
  // stopping, so 3 × 3 = 9.
  EXPECT_EQ(state->link.TxCount - sent, 3 * 3);
}

// After a good Read All the drive gets new values for G1 and the working speed, and the refusal is
// placed after 3 + 3 × 8 + 2 = 29 transmissions. The controls keep the first read's 1 and 30000
// while the record already holds the new G1 value 7, so controls and record differ after the
// failure.
TEST_F(LabellingWindow, AFailedReadAllLeavesTheControlsAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2100, 0, 7));
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2111, 0, 12345));
  // The firmware check and eight entries, then the working speed's value refused.
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 + 3 * 8 + 2, 10));
  prompter->expectMessage();
  EXPECT_EQ(window->readAll(), 1);
  EXPECT_EQ(lastPrompt(), "Unable to read data!");
  EXPECT_EQ(text("G1"), "1");
  EXPECT_EQ(text("WORK_SPEED"), "30000");
  EXPECT_EQ(window->record().at(0), 7);  // the record holds what was read
  EXPECT_EQ(window->record().at(84), 0);
}

// A zero in G1 and in the step-by-step speed each raises a warning, yet Write All goes on, writes
// both zeros and returns 0. The field set to 777 is not among what it writes, so the drive keeps
// 10000 and the Read All that follows puts 10000 back in the field.
TEST_F(LabellingWindow, WriteAllWarnsOfZerosAndWritesThemAllTheSame) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  setText("G1", "0");
  setText("SBS_SPEED", "0");
  setText("LOW_WORK_SPEED", "777");  // Write All leaves it out
  prompter->expectMessage().expectMessage();
  EXPECT_EQ(window->writeAll(), 0);
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[0].text, "The G1 Pulley parameter must be different to zero!");
  EXPECT_EQ(prompter->records()[0].caption, "Warning");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Warning);
  EXPECT_EQ(prompter->records()[1].text,
            "The Step by Step Speed parameter must be different to zero!");
  EXPECT_EQ(entry(0x2100), 0u);
  EXPECT_EQ(entry(0x2112), 0u);
  EXPECT_EQ(entry(0x2108), 10000u);
  EXPECT_EQ(text("LOW_WORK_SPEED"), "10000");  // the Read All after it

  // A field that holds no number stops it before anything is sent.
  prompter->clear();
  // The letter O in place of a zero is what makes the text no number, and the error quotes the
  // text as typed.
  setText("ENC_PPR", "1O00");
  const int sent = state->link.TxCount;
  prompter->expectMessage();
  EXPECT_EQ(window->writeAll(), 1);
  EXPECT_NE(lastPrompt().indexOf("1O00"), -1) << lastPrompt().toStdString();
  EXPECT_EQ(state->link.TxCount - sent, 3);  // the firmware check only
}

TEST_F(LabellingWindow, WindowControlsMakeTheirFieldsAndBits) {
  ASSERT_NO_FATAL_FAILURE(open());
  // 0x00A4800C: upper half 0x00A4, bit 15 the enable, the ML field 2 at bit 2, bit 3 the external
  // compensation box, and bit 9, the other compensation box, clear.
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210E, 0, 0x00A48004 | 0x8));  // ML "ON after print"
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210D, 0, 5));
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210C, 0, 0x0302));
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(item("LAYOUT_CONFIG"), 3);  // 5 shows item 3
  EXPECT_EQ(item("IN_EDGE_CONF"), 2);
  EXPECT_EQ(item("ML_FUNCT"), 2);
  EXPECT_TRUE(get<QCheckBox>("ENABLE_LAB_COMP_EXT")->isChecked());
  EXPECT_FALSE(get<QCheckBox>("ENABLE_LAB_COMP")->isChecked());

  choose("ML_FUNCT", 1);  // "ON": only bit 1 of the field stays
  choose("SW_ENABLE", 0);
  get<QCheckBox>("ENABLE_LAB_COMP")->setChecked(true);
  get<QCheckBox>("ENABLE_LAB_COMP_EXT")->setChecked(false);
  choose("IN_EDGE_CONF", 3);
  ASSERT_EQ(window->writeAll(), 0);
  // From 0x00A4800C the enable bit 15 is cleared, the ML field becomes 1 (0x2), bit 9 is set and
  // bit 3 cleared, with 0x00A4 kept, giving 0x00A40202.
  EXPECT_EQ(entry(0x210E), 0x00A40202u);
  // Only the low byte follows the edge choice, 2 to 3; the 0x03 above it is kept.
  EXPECT_EQ(entry(0x210C), 0x0303u);
  EXPECT_EQ(entry(0x210D), 5u);  // item 3 goes as 5

  ASSERT_NO_FATAL_FAILURE(setEntry(0x210D, 0, 4));
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(item("LAYOUT_CONFIG"), -1);  // 4 shows none
}

// The first double click is cancelled and the second is answered with the value already shown, 60,
// so neither sends anything. The third answer, 75, is written to 0x211E and shown.
TEST_F(LabellingWindow, DoubleClickWritesAtOnceUnlessCancelledOrUnchanged) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  QLineEdit* field = get("PROD_SPEED");
  const int sent = state->link.TxCount;
  prompter->answerInput(std::nullopt).answerInput(QString("60"));
  QTest::mouseDClick(field, Qt::LeftButton);
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_EQ(prompter->records()[0].caption, "Update Value");
  EXPECT_EQ(prompter->records()[0].text, "Insert Item New Value");
  EXPECT_EQ(prompter->records()[0].initial, "60");

  prompter->answerInput(QString("75"));
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(entry(0x211E), 75u);
  EXPECT_EQ(text("PROD_SPEED"), "75");
  // An edit that is not on line takes no double click.
  QTest::mouseDClick(get("G1"), Qt::LeftButton);
  // allAnswered confirms each of the three queued answers was taken.
  EXPECT_TRUE(prompter->allAnswered());
}

// activated is emitted by hand because setCurrentIndex alone does not emit it; on that signal the
// window writes the ELEC_GEAR_CONF choice to 0x211F and keeps it in slot 44. The spin box writes
// on its value change alone.
TEST_F(LabellingWindow, OnChangeControlsWriteTheirObjects) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  auto* gear = get<QComboBox>("ELEC_GEAR_CONF");
  gear->setCurrentIndex(2);
  emit gear->activated(2);
  EXPECT_EQ(entry(0x211F), 2u);
  EXPECT_EQ(window->record().at(44), 2);
  get<QSpinBox>("ADJ_LAB_FACTOR")->setValue(-7);
  EXPECT_EQ(static_cast<int32_t>(entry(0x210A)), -7);
  // Enable: bit 15 of the drive's word, the other bits as the drive has them.
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210E, 0, 0x00018006));
  auto* enable = get<QComboBox>("SW_ENABLE");
  enable->setCurrentIndex(0);
  emit enable->activated(0);
  EXPECT_EQ(entry(0x210E), 0x00010006u);
  // Showing the record writes nothing.
  const int sent = state->link.TxCount;
  // showRecord sends nothing, even though the spin box above wrote on a plain setValue.
  window->showRecord();
  EXPECT_EQ(state->link.TxCount, sent);
}

// One edit in the special-functions dialog: the flag word before, the change made in the dialog,
// and the word expected after OK.
struct DialogCase {
  const char* what;
  uint32_t before;
  std::function<void(TADV_OPTS&)> change;
  uint32_t after;
};

// Each case sets the word, then opens the dialog three times with the same change: OK, Cancel and
// close. Only OK writes, and only the bits of the changed control move. For example, 0x1E with bit
// 4 unticked becomes 0x0E, and 0x80000000 keeps bit 31 when bit 7 is ticked.
TEST_F(LabellingWindow, SpecialFunctionsEditTheirBitsOnlyOnOk) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto combo = [](TADV_OPTS& d, const char* name, int index) {
    d.findChild<QComboBox*>(name)->setCurrentIndex(index);
  };
  const auto tick = [](TADV_OPTS& d, const char* name, bool on) {
    d.findChild<QCheckBox*>(name)->setChecked(on);
  };
  // 0x60 holds 3 in the two-bit field at bits 5..6, and choosing item 1 gives 0x20.
  const DialogCase cases[] = {
      {"label alarm >6 mm", 0x60, [&](TADV_OPTS& d) { combo(d, "SF_Bit5_6", 1); }, 0x20},
      {"get LL", 0xFFFF0000, [&](TADV_OPTS& d) { combo(d, "SF_Bit0", 1); }, 0xFFFF0001},
      {"product", 0x8200, [&](TADV_OPTS& d) { combo(d, "SF_Bit8", 1); }, 0x8300},
      {"skip start delay off", 0x1E, [&](TADV_OPTS& d) { tick(d, "SF_Bit4", false); }, 0x0E},
      {"printer type 1", 0, [&](TADV_OPTS& d) { tick(d, "SF_Bit14", true); }, 0x4000},
      {"closed loop", 0x80000000, [&](TADV_OPTS& d) { tick(d, "SF_Bit7", true); }, 0x80000080},
  };
  for (const DialogCase& c : cases) {
    window->record().setFlags(c.before);
    answerDialog<TADV_OPTS>(*options, [&c](TADV_OPTS& d) {
      c.change(d);
      d.accept();
    });
    get<QPushButton>("BtnAdvOptions")->click();
    EXPECT_EQ(window->record().flags(), c.after) << c.what;
    // The same change cancelled, or the dialog closed, changes nothing.
    window->record().setFlags(c.before);
    answerDialog<TADV_OPTS>(*options, [&c](TADV_OPTS& d) {
      c.change(d);
      d.reject();
    });
    get<QPushButton>("BtnAdvOptions")->click();
    answerDialog<TADV_OPTS>(*options, [&c](TADV_OPTS& d) {
      c.change(d);
      d.close();
    });
    get<QPushButton>("BtnAdvOptions")->click();
    EXPECT_EQ(window->record().flags(), c.before) << c.what;
  }
}

// On a Z805 window the bit-7 box is not visible while the dialog is open, and OK leaves 0x80 as it
// was.
TEST_F(LabellingWindow, SpecialFunctionsHideTheClosedLoopOnZ805) {
  ASSERT_NO_FATAL_FAILURE(open(66, 1));
  window->record().setFlags(0x80);
  bool shown = true;
  answerDialog<TADV_OPTS>(*options, [&shown](TADV_OPTS& d) {
    shown = d.findChild<QCheckBox*>("SF_Bit7")->isVisible();
    d.accept();
  });
  get<QPushButton>("BtnAdvOptions")->click();
  EXPECT_FALSE(shown);
  EXPECT_EQ(window->record().flags(), 0x80u);  // hidden, it keeps its bit
}

// Bits 16..23 of the word drive the eight boxes, so bit 16 of 0x0201ABCD ticks CheckBox1. Cancel
// leaves the whole word. OK writes bits 16..23 from the boxes and clears the top byte, so the
// upper half 0x0201 becomes 0x0081.
TEST_F(LabellingWindow, PolarityEditsTheOutputBitsOnlyOnOk) {
  ASSERT_NO_FATAL_FAILURE(open());
  window->record().setFlags(0x0201ABCD);
  bool firstChecked = false;
  answerDialog<TOUT_POL1>(*polarity, [&firstChecked](TOUT_POL1& d) {
    firstChecked = d.findChild<QCheckBox*>("CheckBox1")->isChecked();
    d.findChild<QCheckBox*>("CheckBox8")->setChecked(true);
    d.reject();
  });
  get<QPushButton>("BtnPolarity")->click();
  EXPECT_TRUE(firstChecked);
  EXPECT_EQ(window->record().flags(), 0x0201ABCDu);
  answerDialog<TOUT_POL1>(*polarity, [](TOUT_POL1& d) {
    d.findChild<QCheckBox*>("CheckBox8")->setChecked(true);
    d.accept();
  });
  get<QPushButton>("BtnPolarity")->click();
  EXPECT_EQ(window->record().flags(), 0x0081ABCDu);  // bit 25 lost, bit 23 set
}

// After a Read All the record's buffer constants in slots 128 and 132 are still 0, while slot 8
// holds the roll value 500. The save prompt carries the .cfg filter.
TEST_F(LabellingWindow, Files) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  const auto path = dir / "labels.cfg";
  // Right after a Read All the buffer constants are 0.
  prompter->answerSaveFile(QString::fromStdString(path.string()));
  ASSERT_EQ(window->saveConfig(), 0);
  EXPECT_EQ(prompter->records().back().caption, "Save Configuration File");
  EXPECT_EQ(prompter->records().back().text, "Configuration Files (*.cfg)");
  LabellingRecord saved;
  ASSERT_EQ(LoadLabellingFile(path.string(), saved), LoadStatus::Loaded);
  EXPECT_EQ(saved.at(128), 0);
  EXPECT_EQ(saved.at(132), 0);
  EXPECT_EQ(saved.at(8), 500);

  // A read-only file loads.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  setText("Roll", "1");
  window->record().set(8, 1);
  prompter->answerOpenFile(QString::fromStdString(path.string()));
  // Loading puts 500 back into both the record's slot 8 and the Roll field, over the 1 set in
  // each.
  ASSERT_EQ(window->openConfig(), 0);
  EXPECT_EQ(prompter->records().back().caption, "Open Configuration File");
  EXPECT_EQ(text("Roll"), "500");

  // A short file is refused; the record stays and shows.
  const auto shortFile = dir / "short.cfg";
  {
    std::ofstream out(shortFile, std::ios::binary);
    // A header line plus 451 bytes is too short to be accepted. After the refusal the window shows
    // the record, so Roll reads 321 from slot 8.
    out << "LABELLING Z771\n" << std::string(451, '\1');
  }
  window->record().set(8, 321);
  prompter->answerOpenFile(QString::fromStdString(shortFile.string())).expectMessage();
  EXPECT_EQ(window->openConfig(), 1);
  EXPECT_EQ(lastPrompt(), "Not Recognized Configuration File (Not a Labelling Config File)!");
  EXPECT_EQ(window->record().at(8), 321);
  EXPECT_EQ(text("Roll"), "321");

  // A file that does not exist gives the load error rather than the not-recognised one.
  prompter->answerOpenFile(QString::fromStdString((dir / "none.cfg").string())).expectMessage();
  EXPECT_EQ(window->openConfig(), 1);
  EXPECT_EQ(lastPrompt(), "Error Loading Configuration File!");
}

// The chosen path lies in a folder that does not exist, so writing fails, the error box shows and
// no file appears.
TEST_F(LabellingWindow, AFailedSaveSaysSo) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto path = dir / "missing-folder" / "labels.cfg";
  prompter->answerSaveFile(QString::fromStdString(path.string())).expectMessage();
  EXPECT_EQ(window->saveConfig(), 1);
  EXPECT_EQ(lastPrompt(), "Error Saving Configuration File!");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The 150 written to 0x2113 and stored outlives the power cycle, and Restore Defaults sets it back
// to 100, each success announced by its own information box.
TEST_F(LabellingWindow, StoreRestoreAndTheirMessages) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2113, 0, 150));
  prompter->expectMessage();
  ASSERT_EQ(window->storeInNvram(), 0);
  EXPECT_EQ(lastPrompt(), "Drive parameters stored in NVRAM");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Information);
  drive().powerCycle();
  EXPECT_EQ(entry(0x2113), 150u);
  prompter->expectMessage();
  ASSERT_EQ(window->restoreDefaults(), 0);
  EXPECT_EQ(lastPrompt(), "Drive default parameters restored");
  EXPECT_EQ(entry(0x2113), 100u);
  // The store refused after the firmware check.
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 + 2, 1));
  prompter->expectMessage();
  EXPECT_EQ(window->storeInNvram(), 1);
  EXPECT_EQ(lastPrompt(), "Unable to store drive parameters in NVRAM!");
}

// Polling is on only while TabDebug is the current page. debugTick is called directly and returns
// with the tick in flight and the fields still empty; finishTick waits until the values are shown.
TEST_F(LabellingWindow, DebugPagePollsOffTheWindowThreadWhileShown) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(window->readAll(), 0);
  auto* pages = get<QTabWidget>("PageControl1");
  EXPECT_FALSE(window->debugPolling());
  pages->setCurrentWidget(window->findChild<QWidget*>("TabDebug"));
  EXPECT_TRUE(window->debugPolling());

  window->debugTick();
  // The tick runs on its own: the window is back before the values are.
  EXPECT_TRUE(window->debugTickInFlight());
  EXPECT_EQ(text("DBG_TOTAL_COUNTER"), "");
  ASSERT_NO_FATAL_FAILURE(finishTick());
  EXPECT_EQ(text("DBG_LABEL_SPEED"), "30");
  EXPECT_EQ(text("GADJ_DEBUG"), "100");
  EXPECT_EQ(text("DBG_LABELS_FROM_FTC"), "4");
  const int counted = text("DBG_TOTAL_COUNTER").toInt();
  EXPECT_TRUE(get<QCheckBox>("LS_Bit12")->isChecked());  // the web runs

  // With the buffer shown the ring comes too, and its lengths.
  get<QPushButton>("BtnLabelsBuffer")->click();
  ASSERT_TRUE(buffer->isVisible());
  EXPECT_EQ(buffer->cell(0, 4), "Motor Posit.");
  EXPECT_EQ(buffer->cell(34, 3), "Label 63");
  // advance moves the simulation on by a second, and the total counter grows by about five labels,
  // with ±1 allowed.
  advance(1s);
  window->debugTick();
  ASSERT_NO_FATAL_FAILURE(finishTick());
  EXPECT_NEAR(text("DBG_TOTAL_COUNTER").toInt() - counted, 5, 1);
  // Cell (1,1) holds the ring's in-pointer. Entries 0..31 sit in rows 3..34 with their lengths in
  // column 2, and entries 32..63 in the same rows with lengths in column 5, so entry 40 is row 11,
  // column 5.
  const int in = buffer->cell(1, 1).toInt();
  ASSERT_GE(in, 0);
  ASSERT_LT(in, 64);
  const int inRow = in < 32 ? in + 3 : in - 29;
  const int inColumn = in < 32 ? 2 : 5;
  // No length is shown at the in-pointer, while the position beside it is filled.
  EXPECT_EQ(buffer->cell(inRow, inColumn), "");
  EXPECT_EQ(buffer->cell(inRow, inColumn - 1).isEmpty(), false);
  const int next = (in + 1) % 64;
  // The entry after the in-pointer wraps from 63 to 0, and its length must be within 8 of 1000.
  EXPECT_NEAR(buffer->cell(next < 32 ? next + 3 : next - 29, next < 32 ? 2 : 5).toInt(), 1000, 8);
  // Showing the buffer put the constants 8 and 50 into slots 128 and 132 of the record, and the
  // next save carries them.
  EXPECT_EQ(window->record().at(128), 8);
  EXPECT_EQ(window->record().at(132), 50);

  // Saved now, the file holds the buffer's constants.
  const auto path = dir / "after-buffer.cfg";
  prompter->answerSaveFile(QString::fromStdString(path.string()));
  ASSERT_EQ(window->saveConfig(), 0);
  LabellingRecord saved;
  ASSERT_EQ(LoadLabellingFile(path.string(), saved), LoadStatus::Loaded);
  EXPECT_EQ(saved.at(128), 8);
  EXPECT_EQ(saved.at(132), 50);

  // Another page stops it; a tick in flight then shows nothing.
  window->debugTick();
  // A tick left in flight while the page changes ends without restarting the polling and without a
  // prompt, so the only prompt recorded is the save dialog's.
  pages->setCurrentIndex(0);
  EXPECT_FALSE(window->debugPolling());
  ASSERT_NO_FATAL_FAILURE(finishTick());
  EXPECT_FALSE(window->debugPolling());
  EXPECT_TRUE(prompter->records().size() == 1u)
      << lastPrompt().toStdString();  // the save dialog only
}

// refuseAfter(3 × 5 + 2, 1) cuts the link inside the tick, and the failure raises the connection
// error and turns polling off. Leaving the debug page and coming back turns it on again.
TEST_F(LabellingWindow, AFailedTickStopsThePolling) {
  ASSERT_NO_FATAL_FAILURE(open());
  get<QTabWidget>("PageControl1")->setCurrentWidget(window->findChild<QWidget*>("TabDebug"));
  ASSERT_TRUE(window->debugPolling());
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 * 5 + 2, 1));
  prompter->expectMessage();
  window->debugTick();
  ASSERT_NO_FATAL_FAILURE(finishTick());
  EXPECT_EQ(lastPrompt(), "Unable to establish a connection with the drive!");
  EXPECT_FALSE(window->debugPolling());
  // Closing the window stops it as well.
  get<QTabWidget>("PageControl1")->setCurrentIndex(0);
  get<QTabWidget>("PageControl1")->setCurrentWidget(window->findChild<QWidget*>("TabDebug"));
  EXPECT_TRUE(window->debugPolling());
  window->close();
  EXPECT_FALSE(window->debugPolling());
}

// With 0x210E zeroed, the step-by-step and eject commands each raise 0x3808 by one. The reset asks
// first: No leaves the count, and Yes zeroes it and reports the parameters stored.
TEST_F(LabellingWindow, DebugCommandsAndTheDayCounterReset) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210E, 0, 0));  // the web stands
  const uint32_t before = entry(0x3808);
  get<QPushButton>("BtnStepByStep")->click();
  get<QPushButton>("BtnEjectLabel")->click();
  EXPECT_EQ(entry(0x3808), before + 2);
  prompter->answerYesNo(false);
  get<QPushButton>("BtnResetCounter")->click();
  EXPECT_EQ(entry(0x3808), before + 2);
  prompter->answerYesNo(true).expectMessage();
  get<QPushButton>("BtnResetCounter")->click();
  EXPECT_EQ(prompter->records()[0].text, "Are you sure to reset Day Labels Counter?");
  EXPECT_EQ(entry(0x3808), 0u);
  EXPECT_EQ(lastPrompt(), "Drive parameters stored in NVRAM");
}

}  // namespace
}  // namespace tessar::testing
