/*
 * Turns a BacnetFailure into text: a fixed word for its kind, or a full description whose reading
 * of code and detail depends on that kind. A time-out holds attempts and milliseconds there, a
 * send failure an errno and a direction. Neither switch has a default label, so a compiler can
 * warn about a kind left out, and the return after each switch covers values outside the
 * enumeration.
 */
#include <system_error>

#include "zozhost/bacnet/names.h"
#include "zozhost/bacnet/service_failure.h"
#include "zozhost/bacnet_client.h"

namespace host {
namespace {

std::string attempts(std::uint32_t count)
{
    return std::to_string(count) + (count == 1 ? " attempt" : " attempts");
}

}  // namespace

const char* kindName(BacnetFailure::Kind kind)
{
    switch (kind) {
    case BacnetFailure::Kind::None:
        return "none";
    case BacnetFailure::Kind::Timeout:
        return "timeout";
    case BacnetFailure::Kind::Error:
        return "error";
    case BacnetFailure::Kind::Reject:
        return "reject";
    case BacnetFailure::Kind::Abort:
        return "abort";
    case BacnetFailure::Kind::Type:
        return "type";
    case BacnetFailure::Kind::Unreachable:
        return "unreachable";
    case BacnetFailure::Kind::Send:
        return "send";
    case BacnetFailure::Kind::Cancelled:
        return "cancelled";
    }
    return "none";
}

std::string describe(const BacnetFailure& failure)
{
    using Kind = BacnetFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        return "no failure";
    case Kind::Timeout:
        // Code 3 and detail 500 give "time-out after 3 attempts of 500 ms".
        return "time-out after " + attempts(failure.code) + " of " +
               std::to_string(failure.detail) + " ms";
    case Kind::Error:
        return bacnet::errorText(failure.code, failure.detail);
    case Kind::Reject:
        return bacnet::rejectText(failure.code);
    case Kind::Abort:
        return bacnet::abortText(failure.code);
    case Kind::Type:
        // The code is an application tag number here: 2 gives "value is Unsigned, expected REAL".
        return "value is " + bacnet::applicationTagName(failure.code) + ", expected REAL";
    case Kind::Unreachable:
        return "peer unreachable (port unreachable) on " + attempts(failure.code);
    case Kind::Send:
        // Code 0 is no errno: UdpClient::receive() reports it when no request is pending.
        if (failure.code == 0) {
            return "no request sent";
        }
        return std::string(failure.detail == BacnetFailure::kReceiving ? "receive" : "send") +
               " error: " + std::generic_category().message(static_cast<int>(failure.code));
    case Kind::Cancelled:
        return "cancelled";
    }
    return "no failure";
}

}  // namespace host
