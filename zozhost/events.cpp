#include "zozhost/events.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace zozhost {
namespace {

// Callers count themselves in while they use the installed sink. Installing
// another swaps the pointer, then waits until every caller that may still
// hold the old one has left, and only then lets the old one go. No lock is
// held while a sink runs: a sink may call back into a device that takes
// locks of its own, in any order, as a host service may.
std::atomic<EventSink*> currentSink{nullptr};
std::atomic<unsigned> callersInside{0};
std::atomic<bool> installerWaiting{false};
std::mutex installMutex;  // one installer at a time; keeps installedSink
std::shared_ptr<EventSink> installedSink;
std::mutex leftMutex;  // a caller that leaves last wakes a waiting installer
std::condition_variable callersLeft;

class Inside {
public:
    Inside() { callersInside.fetch_add(1); }
    ~Inside()
    {
        if (callersInside.fetch_sub(1) == 1 && installerWaiting.load()) {
            std::lock_guard<std::mutex> lock(leftMutex);
            callersLeft.notify_all();
        }
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

    EventSink* sink() const { return currentSink.load(); }
};

}  // namespace

std::shared_ptr<EventSink> setEventSink(std::shared_ptr<EventSink> sink)
{
    std::lock_guard<std::mutex> install(installMutex);
    currentSink.store(sink.get());
    installerWaiting.store(true);
    {
        std::unique_lock<std::mutex> lock(leftMutex);
        callersLeft.wait(lock, [] { return callersInside.load() == 0; });
    }
    installerWaiting.store(false);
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

}  // namespace zozhost
