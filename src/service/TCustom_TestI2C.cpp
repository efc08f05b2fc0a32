/*
 * Builds the "Test I2C Commands" window from the I2C command and reading tables, and sends, reads
 * and downloads over the application's master link to the node in MOD_ID. Each command row and
 * each reading row is added to its page's grid, and its widgets are kept in commands_ by command
 * code and in readings_ by register so that the button handlers can find them again. setCommand
 * turns a row's texts into a record and sends it, and getReading reads words and spreads the
 * resulting texts over the row's fields. runSequence replays a typed list of codes through these
 * same two methods. busy_ is set by a sequence and by a firmware download; while it is set,
 * closing the window is refused and a second download or sequence does nothing.
 */
#include "service/TCustom_TestI2C.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <atomic>
#include <thread>

#include "app/AppState.h"
#include "app/DialogFolders.h"
#include "ui_TCustom_TestI2C.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
constexpr char kUnableToRead[] = "Unable to read data!";
constexpr char kTooBig[] = ".S19 file too big!";

// Two uppercase hex digits, zero-padded: code 0x0A gives "0A". It is used in object names so that
// each row's widgets are unique for each code.
QString codeName(uint8_t code) {
  return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

// Four uppercase hex digits, zero-padded: register 0x3038 gives "3038".
QString regName(int reg) {
  return QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TCustom_TestI2C::TCustom_TestI2C(AppState& state, QWidget* parent)
    : ToolWindow(parent), state_(state), ui_(std::make_unique<Ui::TCustom_TestI2C>()) {
  ui_->setupUi(this);
  // Renames the node box's inner line edit only when findChild finds one; otherwise nothing
  // changes.
  if (auto* field = ui_->MOD_ID->findChild<QLineEdit*>()) field->setObjectName("Edit33");
  // Rows are appended in table order, each command to the grid of its page and each reading to the
  // Debug grid or else the Readings grid.
  for (const I2cCommand& command : I2cCommands())
    addCommandRow(gridOf(command.page), command);
  for (const I2cReading& reading : I2cReadings())
    addReadingRow(reading.page == I2cPage::Debug ? ui_->DebugGrid : ui_->ReadingsGrid, reading);
  connect(ui_->SequenceSend, &QPushButton::clicked, this, &TCustom_TestI2C::runSequence);
  connect(ui_->DownloadGet, &QPushButton::clicked, this, &TCustom_TestI2C::getDeviceInfo);
  connect(ui_->ButtonOpen, &QPushButton::clicked, this, &TCustom_TestI2C::openFirmware);
  connect(ui_->ButtonSend, &QPushButton::clicked, this, &TCustom_TestI2C::sendFirmware);
}

TCustom_TestI2C::~TCustom_TestI2C() = default;

QGridLayout* TCustom_TestI2C::gridOf(I2cPage page) {
  switch (page) {
    case I2cPage::Commands:
      return ui_->CommandsGrid;
    case I2cPage::Debug:
      return ui_->DebugGrid;
    case I2cPage::Download:
      return ui_->DownloadGrid;
  }
  // A page value outside the three cases falls back to the Commands grid.
  return ui_->CommandsGrid;
}

void TCustom_TestI2C::addCommandRow(QGridLayout* grid, const I2cCommand& command) {
  // The row index is taken before anything is added, so every widget of this row shares it.
  const int row = grid->rowCount();
  const QString code = codeName(command.code);
  const QString caption = I2cCaption(command.shown, command.name);
  // A command with no input is a single button captioned with the command itself; any other
  // command gets a "Set" button beside its inputs.
  auto* set = new QPushButton(command.input == I2cInput::None ? caption : QStringLiteral("Set"));
  set->setObjectName("Set" + code);
  // The code is captured by value, so each button sends its own command.
  connect(set, &QPushButton::clicked, this, [this, c = command.code] { setCommand(c); });
  // operator[] makes an entry for every command, including those without input; setCommand then
  // finds null controls there and gathers no texts.
  CommandControls& controls = commands_[command.code];
  if (command.input == I2cInput::None) {
    // The button spans columns 0 and 1, and the row has no input column.
    grid->addWidget(set, row, 0, 1, 2);
    return;
  }
  // The Download page's row has no code in its caption.
  auto* label =
      new QLabel(command.page == I2cPage::Download ? QString::fromLatin1(command.name) : caption);
  grid->addWidget(label, row, 0);
  auto* inputs = new QHBoxLayout;
  switch (command.input) {
    case I2cInput::List: {
      controls.list = new QComboBox;
      controls.list->setObjectName("List" + code);
      for (const char* item : command.items)
        controls.list->addItem(QString::fromLatin1(item));
      // No item is selected at build time; showEvent picks the starting item at the first showing.
      controls.list->setCurrentIndex(-1);
      inputs->addWidget(controls.list);
      break;
    }
    case I2cInput::ThreeWords: {
      static const char* const kHeads[] = {"Before", "After", "No Sensor"};
      for (int i = 0; i < 3; ++i) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QString::fromLatin1(kHeads[i])));
        // The three fields are in the order Before, After, No Sensor, which is the order in which
        // setCommand collects their texts.
        controls.fields[i] = new QLineEdit(QStringLiteral("0"));
        controls.fields[i]->setObjectName(QStringLiteral("Value%1_%2").arg(code).arg(i));
        controls.fields[i]->setMaximumWidth(80);
        column->addWidget(controls.fields[i]);
        inputs->addLayout(column);
      }
      break;
    }
    default: {
      // The remaining input kinds: the hex ones start with the table's initial text and take at
      // most two characters, and the others start at "0".
      const bool hex = command.input == I2cInput::HexByte || command.input == I2cInput::HexUpDown;
      controls.fields[0] = new QLineEdit(hex ? QString::fromLatin1(command.initial) : "0");
      controls.fields[0]->setObjectName("Value" + code);
      controls.fields[0]->setMaximumWidth(hex ? 40 : 100);
      if (hex) controls.fields[0]->setMaxLength(2);
      inputs->addWidget(controls.fields[0]);
      if (command.input == I2cInput::HexUpDown) {
        controls.upDown = new QSpinBox;
        controls.upDown->setObjectName("UpDown" + code);
        // The spin box takes its range from the table and starts at the minimum.
        controls.upDown->setRange(command.minimum, command.maximum);
        controls.upDown->setValue(command.minimum);
        // Its arrows only: the field beside it shows the value.
        controls.upDown->setFixedWidth(controls.upDown->sizeHint().height());
        QLineEdit* field = controls.fields[0];
        // Clicking the up-down writes its position into the field.
        connect(controls.upDown, &QSpinBox::valueChanged, field, [field](int value) {
          // Writes the position as two uppercase hex digits: a value of 10 gives "0A".
          field->setText(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
        });
        inputs->addWidget(controls.upDown);
      }
      break;
    }
  }
  inputs->addStretch();
  grid->addLayout(inputs, row, 1);
  grid->addWidget(set, row, 2);
}

