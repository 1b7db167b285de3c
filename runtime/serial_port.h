// Serial ports: the settings check that completes serial$settings, and the
// port object behind a "com://" channel. One line thread per port runs the line
// over poll: it collects what arrives into the receive buffer (bounded by
// kSerialReceiveCap; past it the thread stops reading and the line's own flow
// control, or the kernel's buffer, holds the rest) and writes the queued
// requests in order. The interpreter thread queues writes, takes received
// bytes and closes. Port names: "COM" n is the device named by the setting
// TARVEX_COM<n> when set, else /dev/ttyS<n-1>.
// Callers: channels/serial_device. Interpreter thread, except the object's
// line thread, which shares the object under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::runtime {

inline constexpr size_t kSerialReceiveCap = 16u << 20;   // received bytes held, at most
inline constexpr int kSerialCloseWaitMs = 20000;         // close waits this long for the line thread

// serial$build_settings: 1 when the options in serial$settings are acceptable
// (data bits 5..8, at most one of the three handshake switches) and the
// handshake fields are filled; 0 otherwise. With no switch on, DTR and RTS are
// enabled and no flow control is used.
int serial$build_settings();

// The device path of a port text ("1" .. "99"): the setting TARVEX_COM<text>, or
// /dev/ttyS<text - 1>. Empty when the text is not a number from 1.
[[nodiscard]] std::string serial_port_path(std::string_view port_text);

struct SerialPort;

// Request kinds of the write queue.
enum : int32_t { kSerialWriteData = 1, kSerialDropLater = 2 };

// serial$new_port: a new closed port object, or null.
SerialPort* serial$new_port();
// serial$open_port: opens the device with serial$settings and starts the line
// thread; true on success (the errno of a failure in *error).
bool serial$open_port(SerialPort* port, const std::string& path, int* error);
// serial$write: queues a copy of the bytes at the tail (kind 1 writes them, kind
// 2 drops every request queued after it); serial$write_first at the head.
void serial$write(SerialPort* port, int32_t kind, int32_t length, const char* bytes);
void serial$write_first(SerialPort* port, int32_t kind, int32_t length, const char* bytes);
// serial$close_port: stops the line thread (at most kSerialCloseWaitMs), lowers
// DTR, restores the line and closes it; writes still queued are not sent.
void serial$close_port(SerialPort* port);
// serial$free_port: closes and frees the object.
void serial$free_port(SerialPort* port);

// port$attach: a port object for the device at path, opened and kept in the
// channel's serial_device. 0, or -1 when it cannot be made or opened (the errno
// in *error).
int port$attach(ChannelBlock* channel, const std::string& path, int* error);
// port$take_received: moves up to room received bytes into buffer; *count how
// many. -1 for a null port, else 0.
int port$take_received(SerialPort* port, int32_t room, char* buffer, int32_t* count);
// port$write: queues the bytes; -1 without a port, else 0.
int port$write(SerialPort* port, int32_t length, const char* bytes);
// port$destroy: closes and frees the port (nothing for null); 0.
int port$destroy(SerialPort* port);

// For tests: bytes received and not yet taken, and requests still queued.
[[nodiscard]] size_t serial_port_received(SerialPort* port);
[[nodiscard]] size_t serial_port_queued(SerialPort* port);

}  // namespace tv::runtime
