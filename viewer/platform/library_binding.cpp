// Binding of libzot's exports with dlopen and dlsym.
#include "platform/library_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace zot {

bool CIVExports::complete() const
{
    return file_open && file_save && file_close && get_att && create_image && delete_bytes;
}

namespace {

// Writes `slot` only when the name is found; `problem` may be null when the caller wants no
// message.
template <typename Fn>
bool bind_one(void* handle, const char* name, Fn* slot, std::string* problem)
{
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        if (problem)
            *problem = std::string("the library has no function ") + name;
        return false;
    }
    *slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

bool CIVBindLibrary(const char* file, CIVExports* exports, std::string* problem)
{
    *exports = CIVExports{};
    // The library stays loaded for the life of the process: its storages outlive single calls.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (problem) {
            // The message is fetched once and kept, because dlerror clears it and a second call
            // would return null.
            const char* text = dlerror();
            *problem = text ? text : "the library could not be loaded";
        }
        return false;
    }
    // Names are bound into a local table, so a failure halfway leaves `exports` empty. The chain
    // stops at the first missing name, which is the one `problem` reports.
    CIVExports bound;
    if (!bind_one(handle, "ZOTIFThreadFileOpen", &bound.file_open, problem) ||
        !bind_one(handle, "ZOTIFThreadFileSave", &bound.file_save, problem) ||
        !bind_one(handle, "ZOTIFThreadFileClose", &bound.file_close, problem) ||
        !bind_one(handle, "ZOTIFThreadGetAtt", &bound.get_att, problem) ||
        !bind_one(handle, "ZOTIFThreadCreateImage", &bound.create_image, problem) ||
        !bind_one(handle, "ZOTIFThreadDeleteZOTBytes", &bound.delete_bytes, problem))
        return false;
    *exports = bound;
    return true;
}

const CIVExports* CIVLibraryExports(std::string* problem)
{
    // The once_flag makes concurrent first callers wait for a single attempt. A failed attempt
    // counts as done too: later calls do not retry, and get null with the stored reason.
    static std::once_flag once;
    static CIVExports exports;
    static bool bound = false;
    static std::string why;
    std::call_once(once, [] {
        const char* file = std::getenv("QUILLON_LIBRARY");
        // An empty QUILLON_LIBRARY counts as unset. The variable is read only during this one
        // attempt, so changing it later has no effect.
        bound = CIVBindLibrary(file && *file ? file : kCIVLibraryName, &exports, &why);
    });
    if (!bound && problem)
        *problem = why;
    // The table is static, so the pointer stays valid after the call and each caller shares the
    // same one.
    return bound ? &exports : nullptr;
}

}  // namespace zot
