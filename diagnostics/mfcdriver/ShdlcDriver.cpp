// The serial protocol stand-in: opens and closes ports by name; every other entry point fails.
// Like the real driver with nothing plugged in, it finds a controller on no port unless
// KV_MFC_STANDIN_ADAPTERS names the port's device path (a comma-separated list).

#include "standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex mutex;
std::set<unsigned int> openPorts;
unsigned int nextHandle = 1;

const char kSettingsTail[] = ", 115200, ECHOOFF";

} // namespace

// The stand-in's mark, which no library of the maker's offers: the program tells the technician
// that no air flows when it finds it.
#ifndef KV_MFC_WITHOUT_STANDIN_MARK
KV_MFC_EXPORT int KestrovaStandInDriver()
{
    return 1;
}
#endif

KV_MFC_EXPORT void ShdlcStandInRecord(const char *line)
{
    const char *file = std::getenv("KV_MFC_STANDIN_RECORD");
    if (!file || !*file)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (FILE *out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line);
        std::fclose(out);
    }
}

KV_MFC_EXPORT int ShdlcStandInFails(const char *entryPoint)
{
    const char *list = std::getenv("KV_MFC_STANDIN_FAIL");
    if (!list)
        return 0;
    const std::string names = std::string(",") + list + ",";
    return names.find(std::string(",") + entryPoint + ",") != std::string::npos;
}

namespace {

bool ControllerAttached(const std::string &port)
{
    const char *list = std::getenv("KV_MFC_STANDIN_ADAPTERS");
    if (!list || port.empty())
        return false;
    const std::string names = std::string(",") + list + ",";
    return names.find("," + port + ",") != std::string::npos;
}

} // namespace

KV_MFC_EXPORT int ShdlcStandInPortOpen(unsigned int portHandle)
{
    std::lock_guard<std::mutex> lock(mutex);
    return openPorts.count(portHandle) != 0;
}

// The settings text is the port name (empty for none) followed by ", 115200, ECHOOFF".
KV_MFC_EXPORT int OpenPort(unsigned char portType, const char *settings, unsigned int *portHandle)
{
    const std::string text = settings ? settings : "";
    ShdlcStandInRecord(("OpenPort " + std::to_string(portType) + " " + text).c_str());
    const std::size_t tail = std::strlen(kSettingsTail);
    if (!portHandle || ShdlcStandInFails("OpenPort") || text.size() < tail
        || text.compare(text.size() - tail, tail, kSettingsTail) != 0
        || !ControllerAttached(text.substr(0, text.size() - tail)))
        return kStandInError;
    std::lock_guard<std::mutex> lock(mutex);
    *portHandle = nextHandle++;
    openPorts.insert(*portHandle);
    return 0;
}

KV_MFC_EXPORT int ClosePort(unsigned int portHandle)
{
    ShdlcStandInRecord(("ClosePort " + std::to_string(portHandle)).c_str());
    if (ShdlcStandInFails("ClosePort"))
        return kStandInError;
    std::lock_guard<std::mutex> lock(mutex);
    return openPorts.erase(portHandle) ? 0 : kStandInError;
}

KV_MFC_UNSUPPORTED(GetDeviceInfo)
KV_MFC_UNSUPPORTED(GetPortInformation)
KV_MFC_UNSUPPORTED(GetVersionString)
KV_MFC_UNSUPPORTED(GetVersionNbr)
KV_MFC_UNSUPPORTED(GetDeviceErrorState)
KV_MFC_UNSUPPORTED(DeviceReset)
KV_MFC_UNSUPPORTED(FactoryReset)
KV_MFC_UNSUPPORTED(GetDeviceAddress)
KV_MFC_UNSUPPORTED(SetDeviceAddress)
KV_MFC_UNSUPPORTED(GetBaudrate)
KV_MFC_UNSUPPORTED(SetBaudrate)
