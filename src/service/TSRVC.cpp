/*
 * Builds one Modbus request by hand, either a register read, a single-register write or a
 * multi-register write, for any node and register. It sends the request through
 * SendProtocolRequest and shows the bytes sent and received, even when the exchange fails. A
 * SingleAttemptScope on the link is held from showEvent until hideEvent. While it is held the
 * program makes each request with a single attempt.
 */
#include "service/TSRVC.h"

#include <QRegularExpressionValidator>

#include "app/AppState.h"
#include "ui_TSRVC.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
constexpr char kNotReady[] = "System not ready!";

}  // namespace

TSRVC::TSRVC(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::TSRVC>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  // The node's up-down and its field.
  if (auto* field = ui_->MOD_ID->findChild<QLineEdit*>()) field->setObjectName("Edit10");
  // At most four hex digits; send() turns them into the register index.
  ui_->Edit2->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,4}")), ui_->Edit2));
  // The value is typed in upper case.
  connect(ui_->Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText() moves the cursor to the end, so its position is saved and put back; textEdited
    // does not fire for setText(), so this does not recurse.
    const int cursor = ui_->Edit1->cursorPosition();
    ui_->Edit1->setText(text.toUpper());
    ui_->Edit1->setCursorPosition(cursor);
  });
  for (QRadioButton* button : {ui_->RadioButton1, ui_->RadioButton2, ui_->RadioButton3}) {
    // Only the button that turns on triggers a change, so each switch runs commandChanged() once.
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) commandChanged();
    });
  }
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &TSRVC::send);
}

TSRVC::~TSRVC() = default;

void TSRVC::showEvent(QShowEvent* event) {
  ui_->Edit1->clear();
  ui_->TX_Data->clear();
  ui_->RX_Data->clear();
  // Emplaced only when absent, so a second show does not open a second scope.
  if (!singleAttempt_) singleAttempt_.emplace(state_.link);
  QDialog::showEvent(event);
}

void TSRVC::hideEvent(QHideEvent* event) {
  // Ends the single attempts as soon as the dialog hides.
  singleAttempt_.reset();
  QDialog::hideEvent(event);
}

void TSRVC::commandChanged() {
  ui_->Edit1->clear();
  // Reading fills the value from the reply, so the field is disabled. Writing one register forces
  // one word, because RB2 is disabled.
  if (ui_->RadioButton1->isChecked()) {
    ui_->Edit1->setEnabled(false);
    ui_->RB2->setEnabled(true);
  } else if (ui_->RadioButton2->isChecked()) {
    ui_->Edit1->setEnabled(true);
    ui_->RB1->setChecked(true);
    ui_->RB2->setEnabled(false);
  } else {
    ui_->Edit1->setEnabled(true);
    ui_->RB2->setEnabled(true);
  }
}

void TSRVC::failed(const ProtocolOutcome& outcome) {
  QString text = QString::fromLatin1(kNotReady);
  // A zero exception code means the reply carried no Modbus exception, so only "System not ready!"
  // is shown.
  if (outcome.exchange.exceptionCode != 0)
    text += QStringLiteral("\n") + ExceptionText(outcome.exchange.exceptionCode);
  state_.prompter().message(QString::fromLatin1(kCaption), text, PromptIcon::Error);
}

void TSRVC::send() {
  NumberField index;
  index.name = "Index";
  index.sign = FieldSign::Unsigned;
  // The H suffix is added to the digits the validator allows; for example, "1A0" is parsed as
  // "1A0H".
  const TypedNumber reg = ParseTypedNumber(ui_->Edit2->text().toStdString() + "H", index);
  if (!reg) {
    state_.prompter().message(QString::fromLatin1(kCaption), QString::fromStdString(reg.message),
                              PromptIcon::Error);
    return;
  }
  ProtocolRequest request;
  request.node = ui_->MOD_ID->value();
  request.reg = static_cast<int>(*reg);
  // RB1 selects one 16-bit word; otherwise the request covers two words (32 bits).
  request.words = ui_->RB1->isChecked() ? 1 : 2;
  ui_->TX_Data->clear();
  ui_->RX_Data->clear();

  if (ui_->RadioButton1->isChecked()) {
    request.command = ProtocolCommand::ReadRegisters;
  } else {
    // An empty value for a write returns silently, after the byte fields were already cleared.
    if (ui_->Edit1->text().isEmpty()) return;
    // A text that is not a number is refused here: nothing is sent.
    const TypedNumber value = ParseProtocolValue(ui_->Edit1->text());
    if (!value) {
      state_.prompter().message(QString::fromLatin1(kCaption),
                                QString::fromStdString(value.message), PromptIcon::Error);
      return;
    }
    request.value = static_cast<uint32_t>(*value);
    request.command = ui_->RadioButton2->isChecked() ? ProtocolCommand::WriteOneRegister
                                                     : ProtocolCommand::WriteRegisters;
  }

  const ProtocolOutcome outcome = SendProtocolRequest(state_.master, request);
  // Both frames are shown before the outcome is checked, so a failed exchange still shows what
  // went out and what came back.
  ui_->TX_Data->setText(FrameBytesText(outcome.exchange.request));
  ui_->RX_Data->setText(FrameBytesText(outcome.exchange.reply));
  if (!outcome.ok) {
    failed(outcome);
    return;
  }
  // After a successful read, the value field shows the value read.
  if (request.command == ProtocolCommand::ReadRegisters)
    ui_->Edit1->setText(ProtocolValueText(outcome.value));
}

}  // namespace tessar
