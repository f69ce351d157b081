/*
 * Drives a ChatViewModel against a scripted model server and the project store, and checks what a
 * turn leaves in the transcript, the stored conversation, the status line and the restore points.
 * Replies queued on `models` are taken in request order, so a discussion queues its streamed
 * answer first and its title second. Agent turns are swapped through a static setter shared by the
 * engines, so tests that run one install their own and EngineTest::TearDown clears it.
 * `sendAndWait` returns once turnFinished carries that turn's token; tests that must act while a
 * turn is open call `send` and poll with `waitUntil`.
 */
#include "EngineTestSupport.h"
#include "models/UsageStore.h"
#include "support/FileSizeLimit.h"
#include "support/LockHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

const QString systemPrompt = QStringLiteral("Tu es un agent.");

// An agent turn that asks the model once into a fresh assistant message, as the real turn's
// steps do; `count` tells how many turns it ran.
AgentTurnFunction answeringTurn(int* count = nullptr,
                                std::function<void(const Turn&)> before = {}) {
    // Captures live in the lambda object, not in the coroutine's frame, so `count` and `before`
    // are read ahead of the first co_await. The engine and the turn are by-value parameters, which
    // the frame keeps for as long as the stream lasts.
    return [count, before](std::shared_ptr<ChatViewModel> engine, Turn turn) -> QCoro::Task<> {
        if (count) ++*count;
        if (before) before(turn);
        ChatMessage answer;
        answer.role = QStringLiteral("assistant");
        engine->appendMessage(answer);
        // The stream is tied to its row by id alone, so the message has to be appended before this
        // call. Handing over `turn.cancel` puts the request under the turn's own cancellation, not
        // under one made here.
        co_await engine->streamInto(answer.id, systemPrompt, engine->historyForModel(false),
                                    turn.project.model, true, std::nullopt, turn.cancel);
    };
}

// Ends at once, with no message and no model request, for tests that look only at what the engine
// does around a turn. The co_return is what makes the lambda a coroutine.
AgentTurnFunction idleTurn() {
    return [](std::shared_ptr<ChatViewModel>, Turn) -> QCoro::Task<> { co_return; };
}

using ChatViewModelTest = EngineTest;

TEST_F(ChatViewModelTest, AFreshEngineIsIdleAndUnbound) {
    // The run depth is static and shared by the engines, so the test compares it with the value
    // before creation, not with zero.
    const int depth = ChatViewModel::runDepth();
    const auto other = ChatViewModel::create();
    EXPECT_TRUE(other->messages().isEmpty());
    EXPECT_FALSE(other->isStreaming());
    EXPECT_EQ(other->statusLine(), QString());
    EXPECT_EQ(other->lastMode(), ChatMode::agent);
    EXPECT_FALSE(other->project());
    EXPECT_FALSE(other->conversationId());
    EXPECT_EQ(ChatViewModel::runDepth(), depth);
    // Two engines differ in token even before either has run a turn; sendAndWait relies on tokens
    // to tell one turn's end from another's.
    EXPECT_NE(other->runToken(), engine->runToken());
}

TEST_F(ChatViewModelTest, ADiscussionIsSavedAnsweredRecordedAndNamed) {
    // The arguments are generated tokens, then prompt tokens: done(3, 7) must come out of the
    // ledger below as promptTokens 7 and generatedTokens 3.
    models.queueChat(ModelStandin::stream({token("Bon"), token("jour"), done(3, 7)}));
    // The raw title needs cleaning: the second line is dropped, then the guillemets, the spaces
    // and the final dot go, which leaves "Titre".
    models.queueChat(ModelStandin::onceReply(QStringLiteral("« Titre. »\nDeuxieme ligne")));

    sendAndWait(QStringLiteral("  Bonjour\n"), ChatMode::chat);

    // Asserted, not merely expected, because at(1) below needs a second message to exist.
    ASSERT_EQ(engine->messages().size(), 2);
    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Bonjour", "assistant: Bonjour"}));
    EXPECT_TRUE(engine->messages().at(1).elapsed.has_value());
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_EQ(engine->statusLine(), QString());

    // A conversation is stored under the root as <project id>/chat/<conversation id>.json. The
    // path is spelled out here so that a change of layout, which would orphan existing files,
    // fails the test.
    const QString file = QDir(ProjectManager::rootDir())
                             .filePath(project.id + QStringLiteral("/chat/") + conversationId +
                                       QStringLiteral(".json"));
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    ASSERT_TRUE(stored());
    EXPECT_EQ(contents(stored()->messages), contents(engine->messages()));

    // The title comes from a request of its own that may still be running when turnFinished is
    // seen, so it is polled for.
    ASSERT_TRUE(waitUntil([&] { return stored()->titre.has_value(); }));
    EXPECT_EQ(stored()->titre, QStringLiteral("Titre"));

    QFile ledger(UsageStore::shared().location());
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    // Trimming removes the last newline, which would otherwise give split an empty extra line. One
    // line is expected although two requests have been answered by now: the title request adds
    // nothing to the ledger.
    const QList<QByteArray> lines = ledger.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("\"project\":\"" + project.id.toUtf8() +
                                       "\",\"model\":\"gemma4:12b\",\"promptTokens\":7,"
                                       "\"generatedTokens\":3"))
        << lines.first().constData();
}

