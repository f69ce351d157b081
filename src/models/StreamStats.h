#pragma once

#include <QString>
#include <optional>

/// The statistics of a finished answer, from the stream's "done" line.
struct StreamStats {
    std::optional<QString> reason; // "done_reason": "stop", "length", "load", ...
    qint64 generated = 0;          // "eval_count"
    qint64 promptTokens = 0;       // "prompt_eval_count"

    /// A French sentence for an answer that ended badly, or nothing.
    [[nodiscard]] std::optional<QString> explanation() const;

    friend bool operator==(const StreamStats&, const StreamStats&) = default;
};
