#pragma once

#include "foundation/TNVXSQLSettings.h"

#include <QList>

// The database connections that the user has saved, in order; stored as a settings array.
class TNVXSQLSettingsList : public QList<TNVXSQLSettings>
{
public:
    using QList<TNVXSQLSettings>::QList;
    TNVXSQLSettingsList() = default;
    TNVXSQLSettingsList(const QList<TNVXSQLSettings> &other) : QList<TNVXSQLSettings>(other) {}

    // The list in the array under the key; an empty key reads nothing and gives an empty list.
    static TNVXSQLSettingsList FromSettings(QSettings &settings, const QString &key);
    void Load(QSettings &settings, const QString &key);
    // Replaces the whole array under the key, so no entry of a longer earlier list survives.
    // An empty key writes nothing. False, with the reason, when a password cannot be protected
    // (nothing is written then) or the list did not reach the settings' file.
    static bool WriteSettings(const TNVXSQLSettingsList &list, QSettings &settings,
                              const QString &key, QString *error = nullptr);
    bool Save(QSettings &settings, const QString &key, QString *error = nullptr) const;

    // The index of the first record whose name equals the name, ignoring letter case; -1 if none.
    int IndexOf(const QString &name) const;
    // Orders by connection name, code unit by code unit, so upper case sorts before lower case.
    void SortByName(bool ascending);
};

Q_DECLARE_METATYPE(TNVXSQLSettingsList)
