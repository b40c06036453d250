#include "zozhost/testing/scripted_client.h"

namespace zozhost {

void ScriptedClient::pushRead(float value)
{
    pushSend(1);
    pushReceive(1, value);
}

void ScriptedClient::pushSend(int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({result, nullptr, false, {}});
}

void ScriptedClient::pushReceive(int result, float value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    receives_.push_back({result, value, {}});
}

void ScriptedClient::pushSendThrow(const char* message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({0, message, false, {}});
}

void ScriptedClient::pushSendBlocked()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({1, nullptr, true, {}});
}

void ScriptedClient::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releasedFlag_ = true;
    }
    released_.notify_all();
}

void ScriptedClient::pushSendFailure(const BacnetFailure& failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back({0, nullptr, false, failure});
}

void ScriptedClient::pushReceiveFailure(const BacnetFailure& failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    receives_.push_back({0, 0, failure});
}

void ScriptedClient::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    released_.notify_all();
}

BacnetFailure ScriptedClient::lastFailure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFailure_;
}

int ScriptedClient::finish(int result, BacnetFailure failure)
{
    if (cancelled_) {
        result = 0;
        failure.kind = BacnetFailure::Kind::Cancelled;
    }
    if (result != 0) {
        failure = {};
    }
    if (!requests_.empty()) {
        failure.objectType = requests_.back().objectType;
        failure.instance = requests_.back().instance;
        failure.property = requests_.back().property;
    }
    lastFailure_ = failure;
    return result;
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
    if (sends_.empty() || cancelled_) {
        return finish(0, {});
    }
    const SendStep step = sends_.front();
    sends_.pop_front();
    if (step.throwMessage != nullptr) {
        throw std::runtime_error(step.throwMessage);
    }
    if (step.blocked) {
        released_.wait(lock, [this] { return releasedFlag_ || cancelled_; });
    }
    return finish(step.result, step.failure);
}

int ScriptedClient::receive(float& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (receives_.empty() || cancelled_) {
        return finish(0, {});
    }
    const ReceiveStep step = receives_.front();
    receives_.pop_front();
    if (step.result != 0) {
        value = step.value;
    }
    return finish(step.result, step.failure);
}

}  // namespace zozhost
