/*
 * Edits the display settings of one chart line in place. prepare() fills the line list and load()
 * copies the chosen line's LineConfig into the controls. apply() writes them back and gates every
 * way out: OK, Cancel, switching lines and opening the chart editor all apply first, and they stay
 * put while a range is refused. The flag loading_ keeps the combo box's own index changes from
 * applying anything. ChartEditor changes titles, colours, pen widths, grid and background straight
 * on the chart as each control changes.
 */
#include "scope/TGraph_Options.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <optional>

#include "objects/ObjectAccess.h"
#include "objects/TypedNumber.h"
#include "scope/ScopeChart.h"
#include "ui/Prompter.h"
#include "ui_TGraph_Options.h"

namespace tessar::scope {

namespace {

// Far beyond any quantity a drive records, and well within what the chart can draw.
constexpr double kAxisLimit = 1e12;

}  // namespace

TGraph_Options::TGraph_Options(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter), ui_(std::make_unique<Ui::TGraph_Options>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // Connected before any chart is set; selectionChanged returns at once while chart_ is null.
  connect(ui_->ComboBox1, &QComboBox::currentIndexChanged, this, &TGraph_Options::selectionChanged);
  connect(ui_->BtnOK, &QPushButton::clicked, this, [this] {
    if (apply()) accept();
  });
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &TGraph_Options::reject);
  connect(ui_->BtnAdvanced, &QPushButton::clicked, this, &TGraph_Options::advanced);
}

TGraph_Options::~TGraph_Options() = default;

void TGraph_Options::prepare(ScopeChart& chart, int requestedLine) {
  chart_ = &chart;
  // Clearing and refilling the combo box emits currentIndexChanged. Without loading_ set, the old
  // current_ would be applied from fields that belong to another chart.
  loading_ = true;
  ui_->ComboBox1->clear();
  for (int i = 0; i < chart.lineCount(); ++i)
    ui_->ComboBox1->addItem(chart.lineTitle(i));
  // Every line is listed without scrolling; the max keeps a positive count for a chart with no
  // lines.
  ui_->ComboBox1->setMaxVisibleItems(std::max(1, chart.lineCount()));
  const bool fixed = requestedLine >= 0 && requestedLine < chart.lineCount();
  ui_->ComboBox1->setCurrentIndex(fixed ? requestedLine : 0);
  ui_->ComboBox1->setEnabled(!fixed);
  loading_ = false;
  // On a chart with no lines the index is -1, and both load() and apply() then do nothing.
  current_ = ui_->ComboBox1->currentIndex();
  load();
}

int TGraph_Options::execFor(ScopeChart& chart, int requestedLine) {
  prepare(chart, requestedLine);
  adjustSize();
  // Placed after adjustSize() so that rect() holds the final size and the dialog is centred on its
  // screen.
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  return exec();
}

void TGraph_Options::load() {
  if (chart_ == nullptr || current_ < 0) return;
  const LineConfig c = chart_->lineConfig(current_);
  ui_->CheckBox1->setChecked(c.active);
  ui_->CheckBox2->setChecked(c.axisVisible);
  ui_->CheckBox3->setChecked(c.stairs);
  ui_->CheckBox4->setChecked(c.autoScale);
  ui_->Edit1->setText(FormatDecimals(c.min, 3));
  ui_->Edit2->setText(FormatDecimals(c.max, 3));
}

bool TGraph_Options::apply() {
  if (chart_ == nullptr || current_ < 0) return true;
  // A number typed with a decimal comma is shown, and read, with a full stop. Both ends are
  // read before either is set: a typo ("1O00") is refused, never read as far as it goes.
  const auto read = [this](QLineEdit* edit, const char* name) -> std::optional<double> {
    const std::string fixed = FixDecimalComma(edit->text().toStdString());
    edit->setText(QString::fromStdString(fixed));
    const TypedReal value = ParseTypedReal(fixed, name, -kAxisLimit, kAxisLimit);
    if (!value) {
      prompter_.message("System Message", QString::fromStdString(value.message), PromptIcon::Error);
      edit->setFocus();
      edit->selectAll();
      return std::nullopt;
    }
    return *value;
  };
  // Max is read first, so when both fields are bad, focus and the message go to the max field.
  const auto max = read(ui_->Edit2, "Y Max Value");
  if (!max) return false;
  const auto min = read(ui_->Edit1, "Y Min Value");
  if (!min) return false;
  LineConfig c = chart_->lineConfig(current_);
  c.active = ui_->CheckBox1->isChecked();
  c.axisVisible = ui_->CheckBox2->isChecked();
  c.stairs = ui_->CheckBox3->isChecked();
  c.autoScale = ui_->CheckBox4->isChecked();
  c.max = *max;
  // Min is kept strictly below max: a min of 5 with a max of 5 is stored as 4.999.
  c.min = *min < *max ? *min : *max - 0.001;
  chart_->setLineConfig(current_, c);
  return true;
}

