#pragma once

#include "tests/support/patience.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

// Kiosk images as the firmware build makes them: objcopy turns random bytes into Motorola
// S-records with 32-bit addresses (an S0 header, S3 data lines, an S7 start record).
class FirmwareImages
{
public:
    // The image of size random bytes (a multiple of 4, as the kiosk's records must be); empty,
    // with Error() set, when objcopy fails.
    QByteArray Make(int size, quint32 seed = 7)
    {
        const QString input = dir.filePath(QStringLiteral("image%1.bin").arg(size));
        const QString output = dir.filePath(QStringLiteral("KVFK60_%1.S19").arg(size));
        QByteArray data(size, '\0');
        QRandomGenerator random(seed);
        for (char &byte : data)
            byte = char(random.bounded(256));
        QFile binary(input);
        if (!binary.open(QIODevice::WriteOnly) || binary.write(data) != size) {
            error = QStringLiteral("cannot write ") + input;
            return QByteArray();
        }
        binary.close();
        QProcess objcopy;
        objcopy.start(QStringLiteral("objcopy"),
                      {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                       QStringLiteral("srec"), QStringLiteral("--srec-forceS3"), input, output});
        if (!objcopy.waitForFinished(KestrovaTest::Patient(2500))
            || objcopy.exitStatus() != QProcess::NormalExit || objcopy.exitCode() != 0) {
            error = QStringLiteral("objcopy failed: ") + objcopy.errorString() + QLatin1Char(' ')
                    + QString::fromLocal8Bit(objcopy.readAllStandardError());
            return QByteArray();
        }
        QFile image(output);
        if (!image.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read ") + output;
            return QByteArray();
        }
        return image.readAll();
    }

    QString Error() const { return error; }
    QString Path(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString error;
};
