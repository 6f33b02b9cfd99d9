#pragma once

#include "foundation/TKVSettingsBase.h"

#include <QObject>

#include <memory>

namespace Kestrova {

// The connection manager of the communication thread: it lives in that thread and is reached
// by other threads through queued calls and queued signals.
class TCommsConnectionManager : public QObject
{
    Q_OBJECT

public:
    explicit TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings,
                                     QObject *parent = nullptr);
    ~TCommsConnectionManager() override;

    TCommsConnectionManager(const TCommsConnectionManager &) = delete;
    TCommsConnectionManager &operator=(const TCommsConnectionManager &) = delete;

private:
    std::shared_ptr<TKVSettingsBase> settings;
};

} // namespace Kestrova
