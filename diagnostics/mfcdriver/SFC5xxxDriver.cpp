// The flow-controller stand-in: keeps each open port's set-point and reads it back as the
// measured value; every other entry point fails.

#include "shdlcstandin.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex mutex;
// Keyed by port handle alone; the slave address plays no part. Closing a port leaves its entry,
// but OpenPort counts its handles upward, so a reopened port does not pick up the old set-point.
std::map<unsigned int, float> setpoints;

} // namespace

// The set-point as a fraction of full scale.
KV_MFC_EXPORT int SetSetpoint(unsigned int portHandle, unsigned char slaveAddress, float setpoint,
                              unsigned char unit)
{
    char line[96];
    std::snprintf(line, sizeof line, "SetSetpoint %u %u %.6g %u", portHandle,
                  unsigned(slaveAddress), double(setpoint), unsigned(unit));
    // Recorded before the checks, so a refused call shows in the record too. Handle 1, address 0,
    // set-point 0.5 and unit 1 give "SetSetpoint 1 0 0.5 1".
    ShdlcStandInRecord(line);
    if (ShdlcStandInFails("SetSetpoint") || !ShdlcStandInPortOpen(portHandle))
        return kStandInError;
    std::lock_guard<std::mutex> lock(mutex);
    setpoints[portHandle] = setpoint;
    return 0;
}

KV_MFC_EXPORT int ReadMeasuredValue(unsigned int portHandle, unsigned char slaveAddress,
                                    unsigned char unit, float *value)
{
    char line[96];
    std::snprintf(line, sizeof line, "ReadMeasuredValue %u %u %u", portHandle,
                  unsigned(slaveAddress), unsigned(unit));
    ShdlcStandInRecord(line);
    // On failure nothing is written through value.
    if (!value || ShdlcStandInFails("ReadMeasuredValue") || !ShdlcStandInPortOpen(portHandle))
        return kStandInError;
    std::lock_guard<std::mutex> lock(mutex);
    // Looked up with find, so reading adds no entry; an open port without a set-point reads 0.
    const auto found = setpoints.find(portHandle);
    *value = found == setpoints.end() ? 0.0f : found->second;
    return 0;
}

// Each line defines an exported function that takes no parameters, records its bare name and
// returns 0x2F. KV_MFC_WITHOUT_GAS_TEMPERATURE builds the library without the last one.
KV_MFC_UNSUPPORTED(TranslateErrorCode)
KV_MFC_UNSUPPORTED(GetSetpoint)
KV_MFC_UNSUPPORTED(ReadMeasuredValueBuffered)
KV_MFC_UNSUPPORTED(GetCurrentCalibInfo)
KV_MFC_UNSUPPORTED(LoadAndSelectCalibration)
KV_MFC_UNSUPPORTED(SetSetpointAndReadMeasuredValue)
KV_MFC_UNSUPPORTED(SetSetpointAndReadMeasuredValues2Sensors)
KV_MFC_UNSUPPORTED(ValveSetInputSource)
KV_MFC_UNSUPPORTED(ValveSetUserDefinedValue)
KV_MFC_UNSUPPORTED(ValveGetUserDefinedValue)
KV_MFC_UNSUPPORTED(SetUserDefinedMediumUnit)
KV_MFC_UNSUPPORTED(GetUserDefinedMediumUnit)
KV_MFC_UNSUPPORTED(GetUserDefinedMediumFullscale)
KV_MFC_UNSUPPORTED(GetSensorTemperatureInCelsius)
KV_MFC_UNSUPPORTED(GetUserControllerGain)
KV_MFC_UNSUPPORTED(SetUserControllerGain)
KV_MFC_UNSUPPORTED(GetUsePressureDependentGain)
KV_MFC_UNSUPPORTED(SetUsePressureDependentGain)
KV_MFC_UNSUPPORTED(GetInletPressure)
KV_MFC_UNSUPPORTED(SetInletPressure)
KV_MFC_UNSUPPORTED(GetUseGasTemperatureCompensation)
KV_MFC_UNSUPPORTED(SetUseGasTemperatureCompensation)
KV_MFC_UNSUPPORTED(GetInletGasTemperature)
#ifndef KV_MFC_WITHOUT_GAS_TEMPERATURE
KV_MFC_UNSUPPORTED(SetInletGasTemperature)
#endif
