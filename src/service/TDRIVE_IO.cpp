/*
 * Runs a tool window of lamps and fields that shows a drive's digital inputs and outputs, DIP
 * switches, jumpers, rotary switches and analog values, and writes to the drive on double clicks.
 * The constructor creates the lamps with names made of a prefix and an index, and that name is the
 * only link between a lamp and its bit: showBits, showSnapshot and toggleLamp all find lamps by
 * name. aboutToOpen reads the simulate-inputs flag and shapes the layout for the drive type.
 * Snapshots, from RefreshDriveIo or from a poll, go through showSnapshot. Each write attempt calls
 * wrote(), and showSnapshot drops any snapshot whose readFrom is older than lastWrite_.
 */
#include "service/TDRIVE_IO.h"

#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>

#include "app/AppState.h"
#include "ui/Lamp.h"
#include "ui_TDRIVE_IO.h"

namespace tessar {

namespace {

constexpr const char* kUnknown = "????";

}  // namespace

TDRIVE_IO::TDRIVE_IO(AppState& state, QWidget* parent)
    : ToolWindow(parent), state_(state), ui_(std::make_unique<Ui::TDRIVE_IO>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // All lamps sit in row 1 of their group, except the DIPs, which are in row 2 (DIP1 in columns 1
  // to 8, DIP2 in columns 11 to 14).
  for (int i = 0; i < 8; ++i) {
    addLamp(ui_->GroupB0Inputs, QStringLiteral("I%1").arg(i), 1, i, false);
    addLamp(ui_->GroupB1Inputs, QStringLiteral("B1_I%1").arg(i), 1, i, false);
    addLamp(ui_->GroupB1Outputs, QStringLiteral("B1_O%1").arg(i), 1, i, true);
    // DIP names are one-based (DIP1_1 to DIP1_8), while the I/O lamp names are zero-based because
    // showBits appends the bit index.
    addLamp(ui_->GroupDips, QStringLiteral("DIP1_%1").arg(i + 1), 2, i + 1, false);
  }
  for (int i = 0; i < 2; ++i)
    addLamp(ui_->GroupB0Outputs, QStringLiteral("O%1").arg(i), 1, i, true);
  for (int i = 0; i < 4; ++i) {
    addLamp(ui_->GroupDips, QStringLiteral("DIP2_%1").arg(i + 1), 2, i + 11, false);
    addLamp(ui_->GroupAnalogInputs, QStringLiteral("JMP600_%1").arg(i + 1), 1, i + 1, false);
  }
  // The legend lamp shows what a switch that is on looks like.
  addLamp(ui_->GroupDips, QStringLiteral("DipOnLegend"), 3, 1, false)->setLit(true);
  // These fields answer double clicks through eventFilter.
  for (QLineEdit* edit : {ui_->ANOUT0, ui_->ANOUT1, ui_->SW1, ui_->SW2, ui_->SW3, ui_->SW4})
    edit->installEventFilter(this);
  connect(ui_->SIMIO, &QCheckBox::clicked, this, [this](bool on) { setSimulatedInputs(on); });
}

TDRIVE_IO::~TDRIVE_IO() = default;

Lamp* TDRIVE_IO::addLamp(QWidget* group, const QString& name, int row, int column, bool output) {
  auto* lamp = new Lamp(group);
  lamp->setObjectName(name);
  lamp->setColors(output ? LampColor::Green : LampColor::Red, LampColor::Grey);
  auto* grid = group->findChild<QGridLayout*>();
  // Jumper lamps go into JumperGrid instead of the group's first grid layout.
  if (name.startsWith(QLatin1String("JMP600_"))) grid = ui_->JumperGrid;
  grid->addWidget(lamp, row, column, Qt::AlignCenter);
  // Every lamp is filtered; a double click on a DIP or jumper lamp reaches toggleLamp, which
  // matches no prefix and writes nothing.
  lamp->installEventFilter(this);
  return lamp;
}

Lamp* TDRIVE_IO::lamp(const QString& name) const {
  // Searches all descendants by object name.
  return findChild<Lamp*>(name);
}

void TDRIVE_IO::error(const QString& text) {
  state_.prompter().message("System Message", text, PromptIcon::Error);
}

void TDRIVE_IO::aboutToOpen() {
  // If the read fails, the checkbox keeps its previous state.
  const auto simulated = ReadSimulatedInputs(state_.master, state_.link.NodeId);
  if (simulated) ui_->SIMIO->setChecked(*simulated);
  showLayout();
}

void TDRIVE_IO::showLayout() {
  const uint32_t type = state_.identity.DriveType;
  // Types 18 and 19 hide the analog type fields, the jumpers and the DIPs; only type 18 shows the
  // rotary group, and type 19 also hides the second analog input.
  const bool noTypes = type == 18 || type == 19;
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->AN0_TYPE, ui_->AN1_TYPE, ui_->LabelAN0_TYPE,
                                       ui_->LabelAN1_TYPE, ui_->LabelJMP600}) {
    widget->setVisible(!noTypes);
  }
  for (int i = 1; i <= 4; ++i) {
    findChild<QWidget*>(QStringLiteral("LabelJMP600Digit%1").arg(i))->setVisible(!noTypes);
    lamp(QStringLiteral("JMP600_%1").arg(i))->setVisible(!noTypes);
  }
  ui_->GroupDips->setVisible(!noTypes);
  ui_->GroupRoto->setVisible(type == 18);
  // Shown again for the next kind of drive: the window outlives the drive it was opened for.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ui_->AIN1, ui_->LabelAIN1, ui_->LabelAIN1Unit, ui_->AN1KFILTER, ui_->LabelAN1KFILTER}) {
    widget->setVisible(type != 19);
  }
  // Resizes the window to the groups that are now visible.
  adjustSize();
}

