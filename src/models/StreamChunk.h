#pragma once

#include "models/OllamaToolCall.h"
#include "models/StreamStats.h"

#include <QString>

/// One element of a streamed answer: a piece of text, a piece of reasoning, one complete
/// native tool call, or the end with its statistics.
struct StreamChunk {
    enum class Kind {
        token,
        thinking,
        toolCall,
        done
    };

    Kind kind = Kind::token;
    QString text;        // token and thinking
    OllamaToolCall call; // toolCall
    StreamStats stats;   // done

    static StreamChunk token(QString text) { return {Kind::token, std::move(text), {}, {}}; }
    static StreamChunk thinking(QString text) { return {Kind::thinking, std::move(text), {}, {}}; }
    static StreamChunk toolCall(OllamaToolCall call) {
        return {Kind::toolCall, {}, std::move(call), {}};
    }
    static StreamChunk done(StreamStats stats) { return {Kind::done, {}, {}, std::move(stats)}; }

    friend bool operator==(const StreamChunk&, const StreamChunk&) = default;
};
