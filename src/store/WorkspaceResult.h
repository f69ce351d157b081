#pragma once

#include "store/WorkspaceError.h"

#include <QString>
#include <optional>
#include <utility>
#include <variant>

/// The outcome of a workspace file operation: its value, or why it failed. A failure is
/// either one of the workspace's own refusals (a WorkspaceError) or the file system's error,
/// passed through with its own description.
template <typename T = std::monostate>
class [[nodiscard]] WorkspaceResult {
public:
    WorkspaceResult() requires std::is_same_v<T, std::monostate> : m_value(std::monostate{}) {}
    WorkspaceResult(T value)
        : m_value(std::move(value)) {}
    WorkspaceResult(WorkspaceError error)
        : m_error(std::move(error)) {}

    static WorkspaceResult systemFailure(QString description) {
        WorkspaceResult result{WorkspaceError{}};
        result.m_error.reset();
        result.m_systemFailure = std::move(description);
        return result;
    }

    // The same failure, for a result of another type.
    template <typename U>
    static WorkspaceResult failureOf(const WorkspaceResult<U>& other) {
        if (other.error()) return WorkspaceResult(*other.error());
        return systemFailure(other.errorDescription());
    }

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] const T& value() const { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    // The value moved out, for one too large to hold twice (a whole file's bytes).
    [[nodiscard]] T take() && { return std::move(*m_value); }

    // The workspace's own refusal; absent on success and for a file-system failure.
    [[nodiscard]] const std::optional<WorkspaceError>& error() const { return m_error; }

    // The text a caller reports: the refusal's description or the system's error.
    [[nodiscard]] QString errorDescription() const {
        if (m_error) return m_error->description();
        return m_systemFailure;
    }

private:
    std::optional<T> m_value;
    std::optional<WorkspaceError> m_error;
    QString m_systemFailure;
};
