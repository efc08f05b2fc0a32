// "Download Firmware": choose a firmware file, check it against the drive at the chosen node
// and replace the drive's firmware through its boot loader, then see it come back with the
// new image. Modal and on top; the file stays loaded between showings.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

#include "service/FirmwareFile.h"

namespace Ui {
class TDOWNLOAD;
}

namespace tessar {

class AppState;
struct FlashProgress;

class TDOWNLOAD : public QDialog {
  Q_OBJECT

 public:
  explicit TDOWNLOAD(AppState& state, QWidget* parent = nullptr);
  ~TDOWNLOAD() override;

  // The node the next showing starts with (the main window's node box); without it a
  // showing starts with the link's node id.
  void setNodeId(int node) { requestedNode_ = node; }
  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }

  void openFirmware();
  void startDownload();
  // Closes the window, except while a programming runs: stopping it halfway would leave the
  // drive without firmware.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Checks and reads the file; a refused file is said and forgotten. True when read.
  bool takeFile(const QString& path);
  void showProgress(const FlashProgress& progress);
  void message(const QString& text, bool error);

  AppState& state_;
  std::unique_ptr<Ui::TDOWNLOAD> ui_;
  std::optional<int> requestedNode_;
  FirmwareFile file_;
  QString path_;
  bool loaded_ = false;
  bool busy_ = false;
};

}  // namespace tessar
