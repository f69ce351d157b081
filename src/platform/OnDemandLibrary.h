#pragma once

#include <QString>

/// Opens one of the program's own libraries when a feature first needs it, so that a run that
/// never uses that feature never maps it (nor what it links: the web engine, the PDF reader, the
/// window's views). The library is looked for where the program's libraries are installed.
namespace OnDemandLibrary {

/// The entry `symbol` of the library `fileName` ("libkorvu_pdf.so"), opening the library on the
/// first call; it stays open for the rest of the process. Null when the library or its entry
/// cannot be found, with the reason in `error` when given.
void* entry(const char* fileName, const char* symbol, QString* error = nullptr);

/// Whether the library `fileName` is mapped in this process.
bool isLoaded(const char* fileName);

/// The path of the program's own file `fileName` (a helper program) in the folder of the
/// library that holds `code`: where it is installed beside the libraries, and where a build
/// tree puts it beside that library. Empty when that folder cannot be told.
QString besideLibraryOf(const void* code, const QString& fileName);

} // namespace OnDemandLibrary
