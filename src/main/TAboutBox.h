// "About..": the program's name, its release, its maker and the maker's web site. The logo
// keeps a secret for whoever clicks it long enough.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <memory>

#include "main/DesktopLinks.h"

namespace Ui {
class TAboutBox;
}

namespace tessar {

class AppState;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(AppState& state, QWidget* parent = nullptr);
  ~TAboutBox() override;

  // The program's logo, `size` pixels square: the About window and the main window show it.
  static QPixmap logo(int size);

  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
  // The clicks on the logo since the window was last shown.
  int logoClicks() const { return logoClicks_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void logoClicked();
  void showHiddenPictures(bool visible);

  AppState& state_;
  std::unique_ptr<Ui::TAboutBox> ui_;
  UrlOpener openUrl_ = DesktopUrlOpener();
  int logoClicks_ = 0;
};

}  // namespace tessar
