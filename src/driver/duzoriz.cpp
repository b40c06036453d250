#include "driver/duzoriz.h"

#include <chrono>
#include <exception>

#include <boost/thread/lock_guard.hpp>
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

// The first round waits for the first settings to be in (or to have thrown),
// so that it evaluates them; no lock is held across the settings entry.
bool duzoriz::InitSetting(const Json::Value& config)
{
    const std::uint32_t dataId = dataId_;
    updateRecord([this, dataId] { data_.dataId = dataId; }, false);
    {
        std::lock_guard<std::mutex> thread(threadMutex_);
        if (!sampleThread_) {
            sampleThread_ = std::make_unique<std::thread>(&duzoriz::sample_data, this, nullptr);
        }
    }
    struct OpenRounds {
        duzoriz& device;
        ~OpenRounds() { device.open_rounds(); }
    } openRounds{*this};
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

// The first wake is the rounds' opening or the stop; after that only the
// stop ends a period's wait early.
void duzoriz::sample_data(void*)
{
    wait_.wait();
    while (!stopRequested_) {
        // A failed round must not end the thread: std::thread would end the
        // whole host process.
        try {
            do_sample();
        } catch (const std::exception& e) {
            log_line("do_sample failed: ", e.what());
        } catch (...) {
            log_line("do_sample failed: unknown exception");
        }
        if (!stopRequested_) {
            wait_.waitFor(kRoundPeriod);
        }
    }
}

// The reads hold no lock of the device but bacnetMutex_, each for its own
// request and reply: a restore or the settings entry never waits for them.
// What was read reaches the record even when the round fails part-way; a
// complete round's RoundDone has run when this returns.
void duzoriz::do_sample()
{
    log_line("duzoriz::RefreshStatus");
    if (!has_peer()) {
        return;
    }
    Values values{};
    std::size_t count = 0;
    bool complete = false;
    try {
        complete = read_objects(values, count);
    } catch (...) {
        store_values(values, count, false);
        throw;
    }
    store_values(values, count, complete);
}

// The host's Init writes peerAddress_ under bacnetMutex_, and may do so while
// the device samples: it is read under the same lock.
bool duzoriz::has_peer()
{
    boost::lock_guard<boost::mutex> lock(bacnetMutex_);
    return !peerAddress_.empty();
}

bool duzoriz::read_objects(Values& values, std::size_t& count)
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
        values[i] = value;
        count = i + 1;
        log_line(peerAddress_, " get 0 ", kInstances[i], " value:", value);
    }
    return true;
}

void duzoriz::store_values(const Values& values, std::size_t count, bool complete)
{
    if (count == 0 && !complete) {
        return;
    }
    updateRecord(
        [this, values, count] {
            for (std::size_t i = 0; i < count; ++i) {
                data_.values[i] = values[i];
            }
        },
        complete);
}

void duzoriz::open_rounds()
{
    if (!roundsOpen_.exchange(true)) {
        wait_.wake();
    }
}

void duzoriz::stop_sampling()
{
    stopRequested_ = true;
    wait_.wake();
    if (sampleThread_ && sampleThread_->joinable()) {
        sampleThread_->join();
    }
}
