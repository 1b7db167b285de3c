// The SMTP server's illegal-relay table: a record file whose primary key holds
// the dotted IPv4 addresses of clients that are refused. Looked up at each
// connection (the file is opened read-only for the lookup, so the program may
// change the table while the server runs). Serialised: any thread.
#pragma once

#include <string>

namespace tv::mail {

// 1 the client's address is a key of the table, 0 it is not, -1 the file
// cannot be opened or read.
int relay_table_lists(const std::string& file, const std::string& client);

}  // namespace tv::mail
