#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A failure of the model client, thrown into the consumer of a chat stream.
/// `server` carries a text shown unchanged; `offline` means the local server does not answer at
/// the address it carries ("127.0.0.1:11434", or where OLLAMA_HOST points).
class OllamaError : public std::exception {
public:
    enum class Kind {
        server,
        offline
    };

    static OllamaError server(QString text) { return OllamaError(Kind::server, std::move(text)); }
    static OllamaError offline(QString address) {
        return OllamaError(Kind::offline, std::move(address));
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The text shown to the user.
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const OllamaError& a, const OllamaError& b) {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    OllamaError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};
