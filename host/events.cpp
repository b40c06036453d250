#include "zozhost/events.h"

#include <mutex>
#include <utility>

namespace host {
namespace {

std::mutex sinkMutex;
std::shared_ptr<EventSink> currentSink;

}  // namespace

std::shared_ptr<EventSink> setEventSink(std::shared_ptr<EventSink> sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}

ServiceResults serviceResults()
{
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
    }
    return sink ? sink->results() : ServiceResults();
}

void emitEvent(Event event)
{
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
    }
    if (!sink) {
        return;
    }
    event.time = std::chrono::system_clock::now();
    sink->onEvent(event);
}

}  // namespace host
