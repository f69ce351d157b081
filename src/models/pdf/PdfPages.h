#pragma once

#include <QByteArray>
#include <QStringList>

/// The text of a PDF's pages. Lives in its own library, which links the PDF reader; the program
/// opens it on first use through `entryName`.
namespace PdfPages {

/// The library's file and the name of its `Entry`.
inline constexpr const char* libraryFile = "libkorvu_pdf.so";
inline constexpr const char* entryName = "korvu_pdf_pages";

/// The number of pages of `data`, -1 when it is no PDF; the text of each page that can be read
/// goes to `texts`, in order.
using Entry = int (*)(const QByteArray& data, QStringList& texts);

} // namespace PdfPages
