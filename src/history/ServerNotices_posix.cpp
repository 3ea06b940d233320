#include <dlfcn.h>

namespace travo::history {

void* LoadedLibpqFunction(const char* name) {
    // Found where the driver plugin loaded it, never loaded a second time.
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    return library == nullptr ? nullptr : dlsym(library, name);
}

}  // namespace travo::history
