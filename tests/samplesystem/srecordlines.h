#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// S-record lines and firmware files for the sample-system tests.
namespace SRecordLines {

// One line: "S", the type, the count, the address (addressBytes wide), the data and the
// checksum, in upper-case hexadecimal.
inline QString Line(int type, quint32 address, const QByteArray &data, int addressBytes)
{
    QByteArray body;
    for (int i = addressBytes - 1; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body.append(data);
    const int count = body.size() + 1;
    unsigned sum = static_cast<unsigned>(count);
    for (char byte : body)
        sum += static_cast<quint8>(byte);
    body.prepend(char(count));
    body.append(char(~sum & 0xFF));
    return QStringLiteral("S%1").arg(type) + QString::fromLatin1(body.toHex().toUpper());
}

inline QString S0(const QByteArray &text = "KVSS")
{
    return Line(0, 0, text, 2);
}
// 16 data bytes at the address.
inline QString S3(quint32 address)
{
    return Line(3, address, QByteArray(16, char(address & 0x7F)), 4);
}
inline QString S1(quint16 address)
{
    return Line(1, address, QByteArray(4, 'a'), 2);
}
inline QString S2(quint32 address)
{
    return Line(2, address, QByteArray(4, 'b'), 3);
}
inline QString S7()
{
    return Line(7, 0x1000, QByteArray(), 4);
}

// The S3 lines of an image of count lines from 0x0ABC0000 on (letters in every address).
inline QStringList DataLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << S3(0x0ABC0000u + 16u * static_cast<quint32>(i));
    return lines;
}

// A whole image: S0, count S3 lines, S7.
inline QStringList Image(int count)
{
    return QStringList{S0()} + DataLines(count) + QStringList{S7()};
}

inline QString Write(const QDir &folder, const QString &name, const QByteArray &content)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

inline QString Write(const QDir &folder, const QString &name, const QStringList &lines)
{
    return Write(folder, name, lines.join(QLatin1Char('\n')).toLatin1() + '\n');
}

} // namespace SRecordLines
