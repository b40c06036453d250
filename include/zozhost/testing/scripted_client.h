#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "zozhost/bacnet_client.h"

namespace zozhost {

// A BACnet client for tests: every send and every receive takes the next
// scripted step; with none left it fails (result 0).
class ScriptedClient : public BacnetClient {
public:
    struct Request {
        std::uint16_t objectType;
        std::uint32_t instance;
        std::uint32_t property;
        std::uint32_t arrayIndex;
    };

    // A successful send followed by a receive that yields `value`.
    void pushRead(float value);
    void pushSend(int result);
    void pushReceive(int result, float value = 0);
    // The next send throws std::runtime_error with `message`.
    void pushSendThrow(const char* message);
    // The next send waits until release() or cancel() is called (a request
    // in flight).
    void pushSendBlocked();
    void release();
    // A failed send or receive that says why; plain failures (result 0
    // above) report BacnetFailure::Kind::None.
    void pushSendFailure(const BacnetFailure& failure);
    void pushReceiveFailure(const BacnetFailure& failure);

    std::vector<Request> requests() const;
    std::size_t pending() const;

    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex) override;
    int receive(float& value) override;
    BacnetFailure lastFailure() const override;
    // Wakes a blocked send; it and every later call fail as cancelled.
    void cancel() override;

private:
    struct SendStep {
        int result;
        const char* throwMessage;
        bool blocked;
        BacnetFailure failure;
    };
    struct ReceiveStep {
        int result;
        float value;
        BacnetFailure failure;
    };

    // Records the outcome of a call for lastFailure().
    int finish(int result, BacnetFailure failure);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasedFlag_ = false;
    bool cancelled_ = false;
    BacnetFailure lastFailure_;
    std::deque<SendStep> sends_;
    std::deque<ReceiveStep> receives_;
    std::vector<Request> requests_;
};

}  // namespace zozhost
