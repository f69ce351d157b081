#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/// A capture of the whole primary screen as PNG bytes, written to a private temporary file
/// of its own and read back, the file being removed at once.
struct ScreenCapture {
    // Why no capture could be made at all (no screen, no temporary file); empty bytes and no
    // error mean the system gave an empty picture.
    std::optional<QString> error;
    QByteArray png;

    static ScreenCapture take();
};
