#include "bacnet/read_outcome.h"

#include <cerrno>
#include <system_error>

#include "bacnet/names.h"
#include "bacnet/service_failure.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

std::string attempts(std::uint32_t count)
{
    return std::to_string(count) + (count == 1 ? " attempt" : " attempts");
}

std::string systemText(int error)
{
    return std::generic_category().message(error);
}

std::string errorText(std::uint32_t errorClass, std::uint32_t errorCode)
{
    return "Error " + errorClassName(errorClass) + "/" + errorCodeName(errorCode);
}

std::string timeoutText(const ReadOutcome& outcome)
{
    std::string text = "time-out after " + attempts(outcome.attempts) + " of " +
                       std::to_string(outcome.timeoutMs) + " ms";
    if (outcome.undecodable > 0) {
        text += "; " + std::to_string(outcome.undecodable) +
                (outcome.undecodable == 1 ? " reply" : " replies") +
                " from the peer could not be decoded: " + describe(outcome.firstFault);
    }
    // The kernel's count holds datagrams of a full receive queue and those
    // its filter kept out, and cannot tell them apart.
    if (outcome.dropped > 0) {
        text += "; the kernel dropped " + std::to_string(outcome.dropped) +
                (outcome.dropped == 1 ? " datagram" : " datagrams") +
                " at the local port meanwhile (a full receive queue, or not from a controller "
                "of the port)";
    }
    return text;
}

std::string unreachableText(const ReadOutcome& outcome)
{
    const std::string how = outcome.systemError == 0 || outcome.systemError == ECONNREFUSED
                                ? "port unreachable"
                                : systemText(outcome.systemError);
    return "peer unreachable (" + how + ") on " + attempts(outcome.attempts);
}

}  // namespace

const char* kindName(ReadOutcome::Kind kind)
{
    using Kind = ReadOutcome::Kind;
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Timeout:
        return "timeout";
    case Kind::Error:
        return "error";
    case Kind::Reject:
        return "reject";
    case Kind::Abort:
    case Kind::Segmented:
        return "abort";
    case Kind::Type:
        return "type";
    case Kind::Unreachable:
        return "unreachable";
    case Kind::Send:
    case Kind::Receive:
        return "send";
    case Kind::Cancelled:
        return "cancelled";
    }
    return "none";
}

std::string describe(const ReadOutcome& outcome)
{
    using Kind = ReadOutcome::Kind;
    switch (outcome.kind) {
    case Kind::None:
        return "no failure";
    case Kind::Timeout:
        return timeoutText(outcome);
    case Kind::Error:
        return errorText(outcome.errorClass, outcome.errorCode);
    case Kind::Reject:
        return "Reject " + rejectReasonName(outcome.reason);
    case Kind::Abort:
        return "Abort " + abortReasonName(outcome.reason);
    case Kind::Segmented:
        return "segmented reply, not accepted";
    case Kind::Type:
        return "value is " + applicationTagName(outcome.applicationTag) + ", expected REAL";
    case Kind::Unreachable:
        return unreachableText(outcome);
    case Kind::Send:
        return outcome.systemError == 0 ? "no request sent"
                                        : "send error: " + sendErrorText(outcome.systemError);
    case Kind::Receive:
        return "receive error: " + systemText(outcome.systemError);
    case Kind::Cancelled:
        return "cancelled";
    }
    return "no failure";
}

}  // namespace bacnet
