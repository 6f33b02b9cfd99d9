#include "comms/TCommsConnectionManager.h"

namespace Kestrova {

TCommsConnectionManager::TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings,
                                                 QObject *parent)
    : QObject(parent), settings(std::move(settings))
{
}

TCommsConnectionManager::~TCommsConnectionManager() = default;

} // namespace Kestrova
