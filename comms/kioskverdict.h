#pragma once

#include "comms/TCommsReply.h"

#include <QString>

namespace Kestrova {

// What a whole reply says of its request, from its "success" and "error" elements.
struct TKioskVerdict
{
    enum tKind {
        NoReply,   // nothing whole came back: the link's failure
        Unknown,   // a reply of another kind than XML or file data
        FileData,  // file data, which answers its request
        Malformed, // XML that does not parse: "Badly Formed XML"
        Unstated,  // XML that names neither success nor an error
        Succeeded, // "success" is 1
        Refused,   // the kiosk refused, in its own words (error)
    };
    tKind kind = NoReply;
    // The last "error" element's value, as the kiosk gave it.
    QString error;
};

// Reads an XML reply's last "success" element and last "error" element.
TKioskVerdict ReadVerdict(const TCommsReply &reply);

// The kiosk's own text of a refusal for want of a login.
QString AccessDeniedText();

} // namespace Kestrova
