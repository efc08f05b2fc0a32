#include "main/TUpdateCheck.h"

#include <QPalette>

#include "ProgramVersion.h"
#include "app/AppState.h"
#include "comm/CommSettings.h"
#include "ui_TUpdateCheck.h"

namespace tessar {

namespace {

void SetTextColour(QWidget& label, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

}  // namespace

TUpdateCheck::TUpdateCheck(AppState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      ui_(std::make_unique<Ui::TUpdateCheck>()),
      settingsPath_(QString::fromStdString(ProgramSettingsPath())),
      currentVersion_(kProgramVersionText) {
  ui_->setupUi(this);
  // The window keeps its size when the link appears.
  QSizePolicy policy = ui_->LabelDownload->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  ui_->LabelDownload->setSizePolicy(policy);
  ui_->LabelDownload->hide();
  connect(ui_->LabelDownload, &QLabel::linkActivated, this, &TUpdateCheck::downloadUpdate);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TUpdateCheck::~TUpdateCheck() = default;

void TUpdateCheck::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  startCheck();
}

void TUpdateCheck::hideEvent(QHideEvent* event) {
  // A late answer has nobody to tell once the window is closed.
  fetch_.cancel();
  QDialog::hideEvent(event);
}

void TUpdateCheck::startCheck() {
  ui_->LabelDownload->hide();
  SetTextColour(*ui_->LabelLatest, Qt::black);
  ui_->LabelCurrent->setText("Current Version: " + currentVersion_);
  ui_->LabelLatest->setText("Latest Version: ???");
  // Read afresh every time, so that a changed server address needs no restart.
  settings_ = LoadUpdateSettings(settingsPath_);
  fetch_.start(settings_.versionFileUrl, settings_.timeoutMs,
               [this](std::optional<QString> latest) { showLatest(latest); });
}

void TUpdateCheck::showLatest(const std::optional<QString>& latest) {
  if (!latest) {
    state_.prompter().message("System Message",
                              "Cannot check for updates! Check Internet connection and try again.",
                              PromptIcon::Error);
  } else {
    if (IsNewerVersion(*latest, currentVersion_)) {
      SetTextColour(*ui_->LabelLatest, Qt::red);
      ui_->LabelDownload->show();
    }
    ui_->LabelLatest->setText("Latest Version: " + *latest);
  }
  emit checkFinished();
}

void TUpdateCheck::downloadUpdate() {
  // The browser fetches the setup program; this program never downloads or starts it.
  const QUrl page = settings_.downloadPageUrl;
  OpenOrSay(openUrl_, state_.prompter(), page,
            QString("Cannot open the download page %1 in the browser!")
                .arg(page.toString(QUrl::FullyEncoded)));
}

}  // namespace tessar