void TCustom_TestI2C::addReadingRow(QGridLayout* grid, const I2cReading& reading) {
  const int row = grid->rowCount();
  grid->addWidget(new QLabel(QString::fromLatin1(reading.caption)), row, 0);
  auto* fields = new QHBoxLayout;
  // Currents get 3 fields (Min, Max, Bst), HiLo gets 2 (HI, LO), and every other kind gets 1.
  const int count = reading.show == I2cShow::Currents ? 3 : reading.show == I2cShow::HiLo ? 2 : 1;
  static const char* const kCurrents[] = {"Min", "Max", "Bst"};
  static const char* const kHiLo[] = {"HI", "LO"};
  // Fields are pushed in display order; getReading fills them with texts in this same order.
  std::vector<QLineEdit*>& edits = readings_[reading.reg];
  for (int i = 0; i < count; ++i) {
    auto* column = new QVBoxLayout;
    if (count > 1) {
      column->addWidget(new QLabel(QString::fromLatin1(count == 3 ? kCurrents[i] : kHiLo[i])));
    }
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    edit->setMaximumWidth(90);
    // A single field is named like "Read3038"; several fields get an index suffix, like
    // "Read3038_0".
    edit->setObjectName(count == 1 ? "Read" + regName(reading.reg)
                                   : QStringLiteral("Read%1_%2").arg(regName(reading.reg)).arg(i));
    column->addWidget(edit);
    fields->addLayout(column);
    edits.push_back(edit);
  }
  fields->addStretch();
  grid->addLayout(fields, row, 1);
  auto* get = new QPushButton(QStringLiteral("Get"));
  get->setObjectName("Get" + regName(reading.reg));
  grid->addWidget(get, row, 2);
  if (reading.reg == 0x3038) {
    // Debug_2 is read by clicking its LO field; its button does nothing.
    debug2Lo_ = edits.back();
    // The press is caught in eventFilter on this field.
    debug2Lo_->installEventFilter(this);
  } else {
    connect(get, &QPushButton::clicked, this, [this, reg = reading.reg] { getReading(reg); });
  }
}

bool TCustom_TestI2C::eventFilter(QObject* watched, QEvent* event) {
  // The read happens on any press in the field, and the event still goes on to the base filter, so
  // the field keeps its normal behaviour.
  if (watched == debug2Lo_ && event->type() == QEvent::MouseButtonPress) getReading(0x3038);
  return ToolWindow::eventFilter(watched, event);
}

