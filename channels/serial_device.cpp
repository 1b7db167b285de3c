// com:// channels over runtime/serial_port.
#include "channels/serial_device.h"

#include "channels/device_options.h"
#include "runtime/option_table.h"
#include "runtime/pool.h"
#include "runtime/serial_port.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::ChannelBlock;

int serial$open_channel(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, "com://")) return -1;
  std::string_view rest = name.substr(6);
  if (!runtime::text_starts_with_nocase(rest, "port=")) {
    b->last_status = status::SYNERR;
    return status::SYNERR;
  }
  rest.remove_prefix(5);
  const size_t question = rest.find('?');
  const std::string_view port_text = rest.substr(0, question);
  runtime::serial$reset_settings();
  if (question != std::string_view::npos)
    option$parse(rest.substr(question + 1), runtime::serial$options, runtime::kSerialOptionCount, nullptr);
  const std::string path = runtime::serial_port_path(port_text);
  if (path.empty() || runtime::serial$build_settings() == 0) {
    b->last_status = status::SYNERR;  // a name or settings that do not parse
    return status::SYNERR;
  }
  int error = 0;
  if (runtime::port$attach(b, path, &error) != 0) {
    b->last_status = error;
    runtime::last_system_error.store(error);
    return status::FILEERROR;
  }
  b->io_flags |= runtime::kIoInput | runtime::kIoOutput;
  return 0;
}

int serial$read(ChannelBlock* b) {
  int32_t n = 0;
  if (runtime::port$take_received(static_cast<runtime::SerialPort*>(b->serial_device), b->record_length,
                                  b->record_buffer, &n) != 0)
    return status::EOFINP;
  b->record_length = n;
  return 0;
}

int serial$write_record(ChannelBlock* b, const char* record, int32_t length) {
  return runtime::port$write(static_cast<runtime::SerialPort*>(b->serial_device), length, record) == 0
             ? 0
             : status::NOTOUTPUT;
}

void serial$close_channel(ChannelBlock* b) {
  (void)runtime::port$destroy(static_cast<runtime::SerialPort*>(b->serial_device));
  b->serial_device = nullptr;
}

}  // namespace tv::channels
