// Object access against the simulated drive over a real pseudo-terminal: the widths and
// float bits of row reads and writes, and the configuration download with its store command.
#include <bit>

#include "MasterFixture.h"
#include "objects/ObjectAccess.h"
#include "shared/DriveCommands.h"

namespace tessar::testing {
namespace {

class ObjectAccessTest : public MasterFixture {
 protected:
  const DriveObject& rowAt(int reg) {
    const int index = state->objects.FindObject(reg);
    EXPECT_GE(index, 0) << std::hex << reg;
    return state->objects.row(index);
  }
  uint32_t longAt(int reg) { return uint32_t{bank().get(reg)} << 16 | bank().get(reg + 1); }

  void failNextWrite(int afterRequests) {
    // A Modbus exception on every attempt of one request (the master tries three times).
    sim::Fault exception;
    exception.kind = sim::FaultKind::Exception;
    exception.exceptionCode = 4;
    faults().injectNext(sim::Fault{}, afterRequests);
    faults().appendNext(exception, 3);
  }
};

TEST_F(ObjectAccessTest, RowsAreWrittenAndReadAtTheirWidth) {
  state->objects.SelectObjectTable(kTableVarelloV2);
  const DriveObject& minCurrent = rowAt(0x1010);  // one register
  const DriveObject& velocity = rowAt(0x1017);    // two registers, signed
  const DriveObject& userFloat = rowAt(0x0102);   // User_Float_Var[1]
  ASSERT_TRUE(userFloat.isFloat);

  // One register takes the low 16 bits; two registers the 32-bit value, high word first.
  EXPECT_EQ(WriteObjectRow(master(), 1, minCurrent, {false, 70000, 0.0f}), 0);
  EXPECT_EQ(bank().get(0x1010), 70000 & 0xFFFF);
  EXPECT_EQ(WriteObjectRow(master(), 1, velocity, {false, -2, 0.0f}), 0);
  EXPECT_EQ(longAt(0x1017), 0xFFFFFFFEu);
  EXPECT_EQ(WriteObjectRow(master(), 1, userFloat, {false, 99, -2.75f}), 0);
  EXPECT_EQ(longAt(0x0102), std::bit_cast<uint32_t>(-2.75f));

  ObjectValue read;
  EXPECT_EQ(ReadObjectRow(master(), 1, velocity, read), 0);
  EXPECT_EQ(read.value, -2);
  EXPECT_EQ(ReadObjectRow(master(), 1, userFloat, read), 0);
  EXPECT_EQ(read.fvalue, -2.75f);
  bank().set(0x1010, 0xFFFF);  // a one-register object is never negative
  EXPECT_EQ(ReadObjectRow(master(), 1, minCurrent, read), 0);
  EXPECT_EQ(read.value, 65535);

  faults().injectNext({sim::FaultKind::Drop}, 3);
  read.value = 1234;
  EXPECT_EQ(ReadObjectRow(master(), 1, minCurrent, read), 1);
  EXPECT_EQ(read.value, 1234);
}

TEST_F(ObjectAccessTest, SampleArraysAreNeverWrittenAsAValue) {
  state->objects.SelectObjectTable(kTableVarelloV2);
  const DriveObject& samples = rowAt(0x2400);
  ASSERT_EQ(samples.words, 33);
  const int sent = link().TxCount;
  EXPECT_EQ(WriteObjectRow(master(), 1, samples, {true, 0x11223344, 0.0f}), 1);
  ObjectValue read;
  EXPECT_EQ(ReadObjectRow(master(), 1, samples, read), 1);
  EXPECT_EQ(link().TxCount, sent);
}

TEST_F(ObjectAccessTest, DownloadWritesMarkedRowsInTableOrderThenStores) {
  ObjectModel& objects = state->objects;
  objects.SelectObjectTable(kTableVarelloV2);
  objects.setObjectValue(objects.FindObject(0x0102), {true, 0, 2.5f});   // Variables group
  objects.setObjectValue(objects.FindObject(0x1017), {true, -5, 0.0f});  // Motor group
  objects.setObjectValue(objects.FindObject(0x1010), {true, 300, 0.0f});
  objects.setObjectValue(objects.FindObject(0x1011), {false, 999, 0.0f});  // not marked
  objects.setObjectValue(objects.FindObject(0x2400), {true, 7, 0.0f});     // sample array

  // The second request fails: in table order that is Profile_Velocity, and the loop goes on.
  failNextWrite(1);
  EXPECT_EQ(DownloadMarkedObjects(master(), objects, 1), 1);
  EXPECT_EQ(bank().get(0x1010), 300);
  EXPECT_EQ(longAt(0x1017), 0u);
  EXPECT_EQ(bank().get(0x1011), 0);
  EXPECT_EQ(longAt(0x0102), std::bit_cast<uint32_t>(2.5f));
  EXPECT_EQ(bank().get(0x2400), 0);
  EXPECT_EQ(longAt(drive::kStoreRegister), drive::kStoreSignature);

  // Everything goes through: 0.
  bank().set(drive::kStoreRegister, 0);
  EXPECT_EQ(DownloadMarkedObjects(master(), objects, 1), 0);
  EXPECT_EQ(longAt(0x1017), static_cast<uint32_t>(-5));
  EXPECT_EQ(longAt(drive::kStoreRegister), drive::kStoreSignature);

  // The store command is the last request: failing it fails the download after every row.
  bank().set(0x1010, 0);
  bank().set(drive::kStoreRegister, 0);
  failNextWrite(3);
  EXPECT_EQ(DownloadMarkedObjects(master(), objects, 1), 1);
  EXPECT_EQ(bank().get(0x1010), 300);
  EXPECT_EQ(bank().get(drive::kStoreRegister), 0);
}

TEST_F(ObjectAccessTest, DownloadWithNothingMarkedOnlyStores) {
  const int sent = link().TxCount;
  EXPECT_EQ(DownloadMarkedObjects(master(), state->objects, 5), 0);
  EXPECT_EQ(link().TxCount, sent + 1);
  EXPECT_EQ(uint32_t{bank(5).get(0x2300)} << 16 | bank(5).get(0x2301), drive::kStoreSignature);
}

}  // namespace
}  // namespace tessar::testing
