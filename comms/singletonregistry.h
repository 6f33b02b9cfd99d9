#pragma once

#include <memory>

// The objects that exist once per process: the settings object, the application database
// object and the communication thread with its connection manager. Start-up creates them in
// that order, stores each here before it builds the main window and never replaces them; every
// other part of the program reaches them through the accessors below.
//
// The registry lives with the communication code because it hands out the connection manager
// of the communication thread, and this folder is the first that sees all three types.
namespace Kestrova {

class TCommsConnectionManager;
class TCommsThread;
class TKVUSettings;

namespace Database {
class TKVDatabase;
}

// The process-wide block. Its members are released in reverse order when the block is
// destroyed after main has returned: the communication thread, the database object, then the
// settings object, each only when no other holder is left.
struct TSingletonRegistry
{
    std::shared_ptr<TKVUSettings> settings;
    std::shared_ptr<Database::TKVDatabase> database;
    std::shared_ptr<TCommsThread> commsThread;
};

// The block, created empty on first use by whichever thread comes first.
TSingletonRegistry &SingletonRegistry();

// The pointers themselves hold no lock: start-up writes them in the GUI thread before any
// other thread starts reading them. Each getter answers a copy, empty before its setter ran.
void SetSettings(std::shared_ptr<TKVUSettings> settings);
std::shared_ptr<TKVUSettings> GetSettings();
void SetDatabase(std::shared_ptr<Database::TKVDatabase> database);
std::shared_ptr<Database::TKVDatabase> GetDatabase();
void SetCommsThread(std::shared_ptr<TCommsThread> thread);
std::shared_ptr<TCommsThread> GetCommsThread();

// The manager published by the stored communication thread; empty when no thread is stored or
// it has not created its manager yet.
std::shared_ptr<TCommsConnectionManager> GetCommsManager();

} // namespace Kestrova
