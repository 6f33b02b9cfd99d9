#pragma once

#include <QString>

#include <memory>

namespace Kestrova::Utility {

// The flow controller's two driver libraries, loaded once for the whole program from the
// program's own folder, or from the folder the setting misc/mfcLibraryFolder names when that is
// an absolute path; never through the system's library search.
//
// Loads are counted: every LoadMFCLibraries is matched by one UnloadMFCLibraries, and the
// libraries go only with the last, so that closing one controller leaves them to the others.
// 0 when both libraries and all their entry points are there; -2 when a library does not load
// (a loaded protocol library stays loaded, nothing is looked up); -1 when an entry point is
// missing.
int LoadMFCLibraries();
void UnloadMFCLibraries();

// What is loaded now: 0 the protocol library, 1 the controller library.
bool MFCLibraryLoaded(int library);
// How many of the entry points were found by the last load.
int MFCEntryPointsFound();
// The file a library is loaded from.
QString MFCLibraryPath(int library);
// Whether a library loaded now is the stand-in built with the program rather than the maker's.
bool MFCStandInLoaded();

// A mass-flow controller behind a USB-serial adapter, driven in standard litres per minute
// (SLM) through the driver libraries. The port is found and opened by the first SetFlow; Close
// sets the flow to 0, closes the port and gives the libraries back. GUI thread only.
class TMFCController
{
public:
    static constexpr double FullScaleSLM = 200.0;

    TMFCController();
    // Closes the controller when Close has not.
    ~TMFCController();

    TMFCController(const TMFCController &) = delete;
    TMFCController &operator=(const TMFCController &) = delete;

    // False when the libraries did not load; then nothing is ever called.
    bool IsAvailable() const { return available; }
    bool IsOpen() const { return handle && handle->open; }

    // Whether a stand-in library, not the maker's, answers this controller's calls: then no air
    // ever flows.
    bool IsStandIn() const;
    // What a window tells the technician once a stand-in has answered, in their words.
    static QString StandInNotice();

    // True when the controller took the set-point; 0 stops the flow.
    bool SetFlow(double slm);
    // The measured flow in SLM; 0 also for no reading.
    double ReadFlow();
    void Close();

    // The device path ("/dev/ttyUSB0"; on Windows the name, "COM7") of the first serial port,
    // in the system's order, whose USB serial number is one of the accepted adapters'; empty
    // when there is none. The driver library opens the port by it.
    static QString FindAdapterPort();

private:
    struct tHandle
    {
        quint32 port = 0;
        bool open = false;
    };

    std::unique_ptr<tHandle> handle;
    bool available = false;
    bool closed = false;
};

} // namespace Kestrova::Utility