TEST_F(ChatViewModelTest, ATitleFallsBackOnTheFirstSixWords) {
    models.queueChat(ModelStandin::stream({token("Oui"), done()}));
    // Once guillemets, spaces and dot are removed nothing remains, and that empty result is what
    // triggers the fallback on the request's own words.
    models.queueChat(ModelStandin::onceReply(QStringLiteral("« . »")));
    sendAndWait(QStringLiteral("un deux  trois\nquatre cinq six sept huit"), ChatMode::chat);
    ASSERT_TRUE(waitUntil([&] { return stored()->titre.has_value(); }));
    // Eight words were sent and six are kept. The double space and the line break both become a
    // single space, so the title stays on one line.
    EXPECT_EQ(stored()->titre, QStringLiteral("un deux trois quatre cinq six"));
}

// Another program keeps the titles while the title is written: the row keeps its preview, and
// the engine says why rather than dropping the title without a word.
TEST_F(ChatViewModelTest, ATitleThatMeetsAKeptTitlesFileSaysWhy) {
    const QString titles = ProjectManager::rootDir() + "/" + project.id + "/chat/titres.json";
    LockHolder holder(titles + ".lock", LockHolder::Way::readOnlyDescriptor);
    // The lock must be held before the request goes out, or the title could be written first. The
    // holder then lives until the end of the test, past the title's attempt.
    ASSERT_TRUE(holder.waitHeld());
    models.queueChat(ModelStandin::stream({token("Oui"), done()}));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Titre")));
    sendAndWait(QStringLiteral("bonjour"), ChatMode::chat);
    // No title will appear to wait for, so the end of the naming step is the signal; it comes on
    // failure too.
    ASSERT_TRUE(waitUntil([&] { return !engine->isNaming(); }));
    EXPECT_EQ(engine->statusLine(), "Titre non enregistre : le fichier " + titles +
                                        " est occupe par un autre programme : rien n'y est ecrit");
    EXPECT_FALSE(stored()->titre.has_value());
}

TEST_F(ChatViewModelTest, ABlankRequestDoesNothing) {
    // Uses `send` directly because no turn starts: sendAndWait would wait for a turnFinished that
    // never comes.
    engine->send(QStringLiteral("   \n"), project, conversationId, ChatMode::agent);
    EXPECT_TRUE(engine->messages().isEmpty());
    EXPECT_FALSE(engine->isStreaming());
    // The blank text is turned away before the engine is bound, so even the project stays unset,
    // not just the transcript.
    EXPECT_FALSE(engine->project());
    EXPECT_TRUE(stored()->messages.isEmpty());
}

