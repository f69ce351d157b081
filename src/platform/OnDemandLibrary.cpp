#include "platform/OnDemandLibrary.h"

#include <dlfcn.h>

namespace OnDemandLibrary {

void* entry(const char* fileName, const char* symbol, QString* error) {
    // Called from this library, the loader searches its own run path: the folder of the
    // program's libraries once installed, their build folders in a build tree.
    void* handle = dlopen(fileName, RTLD_NOW);
    if (!handle) {
        if (error) *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    void* found = dlsym(handle, symbol);
    if (!found && error) *error = QString::fromLocal8Bit(dlerror());
    return found;
}

bool isLoaded(const char* fileName) {
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

} // namespace OnDemandLibrary
