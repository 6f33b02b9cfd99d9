/*
 * Reads the sample system's status and settings, changes or defaults the settings, and orders a
 * sample to be taken or ejected, all through sampleSystem.cgi. Replies to reads are parsed from
 * XML into the caller's object, and the two orders share one request builder that differs only in
 * its code.
 */
#include "comms/TCommsAPI.h"

#include "records/TSSConfig.h"
#include "records/TSSConfigItem.h"
#include "records/TSampleSystemStatus.h"

namespace Kestrova {

namespace {

constexpr int kTakeSample = 2;
constexpr int kEjectSample = 3;

} // namespace

TCommsManagerResult TCommsAPI::GetSampleSystemStatus(TSampleSystemStatus &status)
{
    return SendAndParse(
        MakeCommand(QStringLiteral("sampleSystem.cgi?status")),
        [&status](const QByteArray &body) { return status.ParseXml(body); },
        QStringLiteral("Failed to parse Sample System Status"));
}

TCommsManagerResult TCommsAPI::GetSampleSystemConfigItems(TSSConfig &config)
{
    return SendAndParse(
        MakeCommand(QStringLiteral("sampleSystem.cgi?getAllItems")),
        [&config](const QByteArray &body) { return config.ParseXml(body); },
        QStringLiteral("Failed to parse SS config items"));
}

TCommsManagerResult TCommsAPI::SetSampleSystemConfigItem(const TSSConfigItem &item)
{
    // An item marked invalid is turned down here, before any request; the index and value in the
    // text show which one it was.
    if (!item.valid)
        return TCommsManagerResult(
            false,
            QStringLiteral("Invalid SS Config Item: %1 - %2").arg(item.index).arg(item.value));
    TCommsCommand command = MakeCommand(QStringLiteral("sampleSystem.cgi"));
    command.AddArgument(QStringLiteral("setItem"), QString::number(item.index), true);
    command.AddArgument(QStringLiteral("value"), QString::number(item.value), true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::DefaultSampleSystemConfig()
{
    return Send(QStringLiteral("sampleSystem.cgi?default"));
}

// Size and data are the same for both orders, so code alone selects the action.
TCommsCommand TCommsAPI::SampleSystemCommand(int code)
{
    TCommsCommand command = MakeCommand(QStringLiteral("sampleSystem.cgi"));
    command.AddArgument(QStringLiteral("setCommand"), QString::number(code), true);
    command.AddArgument(QStringLiteral("size"), QStringLiteral("0"), true);
    command.AddArgument(QStringLiteral("data"), QStringLiteral("00"), true);
    return command;
}

TCommsManagerResult TCommsAPI::TakeSample()
{
    return Send(SampleSystemCommand(kTakeSample));
}

TCommsManagerResult TCommsAPI::EjectSample()
{
    return Send(SampleSystemCommand(kEjectSample));
}

// The root ends in a colon without a slash, so a caller joining a path must supply any separator
// it needs.
QString TCommsAPI::SDCardRoot()
{
    return QStringLiteral("sd:");
}

} // namespace Kestrova
