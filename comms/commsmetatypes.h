#pragma once

namespace Kestrova {

// Registers the link's records with Qt's meta-type system under the names that queued calls
// between threads use: "TCommsCommand", "TCommsReply", "TCommsCommandLong", "TCommsManagerSettings",
// "TCommsManagerCompleteCallback" and "TCommsManagerResult", and under their names with the
// namespace. Safe to call from any thread, any number of times.
void RegisterCommsMetaTypes();

} // namespace Kestrova
