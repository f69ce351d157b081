#include "platform/OnDemandLibrary.h"

#include <QFileInfo>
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

QString besideLibraryOf(const void* code, const QString& fileName) {
    Dl_info info{};
    if (!::dladdr(code, &info) || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/' + fileName;
}

} // namespace OnDemandLibrary
