#pragma once

#include <QString>

/// A failure of a workspace file operation. Its description is the text handed back to
/// the model, so the wording is fixed.
struct WorkspaceError {
    enum class Kind {
        outsideWorkspace,
        notFound,
        notText,
        patternNotFound,
        ambiguousPattern,
        notReadYet,
        truncatedContent,
    };

    Kind kind = Kind::notFound;
    // The path asked for, or the text that was to be replaced.
    QString subject;
    // ambiguousPattern: how many times the text occurs.
    int count = 0;
    // truncatedContent: the elision marker found in the new content.
    QString marker;

    static WorkspaceError outsideWorkspace(const QString& path);
    static WorkspaceError notFound(const QString& path);
    static WorkspaceError notText(const QString& path);
    static WorkspaceError patternNotFound(const QString& text);
    static WorkspaceError ambiguousPattern(const QString& text, int count);
    static WorkspaceError notReadYet(const QString& path);
    static WorkspaceError truncatedContent(const QString& path, const QString& marker);

    [[nodiscard]] QString description() const;

    bool operator==(const WorkspaceError&) const = default;
};
