// Check for Updates without the toolkit (see update_check.h).
#include "ide/workbench/update_check.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "common/app_support.h"
#include "platform/http_client.h"

namespace tv::ide {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- where from ------------------------------------------------------------

UpdateSource update_source(const Profile& profile) {
  UpdateSource source;
  source.address = profile.read(kUpdateSection, kUpdateAddressKey, std::string(kMakerSite) + kVersionTextPath);
  source.ca_file = profile.read(kUpdateSection, kUpdateCaFileKey, "");
  return source;
}

bool fetch_version_text(const UpdateSource& source, std::string* body, std::string* error) {
  body->clear();
  if (!starts_with_nocase(source.address, "https://")) {
    *error = "not an https:// address: " + source.address;
    return false;
  }
  platform::HttpRequest request;
  request.url = source.address;
  request.headers.push_back(std::string("User-Agent: ") + kUpdateUserAgent);
  request.ca_file = source.ca_file;
  request.connect_timeout_ms = kUpdateTimeoutMs;
  request.timeout_ms = kUpdateTimeoutMs;
  request.max_body = 1 << 20;   // a version text is a few lines
  platform::HttpResponse response;
  if (platform::http_exchange(request, &response) != platform::kHttpOk) {
    *error = response.error;
    return false;
  }
  if (response.status != 200) {
    *error = "the server answered " + std::to_string(response.status);
    return false;
  }
  *body = std::move(response.body);
  return true;
}

// ---- the version text --------------------------------------------------------

void parse_version_text(std::string_view text, VersionText* out) {
  out->notes.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;   // no line end after it: not read
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    struct Keyword {
      std::string_view word;
      std::string* value;
      bool* seen;
    };
    const Keyword keywords[] = {{"$version", &out->version, &out->has_version},
                                {"$build", &out->build, &out->has_build},
                                {"$urgency", &out->urgency, nullptr}};
    bool done = false;
    for (const Keyword& k : keywords) {
      if (!starts_with_nocase(line, k.word)) continue;
      const std::string_view value = trim(line.substr(k.word.size()));
      if (!value.empty()) {
        k.value->assign(value);
        if (k.seen != nullptr) *k.seen = true;
      }
      done = true;
      break;
    }
    if (!done && starts_with_nocase(line, "$text")) {
      out->notes.append(trim(line.substr(5)));
      out->notes += "\r\n";
    }
  }
}

double decimal_value(std::string_view text) {
  size_t n = 0;
  if (n < text.size() && text[n] == '-') ++n;
  const size_t digits_from = n;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n < text.size() && text[n] == '.') {
    ++n;
    while (n < text.size() && is_digit(text[n])) ++n;
  }
  // At least one digit, else nothing was read.
  bool any = false;
  for (size_t i = digits_from; i < n; ++i) any = any || is_digit(text[i]);
  if (!any) return 0.0;
  double value = 0.0;
  const std::string_view number = text.substr(0, n);
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  return r.ec == std::errc() ? value : 0.0;
}

