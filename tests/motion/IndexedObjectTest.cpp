// The indexed object access against a simulated Varello drive: the three steps on the wire, the
// value in RxValue and IndexedObjectValue, and a failing step that keeps the later ones off the
// line, so that no value reaches an entry other than the one asked for.
#include <gtest/gtest.h>

#include "Dsp402Fixture.h"
#include "motion/IndexedObject.h"
#include "support/CommLogFrames.h"

namespace tessar::testing {
namespace {

class IndexedObject : public Dsp402Fixture {
 protected:
  void SetUp() override {
    Dsp402Fixture::SetUp();
    start();
    access = std::make_unique<IndexedObjectAccess>(state->master, state->link);
  }
  // What the next steps send, read back from the communication log.
  void logFrom() { ASSERT_TRUE(state->master.OpenLog((dir / "comm.log").string())); }
  std::vector<std::string> sent() {
    state->master.CloseLog();
    std::vector<std::string> lines;
    for (const SentFrame& frame : ReadSentFrames(dir / "comm.log")) {
      lines.push_back(frame.function == 3 ? "read " + std::to_string(frame.reg) : WriteText(frame));
    }
    return lines;
  }
  std::unique_ptr<IndexedObjectAccess> access;
};

TEST_F(IndexedObject, ReadAndWriteGoThroughTheGatewayInThreeSteps) {
  logFrom();
  ASSERT_EQ(access->WriteIndexedObject(kDsp402Node, 0x607A, 0, 0xFFFFFC18), 0);  // -1000
  state->link.RxValue = 0;
  ASSERT_EQ(access->ReadIndexedObject(kDsp402Node, 0x607A, 0), 0);
  EXPECT_EQ(state->link.IndexedObjectValue, -1000);
  EXPECT_EQ(state->link.RxValue, -1000);
  ASSERT_EQ(access->ReadIndexedObject(kDsp402Node, 0x6099, 2), 0);
  EXPECT_EQ(state->link.IndexedObjectValue, 200);
  const std::vector<std::string> expected = {
      "FE00=607A",  "FE01=0",    "FE02=FFFFFC18", "FE00=607A",  "FE01=0",
      "read 65026", "FE00=6099", "FE01=2",        "read 65026",
  };
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(access->failedStep(), IndexedStep::None);
}

TEST_F(IndexedObject, TheFirstFailingStepEndsTheAccess) {
  const struct {
    bool write;
    int pass;  // requests answered before the refusal
    IndexedStep failed;
    size_t sentCount;
  } cases[] = {
      {true, 0, IndexedStep::Index, 1},     {true, 1, IndexedStep::Subindex, 2},
      {true, 2, IndexedStep::Value, 3},     {false, 0, IndexedStep::Index, 1},
      {false, 1, IndexedStep::Subindex, 2}, {false, 2, IndexedStep::Value, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.write ? "write" : "read") + " failing at " +
                 IndexedStepName(c.failed));
    logFrom();
    refuseAfter(c.pass, 1);
    state->link.IndexedObjectValue = 12345;
    const int result = c.write ? access->WriteIndexedObject(kDsp402Node, 0x6081, 0, 777)
                               : access->ReadIndexedObject(kDsp402Node, 0x6081, 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(access->failedStep(), c.failed);
    EXPECT_EQ(state->link.IndexedObjectValue, 12345);
    const auto lines = sent();
    EXPECT_EQ(lines.size(), c.sentCount);
    // In particular a refused subindex sends nothing to FE02.
    for (size_t i = c.sentCount; i < 3 && i < lines.size(); ++i)
      ADD_FAILURE() << "sent after the failure: " << lines[i];
  }
  state->link.SingleAttempt = false;
  ASSERT_EQ(access->ReadIndexedObject(kDsp402Node, 0x6081, 0), 0);
  EXPECT_EQ(state->link.IndexedObjectValue, 4000);  // never written
}

TEST_F(IndexedObject, AnEntryTheDriveLacksFailsAtTheValue) {
  EXPECT_EQ(access->ReadIndexedObject(kDsp402Node, 0x5FFF, 0), 1);
  EXPECT_EQ(access->failedStep(), IndexedStep::Value);
  EXPECT_EQ(access->WriteIndexedObject(kDsp402Node, 0x6041, 0, 0x0F), 1);  // read-only
  EXPECT_EQ(access->failedStep(), IndexedStep::Value);
}

}  // namespace
}  // namespace tessar::testing