TEST_F(ChatViewModelTest, AnAgentTurnIsFramedByRestorePoints) {
    // The hook writes a file in the middle of the turn, so the workspace differs between the
    // opening and the closing point. The ASSERT leaves the lambda only, which is possible because
    // the lambda returns void.
    ChatViewModel::setAgentTurn(answeringTurn(nullptr, [](const Turn& turn) {
        ASSERT_TRUE(
            pm().writeFile(turn.project.id, QStringLiteral("apres.txt"), QStringLiteral("fait")));
    }));
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("avant.txt"), QStringLiteral("deja")));
    // Six characters plus 74 make a request of 80, long enough to show that labels are cut at 60.
    const QString request = QStringLiteral("Ecris ") + QString(74, QLatin1Char('x'));

    sendAndWait(QStringLiteral("   ") + request + QStringLiteral("\n"), ChatMode::agent);

    EXPECT_EQ(engine->messages().first().content, request);
    const QList<Checkpoint> points = run(pm().checkpoints(project.id));
    QStringList labels;
    for (const Checkpoint& point : points)
        labels.append(point.label);
    // The cut is made on the trimmed text: 6 characters of "Ecris " and 54 of the x's. Were the
    // three leading spaces counted, the label would hold only 57 characters of the request and
    // neither check below would match.
    const QString sixty = request.left(60);
    EXPECT_TRUE(labels.contains(QStringLiteral("avant : ") + sixty))
        << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("apres : ") + sixty))
        << labels.join('|').toStdString();
    // The depth must be back to zero when turnFinished is seen, not at some later time, since
    // nothing waits here.
    EXPECT_EQ(ChatViewModel::runDepth(), 0);
}

// The closing restore point runs git for a while; a quit meanwhile must find the answer stored.
TEST_F(ChatViewModelTest, TheAnswerIsStoredBeforeTheClosingRestorePoint) {
    models.queueChat(ModelStandin::stream({token("Fini"), done()}));
    const AgentTurnFunction answer = answeringTurn();
    // Optional, so that a timer that never fired can be told from one that found an empty
    // conversation.
    std::optional<QStringList> whileGitRuns;
    // The lambda captures locals by reference. That holds because sendAndWait keeps this
    // function's frame alive until the turn has closed.
    ChatViewModel::setAgentTurn(
        [&](std::shared_ptr<ChatViewModel> running, Turn turn) -> QCoro::Task<> {
            // The answer is awaited first, so it is complete in the transcript when the timer is
            // set. A zero timer runs at the next pass of the event loop, which comes when the turn
            // gives up control after this function ends.
            co_await answer(running, turn);
            // Fires once the turn waits on the restore point's git.
            QTimer::singleShot(0, [&] { whileGitRuns = contents(stored()->messages); });
        });

    sendAndWait(QStringLiteral("Ecris"), ChatMode::agent);

    ASSERT_TRUE(whileGitRuns);
    // Had the save come after the restore point, the stored copy read by the timer would lack the
    // finished answer.
    EXPECT_EQ(*whileGitRuns, QStringList({"user: Ecris", "assistant: Fini"}));
}

// The workspace's repository copied aside and back (a backup restored): still the restore
// points' own, listed, and the next turn makes its points in it.
TEST_F(ChatViewModelTest, RestorePointsHoldAfterTheRepositoryIsCopiedAsideAndBack) {
    int turns = 0;
    // The count goes up before the hook runs, so the first turn writes "version 1" and the second
    // "version 2". The page therefore changes in both turns, which gives the second closing point
    // something to record.
    ChatViewModel::setAgentTurn(answeringTurn(&turns, [&turns](const Turn& turn) {
        ASSERT_TRUE(pm().writeFile(turn.project.id, QStringLiteral("page.html"),
                                   QStringLiteral("version %1").arg(turns)));
    }));
    sendAndWait(QStringLiteral("Premiere page"), ChatMode::agent);
    const QString workspace = pm().workspaceURL(project.id);
    QProcess copy;
    copy.setWorkingDirectory(workspace);
    // The steps are chained with &&, so an exit code of 0 proves that the copy out, the removal
    // and the copy back all succeeded. The result holds the same content and attributes in newly
    // created files, so a mark of ownership tied to file identity would not survive it.
    copy.start("/bin/sh", {"-c", "cp -a .git ../git-copie && rm -rf .git && cp -a ../git-copie "
                                 ".git && rm -rf ../git-copie"});
    // -1 waits without a time limit, as a copy can be slow on a loaded machine.
    ASSERT_TRUE(copy.waitForFinished(-1));
    ASSERT_EQ(copy.exitCode(), 0);
    // A repository taken for the user's own would be foreign to the restore points; the copy must
    // not be mistaken for one.
    EXPECT_FALSE(pm().hasForeignRepo(project.id));
    EXPECT_EQ(run(pm().checkpoints(project.id)).size(), 2);

    sendAndWait(QStringLiteral("Seconde page"), ChatMode::agent);
    EXPECT_EQ(engine->turnFailure(), QString());
    QStringList labels;
    for (const Checkpoint& point : run(pm().checkpoints(project.id)))
        labels.append(point.label);
    // Points are listed newest first. value(0) gives an empty string on an empty list, so a
    // missing point fails the comparison instead of crashing.
    EXPECT_EQ(labels.value(0), QStringLiteral("apres : Seconde page"));
    // Three and not four: the first turn made two, and the second starts from the workspace as the
    // first left it, so its opening adds none.
    EXPECT_EQ(labels.size(), 3) << labels.join('|').toStdString();
}