int64_t integer_value(std::string_view text) {
  size_t n = 0;
  const bool negative = n < text.size() && text[n] == '-';
  if (negative) ++n;
  int64_t value = 0;
  for (; n < text.size() && is_digit(text[n]); ++n) {
    const int digit = text[n] - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

bool is_newer_version(std::string_view current_version, std::string_view current_build,
                      std::string_view latest_version, std::string_view latest_build) {
  const double current = decimal_value(current_version);
  const double latest = decimal_value(latest_version);
  if (latest > current) return true;
  return latest == current && integer_value(current_build) < integer_value(latest_build);
}

ProgramVersion running_program_version() {
  (void)common::read_version_block();
  const common::AppTexts& texts = common::app_texts();
  ProgramVersion v;
  v.version = texts.product_version_text.empty() ? "1.0" : texts.product_version_text;
  v.build = texts.special_build_text.empty() ? "1" : texts.special_build_text;
  return v;
}

bool check_for_newer_version(const UpdateSource& source, const ProgramVersion& current, VersionText* latest) {
  std::string body, error;
  if (!fetch_version_text(source, &body, &error) || body.empty()) return false;
  parse_version_text(body, latest);
  if (!latest->usable()) return false;
  return is_newer_version(current.version, current.build, latest->version, latest->build);
}

// ---- addresses ---------------------------------------------------------------

const std::vector<std::string_view>& address_suffixes() {
  static const std::vector<std::string_view> suffixes = {
      ".com", ".net", ".org", ".edu", ".gov", ".mil", ".int", ".info", ".biz", ".name", ".pro", ".museum", ".coop", ".aero",
      ".ac", ".ad", ".ae", ".af", ".ag", ".ai", ".al", ".am", ".an", ".ao", ".aq", ".ar", ".as", ".at",
      ".au", ".aw", ".az", ".ba", ".bb", ".bd", ".be", ".bf", ".bg", ".bh", ".bi", ".bj", ".bm", ".bn",
      ".bo", ".br", ".bs", ".bt", ".bv", ".bw", ".by", ".bz", ".ca", ".cc", ".cf", ".cg", ".ch", ".ci",
      ".ck", ".cl", ".cm", ".cn", ".co", ".cr", ".cu", ".cv", ".cx", ".cy", ".cz", ".de", ".dj", ".dk",
      ".dm", ".do", ".dz", ".ec", ".ee", ".eg", ".eh", ".er", ".es", ".et", ".fi", ".fj", ".fk", ".fm",
      ".fo", ".fr", ".fx", ".ga", ".gd", ".ge", ".gf", ".gg", ".gh", ".gi", ".gl", ".gm", ".gn", ".gp",
      ".gq", ".gr", ".gs", ".gt", ".gu", ".gw", ".gy", ".hk", ".hm", ".hn", ".hr", ".ht", ".hu", ".id",
      ".ie", ".il", ".im", ".in", ".io", ".iq", ".ir", ".is", ".it", ".je", ".jm", ".jo", ".jp", ".ke",
      ".kg", ".kh", ".ki", ".km", ".kn", ".kp", ".kr", ".kw", ".ky", ".kz", ".la", ".lb", ".lc", ".li",
      ".lk", ".lr", ".ls", ".lt", ".lu", ".lv", ".ly", ".ma", ".mc", ".md", ".mg", ".mh", ".mk", ".ml",
      ".mm", ".mn", ".mo", ".mp", ".mq", ".mr", ".ms", ".mt", ".mu", ".mv", ".mw", ".mx", ".my", ".mz",
      ".na", ".nc", ".ne", ".nf", ".ng", ".ni", ".nl", ".no", ".np", ".nr", ".nu", ".nz", ".om", ".pa",
      ".pe", ".pf", ".pg", ".ph", ".pk", ".pl", ".pm", ".pn", ".pr", ".pt", ".pw", ".py", ".qa", ".re",
      ".ro", ".ru", ".rw", ".sa", ".sb", ".sc", ".sd", ".se", ".sg", ".sh", ".si", ".sj", ".sk", ".sl",
      ".sm", ".sn", ".so", ".sr", ".st", ".sv", ".sy", ".sz", ".tc", ".td", ".tf", ".tg", ".th", ".tj",
      ".tk", ".tm", ".tn", ".to", ".tp", ".tr", ".tt", ".tv", ".tw", ".tz", ".ua", ".ug", ".uk", ".um",
      ".us", ".uy", ".uz", ".va", ".vc", ".ve", ".vg", ".vi", ".vn", ".vu", ".wf", ".ws", ".ye", ".yt",
      ".yu", ".za", ".zm", ".zr", ".zw"
};
  return suffixes;
}

std::vector<std::string> find_note_addresses(std::string_view notes) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < notes.size()) {
    const size_t start = notes.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = notes.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = notes.size();
    const std::string_view word = notes.substr(start, end - start);
    at = end;
    if (starts_with_nocase(word, "http://") || starts_with_nocase(word, "https://")) {
      found.emplace_back(word);
      continue;
    }
    if (word.find('@') == std::string_view::npos) continue;
    std::string low(word);
    for (char& c : low) c = lower(c);
    for (std::string_view suffix : address_suffixes()) {
      const size_t where = low.find(suffix);
      if (where == std::string::npos) continue;
      const size_t after = where + suffix.size();
      if (after < low.size() && is_alnum(low[after])) continue;
      found.push_back("mailto:" + std::string(word));
      break;
    }
  }
  return found;
}

bool openable_address(std::string_view address) {
  size_t scheme = 0;
  if (starts_with_nocase(address, "http://")) scheme = 7;
  else if (starts_with_nocase(address, "https://")) scheme = 8;
  else if (starts_with_nocase(address, "mailto:")) scheme = 7;
  else return false;
  if (address.size() <= scheme) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

}  // namespace tv::ide
