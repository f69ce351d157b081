#pragma once

#include <QString>
#include <QTemporaryDir>

/// The private data root of one self-test run: a fresh 0700 folder whose home, documents,
/// settings and temporary folders the process uses from then on, so the run never reads or
/// changes the user's own data. The folder is removed with everything in it when the object
/// goes; the process keeps pointing at it (it ends right after), so nothing done later can
/// reach the user's data either.
class SelfTestRoot {
public:
    SelfTestRoot();
    SelfTestRoot(const SelfTestRoot&) = delete;
    SelfTestRoot& operator=(const SelfTestRoot&) = delete;

    /// False when the folder could not be made; nothing was changed then.
    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    /// Why the folder could not be made; empty when it was.
    [[nodiscard]] QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
};