// A lock left by a git killed in the repository: the next turn's points are made once it is
// removed; a lock a process holds is named where the turn's failure shows.
TEST_F(ChatViewModelTest, ARestorePointHeldByAGitLockSaysSo) {
    ChatViewModel::setAgentTurn(answeringTurn());
    sendAndWait(QStringLiteral("Premiere page"), ChatMode::agent);
    // The first turn has to run before this, since its restore points create the repository in
    // which the lock file is placed.
    const QString lock = pm().workspaceURL(project.id) + QStringLiteral("/.git/index.lock");
    QFile held(lock);
    // Opening for writing creates the file, and the descriptor stays open in this process: that is
    // what makes the lock count as held.
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    // Changes the workspace between the turns, so the second one has something to record and runs
    // into the lock.
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("page.html"), QStringLiteral("2")));

    sendAndWait(QStringLiteral("Seconde page"), ChatMode::agent);
    EXPECT_EQ(engine->turnFailure(),
              QStringLiteral("Point de restauration non cree : un autre git travaille sur ce "
                             "depot (verrou ") +
                  lock + QStringLiteral(")"));

    // Closing leaves the file on the disk. What remains is a lock without a holder, which the
    // third turn must remove by itself, as the last check confirms.
    held.close();
    sendAndWait(QStringLiteral("Troisieme page"), ChatMode::agent);
    // The failure of the second turn does not stick: a turn that makes its points starts from a
    // clean message.
    EXPECT_EQ(engine->turnFailure(), QString());
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// The window says during the turn that the project was deleted from the disk: that is what
// the turn's end shows, not the restore point and save that failed because of it.
TEST_F(ChatViewModelTest, AFailureTheWindowReportsDuringTheTurnStandsAlone) {
    const QString deleted =
        QStringLiteral("Le projet « Essai » a ete supprime du disque : il est retire de la liste.");
    ChatViewModel::setAgentTurn(answeringTurn(nullptr, [this, deleted](const Turn& turn) {
        // Removes the whole project folder during the turn: workspace, repository and stored
        // conversation go together, so the closing restore point and the save both have nowhere to
        // write.
        ASSERT_TRUE(QDir(ProjectManager::rootDir() + u'/' + project.id).removeRecursively());
        // A file the model writes after the deletion goes nowhere.
        EXPECT_FALSE(pm().writeFile(turn.project.id, QStringLiteral("page.html"), "tard"));
        engine->reportFailure(deleted);
    }));
    sendAndWait(QStringLiteral("Ecris la page"), ChatMode::agent);
    // Exact equality matters: failures are otherwise joined with a dash, as the full-disk test
    // shows, and here nothing may be added to the reported text.
    EXPECT_EQ(engine->turnFailure(), deleted);
    // The turn's closing writes make no part of the project again, so it stays unlisted.
    EXPECT_FALSE(QFileInfo::exists(ProjectManager::rootDir() + u'/' + project.id));
    // The store notices the missing folder in its own time, so the project's disappearance is
    // polled for.
    EXPECT_TRUE(waitUntil([&] { return !pm().project(project.id); }));
}

