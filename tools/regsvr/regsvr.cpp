// regsvr: registers an in-process server library (DllRegisterServer), or unregisters it with
// -u (DllUnregisterServer), in the registry of the current prefix.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace {

constexpr const char* kUsage =
    "usage: regsvr [-u] [-s] library.so\n"
    "Registers an in-process server library in the prefix's registry, registry.db in\n"
    "$QUILLOMORPH_PREFIX (by default ~/.local/share/quillomorph); registering it again\n"
    "changes nothing.\n"
    "  -u      unregister (DllUnregisterServer)\n"
    "  -s      silent: no message on success\n"
    "  --help  this text\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Says why entry failed: the registry's cause when its storage failed (unless the registry
// has told it already), else the entry's result. Status 1.
int Failure(const char* entry, const char* library, com::HRESULT hr = 0) {
  const reg::RegistryFailure failure = reg::LastRegistryFailure();
  if (failure.code != reg::ERROR_SUCCESS) {
    if (!failure.told)
      std::fprintf(stderr, "regsvr: %s: %s\n", reg::RegistryFile().c_str(), failure.cause.c_str());
  } else if (hr) {
    std::fprintf(stderr, "regsvr: %s in %s failed (0x%08X)\n", entry, library, unsigned(hr));
  } else {
    std::fprintf(stderr, "regsvr: %s: cannot be used\n", reg::RegistryFile().c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (std::strcmp(argv[i], "-s") == 0)
      silent = true;
    else if (argv[i][0] == '-' || library)
      return Usage();
    else
      library = argv[i];
  }
  if (!library || !*library) return Usage();
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

  // A registry that cannot be used has been told of by the registry itself, and is left as
  // it is. One that may only be read still takes what it already holds exactly as asked.
  const reg::LONG access = reg::RegistryAccess();
  if (access != reg::ERROR_SUCCESS && access != reg::ERROR_ACCESS_DENIED)
    return Failure(entry, library);

  // A bare name would be searched in the library path; name the file itself.
  std::string path = library;
  if (char* real = realpath(library, nullptr)) {
    path = real;
    free(real);
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library, dlerror());
    return 1;
  }
  auto fn = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, entry));
  if (!fn) {
    std::fprintf(stderr, "regsvr: %s has no entry point %s\n", library, entry);
    dlclose(handle);
    return 1;
  }
  com::HRESULT hr = fn();
  dlclose(handle);
  if (com::FAILED(hr)) return Failure(entry, library, hr);
  if (!silent) std::printf("%s in %s succeeded.\n", entry, library);
  return 0;
}
