#pragma once
// What the feeder and file functions of the health-log client share: the
// request and reply of one call, the field writers and readers, and the
// mode of the moment.
#include "healthlog/quillet.h"

#include <cstdint>

namespace quillet {

// A session token is set: requests go over HTTPS.
bool HttpsMode();

// A feeder or file handle may be 0 only over HTTPS.
bool HandleAccepted(uint32_t handle);

// One request and its reply, both zero-filled, the request's header, group
// and function written.
class Call
{
public:
    Call(uint32_t group, uint32_t function);

    void PutU32(uint32_t offset, uint32_t value);
    // At most field - 1 characters of the text, the NUL inside the field.
    void PutText(uint32_t offset, uint32_t field, const char *text);
    void PutBytes(uint32_t offset, const void *bytes, uint32_t length);

    // The exchange; true when it succeeded.
    bool Execute(const char *functionName);

    uint32_t ReplyU32(uint32_t offset) const;
    int32_t Result() const { return static_cast<int32_t>(ReplyU32(QUILLET_RESULT_OFFSET)); }
    const uint8_t *ReplyBytes(uint32_t offset) const { return m_reply.bytes + offset; }
    // What a function answers after a failed exchange: -61 when the reply
    // says the controller refused the request, else -1.
    int32_t Failure() const { return Result() == QUILLET_REFUSED ? QUILLET_REFUSED : -1; }

    const QuilletRequest &Request() const { return m_request; }

private:
    QuilletRequest m_request;
    QuilletReply m_reply;
};

} // namespace quillet
