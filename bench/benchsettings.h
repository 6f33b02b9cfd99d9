#pragma once

#include "foundation/TKVSettingsBase.h"

// The settings the benchmarks' database objects see: unit 10, nothing else stored.
class TBenchSettings : public Kestrova::TKVSettingsBase
{
public:
    TBenchSettings() { units.Set(10); }
    QString SetupPath() const override { return QString(); }
    TUnitsOfMeasure UnitsOfMeasure() const override { return units; }
    void SetUnitsOfMeasure(TUnitsOfMeasure value) override { units = value; }
    QStringList TimeZoneNames() const override { return {}; }
    void NoOperation(const QVariant &) override {}
    TNVXSQLSettingsList DatabaseList() override { return TNVXSQLSettingsList(); }
    void SetDatabaseList(const TNVXSQLSettingsList &) override {}
    TNVXSQLSettings Database() override { return TNVXSQLSettings(); }
    void SetDatabase(const TNVXSQLSettings &) override {}
    QString StyleSheet() const override { return QString(); }

private:
    TUnitsOfMeasure units;
};