void TGraph_Options::reject() {
  // Cancel (and Escape, and closing the dialog) keep what is shown, as OK does; a range that
  // is refused keeps the dialog open until it is mended.
  if (apply()) QDialog::reject();
}

void TGraph_Options::selectionChanged(int index) {
  if (loading_ || chart_ == nullptr) return;
  // This applies to the line being left (current_), not to the newly picked index.
  if (!apply()) {
    // The refused entry stays on screen, with its own line chosen.
    loading_ = true;
    // The index is reset under loading_ so that this change does not come back into
    // selectionChanged.
    ui_->ComboBox1->setCurrentIndex(current_);
    loading_ = false;
    return;
  }
  current_ = index;
  load();
}

void TGraph_Options::advanced() {
  if (chart_ == nullptr) return;
  // Applied before the editor opens, so it sees the shown settings; load() afterwards shows the
  // line as the chart now holds it.
  if (!apply()) return;
  ChartEditor editor(*chart_, this);
  editor.exec();
  load();
}

ChartEditor::ChartEditor(ScopeChart& chart, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Chart Editor");
  auto* form = new QFormLayout(this);

  auto* title = new QLineEdit(chart.xAxis->label(), this);
  title->setObjectName("TimeAxisTitle");
  form->addRow("Time axis title:", title);
  // Every handler holds the chart by reference, so the chart must outlive the editor. advanced()
  // runs the editor modally, which meets this.
  connect(title, &QLineEdit::textChanged, this, [&chart](const QString& text) {
    chart.xAxis->setLabel(text);
    chart.requestReplot();
  });

  auto* grid = new QCheckBox("Grid", this);
  grid->setObjectName("Grid");
  grid->setChecked(chart.xAxis->grid()->visible());
  form->addRow(grid);
  connect(grid, &QCheckBox::toggled, this, [&chart](bool on) {
    chart.xAxis->grid()->setVisible(on);
    chart.requestReplot();
  });

  auto* background = new QPushButton("Choose...", this);
  background->setObjectName("Background");
  form->addRow("Background:", background);
  connect(background, &QPushButton::clicked, this, [this, &chart] {
    const QColor colour = QColorDialog::getColor(Qt::white, this, "Background");
    if (!colour.isValid()) return;
    chart.setBackground(colour);
    chart.requestReplot();
  });

  auto* line = new QComboBox(this);
  line->setObjectName("Line");
  for (int i = 0; i < chart.lineCount(); ++i)
    line->addItem(chart.lineTitle(i));
  form->addRow("Line:", line);
  auto* lineTitle = new QLineEdit(this);
  lineTitle->setObjectName("AxisTitle");
  form->addRow("Axis title:", lineTitle);
  auto* colour = new QPushButton("Choose...", this);
  colour->setObjectName("LineColour");
  form->addRow("Colour:", colour);
  auto* width = new QSpinBox(this);
  width->setObjectName("PenWidth");
  width->setRange(1, 8);
  form->addRow("Pen width:", width);
  const auto showLine = [&chart, line, lineTitle, width] {
    const int i = line->currentIndex();
    if (i < 0) return;
    // The title and width signals are blocked while a line is shown, so filling them does not
    // write the values back to the chart and replot.
    const QSignalBlocker b1(lineTitle), b2(width);
    lineTitle->setText(chart.axisOf(i)->label());
    width->setValue(chart.graphOf(i)->pen().width());
  };
  showLine();
  connect(line, &QComboBox::currentIndexChanged, this, showLine);
  connect(lineTitle, &QLineEdit::textChanged, this, [&chart, line](const QString& text) {
    if (line->currentIndex() < 0) return;
    chart.axisOf(line->currentIndex())->setLabel(text);
    chart.requestReplot();
  });
  connect(width, &QSpinBox::valueChanged, this, [&chart, line](int w) {
    if (line->currentIndex() < 0) return;
    QPen pen = chart.graphOf(line->currentIndex())->pen();
    pen.setWidth(w);
    chart.graphOf(line->currentIndex())->setPen(pen);
    chart.requestReplot();
  });
  connect(colour, &QPushButton::clicked, this, [this, &chart, line] {
    const int i = line->currentIndex();
    if (i < 0) return;
    const QColor c = QColorDialog::getColor(chart.graphOf(i)->pen().color(), this, "Colour");
    if (!c.isValid()) return;
    QPen pen = chart.graphOf(i)->pen();
    pen.setColor(c);
    chart.graphOf(i)->setPen(pen);
    QCPAxis* axis = chart.axisOf(i);
    // The line's axis, ticks, labels and legend entry take the new colour too, so the axis can be
    // matched to its line.
    axis->setBasePen(QPen(c, 1));
    axis->setTickPen(QPen(c, 1));
    axis->setLabelColor(c);
    axis->setTickLabelColor(c);
    if (auto* item = chart.legend->itemWithPlottable(chart.graphOf(i))) item->setTextColor(c);
    chart.requestReplot();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  form->addRow(buttons);
  // Only Close is offered, because every change is already applied.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace tessar::scope
