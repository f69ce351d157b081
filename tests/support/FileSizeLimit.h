#pragma once

// Makes writes fail as on a full disk, without root: a file-size limit on this process, with
// the signal the kernel sends on reaching it ignored, so a write past the limit fails (EFBIG)
// instead of ending the process.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    /// From now until destroyed, no file of this process grows past `bytes`.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_handler)(int) = SIG_DFL;
};