// A full disk: neither the restore points nor the conversation can be written. The turn's
// status says so once it is over, and the engine keeps the cause until a save succeeds.
TEST_F(ChatViewModelTest, WhatATurnCouldNotKeepStaysInItsStatus) {
    ChatViewModel::setAgentTurn(answeringTurn(nullptr, [](const Turn&) {}));
    {
        // Caps file size at 64 bytes until the closing brace. The conversation with this request
        // needs more than that, so its save fails with EFBIG, and git fails in the same way on its
        // own files.
        const FileSizeLimit full(64);
        sendAndWait(QStringLiteral("Fais quelque chose de long a enregistrer"), ChatMode::agent);
    }
    // The restore point says why it was not made (git's words on the full disk).
    EXPECT_TRUE(
        engine->statusLine().startsWith(QStringLiteral("Point de restauration non cree : ")))
        << engine->statusLine().toStdString();
    // Both failures share one status line, the restore point first and the conversation last,
    // joined by a dash. The system's own text for the error is used, so the check does not depend
    // on its wording.
    EXPECT_TRUE(engine->statusLine().endsWith(QStringLiteral(" — Conversation non enregistree : ") +
                                              qt_error_string(EFBIG)))
        << engine->statusLine().toStdString();
    EXPECT_EQ(engine->saveFailure(), qt_error_string(EFBIG));
    EXPECT_EQ(engine->turnFailure(), engine->statusLine());
    // A failed save must leave nothing behind: no truncated conversation that would later be read
    // as a real one.
    EXPECT_TRUE(pm().loadConversations(project.id).isEmpty());

    sendAndWait(QStringLiteral("Encore"), ChatMode::agent);
    EXPECT_EQ(engine->statusLine(), QString());
    EXPECT_EQ(engine->turnFailure(), QString());
    // Success resets the cause to no value at all, not to an empty string.
    EXPECT_EQ(engine->saveFailure(), std::nullopt);
    // Two requests and two answers: the messages of the turn that could not be saved stayed in
    // memory and were written along with the second turn.
    EXPECT_EQ(pm().loadConversations(project.id).value(0).messages.size(), 4);
}

TEST_F(ChatViewModelTest, ASecondSendBeforeTheTurnRunsStartsNoSecondTurn) {
    int turns = 0;
    ChatViewModel::setAgentTurn(answeringTurn(&turns));
    // The server takes the request and never answers, which keeps the first turn open while the
    // checks run.
    models.queueChat(StandinResponse::silence());

    // The three calls follow one another without a pass of the event loop, so the later ones
    // arrive before the first turn has had its request answered. Agent and shell requests are then
    // dropped; a discussion request would interrupt instead, as a later test shows.
    engine->send(QStringLiteral("Premier"), project, conversationId, ChatMode::agent);
    engine->send(QStringLiteral("Second"), project, conversationId, ChatMode::agent);
    engine->send(QStringLiteral("echo non"), project, conversationId, ChatMode::shell);

    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));
    EXPECT_EQ(turns, 1);
    // The dropped texts leave no trace in the transcript. The assistant row is the first turn's,
    // still empty.
    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Premier", "assistant: "}));
    EXPECT_EQ(ChatViewModel::runDepth(), 1);
}

TEST_F(ChatViewModelTest, StopSavesTheInterruptionNoteOfAnAgentTurn) {
    ChatViewModel::setAgentTurn(answeringTurn());
    models.queueChat(StandinResponse::silence());
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("Long travail"), project, conversationId, ChatMode::agent);
    // Stopping only once the request has reached the server makes sure that a turn in mid-answer
    // is interrupted, not one yet to start.
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));

    engine->stop();

    // No event loop runs between stop() and these checks, so stop() itself must add the note, save
    // it and clear the status before it returns.
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_EQ(engine->statusLine(), QString());
    const QString note = QStringLiteral(
        "Tache interrompue avant la fin (stop ou changement de conversation). Rien n'est perdu : "
        "renvoie la demande ou ecris « continue » pour reprendre ici.");
    EXPECT_EQ(engine->messages().last().content, note);
    EXPECT_EQ(stored()->messages.last().content, note);
    // A stopped turn still closes: its coroutine unwinds later and emits turnFinished, after which
    // the depth is back to zero.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(ChatViewModel::runDepth(), 0);
    // No conclusion note after a stop.
    EXPECT_EQ(engine->messages().last().content, note);
}

TEST_F(ChatViewModelTest, StopOfADiscussionAddsNoNote) {
    models.queueChat(StandinResponse::silence());
    engine->send(QStringLiteral("Bonjour"), project, conversationId, ChatMode::chat);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));
    engine->stop();
    // The empty answer row stays as it was; the interruption note belongs to agent turns.
    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Bonjour", "assistant: "}));
}

TEST_F(ChatViewModelTest, AnEmptyAgentAnswerGetsTheNoConclusionNote) {
    ChatViewModel::setAgentTurn(answeringTurn());
    // Two spaces and a normal end: an answer of blanks counts as empty.
    models.queueChat(ModelStandin::stream({token("  "), done()}));
    sendAndWait(QStringLiteral("Fais"), ChatMode::agent);
    EXPECT_EQ(engine->messages().last().content,
              QStringLiteral("La tache s'est arretee sans conclusion du modele. Ecris « continue » "
                             "pour reprendre la ou elle en etait."));
    // Request, blank answer and note. The blank answer is kept, and the note is a message of its
    // own.
    EXPECT_EQ(engine->messages().size(), 3);
}

