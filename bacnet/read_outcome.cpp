/*
 * Puts the outcome of a read into words: kindName gives a short, coarse label, describe a text for
 * people. describe switches on the kind and leaves the longer texts to helpers. The kind decides
 * which other fields of ReadOutcome are read, so whoever fills one in must set the fields that its
 * kind uses.
 */
#include "bacnet/read_outcome.h"

#include <cerrno>
#include <system_error>

#include "bacnet/constants.h"
#include "bacnet/names.h"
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
    // Three attempts with timeoutMs 500 read "time-out after 3 attempts of 500 ms". The two parts
    // below are added only if their counts are above zero.
    std::string text = "time-out after " + attempts(outcome.attempts) + " of " +
                       std::to_string(outcome.timeoutMs) + " ms";
    // The count covers all undecodable replies, but only the first one's fault is described.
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
    // Linux reports an ICMP port unreachable on a UDP socket as ECONNREFUSED. An outcome without a
    // system error gets the same words; any other error gets the system's own text.
    const std::string how = outcome.systemError == 0 || outcome.systemError == ECONNREFUSED
                                ? "port unreachable"
                                : systemText(outcome.systemError);
    return "peer unreachable (" + how + ") on " + attempts(outcome.attempts);
}

// The reasons of a Reject-Message-To-Network.
std::string rejectNetworkReason(std::uint8_t reason)
{
    switch (reason) {
    case 0:
        return "other error";
    case 1:
        return "not directly connected";
    case 2:
        return "router busy";
    case 3:
        return "unknown network message";
    case 4:
        return "message too long";
    case 5:
        return "security error";
    case 6:
        return "addressing error";
    // routerText prints the number as well, so a reason not listed here can still be read from the
    // message.
    default:
        return "reason unknown";
    }
}

std::string routerText(const ReadOutcome& outcome)
{
    // The address is in host byte order, so the top octet comes first: 0xC0A80105 prints as
    // 192.168.1.5. Shifts bind tighter than '&', so each octet is shifted down before it is
    // masked.
    const std::uint32_t a = outcome.routerAddress;
    const std::string router = "router " + std::to_string(a >> 24) + "." +
                               std::to_string(a >> 16 & 0xFF) + "." +
                               std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF) +
                               ":" + std::to_string(outcome.routerPort);
    const std::string network = "network " + std::to_string(outcome.network);
    // Any other message reads as busy. That fits routerRefuses, which reports only these two
    // types.
    if (outcome.routerMessage == kRejectMessageToNetwork) {
        return router + " rejects " + network + ": " + rejectNetworkReason(outcome.reason) +
               " (reason " + std::to_string(outcome.reason) + ")";
    }
    return router + " is busy for " + network + " (Router-Busy-To-Network)";
}

}  // namespace

// Some kinds share a label: Segmented goes under "abort", Router under "unreachable" and Receive
// under "send". Where the difference matters, use the kind itself or describe.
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
    case Kind::Router:
        return "unreachable";
    case Kind::Send:
    case Kind::Receive:
        return "send";
    case Kind::Cancelled:
        return "cancelled";
    }
    // The switch has no default, so a compiler can warn when a new kind lacks its case. This line
    // is reached only by a value without one.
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
        // A zero systemError has no error text to show, so the message says only that nothing was
        // sent.
        return outcome.systemError == 0 ? "no request sent"
                                        : "send error: " + sendErrorText(outcome.systemError);
    case Kind::Receive:
        return "receive error: " + systemText(outcome.systemError);
    case Kind::Cancelled:
        return "cancelled";
    case Kind::Router:
        return routerText(outcome);
    }
    // As in kindName, reached only by a value that has no case above.
    return "no failure";
}

}  // namespace bacnet
