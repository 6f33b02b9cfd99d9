/*
 * Gives database code a settings object with no file behind it. The unit of measure is held in
 * memory and can be changed, while the other getters return empty values. The database setters
 * report success but drop what they are given, so reading back yields a default object.
 */
#pragma once

#include "foundation/TKVSettingsBase.h"

// The settings the benchmarks' database objects see: unit 10, nothing else stored.
class TBenchSettings : public Kestrova::TKVSettingsBase
{
public:
    TBenchSettings() { units.Set(10); }
    QString SetupPath() const override { return QString(); }
    TUnitsOfMeasure UnitsOfMeasure() const override { return units; }
    bool SetUnitsOfMeasure(TUnitsOfMeasure value) override
    {
        units = value;
        return true;
    }
    QStringList TimeZoneNames() const override { return {}; }
    void NoOperation(const QVariant &) override {}
    TNVXSQLSettingsList DatabaseList() override { return TNVXSQLSettingsList(); }
    bool SetDatabaseList(const TNVXSQLSettingsList &) override { return true; }
    TNVXSQLSettings Database() override { return TNVXSQLSettings(); }
    bool SetDatabase(const TNVXSQLSettings &) override { return true; }
    QString StyleSheet() const override { return QString(); }

private:
    TUnitsOfMeasure units;
};
