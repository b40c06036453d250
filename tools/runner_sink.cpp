#include "runner_sink.h"

#include <iostream>

#include "event_line.h"

void RunnerSink::onEvent(const host::Event& event)
{
    const std::string line = eventLine(event);
    std::unique_lock<std::mutex> lock(mutex_);
    if (events_ != nullptr) {
        *events_ << line << '\n';
        events_->flush();
    }
    if (event.name != "SendSP") {
        return;
    }
    const unsigned long long round = ++rounds_[event.dataId];
    std::cerr << roundSummary(event, round) << std::endl;
}

unsigned long long RunnerSink::rounds(unsigned int dataId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = rounds_.find(dataId);
    return found == rounds_.end() ? 0 : found->second;
}
