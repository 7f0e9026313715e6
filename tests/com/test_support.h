// Shared by the component, registry, shell and game-request tests: a fresh prefix for the
// whole test program, set before anything reads it, and access to the stand-in control.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A new empty folder under the temporary folder, ending in "/".
inline std::string MakeTempFolder(const char* tag) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) return "";
  return templ + "/";
}

struct TestPrefix {
  std::string path = MakeTempFolder("quillo-prefix");
  TestPrefix() { setenv("QUILLOMORPH_PREFIX", path.c_str(), 1); }
  ~TestPrefix() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
inline TestPrefix g_testPrefix;

#ifdef STANDIN_PATH
// An exported function of the loaded stand-in control library; null when it is not loaded.
template <class Fn>
Fn StandInHook(const char* name) {
  void* h = dlopen(STANDIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  auto fn = reinterpret_cast<Fn>(dlsym(h, name));
  dlclose(h);
  return fn;
}
inline bool StandInLoaded() {
  void* h = dlopen(STANDIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}
#endif

}  // namespace testsupport
