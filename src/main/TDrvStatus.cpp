#include "main/TDrvStatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "main/DrivePoll.h"
#include "shared/DriveCommands.h"
#include "ui/Lamp.h"
#include "ui_TDrvStatus.h"

namespace tessar {

TDrvStatus::TDrvStatus(AppState& state, std::function<int()> nodeBox, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      nodeBox_(std::move(nodeBox)),
      ui_(std::make_unique<Ui::TDrvStatus>()) {
  ui_->setupUi(this);
  addLeds(DriveStatusLeds(), ui_->GroupDriveStatus, false);
  addLeds(DriveRegisterLeds(), ui_->GroupDriveRegister, false);
  addLeds(FeedbackLeds(), ui_->GroupFeedbackStatus, true);
  alignLabels();
  connect(ui_->ButtonAlarmReset, &QPushButton::clicked, this, &TDrvStatus::alarmReset);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::close);
}

TDrvStatus::~TDrvStatus() = default;

void TDrvStatus::addLeds(std::span<const LedLayout> leds, QWidget* group, bool numbered) {
  auto* grid = static_cast<QGridLayout*>(group->layout());
  grid->setVerticalSpacing(2);
  int row = 0;
  for (const LedLayout& led : leds) {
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
  // Spare width goes to column 2: the text of a numbered feedback bit, so that its lamp stays
  // by the number, or the empty column after a status lamp, so that the lamp stays right
  // after its label however wide the window.
  grid->setColumnStretch(2, 1);
}

void TDrvStatus::alignLabels() {
  // The status labels start with a blank, but not all of them: those without are indented by
  // a blank's width, so that every text starts in one line and keeps its spelling.
  for (const auto& [id, entry] : lamps_) {
    if (entry.first->source == LedSource::Feedback) continue;
    QLabel* label = labels_.at(id);
    const bool blank = label->text().startsWith(QLatin1Char(' '));
    label->setIndent(blank ? 0 : label->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  }
}

void TDrvStatus::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) alignLabels();
  ToolWindow::changeEvent(event);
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
  return HasFeedbackStatusPage(state_);
}

TDrvStatus::Kind TDrvStatus::currentKind() const {
  if (state_.identity.DriveType < 16) return Kind::Board;
  return varelloV2() ? Kind::VarelloV2 : Kind::Drive;
}

void TDrvStatus::aboutToOpen() {
  arrange();
}

void TDrvStatus::arrange() {
  const Kind kind = currentKind();
  const int feedbackPage = ui_->Pages->indexOf(ui_->PageFeedback);
  const bool board = kind == Kind::Board;
  const bool v2 = kind == Kind::VarelloV2;
  setWindowTitle(board ? "Drive Status" : "Drive Status & Drive Register");
  ui_->GroupDriveRegister->setVisible(!board);
  ui_->Pages->setTabVisible(feedbackPage, v2);
  // A hidden page still counts in the size of the pages unless it asks not to.
  const auto policy = v2 ? QSizePolicy::Preferred : QSizePolicy::Ignored;
  ui_->PageFeedback->setSizePolicy(policy, policy);
  for (const char* id : {"X5", "X6"}) {
    lamp(id)->setVisible(v2);
    ledLabel(id)->setVisible(v2);
  }
  ledLabel("R12")->setText(v2 ? " Target Reached:" : " Fast Stop Active:");
  if (kind == arrangedFor_) return;

  // Another kind of drive: the window takes the size its contents now need, no wider (a board
  // has no drive register column) and no narrower (no clipped label on a Varello V2 drive).
  // Within one kind the window keeps the size the user gave it.
  arrangedFor_ = kind;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  layout()->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
}

void TDrvStatus::openFromMainWindow() {
  if (isVisible()) arrange();
  show();
  raise();
  activateWindow();
  setAllLeds();
}

void TDrvStatus::driveChanged() {
  // What the window shows of the feedback belongs to the drive before.
  feedbackStatus_ = 0;
  feedbackKnown_ = false;
  for (QLineEdit* field :
       {ui_->EditCalibrationPhase, ui_->EditPositionError, ui_->EditVelocityError})
    field->setText("----");
  arrange();
  setAllLeds();
}

void TDrvStatus::setAllLeds() {
  if (!state_.link.DriveConnected) {
    for (const auto& entry : lamps_)
      entry.second.second->setUnknown();
    return;
  }
  const DriveIdentity& id = state_.identity;
  const LedValues values{id.DriveStatusWord, id.DriveRegisterValue, id.DriveRegisterExtValue,
                         id.ErrorRegisterValue, feedbackStatus_};
  const bool board = state_.link.IsK7BBoard;
  const bool feedback = varelloV2();
  for (const auto& [name, entry] : lamps_) {
    const auto& [led, lamp] = entry;
    if (led->source == LedSource::Feedback) {
      if (!feedback) continue;
      if (!feedbackKnown_) {
        lamp->setUnknown();
        continue;
      }
    }
    lamp->setLit(LedIsSet(*led, values, board));
  }
}

void TDrvStatus::showPolledValues(const StatusWindowValues& values) {
  if (varelloV2()) {
    if (values.feedbackStatus) {
      feedbackStatus_ = *values.feedbackStatus;
      feedbackKnown_ = true;
    }
    const auto show = [](const std::optional<int32_t>& value, QLineEdit* field) {
      field->setText(value ? QString::number(*value) : QString("????"));
    };
    show(values.calibrationPhase, ui_->EditCalibrationPhase);
    show(values.positionError, ui_->EditPositionError);
    show(values.velocityError, ui_->EditVelocityError);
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
