#include "bacnet/read_property_reply.h"

namespace bacnet {

ReadPropertyReply decodeReadPropertyReply(const std::uint8_t* data, std::size_t length,
                                          const ReadPropertyRequest& request)
{
    const ReplyView view = decodeReplyView(data, length, request);
    ReadPropertyReply reply;
    switch (view.kind) {
    case ReplyKind::NotForUs:
        reply.datagramFault = view.fault;
        return reply;
    case ReplyKind::Values:
        reply.object = view.object;
        reply.fault = decodeAppValues(view.values, view.valuesLength, reply.values);
        reply.kind = reply.fault ? ReplyKind::Undecodable : ReplyKind::Values;
        return reply;
    case ReplyKind::Segmented:
        reply.kind = ReplyKind::Segmented;
        return reply;
    default:
        return failedReply<ReadPropertyReply>(view.failure);
    }
}

std::string describe(const ReadPropertyReply& reply)
{
    switch (reply.kind) {
    case ReplyKind::Undecodable:
        return "reply not decodable: " + describe(reply.fault);
    case ReplyKind::NotForUs:
    case ReplyKind::Values:
        return "";
    default:
        return describe(outcomeOf(reply));
    }
}

}  // namespace bacnet
