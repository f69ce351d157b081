#pragma once

// Helpers shared by the model-client tests: a local model stand-in that OLLAMA_HOST points
// at, and a way to read a whole chat stream.

#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "models/OllamaClient.h"
#include "support/QtPrinters.h"

#include <QCoroTask>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

struct StreamResult {
    QList<StreamChunk> chunks;
    std::optional<OllamaError> ollamaError;
    std::optional<QNetworkReply::NetworkError> httpError;
};

/// Reads a stream to its end; `onChunk` runs after each element is stored.
inline StreamResult drain(QCoro::AsyncGenerator<StreamChunk> stream,
                          std::function<void(const StreamChunk&)> onChunk = {}) {
    auto run = [](QCoro::AsyncGenerator<StreamChunk> stream,
                  std::function<void(const StreamChunk&)> onChunk) -> QCoro::Task<StreamResult> {
        StreamResult result;
        try {
            auto it = co_await stream.begin();
            for (; it != stream.end(); co_await ++it) {
                result.chunks.append(*it);
                if (onChunk) onChunk(*it);
            }
        } catch (const OllamaError& error) {
            result.ollamaError = error;
        } catch (const HttpClientError& error) {
            result.httpError = error.code();
        }
        co_return result;
    };
    return QCoro::waitFor(run(std::move(stream), std::move(onChunk)));
}

/// The local model server of a test: a stand-in on loopback that OLLAMA_HOST names, and a
/// client created afterwards.
class LocalModelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        client = std::make_unique<OllamaClient>(OllamaClient::localBaseURL());
    }
    void TearDown() override { qunsetenv("OLLAMA_HOST"); }

    StandinServer server;
    ModelStandin models{server};
    std::unique_ptr<OllamaClient> client;
};
