#include "main/TDrvStatus.h"

#include <QGridLayout>
#include <QLabel>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "shared/DriveCommands.h"
#include "ui/Lamp.h"
#include "ui_TDrvStatus.h"

namespace tessar {

namespace {

constexpr int kErrorRegister = 0x1201;
constexpr int kFeedbackStatus = 0x2822;
constexpr int kFeedbackCalibrationPhase = 0x2824;
constexpr int kFeedbackPositionError = 0x281A;
constexpr int kFeedbackVelocityError = 0x2830;

}  // namespace

TDrvStatus::TDrvStatus(AppState& state, std::function<int()> nodeBox, QWidget* parent)
    : QWidget(parent, Qt::Window),
      state_(state),
      nodeBox_(std::move(nodeBox)),
      ui_(std::make_unique<Ui::TDrvStatus>()) {
  ui_->setupUi(this);
  addLeds(DriveStatusLeds(), ui_->GroupDriveStatus, false);
  addLeds(DriveRegisterLeds(), ui_->GroupDriveRegister, false);
  addLeds(FeedbackLeds(), ui_->GroupFeedbackStatus, true);
  connect(ui_->ButtonAlarmReset, &QPushButton::clicked, this, &TDrvStatus::alarmReset);
}

TDrvStatus::~TDrvStatus() = default;

void TDrvStatus::addLeds(std::span<const LedSpec> leds, QWidget* group, bool numbered) {
  auto* grid = static_cast<QGridLayout*>(group->layout());
  grid->setVerticalSpacing(2);
  int row = 0;
  for (const LedSpec& led : leds) {
    auto* lamp = new Lamp(group);
    lamp->setObjectName(QString("Led") + led.id);
    lamp->setColors(led.set, led.clear);
    auto* label = new QLabel(QString::fromLatin1(led.label), group);
    label->setObjectName(QString("Label") + led.id);
    int column = 0;
    if (numbered) {
      auto* number = new QLabel(QString::number(led.bit), group);
      number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(number, row, column++);
    }
    // Status labels read "... Protection:" with the lamp after them; the numbered feedback
    // bits read as a list with the lamp in front.
    if (numbered) {
      grid->addWidget(lamp, row, column++);
      grid->addWidget(label, row, column++);
    } else {
      grid->addWidget(label, row, column++);
      grid->addWidget(lamp, row, column++);
    }
    lamps_[led.id] = {&led, lamp};
    labels_[led.id] = label;
    ++row;
  }
  grid->setRowStretch(row, 1);
  // The feedback bits read as a list: the text takes the width, the lamps stay by the numbers.
  if (numbered) grid->setColumnStretch(2, 1);
}

Lamp* TDrvStatus::lamp(const QString& id) const {
  const auto found = lamps_.find(id);
  return found == lamps_.end() ? nullptr : found->second.second;
}

QLabel* TDrvStatus::ledLabel(const QString& id) const {
  const auto found = labels_.find(id);
  return found == labels_.end() ? nullptr : found->second;
}

bool TDrvStatus::varelloV2() const {
  return state_.identity.IsVarelloDrive() && state_.objects.IsVarelloV2Table();
}

void TDrvStatus::showEvent(QShowEvent* event) {
  arrange();
  QWidget::showEvent(event);
}

void TDrvStatus::arrange() {
  const bool board = state_.identity.DriveType < 16;
  const int feedbackPage = ui_->Pages->indexOf(ui_->PageFeedback);
  if (board) {
    setWindowTitle("Drive Status");
    ui_->Pages->setTabVisible(feedbackPage, false);
    ui_->GroupDriveRegister->setVisible(false);
    return;
  }
  setWindowTitle("Drive Status & Drive Register");
  ui_->GroupDriveRegister->setVisible(true);
  const bool v2 = varelloV2();
  ui_->Pages->setTabVisible(feedbackPage, v2);
  for (const char* id : {"X5", "X6"}) {
    lamp(id)->setVisible(v2);
    ledLabel(id)->setVisible(v2);
  }
  ledLabel("R12")->setText(v2 ? " Target Reached:" : " Fast Stop Active:");
}

void TDrvStatus::openFromMainWindow() {
  show();
  raise();
  setAllLeds();
}

void TDrvStatus::setAllLeds() {
  const DriveIdentity& id = state_.identity;
  const LedValues values{id.DriveStatusWord, id.DriveRegisterValue, id.DriveRegisterExtValue,
                         id.ErrorRegisterValue, feedbackStatus_};
  const bool board = state_.link.IsK7BBoard;
  const bool feedback = varelloV2();
  for (const auto& [name, entry] : lamps_) {
    const auto& [led, lamp] = entry;
    if (led->source == LedSource::Feedback && !feedback) continue;
    lamp->setLit(LedIsSet(*led, values, board));
  }
}

void TDrvStatus::refreshDuringPolling() {
  DriveIdentity& id = state_.identity;
  LinkState& link = state_.link;
  ModbusMaster& master = state_.master;
  const int node = link.NodeId;
  if (!id.BootState()) {
    ReadDriveRegisters(state_, node);
    id.ErrorRegisterValue =
        master.ReadNWords(node, kErrorRegister, 1) != 0 ? 0 : static_cast<uint16_t>(link.RxValue);
  }
  if (varelloV2()) {
    if (master.ReadNWords(node, kFeedbackStatus, 1) == 0)
      feedbackStatus_ = static_cast<uint32_t>(link.RxValue);
    const auto number = [&](int reg, int words, QLineEdit* field) {
      field->setText(master.ReadNWords(node, reg, words) == 0 ? QString::number(link.RxValue)
                                                              : QString("????"));
    };
    number(kFeedbackCalibrationPhase, 1, ui_->EditCalibrationPhase);
    number(kFeedbackPositionError, 2, ui_->EditPositionError);
    number(kFeedbackVelocityError, 2, ui_->EditVelocityError);
  }
  setAllLeds();
}

void TDrvStatus::alarmReset() {
  ModbusMaster& master = state_.master;
  const int node = nodeBox_();
  const int reg = state_.link.IsN682Board ? drive::kN682MasterRegister : drive::kMasterRegister;
  uint16_t value = 0;
  bool ok = master.ReadNWords(node, reg, 1) == 0;
  if (ok) {
    value = static_cast<uint16_t>(state_.link.RxValue | drive::kMasterAlarmReset);
    ok = master.WriteNWords(node, reg, 1, &value) == 0;
  }
  if (ok) ok = master.ReadNWords(node, reg, 1) == 0;
  if (ok) {
    value = static_cast<uint16_t>(state_.link.RxValue & ~drive::kMasterAlarmReset);
    ok = master.WriteNWords(node, reg, 1, &value) == 0;
  }
  if (!ok)
    state_.prompter().message("System Message", "Unable to reset alarms!", PromptIcon::Error);
}

}  // namespace tessar
