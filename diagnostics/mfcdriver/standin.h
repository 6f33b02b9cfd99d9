#pragma once

// What both stand-ins are made of.

#define KV_MFC_EXPORT extern "C" __attribute__((visibility("default")))

// The code every failing call answers.
constexpr int kStandInError = 0x2F;

// An entry point the stand-ins do not offer: it records its call and fails.
#define KV_MFC_UNSUPPORTED(name)                                                                   \
    KV_MFC_EXPORT int name()                                                                       \
    {                                                                                              \
        ShdlcStandInRecord(#name);                                                                 \
        return kStandInError;                                                                      \
    }
