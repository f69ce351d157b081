#pragma once

#include <QString>
#include <optional>
#include <utility>

/// What a store write made, or why the disk refused it: on a failure nothing of it is kept in
/// memory either, so the window never shows what the next start would not find.
template <typename T>
class [[nodiscard]] StoreResult {
public:
    StoreResult(T value)
        : m_value(std::move(value)) {}
    static StoreResult failed(QString cause) {
        StoreResult result;
        result.m_failure = std::move(cause);
        return result;
    }

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T& value() const { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    // Why nothing was made; empty on success.
    [[nodiscard]] const QString& failure() const { return m_failure; }

private:
    StoreResult() = default;
    std::optional<T> m_value;
    QString m_failure;
};
