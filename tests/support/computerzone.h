#pragma once

// The computer's time zone for one test: TZ is set and the C library told; the earlier value
// (or its absence) is put back when the object goes.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class TComputerZone
{
public:
    explicit TComputerZone(const QByteArray &zone)
        : wasSet(qEnvironmentVariableIsSet("TZ")), before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TComputerZone()
    {
        if (wasSet) {
            qputenv("TZ", before);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    TComputerZone(const TComputerZone &) = delete;
    TComputerZone &operator=(const TComputerZone &) = delete;

private:
    bool wasSet;
    QByteArray before;
};