void TDRIVE_IO::RefreshDriveIo() {
  showSnapshot(ReadDriveIo(state_.master, DriveIoFactsOf(state_)));
}

void TDRIVE_IO::showBits(const QString& prefix, int count, const std::optional<uint16_t>& value) {
  for (int i = 0; i < count; ++i) {
    Lamp* one = lamp(prefix + QString::number(i));
    if (value) {
      // Bit i lights the lamp named prefix plus i: a value of 0x05 lights I0 and I2 and darkens
      // the rest.
      one->setLit((*value >> i & 1) != 0);
    } else {
      one->setUnknown();
    }
  }
}

void TDRIVE_IO::showNumber(QLineEdit* edit, const std::optional<uint16_t>& value,
                           bool signedValue) {
  if (!value) {
    edit->setText(kUnknown);
    return;
  }
  // Signed inputs go through AnalogInText; other values are shown as plain unsigned numbers.
  edit->setText(signedValue ? AnalogInText(*value) : QString::number(*value));
}

void TDRIVE_IO::showSnapshot(const DriveIoSnapshot& io) {
  // A poll runs on the main window's worker: one that was already reading when a double click
  // wrote to the drive would turn a lamp back, inviting a second double click that undoes the
  // first. The refresh after the write has shown the drive; the next poll will again.
  if (io.readFrom < lastWrite_) return;
  QLineEdit* inputs[2] = {ui_->AIN0, ui_->AIN1};
  QLineEdit* filters[2] = {ui_->ANKFILTER, ui_->AN1KFILTER};
  for (size_t i = 0; i < 2; ++i) {
    showNumber(inputs[i], io.analogIn[i], true);
    inputs[i]->setEnabled(true);
    // Without filter values, both filter fields are disabled and show 0.
    if (!io.filtersRead) {
      filters[i]->setEnabled(false);
      filters[i]->setText("0");
      continue;
    }
    filters[i]->setEnabled(true);
    showNumber(filters[i], io.kFilter[i], false);
    // An input whose filter is 0 is switched off: it shows 0 whatever it reads.
    if (io.kFilter[i] && *io.kFilter[i] == 0) {
      inputs[i]->setEnabled(false);
      inputs[i]->setText("0");
    }
  }
  for (int s = 1; s <= 8; ++s) {
    Lamp* one = lamp(QStringLiteral("DIP1_%1").arg(s));
    io.dips ? one->setLit(Dip1Switch(*io.dips, s)) : one->setUnknown();
  }
  for (int s = 1; s <= 4; ++s) {
    Lamp* one = lamp(QStringLiteral("DIP2_%1").arg(s));
    io.dips ? one->setLit(Dip2Switch(*io.dips, s)) : one->setUnknown();
  }
  if (io.rotoShown) {
    QLineEdit* switches[4] = {ui_->SW1, ui_->SW2, ui_->SW3, ui_->SW4};
    for (int s = 0; s < 4; ++s) {
      switches[s]->setText(!io.rotoRead ? QStringLiteral("--")
                           : io.roto    ? RotoSwitchText(*io.roto, s + 1)
                                        : QString(kUnknown));
    }
  }
  showBits("I", 8, io.b0Inputs);
  // The B1 groups and the analog outputs appear only when the snapshot says a B1 board is present.
  ui_->GroupB1Inputs->setVisible(io.b1);
  ui_->GroupB1Outputs->setVisible(io.b1);
  ui_->GroupAnalogOutputs->setVisible(io.b1);
  if (io.b1) {
    showBits("B1_I", 8, io.b1Inputs);
    showBits("B1_O", 8, io.b1Outputs);
    showNumber(ui_->ANOUT0, io.analogOut[0], false);
    showNumber(ui_->ANOUT1, io.analogOut[1], false);
  }
  showBits("O", 2, io.b0Outputs);
  if (io.typesRead) {
    QLineEdit* types[2] = {ui_->AN0_TYPE, ui_->AN1_TYPE};
    for (size_t i = 0; i < 2; ++i) {
      // AN0 uses jumper lamps 1 and 2, and AN1 uses 3 and 4. Type index 0 lights the first lamp,
      // index 1 lights the second, and any other index lights neither.
      Lamp* first = lamp(QStringLiteral("JMP600_%1").arg(2 * i + 1));
      Lamp* second = lamp(QStringLiteral("JMP600_%1").arg(2 * i + 2));
      if (!io.analogType[i]) {
        types[i]->setText(kUnknown);
        first->setUnknown();
        second->setUnknown();
        continue;
      }
      types[i]->setText(AnalogTypeText(*io.analogType[i]));
      first->setLit(AnalogTypeIndex(*io.analogType[i]) == 0);
      second->setLit(AnalogTypeIndex(*io.analogType[i]) == 1);
    }
  } else if (state_.link.IsN682Board) {
    for (int i = 1; i <= 4; ++i)
      lamp(QStringLiteral("JMP600_%1").arg(i))->setLit(false);
    ui_->AN0_TYPE->clear();
    ui_->AN1_TYPE->clear();
  }
}

