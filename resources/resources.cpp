#include "resources/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it is
// called from here, outside any namespace.
static void InitCompiledResources()
{
    Q_INIT_RESOURCE(resources);
}

void Kestrova::InitResources()
{
    static const bool registered = (InitCompiledResources(), true);
    Q_UNUSED(registered);
}
