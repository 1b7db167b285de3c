// CGI programs: the program of a file's extension is started with posix_spawn
// and an argument vector (never a shell), the request's variables in its
// environment, its body on standard input; its output's header lines become
// the response's header and the rest its body.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webserver/internal.h"

namespace tv::webserver {
namespace {

enum Kind { kPhp = 1, kInterpreter = 2, kTestProgram = 3 };

struct CgiProgram {
  const char* extension;
  int kind;
};
constexpr CgiProgram kCgiTable[] = {
    {".php", kPhp}, {".phtml", kPhp}, {".tvrun", kInterpreter}, {".tvsrc", kInterpreter}, {".test_cgi", kTestProgram}};

constexpr size_t kMaxOutput = 64u << 20;  // bytes of a program's output taken
constexpr int kRunLimitMs = 60000;        // a program still running then is stopped

std::string program_path(HttpMain* m, int kind) {
  if (kind == kInterpreter) return m->tv4gl_path;
  // The test program lives in the folder test_cgi of the server's home.
  if (kind == kTestProgram) return m->settings.home + "test_cgi/test_cgi";
  for (const char* p : {"/usr/bin/php-cgi", "/usr/local/bin/php-cgi"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// The variables of the request, in the table's order.
std::vector<std::pair<std::string, std::string>> variables(HttpConnection* c, const Request& r,
                                                           const std::string& file, const std::string& script,
                                                           const std::string& path_info) {
  std::vector<std::pair<std::string, std::string>> v;
  auto hdr = [&](const char* name) {
    const std::string* h = r.header(name);
    return h ? *h : std::string();
  };
  std::string host = r.host.substr(0, r.host.rfind(':') == std::string::npos ? r.host.size() : r.host.rfind(':'));
  if (r.content_length >= 0 || r.chunked) v.push_back({"CONTENT_LENGTH", std::to_string(r.body.size())});
  if (r.header("Content-Type")) v.push_back({"CONTENT_TYPE", hdr("Content-Type")});
  v.push_back({"GATEWAY_INTERFACE", "CGI/1.1"});
  v.push_back({"HTTP_ACCEPT", hdr("Accept")});
  v.push_back({"HTTP_ACCEPT_ENCODING", hdr("Accept-Encoding")});
  v.push_back({"HTTP_ACCEPT_LANGUAGE", hdr("Accept-Language")});
  v.push_back({"HTTP_CONNECTION", hdr("Connection")});
  if (r.header("Cookie")) v.push_back({"HTTP_COOKIE", hdr("Cookie")});
  v.push_back({"HTTP_HOST", r.host});
  v.push_back({"HTTP_METHOD", r.method_text});
  if (r.header("Referer")) v.push_back({"HTTP_REFERER", hdr("Referer")});
  v.push_back({"HTTP_URL", r.target});
  v.push_back({"HTTP_USER_AGENT", hdr("User-Agent")});
  v.push_back({"HTTP_VERSION", r.version});
  v.push_back({"PATH_INFO", path_info});
  v.push_back({"PATH_TRANSLATED", file});
  v.push_back({"QUERY_STRING", r.query});
  v.push_back({"REDIRECT_STATUS", "200"});
  v.push_back({"REMOTE_ADDR", c->client});
  v.push_back({"REQUEST_METHOD", r.method_text});
  v.push_back({"REMOTE_PORT", std::to_string(c->client_port)});
  v.push_back({"SCRIPT_FILENAME", file});
  v.push_back({"SCRIPT_NAME", script});
  v.push_back({"SERVER_NAME", host});
  v.push_back({"SERVER_PORT", std::to_string(c->listener->config.port)});
  v.push_back({"SERVER_PORT_SECURE", c->listener->secure() ? "1" : "0"});
  v.push_back({"SERVER_PROTOCOL", r.version});
  v.push_back({"SERVER_SOFTWARE", "TVINS_WEBSERVER/11.024"});
  // A value is one line: a request text holding a line end cannot add variables.
  for (auto& [name, value] : v)
    for (char& ch : value)
      if (ch == '\n' || ch == '\r' || ch == '\0') ch = ' ';
  return v;
}

struct Output {
  std::string bytes;
  bool complete = false;  // the program closed its output
};

// Writes input to the program while reading its output, so that neither side
// waits on a full pipe.
// The program's input is `body` then `tail` (written from where they lie, so
// a large body is not copied for the program).
Output exchange(int in_fd, int out_fd, std::string_view body, std::string_view tail) {
  Output o;
  size_t written = 0;
  const size_t total = body.size() + tail.size();
  if (total == 0) {
    close(in_fd);
    in_fd = -1;
  }
  uint64_t end = now_ms() + kRunLimitMs;
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{out_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    uint64_t now = now_ms();
    if (now >= end) return o;
    int r = poll(p, in_fd >= 0 ? 2 : 1, static_cast<int>(end - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return o;
    if (in_fd >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = written < body.size() ? write(in_fd, body.data() + written, body.size() - written)
                                        : write(in_fd, tail.data() + (written - body.size()), total - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == total) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out_fd, buf, sizeof buf);
      if (n == 0) {
        o.complete = true;
        break;
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        break;
      }
      if (o.bytes.size() + static_cast<size_t>(n) > kMaxOutput) return o;
      o.bytes.append(buf, static_cast<size_t>(n));
    }
  }
  if (in_fd >= 0) close(in_fd);
  return o;
}

const CgiProgram* program_of(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return nullptr;
  for (const auto& p : kCgiTable)
    if (strcasecmp(p.extension, file.c_str() + dot) == 0) return &p;
  return nullptr;
}

}  // namespace

bool is_cgi_file(const std::string& file) { return program_of(file) != nullptr; }

bool run_cgi(HttpConnection* c, const Request& r, const std::string& file, const std::string& script,
             const std::string& path_info, bool* keep) {
  HttpMain* m = c->main;
  const CgiProgram* prog = program_of(file);
  if (!prog) return false;

  std::string exe = program_path(m, prog->kind);
  auto vars = variables(c, r, file, script, path_info);
  // The shutdown marker in the path info of a page asked for by the machine itself.
  (void)shutdown_marker(c, r, path_info);
  std::vector<std::string> env_text;
  env_text.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  for (auto& [n, v] : vars) env_text.push_back(n + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_text{exe};
  if (prog->kind == kTestProgram) {
    // The test program is given the page's name in the folder test_cgi beside it.
    size_t slash = file.rfind('/');
    args_text.push_back(file.substr(0, slash + 1) + "test_cgi/" + file.substr(slash + 1));
  } else {
    args_text.push_back(file);
  }
  // The interpreter runs the page as a script: it reads the request from its
  // standard input, and its output gets the response head unless the page
  // writes its own (a first line "Content-type:").
  if (prog->kind == kInterpreter) args_text.push_back("-script");
  std::vector<char*> argv;
  for (auto& a : args_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The input: the body (or the query of a GET); the interpreter then takes the
  // variables, one a line, after a line end.
  std::string_view input = r.method == kGet ? (prog->kind != kPhp ? std::string_view(r.query) : std::string_view())
                                             : std::string_view(r.body);
  std::string tail;
  if (prog->kind == kInterpreter) {
    tail += "\n";
    for (auto& [n, v] : vars) tail += n + "=" + v + "\n";
  }

  int in_pipe[2], out_pipe[2];
  if (exe.empty() || pipe2(in_pipe, O_CLOEXEC) != 0) {
    m->log.error(196, 503, c->client, r.target);
    error_reply(c, r, 503, *keep);
    return true;
  }
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]), close(in_pipe[1]);
    error_reply(c, r, 503, *keep);
    return true;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  std::string folder = file.substr(0, file.rfind('/') + 1);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int se = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (devnull >= 0) close(devnull);
  if (se != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    m->log.error(196, 503, c->client, r.target);
    error_reply(c, r, 503, *keep);
    return true;
  }
  Output out = exchange(in_pipe[1], out_pipe[0], input, tail);
  close(out_pipe[0]);
  if (!out.complete) kill(pid, SIGKILL);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (!out.complete) {
    m->log.error(316, 504, c->client, r.target);
    error_reply(c, r, 504, false);
    *keep = false;
    return true;
  }

  // The header lines up to the first empty line.
  std::string& o = out.bytes;
  size_t pos = 0, body_at = std::string::npos;
  std::string status = "200 OK", location, headers;
  bool have_type = false, bad = false;
  while (pos < o.size()) {
    size_t nl = o.find('\n', pos);
    if (nl == std::string::npos) break;
    std::string line = o.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      body_at = pos;
      break;
    }
    if (line.size() >= 16384 || line.find('\r') != std::string::npos) {
      bad = true;
      break;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;  // not a header line
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.erase(0, 1);
    if (!header_line_sound(name, value)) {
      bad = true;  // a control character or a name that is no token: answered 502
      break;
    }
    if (strcasecmp(name.c_str(), "Status") == 0) {
      status = value;
    } else if (strcasecmp(name.c_str(), "Location") == 0) {
      location = value;
    } else if (strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "Connection") == 0 ||
               strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
      // The server frames the body itself.
    } else {
      if (strcasecmp(name.c_str(), "Content-Type") == 0) have_type = true;
      headers += name + ": " + value + "\r\n";
    }
  }
  if (bad || body_at == std::string::npos) {
    m->log.error(446, 502, c->client, r.target);
    error_reply(c, r, 502, *keep);
    return true;
  }
  if (!location.empty() && status == "200 OK") status = "302 Found";
  int code = atoi(status.c_str());
  if (code < 100 || code > 999) status = "200 OK";
  char date[64];
  time_t now = time(nullptr);
  struct tm g {};
  gmtime_r(&now, &g);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &g);
  std::string h = r.version + " " + status + "\r\nDate: " + date + "\r\n" + c->listener->config.server_line + "\r\n";
  if (!have_type) h += "Content-Type: text/html\r\n";
  if (!location.empty()) h += "Location: " + location + "\r\n";
  h += headers;
  size_t body_len = o.size() - body_at;
  h += "Content-Length: " + std::to_string(body_len) + "\r\n";
  h += *keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (r.method != kHead) h.append(o, body_at, body_len);
  if (!conn_write(c, h.data(), h.size())) *keep = false;
  return true;
}

}  // namespace tv::webserver