void TCustom_TestI2C::showEvent(QShowEvent* event) {
  for (const auto& [code, controls] : commands_) {
    // Only a list that has no selection yet gets one, so an item the user chose survives later
    // showings.
    if (controls.list == nullptr || controls.list->currentIndex() >= 0) continue;
    // Flash writes are enabled at first; the other lists start at their first item.
    controls.list->setCurrentIndex(code == 0x42 ? 1 : 0);
  }
  ToolWindow::showEvent(event);
}

void TCustom_TestI2C::closeEvent(QCloseEvent* event) {
  // A download runs to its end.
  if (busy_) {
    event->ignore();
    return;
  }
  ToolWindow::closeEvent(event);
}

void TCustom_TestI2C::error(const char* text) {
  state_.prompter().message(QString::fromLatin1(kCaption), QString::fromLatin1(text),
                            PromptIcon::Error);
}

// Returns 1 for a code with no table entry, for inputs the record builder refuses, or for a failed
// send; it returns 0 otherwise.
int TCustom_TestI2C::setCommand(uint8_t code) {
  const I2cCommand* command = FindI2cCommand(code);
  if (command == nullptr) return 1;
  CommandControls& controls = commands_[code];
  QStringList inputs;
  // Inputs are gathered with the list text first, then the non-null fields in index order.
  if (controls.list != nullptr) inputs << controls.list->currentText();
  for (QLineEdit* field : controls.fields)
    if (field != nullptr) inputs << field->text();
  QString problem;
  int position = 0;
  const auto record = MakeCommandRecord(*command, inputs, &problem, &position);
  if (!record) {
    state_.prompter().message(QString::fromLatin1(kCaption), problem, PromptIcon::Error);
    return 1;
  }
  // The spin box moves to the position the record builder reported, and its valueChanged handler
  // then rewrites the field as two hex digits.
  if (controls.upDown != nullptr) controls.upDown->setValue(position);
  if (SendCommandRecord(state_.master, ui_->MOD_ID->value(), *command, *record) != 0) {
    // Code 0x13 reports a write failure, and every other code reports a read failure.
    error(code == 0x13 ? "Unable to write data!" : kUnableToRead);
    return 1;
  }
  return 0;
}

int TCustom_TestI2C::getReading(int reg) {
  const I2cReading* reading = nullptr;
  // If several rows share the register, the last one wins; an unknown register returns 1 without
  // reading.
  for (const I2cReading& row : I2cReadings())
    if (row.reg == reg) reading = &row;
  if (reading == nullptr) return 1;
  ReadResult result;
  if (state_.master.ReadNWords(ui_->MOD_ID->value(), reg, reading->words, result) != 0) {
    error(kUnableToRead);
    return 1;
  }
  const QStringList texts = I2cReadingTexts(*reading, result.value);
  std::vector<QLineEdit*>& edits = readings_[reg];
  // Only as many texts as there are fields are shown; for StatusBits the second text becomes the
  // tooltip of the first field.
  for (size_t i = 0; i < edits.size() && i < static_cast<size_t>(texts.size()); ++i)
    edits[i]->setText(texts[static_cast<int>(i)]);
  if (reading->show == I2cShow::StatusBits) edits[0]->setToolTip(texts[1]);
  if (reading->show == I2cShow::StatusWord) {
    // Keeps the upper 16 bits and replaces the lower 16: a stored 0x12340000 with a read of 0x0055
    // becomes 0x12340055.
    state_.identity.DriveStatusWord =
        (state_.identity.DriveStatusWord & 0xFFFF0000u) | static_cast<uint32_t>(result.value);
    emit driveStatusRead();
  }
  return 0;
}

void TCustom_TestI2C::runSequence() {
  const std::vector<uint8_t> codes = ParseCommandSequence(ui_->SequenceEdit->text());
  // An empty or unparsable sequence, or one typed while another run is busy, does nothing.
  if (codes.empty() || busy_) return;
  busy_ = true;
  ui_->SequenceSend->setEnabled(false);
  // Lets the disabled button repaint before the loop blocks.
  QCoreApplication::processEvents();
  for (uint8_t code : codes) {
    const I2cCommand* command = FindI2cCommand(code);
    const I2cReading* reading = FindI2cReading(code);
    // A code that is neither a sequence command nor a sequence reading is skipped, but the
    // interval below still waits for it.
    if (command != nullptr && command->inSequence) {
      setCommand(code);
    } else if (reading != nullptr && reading->inSequence) {
      getReading(reading->reg);
    }
    // The window keeps painting while it waits.
    if (ui_->SequenceInterval->value() > 0)
      state_.delays.wait(ui_->SequenceInterval->value(), true);
  }
  ui_->SequenceSend->setEnabled(true);
  busy_ = false;
}

