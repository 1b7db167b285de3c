// Users' shared libraries and the system's own loadable parts over dlopen and dlsym.
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "platform/std_stream.h"

namespace tv::platform {

namespace {

// The names tried for a library name: as given, then a ".dll" ending replaced
// by ".so", then "lib" before the file part.
std::vector<std::string> candidates(const std::string& name) {
  std::vector<std::string> out{name};
  std::string base = name;
  if (base.size() > 4) {
    std::string tail = base.substr(base.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (tail == ".dll") base = base.substr(0, base.size() - 4);
  }
  if (base.size() < 3 || base.compare(base.size() - 3, 3, ".so") != 0) base += ".so";
  if (base != name) out.push_back(base);
  size_t slash = base.find_last_of('/');
  std::string lib = slash == std::string::npos ? "lib" + base : base.substr(0, slash + 1) + "lib" + base.substr(slash + 1);
  out.push_back(lib);
  return out;
}

}  // namespace

void* library_load(const std::string& name, std::string* error) {
  std::string first_error;
  for (const std::string& candidate : candidates(name)) {
    // A bare name is searched by the loader's rules; a name with a folder
    // part is taken as a path.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    if (first_error.empty()) {
      const char* e = dlerror();
      first_error = e ? e : "cannot load";
    }
  }
  if (error) *error = first_error;
  return nullptr;
}

void* library_load_beside_executable(const std::string& file, const std::string& built_path, std::string* error) {
  std::vector<std::string> places;
  const std::string exe = executable_path();
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) places.push_back(exe.substr(0, slash + 1) + file);
  if (!built_path.empty() && (places.empty() || places.front() != built_path)) places.push_back(built_path);
  std::string first_error;
  for (const std::string& path : places) {
    if (::access(path.c_str(), R_OK) != 0) continue;  // not there: the next place
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    if (first_error.empty()) {
      const char* e = dlerror();
      first_error = e ? e : "cannot load " + path;
    }
  }
  if (error) *error = first_error.empty() ? file + " was not found" : first_error;
  return nullptr;
}

void* library_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

int64_t call_with_arguments(void* entry, const int64_t* args, int count) {
  int64_t a[kMaxCallArguments] = {};
  for (int i = 0; i < count && i < kMaxCallArguments; ++i) a[i] = args[i];
  // Every argument is one integer register or stack slot; a routine that
  // takes fewer arguments ignores the rest, which its caller removes.
  using Entry = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                            int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
  auto fn = reinterpret_cast<Entry>(entry);
  return fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]);
}

int64_t call_with_arg_array(const int64_t* args, void* routine) {
  const int64_t n = args[0];
  if (n >= 16) return 0;
  return call_with_arguments(routine, args + 1, n > 0 ? static_cast<int>(n) : 0);
}

}  // namespace tv::platform
