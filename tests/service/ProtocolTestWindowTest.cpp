// "Test Modbus Protocol" against a simulated drive at node 1: the request and reply bytes of
// one exchange on a real pseudo-terminal and over loopback TCP, the value texts, exception
// replies, the broadcast, and single attempts for the whole program while the window is open.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <memory>

#include "app/AppState.h"
#include "service/ProtocolTest.h"
#include "service/TSRVC.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

// Opens a TSRVC window on an AppState linked to one simulated drive at node 1. The link is the
// pseudo-terminal by default, or TCP when ProtocolWindowTcp sets tcp before SetUp. request fills
// the window's widgets, found by object name, and calls send. Tests then read TX_Data and RX_Data,
// where each byte takes three characters, a space and two hex digits. They compare the drive's
// registers, read straight from the simulator through reg. Tests call expectMessage before any
// request that should raise a message.
constexpr int kProfileVelocity = 0x1017;      // two registers
constexpr int kProfileAcceleration = 0x1019;  // one register

class ProtocolWindow : public ::testing::Test {
 protected:
  // Over TCP the AppState owns the prompter and the fixture keeps a raw pointer into it. Showing
  // the window is what puts the whole link on single attempts.
  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = 1;
    drive.profile = sim::DriveProfileId::VarelloV2;
    sim::SimulatorOptions options;
    options.drives = {drive};
    options.rtu = !tcp;
    options.tcp = tcp;
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    if (tcp) {
      auto owned = std::make_unique<ScriptedPrompter>();
      prompter = owned.get();
      state = std::make_unique<AppState>(std::move(owned));
      SetDefaultCommSettings(state->settings);
      state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
      std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.1");
      state->settings.tcpPort = simulator->tcpPort();
      ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
    } else {
      ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    }
    window = std::make_unique<TSRVC>(*state);
    window->show();
  }
  // The window goes first, and closing it ends single-attempt mode before the link closes.
  void TearDown() override {
    window.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  // EXPECT rather than ASSERT, so a widget not found records a failure and returns nullptr.
  template <typename W>
  W* get(const char* name) {
    W* widget = window->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
  QRadioButton* radio(const char* name) { return get<QRadioButton>(name); }
  // A null value leaves Edit1 untouched. An empty string like "" is not null in Qt, so it clears
  // the field.
  void request(const char* command, int node, const char* reg, int words,
               const QString& value = {}) {
    radio(command)->setChecked(true);
    get<QSpinBox>("MOD_ID")->setValue(node);
    edit("Edit2")->setText(QString::fromLatin1(reg));
    radio(words == 1 ? "RB1" : "RB2")->setChecked(true);
    if (!value.isNull()) edit("Edit1")->setText(value);
    window->send();
  }
  // Reads the simulated drive directly, bypassing the link and the window.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(1)->readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }

  bool tcp = false;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TSRVC> window;
};

TEST_F(ProtocolWindow, ReadShowsTheRequestAndTheNineReplyBytes) {
  // 0x0001:0x86A0 is 0x186A0, that is 100000. The nine reply bytes are node, function 03, byte
  // count 04, four data bytes, and two CRC bytes.
  const uint16_t words[2] = {0x0001, 0x86A0};  // 100000
  ASSERT_EQ(simulator->drive(1)->writeRegisters(kProfileVelocity, 2, words), 0);
  request("RadioButton1", 1, "1017", 2);
  EXPECT_EQ(edit("Edit1")->text(), "100000 (186A0H)");
  EXPECT_TRUE(edit("RX_Data")->text().startsWith(" 01 03 04 00 01 86 A0 "));
  EXPECT_EQ(edit("RX_Data")->text().size(), 9 * 3);

  // A two-word read of register 1000H at node 1, byte for byte.
  request("RadioButton1", 1, "1000", 2);
  EXPECT_EQ(edit("TX_Data")->text(), " 01 03 10 00 00 02 C0 CB");
  EXPECT_EQ(edit("RX_Data")->text().size(), 9 * 3);
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ProtocolWindow, WriteValuesAndTheirFrames) {
  struct Case {
    const char* command;
    int words;
    const char* text;
    int reg;
    uint32_t written;  // what the drive holds afterwards (two registers: high first)
    int requestBytes;  // 06: 8; 16: 9 + 2 x words
  };
  // The value texts are, in order: trailing H for hex, decimal, an 0X prefix for hex, a two-word
  // hex value, and a negative decimal held as two's complement.
  const Case cases[] = {
      {"RadioButton2", 1, "1AH", kProfileAcceleration, 26, 8},
      {"RadioButton2", 1, "300", kProfileAcceleration, 300, 8},
      {"RadioButton3", 1, "0X2A", kProfileAcceleration, 42, 11},
      {"RadioButton3", 2, "12345678H", kProfileVelocity, 0x12345678, 13},
      {"RadioButton3", 2, "-2", kProfileVelocity, 0xFFFFFFFE, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    request(c.command, 1, c.reg == kProfileVelocity ? "1017" : "1019", c.words,
            QString::fromLatin1(c.text));
    // Two-word values combine the high register first.
    const uint32_t held = c.words == 1 ? reg(c.reg) : uint32_t{reg(c.reg)} << 16 | reg(c.reg + 1);
    EXPECT_EQ(held, c.written);
    EXPECT_EQ(edit("TX_Data")->text().size(), c.requestBytes * 3);
    // A write's reply: node, function, register and the value or count, CRC.
    EXPECT_EQ(edit("RX_Data")->text().size(), 8 * 3);
    // The first six reply bytes echo the request's node, function and register, followed by the
    // value for 06 or the count for 16.
    EXPECT_EQ(edit("RX_Data")->text().left(6 * 3), edit("TX_Data")->text().left(6 * 3));
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ProtocolWindow, AValueThatIsNotANumberIsRefusedAndNothingIsSent) {
  const int sent = state->link.TxCount;
  prompter->expectMessage();
  // Read as decimal this would have been 1; it is neither decimal nor marked hexadecimal.
  request("RadioButton2", 1, "1019", 1, "1A");
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_TRUE(prompter->records()[0].text.contains("1A"));
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_TRUE(edit("TX_Data")->text().isEmpty());

  // An empty value sends nothing and says nothing.
  request("RadioButton3", 1, "1019", 1, "");
  EXPECT_EQ(state->link.TxCount, sent);
}

// An exception reply is node, function 0x83 (03 with its high bit set), code 02, and the CRC. A
// node with no drive gets exactly one transmission, since the window is open.
TEST_F(ProtocolWindow, FailuresShowWhatWentAndWhatCameBack) {
  // The register is not the drive's: exception 02 in five bytes.
  prompter->expectMessage();
  request("RadioButton1", 1, "0F00", 1);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].text, "System not ready!\nException 02: Illegal data address");
  EXPECT_TRUE(edit("RX_Data")->text().startsWith(" 01 83 02 "));
  EXPECT_EQ(edit("RX_Data")->text().size(), 5 * 3);

  // A node that is not there: one attempt, the request shown, nothing came back.
  prompter->clear();
  prompter->expectMessage();
  const int sent = state->link.TxCount;
  request("RadioButton1", 1 + 4, "1000", 2);
  EXPECT_EQ(prompter->records().at(0).text, "System not ready!");
  EXPECT_EQ(state->link.TxCount, sent + 1);
  EXPECT_EQ(edit("TX_Data")->text().left(6), " 05 03");
  EXPECT_TRUE(edit("RX_Data")->text().isEmpty());
}

// Node 0 is a broadcast: no reply is awaited, RxCount stays 0, and no message is raised.
TEST_F(ProtocolWindow, ABroadcastWriteCountsAsDone) {
  request("RadioButton2", 0, "1019", 1, "7");
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(edit("TX_Data")->text().startsWith(" 00 06 10 19 00 07"));
  EXPECT_TRUE(edit("RX_Data")->text().isEmpty());
  EXPECT_EQ(state->link.RxCount, 0);
}

// Write single enables and clears the value, forces one word and disables two words. Write
// multiple enables two words again, and read disables the value field.
TEST_F(ProtocolWindow, CommandSelection) {
  edit("Edit1")->setText("5");
  radio("RadioButton2")->setChecked(true);
  EXPECT_TRUE(edit("Edit1")->isEnabled());
  EXPECT_TRUE(edit("Edit1")->text().isEmpty());
  EXPECT_TRUE(radio("RB1")->isChecked());
  EXPECT_FALSE(radio("RB2")->isEnabled());
  radio("RadioButton3")->setChecked(true);
  EXPECT_TRUE(radio("RB2")->isEnabled());
  radio("RadioButton1")->setChecked(true);
  EXPECT_FALSE(edit("Edit1")->isEnabled());
  EXPECT_NE(window->findChild<QLineEdit*>("Edit10"), nullptr);
}

// The silent node 9 costs one transmission while the window is open and three once it closes.
// Reopening the window also clears the request text.
TEST_F(ProtocolWindow, EveryRequestHasOneAttemptWhileOpenAndRetriesComeBackOnClose) {
  // Any request of the program, not just the window's: here one made as the poll would.
  const auto attemptsOfASilentRead = [this] {
    const int before = state->link.TxCount;
    ReadResult result;
    EXPECT_NE(state->master.ReadNWords(9, 0x4000, 1, result), 0);
    return state->link.TxCount - before;
  };
  EXPECT_EQ(attemptsOfASilentRead(), 1);
  window->close();
  EXPECT_FALSE(state->link.SingleAttempt);
  EXPECT_EQ(attemptsOfASilentRead(), 3);
  window->show();
  EXPECT_TRUE(edit("TX_Data")->text().isEmpty());
  EXPECT_EQ(attemptsOfASilentRead(), 1);
}

class ProtocolWindowTcp : public ProtocolWindow {
 protected:
  // tcp must be set before the base SetUp, which reads it to choose the link.
  void SetUp() override {
    tcp = true;
    ProtocolWindow::SetUp();
  }
};

// Twelve bytes: a two-byte transaction id, protocol 0, length 6 (the unit plus five PDU bytes),
// unit 1, and the PDU. The reply echoes the transaction id, and its length 7 counts unit,
// function, byte count and four data bytes. The exception reply's length is 3.
TEST_F(ProtocolWindowTcp, ShowsTheFramesWithTheirHeaders) {
  request("RadioButton1", 1, "1000", 2);
  // Transaction, protocol 0, length 6, unit 1, then the PDU.
  const QString tx = edit("TX_Data")->text();
  EXPECT_EQ(tx.size(), 12 * 3);
  EXPECT_EQ(tx.mid(2 * 3), " 00 00 00 06 01 03 10 00 00 02");
  EXPECT_EQ(edit("RX_Data")->text().left(2 * 3), tx.left(2 * 3));
  EXPECT_EQ(edit("RX_Data")->text().mid(2 * 3, 7 * 3), " 00 00 00 07 01 03 04");

  prompter->expectMessage();
  request("RadioButton1", 1, "0F00", 1);
  EXPECT_EQ(prompter->records().at(0).text,
            "System not ready!\nException 02: Illegal data address");
  EXPECT_EQ(edit("RX_Data")->text().mid(2 * 3), " 00 00 00 03 01 83 02");
}

// Values show as decimal with their 32-bit hex. For parsing, a trailing H marks hex, a bare "H" or
// a hex value above 32 bits is refused, and a negative decimal is accepted.
TEST(ProtocolTexts, ValuesAndExceptions) {
  EXPECT_EQ(ProtocolValueText(26), "26 (1AH)");
  EXPECT_EQ(ProtocolValueText(-1), "-1 (FFFFFFFFH)");
  EXPECT_EQ(FrameBytesText({0x01, 0xAB}), " 01 AB");
  EXPECT_EQ(ExceptionText(4), "Exception 04: Slave device failure");
  EXPECT_EQ(ExceptionText(0x42), "Exception 42: Unknown exception");
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } values[] = {{"1AH", 26},
                {"1A", std::nullopt},
                {"H", std::nullopt},
                {"FFFFFFFFH", 0xFFFFFFFF},
                {"100000000H", std::nullopt},
                {"-5", -5}};
  for (const auto& v : values)
    EXPECT_EQ(ParseProtocolValue(QString::fromLatin1(v.text)).value, v.value) << v.text;
}

}  // namespace
}  // namespace tessar::testing
