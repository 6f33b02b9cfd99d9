#pragma once

#include <QStringList>

// The ODBC drivers registered on this computer, as the driver manager lists them (SQLDrivers):
// odbcinst.ini through unixODBC, the registry on Windows. The driver manager is the one Qt's ODBC
// plugin uses, loaded by name when it is asked. False, with an empty list, when it cannot be
// loaded or does not answer.
bool RegisteredOdbcDrivers(QStringList &drivers);
