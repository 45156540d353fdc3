#pragma once
// The deployment settings of the HTTP client and its socket, each a decimal
// number in the environment, read when it is needed:
//
//   PEVRA_ZOL_HTTP_MAX_BODY         bytes of a response body accepted
//                                   (HttpClient::GetMaxBodySize)
//   PEVRA_ZOL_HTTP_CONNECT_TIMEOUT  seconds a connect (TCP and the TLS
//                                   handshake together) may take; default 30
//   PEVRA_ZOL_HTTP_READ_TIMEOUT     seconds the socket waits for the next byte
//                                   of an answer (or to pass on a written
//                                   one); default 120
//   PEVRA_ZOL_HTTP_ANSWER_TIMEOUT   seconds an answer held in memory (every
//                                   JSON answer) may take from its first
//                                   byte to its last; default 300
//   PEVRA_ZOL_HTTP_LOW_SPEED_TIME   seconds over which a download (an answer
//                                   whose body goes to a sink) must bring
//                                   at least 1 KiB a second; default 60
//
// Unset, empty, 0 or anything but decimal digits gives the default. The
// connect and read time-outs are the peer's, not waits of the agent: the
// clock seam's scale does not shorten them. The answer time-out and the
// low-speed window are stopwatches over a whole answer: they run as the
// clock seam's peer waits do (Clock::PeerWaitMs: scaled by a test, never
// below five seconds unless set below them).
#include <cstdint>

#define ZRV_HTTP_MAX_BODY_VARIABLE "PEVRA_ZOL_HTTP_MAX_BODY"
#define ZRV_HTTP_CONNECT_TIMEOUT_VARIABLE "PEVRA_ZOL_HTTP_CONNECT_TIMEOUT"
#define ZRV_HTTP_READ_TIMEOUT_VARIABLE "PEVRA_ZOL_HTTP_READ_TIMEOUT"
#define ZRV_HTTP_ANSWER_TIMEOUT_VARIABLE "PEVRA_ZOL_HTTP_ANSWER_TIMEOUT"
#define ZRV_HTTP_LOW_SPEED_TIME_VARIABLE "PEVRA_ZOL_HTTP_LOW_SPEED_TIME"

namespace zrsrv {

static constexpr uint32_t kDefaultConnectTimeoutSeconds = 30;
static constexpr uint32_t kDefaultReadTimeoutSeconds = 120;
static constexpr uint32_t kDefaultAnswerTimeoutSeconds = 300;
static constexpr uint32_t kDefaultLowSpeedTimeSeconds = 60;
// The lowest rate of a download, over each low-speed window.
static constexpr uint32_t kLowSpeedBytesPerSecond = 1024;

// The variable's value, or fallback when it is not a positive decimal number
// (a value past the range of 64 bits saturates).
uint64_t DecimalSetting(const char *variable, uint64_t fallback);

// The time-outs in force now, in seconds, at least 1.
uint32_t ConnectTimeoutSeconds();
uint32_t ReadTimeoutSeconds();
uint32_t AnswerTimeoutSeconds();
uint32_t LowSpeedTimeSeconds();

} // namespace zrsrv
