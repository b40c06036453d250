#include "zozhost/events.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace host {
namespace {

// The installed sink is read without a lock: a caller counts itself in
// before it loads the pointer, and a new sink's installer waits until every
// caller that may hold the old one has left before it lets the old one go.
std::atomic<EventSink*> currentSink{nullptr};
std::atomic<unsigned> callersInside{0};
std::mutex installMutex;
std::shared_ptr<EventSink> installedSink;

class Inside {
public:
    Inside() { callersInside.fetch_add(1, std::memory_order_acq_rel); }
    ~Inside() { callersInside.fetch_sub(1, std::memory_order_acq_rel); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

    EventSink* sink() const { return currentSink.load(std::memory_order_acquire); }
};

}  // namespace

std::shared_ptr<EventSink> setEventSink(std::shared_ptr<EventSink> sink)
{
    std::lock_guard<std::mutex> lock(installMutex);
    currentSink.store(sink.get(), std::memory_order_release);
    while (callersInside.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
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
