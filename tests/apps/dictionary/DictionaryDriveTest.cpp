// Rows read and written through the master, over a real pseudo-terminal, against a simulated
// Varello drive: rows of one, two, sixteen and thirty-two registers, the working values, and
// the rows that fail before anything goes on the line.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "apps/dictionary/AppDictionary.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"

namespace tessar {
namespace {

// Each test gets its own simulator with one Varello V2 drive at node 3, and the program opened on
// its pseudo-terminal, so every row goes through the master and the line. Checks read and set
// registers directly in the drive model instead.
class DictionaryOnDrive : public ::testing::Test {
 protected:
  static constexpr int kNode = 3;

  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = kNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    // Zero store time, so the power-cycle test below sees a store that is already done.
    drive.storeTime = std::chrono::milliseconds(0);
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    // OpenProgramOn fills `state` and `prompter`; if an assertion above fails first, both keep
    // their empty values, which TearDown allows for.
    ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
  }
  // The link is closed and the program state dropped before the simulator stops; the null checks
  // cover a SetUp that stopped early.
  void TearDown() override {
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  ModbusMaster& master() { return state->master; }
  sim::DriveModel& drive() { return *simulator->drive(kNode); }

  // Reads the drive model's registers without using the line; a failed read marks the test failed
  // but still returns the zero-filled words.
  std::vector<uint16_t> regs(int address, int count) {
    std::vector<uint16_t> words(static_cast<size_t>(count));
    EXPECT_EQ(drive().readRegisters(static_cast<uint16_t>(address), static_cast<uint16_t>(count),
                                    words.data()),
              0)
        << std::hex << address;
    return words;
  }
  // An ASSERT inside a void helper only leaves the helper, so the calling test goes on after a
  // failed set.
  void set(int address, std::vector<uint16_t> words) {
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(address),
                                     static_cast<uint16_t>(words.size()), words.data()),
              0)
        << std::hex << address;
  }

  std::unique_ptr<sim::Simulator> simulator;
  testing::ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  // Edition B; rows and their constants below are positions in that table.
  AppDictionary dictionary{DictionaryEdition::B};
};

TEST_F(DictionaryOnDrive, OneRegisterRowCarriesTheLow16Bits) {
  // Row 8, Master_Register at 0x1203.
  EXPECT_EQ(dictionary.WriteRow(master(), kNode, kRowMasterRegister, 0x12345678u), 0);
  // 0x12345678 on a one-register row: only the low 16 bits, 0x5678, reach the drive.
  EXPECT_EQ(regs(0x1203, 1)[0], 0x5678);

  set(0x1203, {0xBEEF});
  // Preloaded high half, so the check shows that a one-register read replaces only the low 16
  // bits.
  uint32_t value = 0xAAAA0000;
  ASSERT_EQ(dictionary.ReadRow(master(), kNode, kRowMasterRegister, value), 0);
  EXPECT_EQ(value, 0xAAAABEEFu);  // the high half stays as it was

  // As bytes: the first two take the value, little-endian; the rest stay.
  std::array<uint8_t, 4> bytes{9, 9, 9, 9};
  ASSERT_EQ(dictionary.ReadRow(master(), kNode, kRowMasterRegister, bytes), 0);
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{0xEF, 0xBE, 9, 9}));
}

