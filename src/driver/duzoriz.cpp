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

bool duzoriz::InitSetting(const Json::Value& config)
{
    {
        std::lock_guard<std::mutex> round(roundMutex_);
        data_.dataId = dataId_;
    }
    {
        std::lock_guard<std::mutex> thread(threadMutex_);
        if (!sampleThread_) {
            sampleThread_ = std::make_unique<std::thread>(&duzoriz::sample_data, this, nullptr);
        }
    }
    return UniDataDevice::InitSetting(config);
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

void duzoriz::do_sample()
{
    log_line("duzoriz::RefreshStatus");
    if (peerAddress_.empty()) {
        return;
    }
    Values values{};
    std::size_t count = 0;
    try {
        read_objects(values, count);
    } catch (...) {
        store_values(values, count);
        throw;
    }
    store_values(values, count);
}

// Reads the objects in order into `values`, counting the reads that
// succeeded, until one fails or the device is being destroyed.
void duzoriz::read_objects(Values& values, std::size_t& count)
{
    for (std::size_t i = 0; i < kInstances.size(); ++i) {
        if (stopRequested_) {
            return;
        }
        boost::unique_lock<boost::mutex> lock(bacnetMutex_);
        if (Send_Read_Property_Request_Address(OBJECT_ANALOG_INPUT, kInstances[i],
                                               PROP_PRESENT_VALUE, kNoArrayIndex) == 0) {
            log_line("send failed");
            return;
        }
        if (Receive() == 0) {
            log_line("receive failed");
            return;
        }
        values[i] = receivedValue_;
        count = i + 1;
        log_line(peerAddress_, " get 0 ", kInstances[i], " value:", values[i]);
    }
}

// Writes the values read into the record in one step, so that a restore
// never interleaves with them, and completes the round when all were read.
void duzoriz::store_values(const Values& values, std::size_t count)
{
    std::lock_guard<std::mutex> round(roundMutex_);
    for (std::size_t i = 0; i < count; ++i) {
        data_.values[i] = values[i];
    }
    if (count == kInstances.size()) {
        RoundDone();
    }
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
