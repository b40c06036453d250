#include "zozhost/testing/scripted_client.h"

namespace host {

void ScriptedClient::pushRead(float value)
{
    // Each push locks separately, so another thread may see the send step before its receive step.
    pushSend(1);
    pushReceive(1, value);
}

void ScriptedClient::pushSend(int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({result, nullptr, false});
}

void ScriptedClient::pushReceive(int result, float value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    receives_.push_back({result, value});
}

void ScriptedClient::pushSendThrow(const char* message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({0, message, false});
}

void ScriptedClient::pushSendBlocked()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({1, nullptr, true});
}

void ScriptedClient::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays set, so a release that comes before the blocked send still lets it through, as it
        // does later ones.
        releasedFlag_ = true;
    }
    released_.notify_all();
}

std::vector<ScriptedClient::Request> ScriptedClient::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t ScriptedClient::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_.size() + receives_.size();
}

int ScriptedClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                     std::uint32_t property, std::uint32_t arrayIndex)
{
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.push_back({objectType, instance, property, arrayIndex});
    if (sends_.empty()) {
        return 0;
    }
    const SendStep step = sends_.front();
    sends_.pop_front();
    if (step.throwMessage != nullptr) {
        throw std::runtime_error(step.throwMessage);
    }
    if (step.blocked) {
        released_.wait(lock, [this] { return releasedFlag_; });
    }
    return step.result;
}

int ScriptedClient::receive(float& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (receives_.empty()) {
        return 0;
    }
    const ReceiveStep step = receives_.front();
    receives_.pop_front();
    if (step.result != 0) {
        value = step.value;
    }
    return step.result;
}

}  // namespace host
