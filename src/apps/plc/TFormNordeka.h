// The PLC-project window: a kvPLC project's user variables in two grids ("Working
// Parameters", and "Mechanical Parameters" at the administrator level), moved between the
// grids, the drive and application files; the download of the compiled project; four live
// values of the running PLC; and the project's notes printed. It comes in two variants for
// two machine builders, each with its logo and caption prefix. Non-modal.
//
// The download and the monitor's reads run on a worker thread, so that the window keeps
// painting on a slow line; the download's progress shows in the window.
#pragma once

#include <QDialog>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "apps/plc/PlcDownload.h"
#include "apps/plc/PlcProject.h"
#include "ui/ToolWindow.h"

class QLabel;
class QPrinter;
class QTableWidget;

namespace Ui {
class TFormNordeka;
}

namespace tessar {

class AppState;

// The project's picture in a borderless window of its size; a click closes it.
class TFormNordekaImage : public QDialog {
  Q_OBJECT

 public:
  explicit TFormNordekaImage(QWidget* parent = nullptr);
  void setPicture(const QPixmap& picture);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* image_;
};

class TFormNordeka : public ToolWindow {
  Q_OBJECT

 public:
  // `isAdminCode` tells whether a typed text is the window's administrator code.
  TFormNordeka(AppState& state, TFormNordekaImage& picture,
               std::function<bool(const QString&)> isAdminCode, QWidget* parent = nullptr);
  ~TFormNordeka() override;

  // Shows the window for a machine builder: 0 Nordeka, 1 Valt.
  void openVariant(int variant);
  int variant() const { return variant_; }

  // The commands, as their buttons run them.
  void openProject();      // BitBtn1
  void openApplication();  // BitBtn2
  void saveApplication();  // BitBtn3
  void sendProject();      // BitBtn4: starts the download on the worker
  void getFromDrive();     // GET_DRIVE, on the worker
  void sendToDrive();      // SEND_DRIVE, on the worker
  void storeInNvram();     // STORE_NVRAM
  void askAdmin();         // BitBtn5
  void startMonitor();     // START_MONITOR
  void stopMonitor();      // STOP_MONITOR
  void printNotes();       // ButtonPrint: the print dialog, then printNotes(printer)
  void showPicture();      // a click on Image1

  // Prints the notes page on `printer` (a PDF file in the tests).
  void printNotes(QPrinter& printer);
  // The page that is printed: title line, hyphens, an empty line and the notes.
  QString printText() const;
  // Loads a project as Open does after its dialog.
  bool loadProject(const QString& path);

  bool downloading() const { return downloading_; }
  // Waits for the download, a Get, a Send or a monitor read on the worker, and lets its
  // results show.
  void waitForWorker();
  // One tick of the monitor timer: starts the four reads on the worker unless they still run.
  void monitorTick();
  QTimer& monitorTimer() { return monitorTimer_; }
  bool adminLevel() const { return admin_; }
  plc::PlcProject& project() { return project_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool projectLoaded();
  bool storedNameMatches();
  void setCaption();
  void fillGrids();
  void loadPicture();
  static void fillGrid(QTableWidget& grid, const std::vector<std::array<QString, 3>>& rows);
  std::vector<std::string> cells(const QTableWidget& grid) const;
  void downloadFinished(const plc::DownloadResult& result);
  void setBusy(bool busy);
  void error(const QString& text);
  void information(const QString& text);

  AppState& state_;
  TFormNordekaImage& picture_;
  std::function<bool(const QString&)> isAdminCode_;
  std::unique_ptr<Ui::TFormNordeka> ui_;
  plc::PlcProject project_;
  int variant_ = 0;
  bool admin_ = false;
  bool hasPicture_ = false;
  QString appPath_;
  QTimer monitorTimer_;
  QThreadPool worker_;
  std::atomic<bool> monitorBusy_{false};
  std::atomic<bool> stopDownload_{false};
  bool downloading_ = false;
};

}  // namespace tessar