TEST_F(DictionaryOnDrive, TwoRegisterRowsCarryThe32BitValueHighWordFirst) {
  const int row = dictionary.FindUserVariable(5);  // User_Long_Var[5] at register 10
  // 389 is 384 + 5, and the variable's two registers start at 2 × 5 = 10.
  ASSERT_EQ(row, 389);
  // -123456 is 0xFFFE1DC0 as 32 bits, so the drive holds 0xFFFE then 0x1DC0.
  EXPECT_EQ(dictionary.WriteRow(master(), kNode, row, static_cast<uint32_t>(-123456)), 0);
  EXPECT_EQ(regs(10, 2), (std::vector<uint16_t>{0xFFFE, 0x1DC0}));

  set(10, {0x0001, 0x0002});
  uint32_t value = 0;
  ASSERT_EQ(dictionary.ReadRow(master(), kNode, row, value), 0);
  EXPECT_EQ(value, 0x00010002u);

  // A float variable's working value is the bits of its number.
  const int real = dictionary.FindUserVariable(128 + 7);
  ASSERT_EQ(dictionary.row(real).reg, 0x10E);
  dictionary.setValue(real, std::bit_cast<int32_t>(1.5f));
  EXPECT_EQ(dictionary.WriteRowValue(master(), kNode, real), 0);
  // 1.5f has the bits 0x3FC00000, and 0xC0A00000 read back below is -5.0f.
  EXPECT_EQ(regs(0x10E, 2), (std::vector<uint16_t>{0x3FC0, 0x0000}));
  set(0x10E, {0xC0A0, 0x0000});
  ASSERT_EQ(dictionary.ReadRowValue(master(), kNode, real), 0);
  EXPECT_EQ(std::bit_cast<float>(dictionary.value(real)), -5.0f);
}

