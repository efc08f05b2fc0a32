// A status LED: a round lamp that shows one of three colours. The picture is replaced only
// when the lamp's state changes, so that refreshing many lamps at every poll costs nothing.
// Until it is first set, and again after setUnknown(), the lamp is grey: nothing is known
// about its bit, and a stale red or green would mislead.
#pragma once

#include <QLabel>

namespace tessar {

enum class LampColor { Red, Green, Grey };

class Lamp : public QLabel {
  Q_OBJECT

 public:
  explicit Lamp(QWidget* parent = nullptr);

  // The colours for a set and for a clear source bit.
  void setColors(LampColor set, LampColor clear);
  // Shows the "set" or the "clear" picture; nothing happens when it already does.
  void setLit(bool set);
  // Shows grey, whatever the colours, until the next setLit().
  void setUnknown();
  bool known() const { return known_; }
  bool lit() const { return known_ && lit_; }
  LampColor color() const { return !known_ ? LampColor::Grey : lit_ ? set_ : clear_; }
  // How many times the picture was replaced.
  int pictureChanges() const { return changes_; }

 private:
  void showPicture();

  LampColor set_ = LampColor::Red;
  LampColor clear_ = LampColor::Green;
  bool lit_ = false;
  bool known_ = false;
  bool shown_ = false;
  int changes_ = 0;
};

}  // namespace tessar
