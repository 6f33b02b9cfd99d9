/*
 * Sends fixed, argument-free requests that reload or default the kiosk's e-mail setup, ask for
 * sample and last-result e-mails, and default or test its custom data. Each method returns the
 * result of its one request unchanged.
 */
#include "comms/TCommsAPI.h"

namespace Kestrova {

TCommsManagerResult TCommsAPI::ReloadEmail()
{
    return Send(QStringLiteral("email.cgi?reload"));
}

TCommsManagerResult TCommsAPI::DefaultEmail()
{
    return Send(QStringLiteral("email.cgi?default"));
}

TCommsManagerResult TCommsAPI::SendSampleOverLimitEmail()
{
    return Send(QStringLiteral("email.cgi?LMT"));
}

TCommsManagerResult TCommsAPI::SendSampleLogDownloadEmail()
{
    return Send(QStringLiteral("email.cgi?LOG"));
}

TCommsManagerResult TCommsAPI::SendSampleFormalTestEmail()
{
    return Send(QStringLiteral("email.cgi?FML"));
}

TCommsManagerResult TCommsAPI::SendLastResultEmail()
{
    return Send(QStringLiteral("email.cgi?lastResult"));
}

// This and the two custom data tests go to config.cgi, unlike the e-mail requests above, which go
// to email.cgi.
TCommsManagerResult TCommsAPI::CustomDataDefault()
{
    return Send(QStringLiteral("config.cgi?cdDefault"));
}

TCommsManagerResult TCommsAPI::CustomDataTestValid()
{
    return Send(QStringLiteral("config.cgi?cdTestValid"));
}

TCommsManagerResult TCommsAPI::CustomDataTestError()
{
    return Send(QStringLiteral("config.cgi?cdTestError"));
}

} // namespace Kestrova
