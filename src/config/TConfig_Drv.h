// "Configure Drive Objects": the configuration objects of the current table on eight pages
// of check lists, one per object group, with a value editor, and the whole configuration
// moved between ObjectValues and the drive at MOD_ID ("&Send to Drive", "&Get from Drive",
// "Store in NVRAM", "Restore Defaults", "&Compare with Drive"). Three more pages show the
// packed input and working-settings objects as drop-down lists and check boxes; every change
// there goes to ObjectValues at once. Non-modal; the drive logic is in ConfigTransfer.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "config/ConfigBitFields.h"
#include "config/ConfigTransfer.h"
#include "ui/ToolWindow.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace Ui {
class TConfig_Drv;
}

namespace tessar {

class AppState;
class TConfig_Compare;
class TUSER_VARIABLES;

class TConfig_Drv : public ToolWindow {
  Q_OBJECT

 public:
  explicit TConfig_Drv(AppState& state, QWidget* parent = nullptr);
  ~TConfig_Drv() override;

  // Rebuilds the eight lists and the bit-field pages from ObjectValues.
  void RefreshObjectLists();
  // Copies the check mark of every list line into its row's mark.
  void CollectSelection();

  // The commands, as their buttons run them.
  void download();
  void upload();
  void storeInNvram();
  void restoreDefaults();
  void compareWithDrive();
  // The comparison without the dialog's own loop: false when the drive did not answer.
  bool runComparison();
  void editAlias();
  // The value editor on the selected line of `list`.
  void editValue(QListWidget& list);
  // The pop-up commands: every line of the active page, or of all eight pages.
  void setAllMarks(bool checked, bool allPages);

  // The bit-field pages' own buttons.
  void readInputs();
  void sendInputs();
  void readWorkingSettings(bool extended);
  void sendWorkingSettings(bool extended);

  // The list of a group's page (0..7 in the group's number), and the lists in tab order.
  QListWidget* groupList(int group) const;
  TConfig_Compare& compareDialog() { return *compare_; }

  // True while a transfer runs ("&Send to Drive", "&Get from Drive", the comparison): it lets
  // window messages run, and every other command of the window waits for its end, refused.
  bool isBusy() const { return busy_; }

 signals:
  // A transfer starts (true) or ends (false): what changes the window's values from outside
  // (a configuration file, another object table) waits too.
  void busyChanged(bool busy);

 public:
 protected:
  void aboutToOpen() override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The pages of a tab widget as the form lays them out, with their captions, so that a
  // page taken out of the bar goes back to its place.
  using Pages = std::vector<std::pair<QWidget*, QString>>;
  static Pages pagesOf(const QTabWidget& tabs);
  static void showPage(QTabWidget& tabs, const Pages& pages, QWidget* page, bool shown);
  std::array<QListWidget*, 8> lists() const;
  void alignHeadings();
  void showBitFields(bool extended);
  void showInputsSetting();
  void showInputsLevel();
  void showWorkingSettings();
  void showWorkingSettingsExtended();
  void composeInputsSetting();
  void composeInputsLevel();
  void composeWorkingSettings();
  void composeWorkingSettingsExtended();
  // The value of a packed object, and storing it (mark untouched); false without the object.
  bool packedValue(int reg, uint32_t& value) const;
  void storePacked(int reg, uint32_t value);
  int readPacked(int reg, int words);
  int writePacked(int reg, int words);
  TransferHooks progressHooks();
  void beginTransfer();
  void endTransfer();
  std::vector<QWidget*> commandControls() const;
  // The row of a list line, -1 for none; and the line of a row.
  static int rowOfLine(const QListWidgetItem* line);
  QListWidgetItem* lineOfRow(int index) const;
  void message(const QString& text, int icon);
  std::array<QCheckBox*, 16> workingBoxes(bool extended) const;
  std::array<QComboBox*, 5> inputCombos(bool level) const;

  AppState& state_;
  std::unique_ptr<Ui::TConfig_Drv> ui_;
  TConfig_Compare* compare_ = nullptr;
  TUSER_VARIABLES* aliases_ = nullptr;
  Pages objectPages_;
  Pages bitPages_;
  bool updating_ = false;    // controls being set from a value: their signals compose nothing
  bool busy_ = false;        // a transfer runs and lets messages run: no other command
  bool refreshing_ = false;  // lines being rebuilt: their ticks are not the user's
};

}  // namespace tessar
