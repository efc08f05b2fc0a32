/*
 * Builds every program window once through the WindowRegistry, handing each the shared AppState
 * and the main window as owner. Windows that depend on one another are wired by passing references
 * to windows made earlier. The order of the make calls matters wherever a later window takes an
 * earlier one. The references returned by make are kept by lambdas and by other windows, so those
 * windows have to stay alive as long as their users.
 */
#include "main/ProgramWindows.h"

#include "app/AppState.h"
#include "comm/CommSettings.h"
#include "config/TConfig_Drv.h"
#include "diag/TDiag.h"
#include "apps/labelling/TADV_OPTS.h"
#include "apps/labelling/TBuffer_Label.h"
#include "apps/labelling/TFormLabelling.h"
#include "apps/labelling/TOUT_POL1.h"
#include "main/BootErase.h"
#include "main/TAboutBox.h"
#include "main/TChange_Obj_Table.h"
#include "main/TDrvStatus.h"
#include "main/TLista_Errori.h"
#include "main/TOBJ_LIST.h"
#include "main/TRemoteSupport.h"
#include "main/TUpdateCheck.h"
#include "main/WindowRegistry.h"
#include "modules/TFormETH.h"
#include "modules/TFormPN.h"
#include "modules/TFormQWV00.h"
#include "modules/TFormZAD.h"
#include "motion/TDirect_CMD.h"
#include "motion/TForm_DSP402.h"
#include "motion/TTuneMot.h"
#include "apps/plc/TFormNordeka.h"
#include "apps/qx419/TFormQX419.h"
#include "main/AccessCodes.h"
#include "service/TCONFIG_DEVICE.h"
#include "service/TCustom_TestI2C.h"
#include "service/TDOWNLOAD.h"
#include "service/TDRIVE_IO.h"
#include "service/TSCAN_NET.h"
#include "service/TSRVC.h"

namespace tessar {

void MakeProgramWindows(WindowRegistry& windows, AppState& state, QWidget* owner,
                        std::function<int()> nodeBox, std::function<ReportHeader()> driveInfo) {
  windows.make<TAboutBox>(state, owner);
  windows.make<TDOWNLOAD>(state, owner);
  windows.make<TOBJ_LIST>(state, owner);
  windows.make<TDrvStatus>(state, std::move(nodeBox), owner);
  windows.make<TDirect_CMD>(state, owner);
  windows.make<TDRIVE_IO>(state, owner);
  windows.make<TSRVC>(state, owner);
  windows.make<TCustom_TestI2C>(state, owner);
  windows.make<TConfig_Drv>(state, owner);
  // Kept as a reference because the diagnostics hook below reads its history lines through a
  // by-reference capture; the error list therefore has to outlive the diagnostics window.
  TLista_Errori& errors = windows.make<TLista_Errori>(state, owner);
  windows.make<TTuneMot>(state, owner);
  DiagHooks diag;
  diag.driveInfo = std::move(driveInfo);
  diag.readBufferErrors = [&errors] { return errors.readHistoryLines(); };
  // Captures state by reference, so the boot-erase hook uses whatever master the state holds at
  // the moment it is called.
  diag.eraseBoot = [&state](int node) { EraseBootLoader(state.master, node); };
  diag.settingsPath = QString::fromStdString(ProgramSettingsPath());
  // The scan window opens the device configuration of the drive it found.
  TCONFIG_DEVICE& deviceConfig =
      windows.make<TCONFIG_DEVICE>(state, QString::fromStdString(ProgramSettingsPath()), owner);
  windows.make<TSCAN_NET>(state, deviceConfig, owner);
  windows.make<TDiag>(state, std::move(diag), owner);
  windows.make<TUpdateCheck>(state, owner);
  windows.make<TRemoteSupport>(state, owner);
  windows.make<TFormZAD>(state, owner);
  windows.make<TFormQX419>(state, owner);
  windows.make<TFormETH>(state, QString::fromStdString(ProgramSettingsPath()), owner);
  windows.make<TChange_Obj_Table>(owner);
  windows.make<TForm_DSP402>(state, owner);
  TFormNordekaImage& plcPicture = windows.make<TFormNordekaImage>(owner);
  windows.make<TFormNordeka>(
      state, plcPicture,
      [codes = AccessCodes(QString::fromStdString(ProgramSettingsPath()))](const QString& typed) {
        return codes.matches(AccessCode::PlcAdmin, typed);
      },
      owner);
  TADV_OPTS& advancedOptions = windows.make<TADV_OPTS>(owner);
  TBuffer_Label& labelsBuffer = windows.make<TBuffer_Label>(owner);
  // The advanced-options and label-buffer windows are made first because the labelling window
  // takes both.
  TFormLabelling& labelling =
      windows.make<TFormLabelling>(state, advancedOptions, labelsBuffer, owner);
  labelling.setPolarityDialog(&windows.make<TOUT_POL1>(owner));
  windows.make<TFormQWV00>(state, owner);
  windows.make<TFormPN>(state, QString::fromStdString(ProgramSettingsPath()), owner);
}

}  // namespace tessar
