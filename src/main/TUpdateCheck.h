// "Check Updates": this program's version beside the latest one the maker's web server
// announces, and a link to the download page when the latest is newer. The window opens at
// once and fills in the latest version when the server has answered.
#pragma once

#include <QDialog>
#include <memory>

#include "main/DesktopLinks.h"
#include "main/UpdateCheck.h"

namespace Ui {
class TUpdateCheck;
}

namespace tessar {

class AppState;

class TUpdateCheck : public QDialog {
  Q_OBJECT

 public:
  explicit TUpdateCheck(AppState& state, QWidget* parent = nullptr);
  ~TUpdateCheck() override;

  // The settings file that names the update server (the program's own by default).
  void setSettingsPath(QString path) { settingsPath_ = std::move(path); }
  // The version this program compares with (its own by default).
  void setCurrentVersion(QString version) { currentVersion_ = std::move(version); }
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
  bool checking() const { return fetch_.running(); }

 signals:
  // The server answered, failed or did not answer in time; the window shows the outcome.
  void checkFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startCheck();
  void showLatest(const std::optional<QString>& latest);
  void downloadUpdate();

  AppState& state_;
  std::unique_ptr<Ui::TUpdateCheck> ui_;
  QString settingsPath_;
  QString currentVersion_;
  UpdateSettings settings_;
  LatestVersionFetch fetch_;
  UrlOpener openUrl_ = DesktopUrlOpener();
};

}  // namespace tessar
