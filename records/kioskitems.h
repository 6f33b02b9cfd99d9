#pragma once

#include <QtGlobal>

// The kiosk's configuration items, option bits and status flags that the program reads or writes
// by name. Every page and the link use these names; the numbers appear nowhere else.
namespace Kestrova {

// Configuration item numbers.
enum TConfigItemNumber : quint32 {
    ItemBuildDate = 0,
    ItemGasPpm = 1,
    ItemGasTime = 2,
    ItemCalibrationTime = 3,
    ItemInputMode = 4,
    ItemZeroThreshold = 5,
    ItemUnitsOfMeasure = 6,
    ItemShortTermGain = 8,
    ItemPassword = 9,
    ItemPasswordDistributor = 10,
    ItemOperatorPIN = 14,
    // Dates are 0xYYMMDD in BCD.
    ItemCalibrationDate = 16,
    ItemCalFactor = 17,
    ItemTestCount = 21,
    ItemCoinCount = 22,
    ItemVolumeThreshold = 28,
    // Coin values 1 to 6 are items 29 to 34.
    ItemCoin1 = 29,
    ItemCoinDecimals = 35,
    ItemCoinMax = 36,
    ItemPINLength = 37,
    // The option word; its bits are TOptionFlag.
    ItemOptions = 39,
    ItemRange1 = 40,
    ItemRange2 = 41,
    ItemRange3 = 42,
    ItemRange4 = 43,
    ItemMaxResult = 46,
    ItemMaxDays = 47,
    ItemServiceDate = 48,
    ItemServiceDays = 49,
    // The formal-test word; its bits are TFormalFlag.
    ItemFormalOptions = 50,
    ItemRS232Out = 55,
    ItemBaud1 = 57,
    ItemBaud2 = 58,
    ItemBaud3 = 59,
    ItemIButton = 65,
    ItemOutput = 66,
    // IPv4 addresses, the first octet in the most significant byte.
    ItemIPAddress = 67,
    ItemIPSubnet = 68,
    ItemIPGateway = 69,
    ItemPartitionRatio = 74,
    ItemInput1 = 76,
    ItemInput2 = 77,
    ItemRS232In = 78,
    ItemPrintLimit = 79,
    ItemFormalPrintLimit = 80,
    ItemIPPort = 83,
    ItemEmailTimeout = 84,
    ItemRange0 = 86,
    ItemCamera = 87,
    ItemPasswordService = 88,
    ItemPurgeTime = 89,
    ItemPhotos = 93,
    ItemPhoto3Delay = 94,
    // The MAC address: the low 16 bits of the first, then the second.
    ItemMACHigh = 97,
    ItemMACLow = 98,
    ItemIPDNS = 99,
};

// The items that hold a password or a PIN; their values never reach the log.
constexpr bool IsSecretItem(quint32 index)
{
    return index == ItemPassword || index == ItemPasswordDistributor || index == ItemOperatorPIN
           || index == ItemPasswordService;
}

// The item that holds the password of a login at that access level (basic 0x80, distributor
// 0x08, service 0x40); -1 for a level with none (factory) or no level.
constexpr int LoginPasswordItem(quint32 level)
{
    return level == 0x80u   ? int(ItemPassword)
           : level == 0x08u ? int(ItemPasswordDistributor)
           : level == 0x40u ? int(ItemPasswordService)
                            : -1;
}

// Bits of the option word, item 39.
enum TOptionFlag : quint32 {
    OptLogPIN = 0x1,
    OptValidatePIN = 0x2,
    OptShowPIN = 0x4,
    OptPrinterAttached = 0x8,
    OptPrintEnabled = 0x10,
    OptServiceStop = 0x20,
    OptFastRecovery = 0x80,
    OptCoinAttached = 0x100,
    OptKeypadAttached = 0x200,
    OptLogUsername = 0x4000,
    OptUserAccess = 0x8000,
    OptDistributorAccess = 0x10000,
    OptDisableEncryption = 0x20000,
    OptDisableLogin = 0x40000,
    OptCustomResult = 0x80000,
    OptNoAnnualServiceMessage = 0x200000,
    OptDisableInputReply = 0x400000,
    OptDaylightSaving = 0x800000,
    // Set: the kiosk does not mirror its service log to the SD card.
    OptNoMirrorLogToSD = 0x1000000,
    OptRelayBoard = 0x2000000,
    // The kiosk takes its addresses from DHCP.
    OptDynamicIP = 0x8000000,
    OptExtendedPIN = 0x10000000,
};

// Bits of the formal-test word, item 50.
enum TFormalFlag : quint32 {
    FormalOperatorPIN = 0x2,
    FormalPrintEnabled = 0x8,
    FormalSubjectPIN = 0x10,
    FormalPrintWitness = 0x20,
    FormalShowWarning = 0x40,
    FormalStartOnEnter = 0x80,
};

// Bits of the diagnostics' status flags.
enum TStatusFlag : quint32 {
    // The kiosk is talking to its server, which then owns the clock.
    StatusServerConnected = 0x4,
    StatusSDCardInserted = 0x2000,
    StatusSyncingLogToSD = 0x8000,
};

} // namespace Kestrova