TEST_F(ChatViewModelTest, NoConclusionNoteOnceTheEngineIsBoundElsewhere) {
    // The window binds the engine to a new conversation without stopping the turn.
    const Conversation other = pm().createNewConversation(project.id);
    // The hook binds the engine elsewhere before the stream starts, so at the closing step the
    // bound conversation is no longer the one the turn began in. A note added then would land in
    // the wrong conversation.
    ChatViewModel::setAgentTurn(
        answeringTurn(nullptr, [this, other](const Turn&) { engine->bind(project, other.id); }));
    models.queueChat(ModelStandin::stream({token("  "), done()}));
    sendAndWait(QStringLiteral("Fais"), ChatMode::agent);
    // Three spaces follow the colon: one from `contents` and two from the answer. Nothing comes
    // after it.
    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Fais", "assistant:   "}));
}

TEST_F(ChatViewModelTest, RetryResendsTheLastRequestInTheLastMode) {
    models.queueChat(ModelStandin::stream({token("A1"), done()}));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Titre")));
    sendAndWait(QStringLiteral("Question"), ChatMode::chat);
    // The title must have taken its reply before "A2" is queued, or the two requests could take
    // each other's.
    ASSERT_TRUE(waitUntil([&] { return stored()->titre.has_value(); }));
    // A system message now stands last, so the retry has to look back past it and past the answer
    // to find the user's request.
    engine->appendMessage(message(QStringLiteral("system"), QStringLiteral("note")));
    models.queueChat(ModelStandin::stream({token("A2"), done()}));

    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->retryLast();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    // The retry removes what followed the request and does not repeat the request itself: "A1" and
    // the note are gone, and the question appears once.
    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Question", "assistant: A2"}));
    EXPECT_EQ(streamedChats().size(), 2);
    EXPECT_EQ(engine->lastMode(), ChatMode::chat);
}

TEST_F(ChatViewModelTest, ADiscussionRequestInterruptsARunningTurn) {
    ChatViewModel::setAgentTurn(answeringTurn());
    models.queueChat(StandinResponse::silence());
    engine->send(QStringLiteral("Lent"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));
    // Kept to show that the interrupting request runs under a new token, which lets the old turn's
    // late steps be told apart from the new one's.
    const QUuid first = engine->runToken();

    models.queueChat(ModelStandin::stream({token("Vite fait"), done()}));
    sendAndWait(QStringLiteral("Vite"), ChatMode::chat);

    EXPECT_NE(engine->runToken(), first);
    // The interrupted turn leaves its request only: its empty answer is dropped and no
    // interruption note is added, unlike after stop().
    EXPECT_EQ(contents(engine->messages()),
              QStringList({"user: Lent", "user: Vite", "assistant: Vite fait"}));
    EXPECT_FALSE(engine->isStreaming());
    // The interrupted coroutine may still be unwinding when the new turn has finished, so the
    // depth is polled for.
    EXPECT_TRUE(waitUntil([] { return ChatViewModel::runDepth() == 0; }));
}

TEST_F(ChatViewModelTest, ContinueSendsTheFixedRequestInAgentMode) {
    ChatViewModel::setAgentTurn(idleTurn());
    engine->continueTask(); // unbound: nothing
    EXPECT_TRUE(engine->messages().isEmpty());

    // A discussion first, so the last mode is `chat` when the task is continued; the agent mode
    // found at the end can then come only from continueTask.
    sendAndWait(QStringLiteral("Debut"), ChatMode::chat);
    // An offer left over from an earlier turn must disappear once the user moves on with a new
    // request.
    engine->setEscalationOffer(QStringLiteral("gpt-oss:120b-cloud"));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->continueTask();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    // The fixed request is still the last message: the idle turn adds no answer, and a turn
    // without an answer row gets no closing note.
    EXPECT_EQ(engine->messages().last().content,
              QStringLiteral("Continue la tache jusqu'au bout : cree les fichiers restants, "
                             "verifie, lance le resultat, puis resume."));
    EXPECT_EQ(engine->lastMode(), ChatMode::agent);
    EXPECT_FALSE(engine->escalationOffer());
}

