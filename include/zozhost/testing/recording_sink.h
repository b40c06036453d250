#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zozhost/events.h"

namespace zozhost {

// Keeps every event for tests to inspect and answers with the results a
// test set; safe to use from several threads.
class RecordingSink : public EventSink {
public:
    void onEvent(const Event& event) override;
    ServiceResults results() const override;
    void setResults(const ServiceResults& results);

    std::vector<Event> events() const;
    std::vector<Event> named(const std::string& name) const;
    std::size_t count(const std::string& name) const;
    // The threads that made the host calls of the events named `name`, in
    // their order.
    std::vector<std::thread::id> threadsOf(const std::string& name) const;
    void clear();

    // Waits until `done` holds for the events so far, or the time-out ends.
    bool waitUntil(const std::function<bool(const std::vector<Event>&)>& done,
                   std::chrono::milliseconds timeout) const;
    // Waits until at least `n` events named `name` arrived.
    bool waitForCount(const std::string& name, std::size_t n,
                      std::chrono::milliseconds timeout) const;

    // Runs `action` once, for the next event named `name`: after it is
    // recorded, on the thread that made the host call, with no lock of the
    // sink held, so that it may call back into the device as a host service
    // may.
    void onNext(const std::string& name, std::function<void(const Event&)> action);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::thread::id> threads_;  // the caller of each event
    ServiceResults results_;
    std::string hookName_;
    std::function<void(const Event&)> hook_;
};

}  // namespace zozhost
