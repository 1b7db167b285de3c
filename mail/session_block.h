// The session block: one received mail as a flat record (little-endian), so a
// program can carry it from an smtp:// channel (ASK "session") to a mailto://
// channel (SET "session"), which sends it on as it was received.
//   0 type 2821 | 4 zero | 8 "0000000001" | 18 client IPv4, 4 bytes | 22 AUTH
//   method | 26 data length | 30 recipients offset | 34 user offset | 38
//   password offset | 42 data offset | 46 sender, recipients (separated by
//   the byte 26), user name, password, data, back to back.
// The record comes back from a program: decoding checks every offset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/received_mail.h"

namespace tv::mail {

inline constexpr int32_t kSessionBlockType = 2821;
inline constexpr size_t kSessionHeaderSize = 46;

std::string encode_session_block(const ReceivedMail& mail);
// False for a record that is not a session block or whose offsets do not fit.
bool decode_session_block(std::string_view block, ReceivedMail* out);

}  // namespace tv::mail
