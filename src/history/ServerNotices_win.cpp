#include <windows.h>

namespace travo::history {

void* LoadedLibpqFunction(const char* name) {
    // Found where the driver plugin loaded it, never loaded a second time.
    HMODULE library = GetModuleHandleW(L"libpq.dll");
    return library == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(library, name));
}

}  // namespace travo::history
