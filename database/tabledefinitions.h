#pragma once

#include "sql/TNVXSQLTable.h"

// Definitions of the six configuration and state tables of the application database.
//
// A table that changed since it was first created has a base definition (as the schema first
// creates it) and a current one (as it is read and written at database version 15); the
// schema upgrade adds each later column at its position in the current definition, so column
// positions are fixed. UserLists and NotificationConfig never changed: one definition serves
// as both.
//
// Each definition is built once, on first use, under the compiler's one-time initialisation
// guard, then only read, without a lock, by every table object in every thread until exit.
namespace Kestrova::Database {

// "Devices": DevicesID, serial, connected, lastUpdated.
const TNVXSQLTable &DevicesBaseTable();
// The base plus syncing, State and the JSON columns Status (6), Diagnostics (7), Network (8),
// lastLogRecord (9) and UpdateState (10).
const TNVXSQLTable &DevicesTable();

// The first form of the device configurations, named "DeviceLocations".
const TNVXSQLTable &DeviceConfigsBaseTable();
// "DeviceConfigs": DevicesID, LocationID, DeviceName, HostName, Disabled.
const TNVXSQLTable &DeviceConfigsTable();

// "Location": LocationID, name.
const TNVXSQLTable &LocationBaseTable();
// The base plus EmailConfigID, Timezone, NotificationConfigID, DefaultConfig, UserListsID and
// their three foreign keys.
const TNVXSQLTable &LocationTable();

// "UserLists", base and current alike.
const TNVXSQLTable &UserListsTable();

// "EmailConfig" with its first column fromAddress.
const TNVXSQLTable &EmailConfigBaseTable();
// The base without fromAddress, plus Name at the end.
const TNVXSQLTable &EmailConfigTable();

// "NotificationConfig", base and current alike.
const TNVXSQLTable &NotificationConfigTable();

} // namespace Kestrova::Database
