#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "core/UniDataDevice.h"
#include "core/duzoriz_Data_t.h"
#include "driver/sampling_wait.h"
#include "host/ZOZBacNetDevice.h"

// The BACnet loop device: polls the present value of nine analog inputs of
// one controller every five seconds and completes a round with them.
class duzoriz : public UniDataDevice<duzoriz_Data_t, ZOZBacNetDevice, 5156> {
public:
    // Object instance of element i of the record's values.
    static constexpr std::array<std::uint32_t, 9> kInstances = kDuzorizInstances;

    duzoriz();
    // Stops and joins the sampling thread before any member goes away.
    ~duzoriz() override;

    // Starts the sampling thread on the first call, then applies the settings;
    // the thread's first round starts when this first call returns.
    bool InitSetting(const Json::Value& config) override;
    int process_data(int handle, unsigned char* data, int length) override;
    int RefreshStatus() override;
    void RunCheckThreshold() override;

    // The sampling loop: a round, then five seconds' wait, until stopped.
    void sample_data(void*);
    // One polling round.
    void do_sample();

protected:
    std::unique_ptr<std::thread> sampleThread_;

private:
    using Values = std::array<float, kInstances.size()>;

    bool has_peer();
    // Reads the objects in order into `values`, counting them in `count`;
    // false when one failed or the device is being destroyed.
    bool read_objects(Values& values, std::size_t& count);
    // Hands the values read to the record, and completes the round when all
    // were read.
    void store_values(const Values& values, std::size_t count, bool complete);
    void open_rounds();
    void stop_sampling();

    std::mutex threadMutex_;  // guards the start of the sampling thread
    // Woken once when the rounds open and once by the stop.
    SamplingWait wait_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> roundsOpen_{false};
};
