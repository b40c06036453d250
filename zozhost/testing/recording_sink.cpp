#include "zozhost/testing/recording_sink.h"

#include <algorithm>

namespace zozhost {

void RecordingSink::onEvent(const Event& event)
{
    std::function<void(const Event&)> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
        if (hook_ && event.name == hookName_) {
            action.swap(hook_);
        }
    }
    changed_.notify_all();
    if (action) {
        action(event);
    }
}

void RecordingSink::onNext(const std::string& name, std::function<void(const Event&)> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hookName_ = name;
    hook_ = std::move(action);
}

ServiceResults RecordingSink::results() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

void RecordingSink::setResults(const ServiceResults& results)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = results;
}

std::vector<Event> RecordingSink::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<Event> RecordingSink::named(const std::string& name) const
{
    std::vector<Event> result;
    std::lock_guard<std::mutex> lock(mutex_);
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(result),
                 [&](const Event& e) { return e.name == name; });
    return result;
}

std::size_t RecordingSink::count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const Event& e) { return e.name == name; }));
}

std::vector<std::thread::id> RecordingSink::threadsOf(const std::string& name) const
{
    std::vector<std::thread::id> threads;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].name == name) {
            threads.push_back(threads_[i]);
        }
    }
    return threads;
}

void RecordingSink::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    threads_.clear();
}

bool RecordingSink::waitUntil(const std::function<bool(const std::vector<Event>&)>& done,
                              std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool RecordingSink::waitForCount(const std::string& name, std::size_t n,
                                 std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [&](const std::vector<Event>& events) {
            return static_cast<std::size_t>(
                       std::count_if(events.begin(), events.end(),
                                     [&](const Event& e) { return e.name == name; })) >= n;
        },
        timeout);
}

}  // namespace zozhost
