// The serial and handler device option tables and the serial settings.
#include "runtime/option_table.h"

namespace tv::runtime {

SerialSettings serial$settings{};

namespace {

constexpr int32_t kSpeeds[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000, 256000};
constexpr int32_t kBits[] = {5, 6, 7, 8};
constexpr OPTION_CHOICE kParity[] = {{"OFF", 0}, {"EVEN", 2}, {"ODD", 1}, {"MARK", 3}, {"SPACE", 4}};
constexpr OPTION_CHOICE kStopBits[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};

}  // namespace

const OPTION_ENTRY serial$options[kSerialOptionCount] = {
    {"speed", kOptionInteger, -1, 9600, nullptr, &serial$settings.speed, kSpeeds, 13},
    {"parity", kOptionText, -1, 0, kParity, &serial$settings.parity, nullptr, 5},
    {"bits", kOptionInteger, -1, 8, nullptr, &serial$settings.bits, kBits, 4},
    {"stopbits", kOptionText, -1, 0, kStopBits, &serial$settings.stopbits, nullptr, 3},
    {"dsrdtr", kOptionSwitch, -1, 0, nullptr, &serial$settings.dsrdtr, nullptr, 0},
    {"rtscts", kOptionSwitch, -1, 0, nullptr, &serial$settings.rtscts, nullptr, 0},
    {"xonxoff", kOptionSwitch, -1, 0, nullptr, &serial$settings.xonxoff, nullptr, 0},
};

void serial$reset_settings() {
  for (const OPTION_ENTRY& row : serial$options)
    *static_cast<int32_t*>(row.variable) = row.choices != nullptr ? 0 : static_cast<int32_t>(row.default_value);
}

const CgiOption cgi$options[kCgiOptionCount] = {
    {"timeout", kOptionInteger, 120, 5},
    {"wait", kOptionPresence, 124, 1},
    {"nowait", kOptionPresence, 124, 0},
};

}  // namespace tv::runtime
