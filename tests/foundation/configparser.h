#pragma once

#include "tests/support/patience.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// The INI file as Python's configparser reads it: section -> key -> value, with the double
// quotes that QSettings puts around values holding "=", "," or ";" taken off.
inline QJsonObject ReadWithConfigParser(const QString &path)
{
    const QString script = QStringLiteral(
        "import configparser, json, sys\n"
        "c = configparser.RawConfigParser(strict=False)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1])\n"
        "unquote = lambda v: v[1:-1] if len(v) > 1 and v[0] == v[-1] == '\"' else v\n"
        "print(json.dumps({s: {k: unquote(v) for k, v in c[s].items()} for s in c.sections()}))\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(KestrovaTest::Patient(7500)) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
