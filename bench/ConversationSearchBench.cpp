// The sidebar's search looks through every message of every conversation at each key a person
// types. Times one pass of that test over a history of conversations of long answers, as the
// conversations do it and as lower-casing each message then searching it would, for a few
// queries (none of which is found, so every message is read).
//
//   ConversationSearchBench [conversations] [messages] [characters a message]

#include "store/Conversation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The best of five passes, in milliseconds.
double bestOf(const std::function<int()>& pass) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const int found = pass();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
        if (found != 0) std::printf("(found %d)\n", found);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int conversations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int messages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int characters = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000;

    const QString sentence = QStringLiteral(
        "Voici la réponse : le fichier Main.cpp crée QGuiApplication, puis Charge la fenêtre. ");
    QString answer;
    while (answer.size() < characters)
        answer += sentence;
    answer.truncate(characters);
    QList<Conversation> history;
    for (int c = 0; c < conversations; ++c) {
        Conversation conversation;
        conversation.id = QString::number(c);
        conversation.titre = QStringLiteral("Conversation %1").arg(c);
        for (int m = 0; m < messages; ++m) {
            ChatMessage message;
            message.role = m % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
            message.content = answer + QString::number(m);
            conversation.messages.append(message);
        }
        history.append(conversation);
    }
    std::printf("%d conversations of %d messages of %d characters (%.0f MB of text)\n",
                conversations, messages, characters,
                double(conversations) * messages * characters * 2 / 1e6);
    std::printf("%-20s %12s %22s\n", "query", "search ms", "lower then search ms");
    for (const QString& query : {QStringLiteral("z"), QStringLiteral("introuvable"),
                                 QStringLiteral("fenêtre principale")}) {
        const double search = bestOf([&] {
            return int(std::count_if(history.cbegin(), history.cend(),
                                     [&](const Conversation& c) { return c.matches(query); }));
        });
        const double copy = bestOf([&] {
            int found = 0;
            for (const Conversation& conversation : history)
                found += std::any_of(
                    conversation.messages.cbegin(), conversation.messages.cend(),
                    [&](const ChatMessage& m) { return m.content.toLower().contains(query); });
            return found;
        });
        std::printf("%-20s %12.1f %22.1f\n", qPrintable(query), search, copy);
    }
    return 0;
}
