// The current-loop tuning dialog against a simulated type 18 drive: the sliders follow the
// drive without writing back, and every move writes both gains, Kp first.
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <bit>

#include "motion/TTuneMot.h"
#include "motion/TuneMotor.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

class TuneMotorWindow : public DriveOnSimulator {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::Tessar));
    window = std::make_unique<TTuneMot>(*state);
  }
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
  }
  void setGain(int reg, float value) { write32(reg, std::bit_cast<uint32_t>(value)); }
  float gain(int reg) { return std::bit_cast<float>(static_cast<uint32_t>(reg32(reg))); }
  QString text(const char* name) { return window->findChild<QLineEdit*>(name)->text(); }

  std::unique_ptr<TTuneMot> window;
};

TEST_F(TuneMotorWindow, SlidersFollowTheDriveWithoutWritingBack) {
  setGain(kCurrentGainKpRegister, 1.5f);
  setGain(kCurrentGainKiRegister, 250.0f);
  const int writesBefore = state->link.TxCount;
  ASSERT_EQ(window->loadFromDrive(), 0);
  EXPECT_EQ(window->kpSlider().value(), 150);
  EXPECT_EQ(text("Edit1"), "1.50 %");
  EXPECT_EQ(window->kiSlider().value(), 10000);
  EXPECT_EQ(text("Edit2"), "100.00 %");
  EXPECT_EQ(state->link.TxCount - writesBefore, 2);  // the two reads, nothing written
  EXPECT_FLOAT_EQ(gain(kCurrentGainKiRegister), 250.0f);

  setGain(kCurrentGainKpRegister, 0.001f);
  ASSERT_EQ(window->loadFromDrive(), 0);
  EXPECT_EQ(window->kpSlider().value(), 1);
  EXPECT_EQ(text("Edit1"), "0.01 %");
}

TEST_F(TuneMotorWindow, EveryMoveWritesBothGainsKpFirst) {
  ASSERT_EQ(window->loadFromDrive(), 0);
  window->kpSlider().setValue(320);
  EXPECT_EQ(text("Edit1"), "3.20 %");
  EXPECT_FLOAT_EQ(gain(kCurrentGainKpRegister), 3.2f);
  EXPECT_FLOAT_EQ(gain(kCurrentGainKiRegister), window->kiSlider().value() * 0.01f);
  const int row = state->objects.FindObject(kCurrentGainKpRegister);
  ASSERT_GE(row, 0);
  EXPECT_FLOAT_EQ(state->objects.objectValue(row).fvalue, 3.2f);

  // Kp goes first: when the drive does not take it, Ki is not sent at all.
  const float ki = gain(kCurrentGainKiRegister);
  dropRegister(kCurrentGainKpRegister);
  prompter->expectMessage();
  window->kiSlider().setValue(777);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to write data to drive!");
  answerAll();
  EXPECT_FLOAT_EQ(gain(kCurrentGainKiRegister), ki);
}

// Moving one slider writes the other gain back as the drive holds it, not 0.01 lower.
TEST_F(TuneMotorWindow, TheUntouchedGainGoesBackUnchanged) {
  setGain(kCurrentGainKpRegister, 2.09f);
  setGain(kCurrentGainKiRegister, 0.53f);
  ASSERT_EQ(window->loadFromDrive(), 0);
  EXPECT_EQ(window->kpSlider().value(), 209);
  EXPECT_EQ(window->kiSlider().value(), 53);
  EXPECT_EQ(text("Edit2"), "0.53 %");
  window->kpSlider().setValue(210);
  EXPECT_EQ(gain(kCurrentGainKiRegister), 0.53f);
  // What a slider writes is the float nearest its two-decimal value.
  window->kiSlider().setValue(59);
  EXPECT_EQ(gain(kCurrentGainKpRegister), 2.1f);
  EXPECT_EQ(gain(kCurrentGainKiRegister), 0.59f);
}

// A slider shows a gain only once the drive has given it: until a read succeeds, and again after
// one fails, the sliders hold no gain of this drive, and nothing they show may reach it.
TEST_F(TuneMotorWindow, SlidersStayOffUntilAReadSucceeds) {
  EXPECT_FALSE(window->kpSlider().isEnabled());  // never read yet
  EXPECT_FALSE(window->kiSlider().isEnabled());
  setGain(kCurrentGainKpRegister, 2.0f);
  setGain(kCurrentGainKiRegister, 3.0f);
  ASSERT_EQ(window->loadFromDrive(), 0);
  EXPECT_TRUE(window->kpSlider().isEnabled());
  EXPECT_TRUE(window->kiSlider().isEnabled());

  // Another drive's gains, and a read that fails halfway (Kp answers, Ki does not).
  setGain(kCurrentGainKpRegister, 40.0f);
  setGain(kCurrentGainKiRegister, 50.0f);
  dropRegister(kCurrentGainKiRegister);
  prompter->expectMessage();
  EXPECT_EQ(window->loadFromDrive(), 1);
  answerAll();
  EXPECT_FALSE(window->kpSlider().isEnabled());
  EXPECT_FALSE(window->kiSlider().isEnabled());
  EXPECT_EQ(text("Edit1"), "");  // not the last drive's gains
  EXPECT_EQ(text("Edit2"), "");

  // The technician drags and clicks the slider that still shows the old drive's Kp.
  const int sent = state->link.TxCount;
  for (QSlider* slider : {&window->kpSlider(), &window->kiSlider()}) {
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, slider->rect().center());
  }
  // Even a move by program writes nothing without gains read from this drive.
  window->kpSlider().setValue(window->kpSlider().value() + 7);
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_EQ(text("Edit1"), "");
  EXPECT_FLOAT_EQ(gain(kCurrentGainKpRegister), 40.0f);
  EXPECT_FLOAT_EQ(gain(kCurrentGainKiRegister), 50.0f);

  // A read that succeeds brings the drive's own gains and the sliders back.
  ASSERT_EQ(window->loadFromDrive(), 0);
  EXPECT_TRUE(window->kpSlider().isEnabled());
  EXPECT_EQ(window->kpSlider().value(), 4000);
  EXPECT_EQ(text("Edit1"), "40.00 %");
  EXPECT_EQ(text("Edit2"), "50.00 %");
  window->kiSlider().setValue(5100);
  EXPECT_FLOAT_EQ(gain(kCurrentGainKpRegister), 40.0f);
  EXPECT_FLOAT_EQ(gain(kCurrentGainKiRegister), 51.0f);
}

TEST_F(TuneMotorWindow, AFailedReadSaysSoOnce) {
  dropRegister(kCurrentGainKiRegister);
  prompter->expectMessage();
  EXPECT_EQ(window->loadFromDrive(), 1);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data from drive!");
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
}

}  // namespace
}  // namespace tessar::testing