// Each pair of bytes makes one register, first byte in the high half, for the 16- and 32-register
// blocks.
TEST_F(DictionaryOnDrive, ByteBlocksGoInWireOrder) {
  struct Case {
    int row;
    int reg;
    size_t bytes;
  };
  const Case cases[] = {
      {kRowPlcComment, 0x5900, 32},    // 16 registers: the stored project name
      {kRowProgramBlock, 0x5801, 64},  // 32 registers: one program block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::vector<uint8_t> sent(c.bytes);
    for (size_t i = 0; i < sent.size(); ++i)
      sent[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(dictionary.WriteRow(master(), kNode, c.row, sent), 0);
    const std::vector<uint16_t> words = regs(c.reg, static_cast<int>(c.bytes / 2));
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(words[i], sent[2 * i] << 8 | sent[2 * i + 1]) << i;

    set(c.reg, {0x4C69, 0x6E65});  // "Line"
    // Four bytes longer than the row and filled with 0x55, so a read past the row's size is caught
    // at read[c.bytes].
    std::vector<uint8_t> read(c.bytes + 4, 0x55);
    ASSERT_EQ(dictionary.ReadRow(master(), kNode, c.row, read), 0);
    // Only the first two registers were changed; the rest of the block still holds what WriteRow
    // sent.
    EXPECT_EQ(std::memcmp(read.data(), "Line", 4), 0);
    EXPECT_TRUE(
        std::equal(read.begin() + 4, read.begin() + static_cast<long>(c.bytes), sent.begin() + 4));
    EXPECT_EQ(read[c.bytes], 0x55);  // nothing past the row
  }
}

TEST_F(DictionaryOnDrive, WorkingValuesGoBothWays) {
  // Id 126 is User_Long_Var[126]: registers 252 and 253.
  const int row = dictionary.FindUserVariable(126);
  dictionary.setValue(row, -7);
  ASSERT_EQ(dictionary.WriteRowValue(master(), kNode, row), 0);
  // -7 as 32 bits is 0xFFFFFFF9, high word first; 0x0000, 0x0309 read back is 777.
  EXPECT_EQ(regs(252, 2), (std::vector<uint16_t>{0xFFFF, 0xFFF9}));
  set(252, {0x0000, 0x0309});
  ASSERT_EQ(dictionary.ReadRowValue(master(), kNode, row), 0);
  EXPECT_EQ(dictionary.value(row), 777);
}

TEST_F(DictionaryOnDrive, TheStoredProjectNameOutlivesASwitchOff) {
  std::array<uint8_t, 32> name{};
  std::memcpy(name.data(), "P\0r\0e\0s\0s\0", 10);  // UTF-16, little-endian
  ASSERT_EQ(dictionary.WriteRow(master(), kNode, kRowPlcComment, name), 0);
  // The store command row's default is the "save" signature.
  dictionary.ResetValues();
  // Writing the store row's default value is the store command; without it the power cycle below
  // would lose the name.
  ASSERT_EQ(dictionary.WriteRowValue(master(), kNode, kRowStoreParameters), 0);
  drive().powerCycle();
  std::array<uint8_t, 32> read{};
  ASSERT_EQ(dictionary.ReadRow(master(), kNode, kRowPlcComment, read), 0);
  EXPECT_EQ(read, name);
}

TEST_F(DictionaryOnDrive, ARefusedExchangeFailsAndKeepsTheValue) {
  state->link.SingleAttempt = true;
  // Drive_Register_Extended is the drive's to set: a write is refused.
  EXPECT_EQ(dictionary.WriteRow(master(), kNode, kRowDriveRegisterExtended, 1u), 1);
  // Motor_Stop_Trigger_Min_Position is not on this drive at all.
  const int missing = 219;
  // Pins the row number to its name, so a reordered table fails here instead of reading some other
  // row.
  ASSERT_STREQ(dictionary.row(missing).name, "Motor_Stop_Trigger_Min_Position");
  dictionary.setValue(missing, 31);
  EXPECT_EQ(dictionary.ReadRowValue(master(), kNode, missing), 1);
  // The failed read leaves the working value at what setValue gave it.
  EXPECT_EQ(dictionary.value(missing), 31);
}

// Each call must return 1 while the simulator's request count stays the same, which shows it was
// refused before any frame went out.
TEST_F(DictionaryOnDrive, RowsThatCannotBeCarriedFailBeforeTheLine) {
  struct Case {
    const char* what;
    // std::function gives the differently-bodied lambdas one type so they fit in one vector.
    std::function<int(AppDictionary&, ModbusMaster&)> call;
  };
  const std::vector<Case> cases = {
      {"an unused row",
       [](AppDictionary& d, ModbusMaster& m) { return d.WriteRow(m, kNode, 101, 0u); }},
      {"the end row",
       [](AppDictionary& d, ModbusMaster& m) { return d.WriteRow(m, kNode, 640, 0u); }},
      {"a row before the table",
       [](AppDictionary& d, ModbusMaster& m) {
         uint32_t v = 0;
         // Row -1 is before the first row.
         return d.ReadRow(m, kNode, -1, v);
       }},
      {"a block into a 32-bit value",
       [](AppDictionary& d, ModbusMaster& m) {
         uint32_t v = 0;
         // A 16-register block cannot go into a 32-bit value.
         return d.ReadRow(m, kNode, kRowPlcComment, v);
       }},
      {"a block into a short buffer",
       [](AppDictionary& d, ModbusMaster& m) {
         std::array<uint8_t, 31> b{};
         // 31 bytes, one short of the 32-byte block.
         return d.ReadRow(m, kNode, kRowPlcComment, b);
       }},
      {"a block from short data",
       [](AppDictionary& d, ModbusMaster& m) {
         std::array<uint8_t, 63> b{};
         // 63 bytes, one short of the 64-byte program block.
         return d.WriteRow(m, kNode, kRowProgramBlock, b);
       }},
      {"a two-register row from two bytes",
       [](AppDictionary& d, ModbusMaster& m) {
         std::array<uint8_t, 2> b{};
         // Row 384, User_Long_Var[0], needs four bytes for its two registers.
         return d.WriteRow(m, kNode, 384, b);
       }},
      {"a one-register row into one byte",
       [](AppDictionary& d, ModbusMaster& m) {
         std::array<uint8_t, 1> b{};
         // One register needs two bytes.
         return d.ReadRow(m, kNode, kRowMasterRegister, b);
       }},
      {"a block's working value out",
       [](AppDictionary& d, ModbusMaster& m) {
         // Working values are 32-bit, too narrow for a block in either direction.
         return d.WriteRowValue(m, kNode, kRowProgramBlock);
       }},
      {"a block's working value in",
       [](AppDictionary& d, ModbusMaster& m) { return d.ReadRowValue(m, kNode, kRowPlcComment); }},
  };
  for (const Case& c : cases) {
    const uint64_t before = simulator->requestCount();
    EXPECT_EQ(c.call(dictionary, master()), 1) << c.what;
    EXPECT_EQ(simulator->requestCount(), before) << c.what;
  }
}

}  // namespace
}  // namespace tessar
