#include "zozhost/events.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace host {
namespace {

// Callers read the installed sink under a shared lock; installing another
// takes the lock exclusively, so it returns the old sink only once no caller
// can be using it any more, and a caller inside a slow sink makes the
// installer wait on the lock instead of spinning.
std::shared_mutex sinkMutex;
std::shared_ptr<EventSink> installedSink;

class Inside {
public:
    Inside() : lock_(sinkMutex) {}

    EventSink* sink() const { return installedSink.get(); }

private:
    std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace

std::shared_ptr<EventSink> setEventSink(std::shared_ptr<EventSink> sink)
{
    std::unique_lock<std::shared_mutex> lock(sinkMutex);
    std::swap(installedSink, sink);
    return sink;
}

ServiceResults serviceResults()
{
    const Inside inside;
    EventSink* sink = inside.sink();
    return sink != nullptr ? sink->results() : ServiceResults();
}

bool eventWanted(const char* name)
{
    const Inside inside;
    EventSink* sink = inside.sink();
    return sink != nullptr && sink->wants(name);
}

bool argumentsWanted(const char* name)
{
    const Inside inside;
    EventSink* sink = inside.sink();
    return sink != nullptr && sink->wantsArguments(name);
}

void emitEvent(Event event)
{
    const Inside inside;
    EventSink* sink = inside.sink();
    if (sink == nullptr) {
        return;
    }
    event.time = std::chrono::system_clock::now();
    sink->onEvent(event);
}

}  // namespace host
