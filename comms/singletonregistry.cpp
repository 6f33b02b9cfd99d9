/*
 * Keeps the process-wide pointers in one block, which the setters and getters reach through the
 * same function.
 */
#include "comms/singletonregistry.h"

namespace Kestrova {

TSingletonRegistry &SingletonRegistry()
{
    // A function-local static is built on first use, and the language guards its construction when
    // several threads arrive at once.
    static TSingletonRegistry registry;
    return registry;
}

void SetSettings(std::shared_ptr<TKVUSettings> settings)
{
    SingletonRegistry().settings = std::move(settings);
}

std::shared_ptr<TKVUSettings> GetSettings()
{
    return SingletonRegistry().settings;
}

void SetDatabase(std::shared_ptr<Database::TKVDatabase> database)
{
    SingletonRegistry().database = std::move(database);
}

std::shared_ptr<Database::TKVDatabase> GetDatabase()
{
    return SingletonRegistry().database;
}

void SetCommsThread(std::shared_ptr<TCommsThread> thread)
{
    SingletonRegistry().commsThread = std::move(thread);
}

std::shared_ptr<TCommsThread> GetCommsThread()
{
    return SingletonRegistry().commsThread;
}

} // namespace Kestrova