TEST_F(ChatViewModelTest, SwitchingConversationStopsAndSavesTheOneLeft) {
    ChatViewModel::setAgentTurn(answeringTurn());
    models.queueChat(StandinResponse::silence());
    engine->send(QStringLiteral("Travail"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));

    Conversation other = pm().createConversation(project.id);
    other.messages = {message(QStringLiteral("user"), QStringLiteral("Autre"))};
    // saveConversation returns an error when it fails, so false means that the save succeeded.
    EXPECT_FALSE(pm().saveConversation(other));
    engine->loadConversation(other, project);

    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Autre"}));
    // The conversation left behind holds the request, the empty answer and the interruption note,
    // saved under its own id before the engine shows the other one.
    EXPECT_EQ(stored()->messages.size(), 3);
    EXPECT_EQ(stored()->messages.last().role, QStringLiteral("system"));
    EXPECT_EQ(engine->conversationId(), other.id);
}

TEST_F(ChatViewModelTest, TheTitleGoesToTheConversationOfTheTurn) {
    StandinResponse slow = ModelStandin::stream({token("Debut")});
    // The end line is held back for 60 seconds, far longer than the test needs, so the turn is
    // still open after "Debut" when the conversation is switched.
    slow.pieces.append({done(), 60000});
    models.queueChat(slow);
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Titre A")));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("Question A"), project, conversationId, ChatMode::chat);
    // The size is checked before the content so that `last()` is the answer row, not the request.
    ASSERT_TRUE(waitUntil([&] {
        return engine->messages().size() == 2 && engine->messages().last().content == "Debut";
    }));

    Conversation other = pm().createConversation(project.id);
    // A full exchange without a title: an engine that named whatever conversation it is showing
    // would give "Titre A" to this one.
    other.messages = {message(QStringLiteral("user"), QStringLiteral("Question B")),
                      message(QStringLiteral("assistant"), QStringLiteral("Reponse B"))};
    EXPECT_FALSE(pm().saveConversation(other));
    engine->loadConversation(other, project);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    ASSERT_TRUE(waitUntil([&] { return stored()->titre.has_value(); }));
    // The title is made even though the answer was cut short, and it goes to the conversation that
    // the turn started in.
    EXPECT_EQ(stored()->titre, QStringLiteral("Titre A"));
    EXPECT_FALSE(pm().conversation(project.id, other.id)->titre.has_value());
    EXPECT_EQ(contents(engine->messages()),
              QStringList({"user: Question B", "assistant: Reponse B"}));
}

TEST_F(ChatViewModelTest, AStreamedAnswerChangesRowsWithoutResettingTheTranscript) {
    TranscriptModel* rows = engine->transcript();
    // The spies are attached before the request, since rows are inserted as soon as it is sent.
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    models.queueChat(ModelStandin::stream({token("Un "), token("deux"), done()}));
    sendAndWait(QStringLiteral("Compte"), ChatMode::chat);

    EXPECT_EQ(reset.size(), 0);
    // Two insertions, one for the request and one for the answer. Tokens then change the answer
    // row in place, which spares a view the loss of its scroll position and selection that a reset
    // brings.
    EXPECT_EQ(inserted.size(), 2);
    ASSERT_GE(changed.size(), 1);
    // The first argument of dataChanged is the top-left index: updates must start at row 1, the
    // answer, and leave the request's row alone.
    for (const QList<QVariant>& signal : changed)
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 1);
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(1), TranscriptModel::ContentRole).toString(),
              QStringLiteral("Un deux"));
    EXPECT_EQ(rows->data(rows->index(0), TranscriptModel::RoleRole).toString(),
              QStringLiteral("user"));
}

TEST_F(ChatViewModelTest, AnUnforcedCompactionNeverRunsDuringATurn) {
    QList<ChatMessage> list;
    for (int i = 0; i < 20; ++i)
        list.append(message(QStringLiteral("user"), QStringLiteral("m%1").arg(i)));
    loadMessages(list);
    models.queueChat(StandinResponse::silence());
    engine->send(QStringLiteral("Bonjour"), project, conversationId, ChatMode::chat);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));
    // The argument says that the compaction is not forced. It must give way, since a running turn
    // is still writing into the messages that it would cut.
    run(engine->compactConversation(false));
    EXPECT_FALSE(engine->lastCompactionCut());
    // The turn's own request is the only one: no summary was even asked for.
    EXPECT_EQ(server.requests(QStringLiteral("/api/chat")).size(), 1);
}

