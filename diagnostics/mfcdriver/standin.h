#pragma once

// What the controller stand-in uses of the protocol stand-in besides its entry points.

#define KV_MFC_EXPORT extern "C" __attribute__((visibility("default")))

// Appends the call's line to the file named by KV_MFC_STANDIN_RECORD, when it is set.
KV_MFC_EXPORT void ShdlcStandInRecord(const char *line);
// Whether KV_MFC_STANDIN_FAIL names the entry point.
KV_MFC_EXPORT int ShdlcStandInFails(const char *entryPoint);
// Whether the handle names a port that OpenPort opened and ClosePort has not closed.
KV_MFC_EXPORT int ShdlcStandInPortOpen(unsigned int portHandle);

// Offered by both stand-ins and by neither of the maker's libraries: the program tells the
// technician that no air flows when it finds it.
KV_MFC_EXPORT int KestrovaStandInDriver();

// The code every failing call answers.
constexpr int kStandInError = 0x2F;

// An entry point the stand-ins do not offer: it records its call and fails.
#define KV_MFC_UNSUPPORTED(name)                                                                   \
    KV_MFC_EXPORT int name()                                                                       \
    {                                                                                              \
        ShdlcStandInRecord(#name);                                                                 \
        return kStandInError;                                                                      \
    }
