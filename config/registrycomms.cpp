#include "config/registrycomms.h"

#include "comms/TCommsAPI.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"

#include <QRegularExpression>

#include <type_traits>
#include <utility>

namespace Kestrova::Utility {

namespace {

// The manager reaches the editors as a catalogue only once it is one; until then the editors
// are handed their catalogue directly.
template <typename TManager>
std::shared_ptr<TCommsAPI> AsCatalogue(const std::shared_ptr<TManager> &manager)
{
    if constexpr (std::is_base_of_v<TCommsAPI, TManager>) {
        return manager;
    } else {
        (void)manager;
        return {};
    }
}

template <typename TManager, typename = void>
struct THasStatus : std::false_type
{
};
template <typename TManager>
struct THasStatus<TManager, std::void_t<decltype(std::declval<const TManager &>().Status())>>
    : std::true_type
{
};

template <typename TManager>
TStatus StatusOf(const std::shared_ptr<TManager> &manager)
{
    if constexpr (THasStatus<TManager>::value) {
        return manager ? TStatus(manager->Status()) : TStatus();
    } else {
        (void)manager;
        return TStatus();
    }
}

} // namespace

std::shared_ptr<TCommsAPI> RegistryComms()
{
    return AsCatalogue(GetCommsManager());
}

TStatus RegistryStatus()
{
    return StatusOf(GetCommsManager());
}

TDiagnostics RegistryDiagnostics()
{
    const auto manager = GetCommsManager();
    return manager ? manager->Diagnostics() : TDiagnostics();
}

bool IsFileSerial(const QString &serial)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    return digits.match(serial).hasMatch();
}

} // namespace Kestrova::Utility