TEST_F(ChatViewModelTest, AnInterruptingDiscussionRefusesThePendingPermission) {
    // Queued for the discussion: the shell request stops at the permission and leaves this reply
    // untouched.
    models.queueChat(ModelStandin::stream({token("ok"), done()}));
    engine->send(QStringLiteral("touch ran.txt"), project, conversationId, ChatMode::shell);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    sendAndWait(QStringLiteral("Autre chose"), ChatMode::chat);
    EXPECT_FALSE(engine->hasPendingPermission());
    // The refused command leaves its text in the transcript and nothing else, neither an output
    // nor an error row.
    EXPECT_EQ(contents(engine->messages()),
              QStringList({"user: touch ran.txt", "user: Autre chose", "assistant: ok"}));
    EXPECT_TRUE(waitUntil([] { return ChatViewModel::runDepth() == 0; }));
}

struct CompactionBeforeTurnCase {
    const char* name;
    friend void PrintTo(const CompactionBeforeTurnCase& c, std::ostream* os) { *os << c.name; }
    // Messages present before the turn; the request sent by the test adds one more to the count
    // that decides.
    int loaded;
    bool compacts;
};

class CompactionBeforeTurnTest : public EngineTest,
                                 public testing::WithParamInterface<CompactionBeforeTurnCase> {};

TEST_P(CompactionBeforeTurnTest, AnAgentTurnCompactsPastOneHundredMessages) {
    ChatViewModel::setAgentTurn(idleTurn());
    QList<ChatMessage> list;
    // Alternates user and assistant messages from m0 on, like a real exchange.
    for (int i = 0; i < GetParam().loaded; ++i)
        list.append(message(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                            QStringLiteral("m%1").arg(i)));
    loadMessages(list);
    // Serves the summary when compaction runs. The idle turn asks the model nothing, so the reply
    // stays unused in the other case.
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Resume dense.")));

    sendAndWait(QStringLiteral("Suite"), ChatMode::agent);

    EXPECT_EQ(engine->lastCompactionCut().has_value(), GetParam().compacts);
}

// The limit is passed above 100: 100 loaded plus the request make 101 and compact, while 99 plus
// the request make exactly 100 and do not.
INSTANTIATE_TEST_SUITE_P(Counts, CompactionBeforeTurnTest,
                         testing::Values(CompactionBeforeTurnCase{"hundredAndOne", 100, true},
                                         CompactionBeforeTurnCase{"exactlyHundred", 99, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
    const char* text;
    // No value means that the text must be refused.
    std::optional<ChatMode> mode;
};

class ChatModeTest : public testing::TestWithParam<ModeCase> {};

// Checks both directions for the valid texts, so a mode written out can be read back as the same
// mode. Refused texts have no mode to convert back.
TEST_P(ChatModeTest, ModesAreMadeOnlyFromTheirExactRawValues) {
    EXPECT_EQ(ChatModes::fromRawValue(QString::fromUtf8(GetParam().text)), GetParam().mode);
    if (GetParam().mode)
        EXPECT_EQ(ChatModes::rawValue(*GetParam().mode), QString::fromUtf8(GetParam().text));
}

// The refused texts show that nothing is normalised: neither case, nor a leading space, nor an
// empty text falls back on a mode.
INSTANTIATE_TEST_SUITE_P(Texts, ChatModeTest,
                         testing::Values(ModeCase{"agent", "agent", ChatMode::agent},
                                         ModeCase{"chat", "chat", ChatMode::chat},
                                         ModeCase{"screenshot", "screenshot", ChatMode::screenshot},
                                         ModeCase{"shell", "shell", ChatMode::shell},
                                         ModeCase{"upperCase", "Shell", std::nullopt},
                                         ModeCase{"spaced", " chat", std::nullopt},
                                         ModeCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChatModeOrder, ListsEveryModeInOrder) {
    // The list comparison depends on order, so a mode added or moved in the enumeration must be
    // reflected here.
    EXPECT_EQ(ChatModes::allCases(), QList<ChatMode>({ChatMode::agent, ChatMode::chat,
                                                      ChatMode::screenshot, ChatMode::shell}));
}

} // namespace
