// The status table of the web server: every internal status with its HTTP code,
// system error code and text, searched from the top; the HTTP reason phrases and dates.
// Callers: every part of the server that answers or reports. Thread-safe: constant data and pure functions.
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

struct StatusRow {
  int status;       // internal status, odd = success
  int http_code;    // HTTP code it answers with
  int system_error; // the system error code it stands for
  const char* text;
};

constexpr StatusRow kStatusTable[] = {
    {1, 200, 0, "Successful"},
    {3, 201, 0, "Successfully created object"},
    {5, 200, 0, "Successful - Exit requested"},
    {7, 200, 0, "Successful - Pending completion"},
    {9, 200, 0, "Successful - Pending completion"},
    {11, 200, 0, "Successful - Restart processing"},
    {0, 500, 22, "Generic Error"},
    {2, 500, 8, "Insufficient memory to allocate"},
    {4, 500, 8, "Error Freeing memory"},
    {6, 500, 23, "CRC Check error"},
    {8, 206, 299, "Data only paritally read"},
    {10, 500, 8, "Error Pre-allocating space on disk"},
    {22, 404, 1011, "File already opened by someone else"},
    {24, 404, 1631, "Error creating file"},
    {26, 404, 1011, "Error opening file"},
    {28, 409, 1011, "Error with file open mode"},
    {30, 404, 25, "Error doing file seek"},
    {32, 404, 1012, "Error reading from file"},
    {34, 404, 1013, "Error writing to file"},
    {36, 404, 303, "Error deleting file"},
    {38, 404, 161, "Bad Filespec"},
    {40, 401, 167, "Error locking file"},
    {42, 401, 33, "Error unlocking file"},
    {44, 401, 212, "Operation attempted without locking file first"},
    {46, 404, 13, "File is CORRUPT"},
    {48, 401, 212, "File Lock Timed Out"},
    {56, 403, 266, "File Copy Error"},
    {84, 500, 13, "Data corrupt"},
    {86, 500, 24, "Data Truncated"},
    {100, 500, 11, "Invalid record number"},
    {102, 500, 11, "Record too large for file"},
    {104, 500, 11, "Record too small for file"},
    {106, 500, 11, "Current piece of record too big for bucket"},
    {108, 404, 232, "No more records"},
    {110, 500, 232, "record was deleted"},
    {116, 404, 232, "Record Not Found"},
    {150, 500, 53, "Disk not local"},
    {152, 500, 8, "Allocating global memory for cache"},
    {154, 500, 232, "Requested data is never caches"},
    {156, 500, 232, "Entry not found in cache"},
    {158, 500, 8, "no free space in cache for new data"},
    {160, 500, 1211, "Event failure"},
    {162, 500, 1211, "Syncronization failure"},
    {170, 500, 11, "Failed to compress buffer"},
    {172, 500, 11, "Failed to decompress buffer"},
    {180, 500, 167, "Failure to acquire spinlock"},
    {182, 503, 1362, "No Such Process"},
    {184, 503, 1362, "No Such Thread"},
    {186, 503, 1362, "No Free Thread"},
    {190, 500, 24, "Bad Block Size"},
    {192, 500, 20, "Bad Block Number"},
    {194, 500, 1349, "Bad Bucket Type"},
    {196, 303, 160, "Other"},
    {300, 503, 22, "Inet Init Error"},
    {302, 503, 22, "Inet Connection Error"},
    {304, 503, 22, "Inet Bind Error"},
    {306, 503, 22, "Inet Listen Error"},
    {308, 503, 22, "Inet Accept Error"},
    {310, 500, 22, "Inet LocalHost Address"},
    {312, 500, 22, "Host Address lookup"},
    {314, 500, 22, "Inet Network Address Error"},
    {316, 500, 232, "Time Out"},
    {322, 503, 1013, "Inet Send Error"},
    {332, 503, 1012, "Inet Receive Error"},
    {334, 500, 1012, "Receive Buffer Full"},
    {340, 401, 1012, "SSL Certificate Error"},
    {344, 401, 1012, "SSL CA File Init Error"},
    {342, 401, 1012, "SSL Key Error"},
    {350, 400, 24, "Bad line format"},
    {360, 400, 1349, "Bad request type format"},
    {362, 500, 1349, "Bad URL format"},
    {364, 505, 1349, "Bad HTTP Version format"},
    {370, 400, 1349, "Bad Header format"},
    {446, 400, 1349, "Header line buffer overflow"},
    {448, 400, 1349, "Header variable is missing"},
    {450, 400, 1349, "Get first from header failed"},
    {452, 400, 1349, "Get rest of header failed"},
    {454, 400, 1349, "Get next header line failed"},
    {456, 400, 1349, "Header word length null or too long"},
    {380, 503, 3, "No Such Connection"},
    {382, 404, 2, "No Such Script"},
    {384, 404, 87, "No Such Variable"},
    {386, 404, 2, "No Such Header"},
    {390, 500, 22, "Bad Command Line"},
    {392, 500, 22, "Duplicate Symbol Name"},
    {400, 404, 2, "Error Loading Library"},
    {402, 404, 2, "Error Getting Library routine address"},
    {410, 404, 2, "No Such File"},
    {412, 404, 2, "No Container in Container File"},
    {414, 404, 2, "Not an Extension"},
    {416, 500, 22, "Too Many Pending Connections"},
    {418, 404, 2, "Not a CGI"},
    {420, 206, 122, "More Data - Buffer too small"},
    {430, 500, 8, "Bad Pool Allocation - Success with zero buffer address"},
    {440, 500, 232, "No Such Handle"},
    {442, 500, 232, "Invalid Handle"},
};

struct PhraseRow {
  int code;
  const char* phrase;
};

constexpr PhraseRow kPhraseTable[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

const StatusRow* find_status(int status) {
  for (const auto& r : kStatusTable)
    if (r.status == status) return &r;
  return nullptr;
}

}  // namespace

const char* status_text(int status) {
  const StatusRow* r = find_status(status);
  return r ? r->text : "";
}

int http_code(int status) {
  const StatusRow* r = find_status(status);
  return r ? r->http_code : 0;
}

int system_error(int status) {
  const StatusRow* r = find_status(status);
  return r ? r->system_error : 0;
}

const char* reason_phrase(int code) {
  for (const auto& r : kPhraseTable)
    if (r.code == code) return r.phrase;
  return nullptr;
}

std::string gmt_text(time_t when) {
  struct tm g {};
  gmtime_r(&when, &g);
  char t[64];
  strftime(t, sizeof t, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return t;
}

}  // namespace tv::webserver
