// Changing a received mail: what SET does on an smtp:// channel's current
// mail. Every change is made to the mail's text (so ASK "data" and the session
// block carry it) and the mail is parsed again. Values come from programs:
// a header value or a file name holding a line break, and an envelope address
// holding a line break or angle brackets, are refused, so no SET can add a
// header line or a recipient that was not asked for. Plain functions of one
// thread.
#pragma once

#include <string>
#include <string_view>

#include "mail/received_mail.h"

namespace tv::mail {

// Results of the edits.
enum EditResult { kEdited = 0, kEditBadValue = 1, kEditNoSuchPart = 2 };

// "Name: value": replaces the first such header line (with its continuation
// lines) or, when there is none and the value is not empty, adds it after the
// last header line. A final CR LF of the value is dropped.
int set_header(ReceivedMail* m, std::string_view name, std::string_view value);
// The leading header lines become the lines of value (CR LF or LF ended;
// empty lines are dropped, so the body cannot start early).
int set_headers(ReceivedMail* m, std::string_view value);
// Every "Received:", "Return-Path:" and "Delivered-To:" line goes; the lines of
// value come first in the mail.
int set_path(ReceivedMail* m, std::string_view value);
// The first text part's data becomes value (in that part's transfer encoding;
// uuencoded files it carried stay); later text parts go. A mail without a
// text part gets one at its end.
int set_text(ReceivedMail* m, std::string_view value);
// The n-th attachment (from 1): a new file name, or, for an empty name, the
// attachment removed.
int set_attachment_name(ReceivedMail* m, size_t n, std::string_view name);
// The n-th attachment's whole part (headers and data) replaced by value.
int set_attachment_content(ReceivedMail* m, size_t n, std::string_view value);
// Envelope: the recipients from a ";"-separated list (empty pieces between
// separators are kept, a last empty one is not); one recipient (appended when
// there are fewer than n); the sender.
int set_recipients(ReceivedMail* m, std::string_view list);
int set_recipient(ReceivedMail* m, size_t n, std::string_view address);
int set_sender(ReceivedMail* m, std::string_view address);

}  // namespace tv::mail
