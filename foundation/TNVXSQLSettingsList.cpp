/*
 * Reads and writes a list of connections as one QSettings array, and finds and sorts them by name.
 * Each entry's keys are handled by TNVXSQLSettings; the array position is set here. Writing first
 * collects the protected passwords, then replaces the array and commits once.
 */
#include "foundation/TNVXSQLSettingsList.h"

#include "foundation/TProtectedValue.h"
#include "foundation/settingswrite.h"

#include <QSettings>

#include <algorithm>

TNVXSQLSettingsList TNVXSQLSettingsList::FromSettings(QSettings &settings, const QString &key)
{
    TNVXSQLSettingsList list;
    if (key.isEmpty())
        return list;
    const int size = settings.beginReadArray(key);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        // The empty group makes the record read at the array entry just selected.
        list.append(TNVXSQLSettings::FromSettings(settings, QString()));
    }
    settings.endArray();
    return list;
}

void TNVXSQLSettingsList::Load(QSettings &settings, const QString &key)
{
    *this = FromSettings(settings, key);
}

bool TNVXSQLSettingsList::WriteSettings(const TNVXSQLSettingsList &list, QSettings &settings,
                                        const QString &key, QString *error)
{
    if (key.isEmpty())
        return true;
    // Every password is protected before the stored list is removed, so a failure loses nothing.
    const Kestrova::TProtectedValue protector = Kestrova::TProtectedValue::ForSettings(settings);
    // Runs parallel to the list: passwords.at(i) belongs to list.at(i).
    QStringList passwords;
    for (const TNVXSQLSettings &record : list) {
        QString stored;
        if (!record.StoredPassword(protector, stored, error))
            return false;
        passwords << stored;
    }
    settings.beginWriteArray(key);
    // An empty key removes everything in the current group, here the whole array. It must come
    // before setArrayIndex, which would narrow it to one entry. Saving two records over five thus
    // leaves no trace of the last three.
    settings.remove(QString());
    for (int i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(i);
        list.at(i).WriteKeys(settings, passwords.at(i));
    }
    settings.endArray();
    return Kestrova::CommitSettings(settings, error);
}

bool TNVXSQLSettingsList::Save(QSettings &settings, const QString &key, QString *error) const
{
    return WriteSettings(*this, settings, key, error);
}

int TNVXSQLSettingsList::IndexOf(const QString &name) const
{
    const QString wanted = name.toUpper();
    for (int i = 0; i < size(); ++i) {
        if (at(i).ConnectionName().toUpper() == wanted)
            return i;
    }
    return -1;
}

void TNVXSQLSettingsList::SortByName(bool ascending)
{
    // Descending order swaps the operands instead of negating the result, because std::sort needs
    // equal names to compare false both ways. Records with equal names may change places.
    std::sort(begin(), end(), [ascending](const TNVXSQLSettings &a, const TNVXSQLSettings &b) {
        return ascending ? a.ConnectionName() < b.ConnectionName()
                         : b.ConnectionName() < a.ConnectionName();
    });
}