void TCustom_TestI2C::getDeviceInfo() {
  const int node = ui_->MOD_ID->value();
  const auto read = [&](int reg) -> std::optional<int32_t> {
    ReadResult result;
    if (state_.master.ReadNWords(node, reg, 1, result) != 0) return std::nullopt;
    return result.value;
  };
  const QString unknown = QStringLiteral("????");
  const auto hex = [](int32_t v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
  };
  const auto identity = read(0x3000);
  // The low byte is shown as the drive type and the next byte as the firmware version: 0x0312
  // gives "12" and "03".
  ui_->DriveTypeEdit->setText(identity ? hex(*identity & 0xFF, 2) : unknown);
  ui_->FwVerEdit->setText(identity ? hex(*identity >> 8 & 0xFF, 2) : unknown);
  const auto revision = read(0x3050);
  ui_->RevEdit->setText(revision ? QString::number(*revision) : unknown);
  const auto checksum = read(0x4098);
  ui_->CksEdit->setText(checksum ? hex(*checksum, 4) : unknown);
}

bool TCustom_TestI2C::loadFirmware(const QString& path) {
  QFile file(path);
  // The size is checked before opening the file. The read below asks for one byte more than the
  // cap, so a file that grew after this check is still refused.
  if (QFileInfo(path).size() > kMaxSRecordFileSize) {
    error(kTooBig);
    ui_->FirmwareFile->clear();
    loaded_ = false;
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    error("Unable to open the firmware file!");
    loaded_ = false;
    return false;
  }
  firmware_ = file.read(kMaxSRecordFileSize + 1);
  if (firmware_.size() > kMaxSRecordFileSize) {  // grew since it was measured
    error(kTooBig);
    ui_->FirmwareFile->clear();
    loaded_ = false;
    return false;
  }
  return true;
}

void TCustom_TestI2C::openFirmware() {
  const auto path = state_.prompter().openFileName(
      QStringLiteral("Open .S19 Firmware File"),
      FolderOf(state_.settings.firmwareFolder, sizeof state_.settings.firmwareFolder),
      QStringLiteral("Crypted S Records File (*.s19)"));
  // A cancelled file dialog leaves the loaded file and the field as they were.
  if (!path) return;
  if (!loadFirmware(*path)) return;
  ui_->FirmwareFile->setText(*path);
  loaded_ = true;
  // The folder is remembered only after the file has loaded.
  RememberFolder(state_.settings.firmwareFolder, sizeof state_.settings.firmwareFolder, *path);
}

void TCustom_TestI2C::sendFirmware() {
  if (busy_) return;
  if (!loaded_) {
    error("Load a firmware file first!");
    return;
  }
  // Reads again from the path shown, so any change made on disk since opening is what gets sent.
  if (!loadFirmware(ui_->FirmwareFile->text())) return;
  busy_ = true;
  ui_->ProgressBar->setValue(0);
  ui_->ButtonOpen->setEnabled(false);
  ui_->ButtonSend->setEnabled(false);
  // The main window's polling stays paused until the end of this method, so it does not share the
  // link with the download.
  emit pollingPaused(true);

  // The records go out on a worker, so that the window keeps painting its progress.
  std::atomic<int> result{2};
  // The local loop keeps events running until the worker queues its quit; closeEvent refuses to
  // close the window meanwhile.
  QEventLoop loop;
  // The worker reads this local array, not the member.
  const QByteArray file = firmware_;
  const int node = ui_->MOD_ID->value();
  std::thread worker([&, node] {
    SRecordCallbacks callbacks;
    // This runs on the worker thread, so the bar update is queued to the window's thread. Each
    // call moves the bar one step, stopping at its maximum.
    callbacks.progress = [this] {
      QMetaObject::invokeMethod(
          this,
          [this] {
            ui_->ProgressBar->setValue(
                std::min(ui_->ProgressBar->value() + 1, ui_->ProgressBar->maximum()));
          },
          Qt::QueuedConnection);
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    result = DownloadSRecords(state_.master, state_.delays, node,
                              std::span<const uint8_t>(bytes, static_cast<size_t>(file.size())),
                              callbacks);
    // Quitting is the worker's last act, so the join below does not wait long.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QCoreApplication::processEvents();  // the last steps of the bar

  if (result == 0) {
    state_.prompter().message(QString::fromLatin1(kCaption),
                              QStringLiteral("Firmware downloaded succesfully!"),
                              PromptIcon::Information);
  } else {
    error("Error downloading firmware!");
  }
  // A reconnect is asked for only when a drive was connected; polling resumes after that either
  // way.
  if (state_.link.DriveConnected) emit reconnectRequested();
  emit pollingPaused(false);
  ui_->ButtonOpen->setEnabled(true);
  ui_->ButtonSend->setEnabled(true);
  busy_ = false;
}

}  // namespace tessar
