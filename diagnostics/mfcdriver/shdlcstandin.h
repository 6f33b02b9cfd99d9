#pragma once

// What the controller stand-in uses of the protocol stand-in besides its entry points.

#include "standin.h"

// Appends the call's line to the file named by KV_MFC_STANDIN_RECORD, when it is set.
KV_MFC_EXPORT void ShdlcStandInRecord(const char *line);
// Whether KV_MFC_STANDIN_FAIL names the entry point.
KV_MFC_EXPORT int ShdlcStandInFails(const char *entryPoint);
// Whether the handle names a port that OpenPort opened and ClosePort has not closed.
KV_MFC_EXPORT int ShdlcStandInPortOpen(unsigned int portHandle);
