// Small services of the operating-system layer: new GUIDs as text, playing a
// sound file, a numbered temporary file for a mail, and the count of e-mails
// still waiting to be sent (which the shutdown waits on). Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// guid_text: a new GUID in form type (0 URL-safe base64, 22 characters; 1 32
// hex digits; 2 the dashed form, 36; 3 the dashed form in braces, 38; -1 the
// raw last 8 bytes). 1 on success with *size set to the form's length; 0 for
// an unknown type, a size below that length (size unchanged) or no GUID. A
// null buffer only reports the length. The buffer holds the length plus one
// byte for types 1 to 3 (a NUL follows), 24 bytes for type 0 and 8 for -1.
int guid_text(char* buffer, int32_t* size, int type);

// The audio output (window shell or a sound service). Null headless: nothing
// is played.
struct SoundHooks {
  // Plays the file (flags: 0 to the end, 1 asynchronously, 9 asynchronously
  // and repeated); true when it plays.
  bool (*play)(const std::string& path, int flags) = nullptr;
  // Stops a sound that plays.
  void (*stop)() = nullptr;
};
SoundHooks& sound_hooks();

// play_sound: an empty name stops any sound; "@" names are taken in the
// default directory; a leading logical name is expanded. The play's result (1
// or 0) is kept as the last system error. Always 0. The path played is left
// in *played when that is not null (for tests).
int play_sound(std::string_view name, int flags, std::string* played = nullptr);

// numbered_temp_file: a new empty file stem<n> (n the next value of the
// process-wide temporary-file counter, counting from 1; numbers whose file
// exists are skipped) created with mode 0600 in the per-user temporary folder.
// 1 with its path, -1 when none could be made. Shared by the mail sender and the
// URL fetch, so their numbers never meet.
int numbered_temp_file(std::string_view stem, std::string* out_name);

// email_temp_file: a new temporary file "email<n>" (n counting from 1 in the
// process) created in the per-user temporary folder; 1 with its name, -1 when
// it could not be made.
int email_temp_file(std::string* out_name);

// The mail sender's count of e-mails waiting over all open mail channels
// (e-mail layer); without the hook 0.
using MailPendingCounter = int (*)();
void set_mail_pending_counter(MailPendingCounter counter);
// mail$pending_count: the number of e-mails waiting to be sent.
[[nodiscard]] int mail$pending_count();

// The shutdown's mail step: waits in 10 ms steps while e-mails wait to be sent
// (a break ends the wait). Added to the shutdown by install_runtime_services.
void shutdown$wait_for_mail();

// Adds the runtime's own shutdown steps (the mail wait); once at start-up.
void install_runtime_services();

}  // namespace tv::runtime
