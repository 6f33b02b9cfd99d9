// The diagnostics page's hardware tests, service operations, factory writes and firmware update.

#include "diagnostics/TDiagnosticsForm.h"

#include "ui_TDiagnosticsForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "foundation/dialogs.h"

namespace Kestrova::Utility {

void TDiagnosticsForm::WriteConfigItem(quint32 index, quint32 value)
{
    const std::shared_ptr<TCommsConnectionManager> manager = GetCommsManager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->SetConfigItem(TConfigItem(index, value), true, true);
    if (!result.Success())
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"), result.ErrorString());
    emit CommsFinished();
    refresh = true;
}

void TDiagnosticsForm::SendHardwareCommand(const QString &command)
{
    Q_UNUSED(command);
}

void TDiagnosticsForm::WriteGasPPM() {}

void TDiagnosticsForm::ShowCameraTestImage(const TLogImage &image)
{
    Q_UNUSED(image);
}

void TDiagnosticsForm::WriteBuildDate() {}

void TDiagnosticsForm::WriteCalFactor() {}

void TDiagnosticsForm::WriteShortTermGain() {}

void TDiagnosticsForm::ResetTestCount() {}

void TDiagnosticsForm::ResetServiceDate() {}

void TDiagnosticsForm::TestSDCard() {}

void TDiagnosticsForm::TestPrinter() {}

void TDiagnosticsForm::TestCamera() {}

void TDiagnosticsForm::ClearErrors() {}

void TDiagnosticsForm::SetFuelCellShortState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetBeeperState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetPumpState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetAutoCalState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetSpareOutputState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetCoinState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::SetCoinInhibitState(bool checked)
{
    Q_UNUSED(checked);
}

void TDiagnosticsForm::WriteBarometricPressure() {}

void TDiagnosticsForm::WriteSerialNo() {}

void TDiagnosticsForm::ClearCoinCount() {}

void TDiagnosticsForm::Calibrate() {}

void TDiagnosticsForm::RestartUnitPressed() {}

void TDiagnosticsForm::ClearImagesClicked() {}

void TDiagnosticsForm::ClearInternalLogClicked() {}

void TDiagnosticsForm::ClearSDLogClicked() {}

void TDiagnosticsForm::ClearMirroredLogClicked() {}

void TDiagnosticsForm::UpdateFirmware() {}

} // namespace Kestrova::Utility
