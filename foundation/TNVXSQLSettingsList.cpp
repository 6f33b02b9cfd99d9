#include "foundation/TNVXSQLSettingsList.h"

#include <QSettings>

#include <algorithm>

TNVXSQLSettingsList TNVXSQLSettingsList::FromSettings(QSettings& settings, const QString& key)
{
    TNVXSQLSettingsList list;
    if (key.isEmpty())
        return list;
    const int size = settings.beginReadArray(key);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        list.append(TNVXSQLSettings::FromSettings(settings, QString()));
    }
    settings.endArray();
    return list;
}

void TNVXSQLSettingsList::Load(QSettings& settings, const QString& key)
{
    *this = FromSettings(settings, key);
}

void TNVXSQLSettingsList::WriteSettings(const TNVXSQLSettingsList& list, QSettings& settings, const QString& key)
{
    if (key.isEmpty())
        return;
    settings.beginWriteArray(key);
    settings.remove(QString());
    for (int i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(i);
        TNVXSQLSettings::WriteSettings(list.at(i), settings, QString());
    }
    settings.endArray();
}

void TNVXSQLSettingsList::Save(QSettings& settings, const QString& key) const
{
    WriteSettings(*this, settings, key);
}

int TNVXSQLSettingsList::IndexOf(const QString& name) const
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
    std::sort(begin(), end(), [ascending](const TNVXSQLSettings& a, const TNVXSQLSettings& b) {
        return ascending ? a.ConnectionName() < b.ConnectionName() : b.ConnectionName() < a.ConnectionName();
    });
}
