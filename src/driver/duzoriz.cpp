#include "driver/duzoriz.h"

#include <chrono>
#include <exception>

#include <boost/thread/lock_types.hpp>

#include "core/log_line.h"

namespace {

constexpr std::chrono::seconds kRoundPeriod(5);
constexpr std::uint32_t kNoArrayIndex = 4294967295u;

}  // namespace

duzoriz::duzoriz()
{
    deviceType_ = "duzoriz";
    driverFlag_ = true;
}

duzoriz::~duzoriz()
{
    stop_sampling();
}

// The round lock is held from the start: the first round, which the new
// thread starts at once, runs when the settings are applied.
bool duzoriz::InitSetting(const Json::Value& config)
{
    std::lock_guard<std::mutex> round(roundMutex_);
    data_.dataId = dataId_;
    {
        std::lock_guard<std::mutex> thread(threadMutex_);
        if (!sampleThread_) {
            sampleThread_ = std::make_unique<std::thread>(&duzoriz::sample_data, this, nullptr);
        }
    }
    return applySettings(config);
}

int duzoriz::process_data(int, unsigned char*, int)
{
    return 0;
}

int duzoriz::RefreshStatus()
{
    return 0;
}

void duzoriz::RunCheckThreshold()
{
}

void duzoriz::sample_data(void*)
{
    std::unique_lock<std::mutex> lock(threadMutex_);
    while (!stopRequested_) {
        lock.unlock();
        // A failed round must not end the thread: std::thread would end the
        // whole host process.
        try {
            do_sample();
        } catch (const std::exception& e) {
            log_line("do_sample failed: ", e.what());
        } catch (...) {
            log_line("do_sample failed: unknown exception");
        }
        lock.lock();
        stopSignal_.wait_for(lock, kRoundPeriod, [this] { return stopRequested_.load(); });
    }
}

// The whole round holds the round lock, so that a restore or the settings
// entry waits for it to end.
void duzoriz::do_sample()
{
    log_line("duzoriz::RefreshStatus");
    if (peerAddress_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> round(roundMutex_);
    if (read_objects()) {
        RoundDone();
    }
}

// Reads the objects in order into the record; false when one failed or the
// device is being destroyed.
bool duzoriz::read_objects()
{
    for (std::size_t i = 0; i < kInstances.size(); ++i) {
        if (stopRequested_) {
            return false;
        }
        boost::unique_lock<boost::mutex> lock(bacnetMutex_);
        if (Send_Read_Property_Request_Address(OBJECT_ANALOG_INPUT, kInstances[i],
                                               PROP_PRESENT_VALUE, kNoArrayIndex) == 0) {
            log_line("send failed");
            return false;
        }
        if (Receive() == 0) {
            log_line("receive failed");
            return false;
        }
        const float value = receivedValue_;
        data_.values[i] = value;
        log_line(peerAddress_, " get 0 ", kInstances[i], " value:", value);
    }
    return true;
}

void duzoriz::stop_sampling()
{
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        stopRequested_ = true;
    }
    stopSignal_.notify_all();
    if (sampleThread_ && sampleThread_->joinable()) {
        sampleThread_->join();
    }
}
