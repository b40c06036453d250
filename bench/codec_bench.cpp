// Cost of encoding a ReadProperty request and decoding its reply.

#include <benchmark/benchmark.h>

#include "bacnet/codec.h"

namespace {

// Must agree with kReply, which echoes invoke id 7 (07), instance 22220 (56 cc) and property 85
// (55).
const bacnet::ReadPropertyRequest kRequest{7, 0, 22220, 85, bacnet::kArrayAll};

// Complex-ACK for kRequest with the REAL 21.5.
const std::vector<std::uint8_t> kReply = {0x81, 0x0a, 0x00, 0x17, 0x01, 0x00, 0x30, 0x07,
                                          0x0c, 0x0c, 0x00, 0x00, 0x56, 0xcc, 0x19, 0x55,
                                          0x3e, 0x44, 0x41, 0xac, 0x00, 0x00, 0x3f};

void BM_EncodeReadProperty(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(bacnet::encodeReadProperty(kRequest));
    }
}
BENCHMARK(BM_EncodeReadProperty);

void BM_DecodeReply(benchmark::State& state)
{
    if (bacnet::decodeReply(kReply.data(), kReply.size(), kRequest).kind !=
        bacnet::ReplyKind::Values) {
        state.SkipWithError("the sample reply does not decode");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bacnet::decodeReply(kReply.data(), kReply.size(), kRequest));
    }
}
BENCHMARK(BM_DecodeReply);

}  // namespace

BENCHMARK_MAIN();