int TDRIVE_IO::toggleLamp(const QString& name) {
  const DriveIoFacts facts = DriveIoFactsOf(state_);
  int reg = -1;
  int bit = -1;
  // Parses the suffix after the prefix: "B1_O3" gives the B1 outputs register and bit 3, while
  // "O2" is out of range and does not match.
  const auto take = [&](const QString& prefix, int registerOf, int bits) {
    if (!name.startsWith(prefix)) return false;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    if (!ok || n < 0 || n >= bits) return false;
    reg = registerOf;
    bit = n;
    return true;
  };
  if (!take("B1_I", kB1InputsRegister, 8) && !take("B1_O", kB1OutputsRegister, 8) &&
      !take("I", facts.b0InputsRegister(), 8) && !take("O", kB0OutputsRegister, 2)) {
    // A name that matches no prefix returns 0 without touching the drive.
    return 0;
  }
  const IoToggleResult result = ToggleIoBit(state_.master, facts.node, reg, bit);
  // Stamped whether or not the toggle worked, so a poll that started before it is dropped.
  wrote();
  switch (result) {
    case IoToggleResult::Done:
      break;
    case IoToggleResult::ReadFailed:
      // Without the present word there is nothing safe to write back.
      error(QStringLiteral("Unable to read data! Nothing was changed."));
      return 1;
    case IoToggleResult::WriteFailed:
      error("Unable to write data!");
      RefreshDriveIo();
      return 1;
  }
  RefreshDriveIo();
  return 0;
}

int TDRIVE_IO::setAnalogOutput(int output) {
  QLineEdit* edit = output == 0 ? ui_->ANOUT0 : ui_->ANOUT1;
  const QString before = edit->text();
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", before, false);
  // A cancelled prompt or unchanged text writes nothing and returns 0.
  if (!answer || *answer == before) return 0;
  const TypedNumber value = ParseTypedNumber(answer->toStdString(), AnalogOutField(output));
  if (!value) {
    error(QString::fromStdString(value.message));
    return 1;
  }
  const int written =
      WriteAnalogOut(state_.master, state_.link.NodeId, output, static_cast<int32_t>(*value));
  wrote();
  if (written != 0) {
    error("Unable to write data!");
    return 1;
  }
  // The field shows the parsed value in decimal, not the text as typed.
  edit->setText(QString::number(*value));
  return 0;
}

int TDRIVE_IO::setSimulatedInputs(bool on) {
  const int written = WriteSimulatedInputs(state_.master, state_.link.NodeId, on);
  // The inputs follow the wiring again, or what this window writes.
  wrote();
  if (written != 0) {
    // The checkbox goes back to its state before the click.
    ui_->SIMIO->setChecked(!on);  // the drive did not take it
    error("Unable to write data!");
    return 1;
  }
  return 0;
}

bool TDRIVE_IO::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == ui_->ANOUT1) {
      setAnalogOutput(1);
      // Returning true consumes the double click, so the field does not also select its text.
      return true;
    }
    if (watched == ui_->ANOUT0 || watched == ui_->SW1 || watched == ui_->SW2 ||
        watched == ui_->SW3 || watched == ui_->SW4) {
      setAnalogOutput(0);
      return true;
    }
    if (auto* one = qobject_cast<Lamp*>(watched)) {
      toggleLamp(one->objectName());
      return true;
    }
  }
  // Every other event, and double clicks on other widgets, go to the base filter.
  return ToolWindow::eventFilter(watched, event);
}

}  // namespace tessar
