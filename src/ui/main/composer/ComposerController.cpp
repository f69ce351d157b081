/*
 * Holds the text, attachments and mode of the next request and turns them into an engine call or a
 * queued mission. Most of what the views show is computed on demand from the project store, the
 * engine and the fields here, so changes in any of them are passed on as the one signal
 * stateChanged. The text has a signal of its own because it changes at every key. send() gathers
 * its material, empties the composer and only then calls the engine. Attachments come in through a
 * coroutine, so pictures can appear some time after attach() returns.
 */
#include "ComposerController.h"

#include "engine/ChatMode.h"
#include "engine/ChatViewModel.h"
#include "missions/MissionQueue.h"
#include "models/MediaKind.h"
#include "store/ProjectManager.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>
#include <algorithm>

namespace {

// Whether the text is empty once trimmed, without a copy of a long one at each key.
bool blank(const QString& text) {
    // Empty text counts as blank, since all_of over nothing is true. trimmed() strips by the same
    // isSpace() test, so the buttons agree with what send() and sendAsMission() check.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// Both references must outlive the controller. The attachment list is a child of this object and
// is freed with it.
ComposerController::ComposerController(ProjectManager& pm, MissionQueue& missions, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_missions(missions)
    , m_attachments(new AttachmentList(this)) {
    // The model button reads the project's model; the send button whether anything is attached.
    connect(&m_pm, &ProjectManager::projectsChanged, this, &ComposerController::stateChanged);
    connect(m_attachments, &AttachmentList::countChanged, this, &ComposerController::stateChanged);
}

ComposerController::~ComposerController() = default;

void ComposerController::setEngine(ChatViewModel* engine) {
    if (m_engine == engine) return;
    // Without this a former engine that is still alive would go on refreshing this composer.
    for (const QMetaObject::Connection& connection : m_engineConnections)
        disconnect(connection);
    m_engineConnections.clear();
    m_engine = engine;
    followEngine();
    emit stateChanged();
}

void ComposerController::followEngine() {
    if (!m_engine) return;
    // The braced list compiles because the signals share one signature. Each is forwarded to
    // stateChanged, after which the getters read the engine afresh.
    for (const auto signal : {&ChatViewModel::isStreamingChanged, &ChatViewModel::statusLineChanged,
                              &ChatViewModel::autoApproveChanged, &ChatViewModel::readOnlyChanged,
                              &ChatViewModel::planFirstChanged, &ChatViewModel::isCompactingChanged,
                              &ChatViewModel::messagesSinceCompactionChanged})
        m_engineConnections.append(
            connect(m_engine.data(), signal, this, &ComposerController::stateChanged));
}

void ComposerController::setProjectId(const QString& id) {
    if (m_projectId == id) return;
    m_projectId = id;
    emit stateChanged();
}

void ComposerController::setMode(const QString& mode) {
    // A name ChatModes cannot parse is ignored, so a wrong binding leaves the current mode in
    // place.
    if (m_mode == mode || !ChatModes::fromRawValue(mode)) return;
    m_mode = mode;
    emit stateChanged();
}

void ComposerController::setAvailableModels(const QStringList& names) {
    if (m_availableModels == names) return;
    m_availableModels = names;
    emit stateChanged();
}

void ComposerController::setInputText(const QString& text) {
    if (m_inputText == text) return;
    // Taken before the text changes, to be compared afterwards. With a project and no attachment,
    // the first letter in an empty field flips both; the second flips neither and emits no
    // stateChanged.
    const bool couldSend = sendEnabled();
    const bool couldQueue = missionEnabled();
    m_inputText = text;
    emit inputTextChanged();
    // A notice about something not stored lasts until the next edit. Dropping it changes the
    // strip, so the signal goes out whatever the buttons do.
    if (m_unsavedLine) {
        m_unsavedLine.reset();
        emit stateChanged();
        return;
    }
    // The rest of the composer follows the text through these two alone: a key in a long text
    // re-reads nothing else.
    if (sendEnabled() != couldSend || missionEnabled() != couldQueue) emit stateChanged();
}

std::optional<Project> ComposerController::project() const {
    if (m_projectId.isEmpty()) return std::nullopt;
    return m_pm.project(m_projectId);
}

bool ComposerController::hasProject() const {
    // Looks the project up instead of testing the id, so an id the store does not know counts as
    // no project.
    return project().has_value();
}

bool ComposerController::isStreaming() const {
    return m_engine && m_engine->isStreaming();
}

bool ComposerController::peutCouper() const {
    // Goes by the mode the composer shows now. In chat mode it stays false during a turn, so the
    // primary button sends and only escape() stops.
    return isStreaming() && m_mode != QStringLiteral("chat");
}

bool ComposerController::sendEnabled() const {
    // The primary button means stop at this point, which needs neither text nor project.
    if (peutCouper()) return true;
    if (!hasProject()) return false;
    return !blank(m_inputText) || !m_attachments->isEmpty();
}

bool ComposerController::missionEnabled() const {
    // Blank text of any kind, line breaks included, makes no mission.
    return hasProject() && !blank(m_inputText);
}

void ComposerController::send() {
    const std::optional<Project> current = project();
    if (!current || !m_engine) return;
    if (peutCouper()) return;
    QString text = m_inputText.trimmed();
    if (text.isEmpty() && m_attachments->isEmpty()) return;
    // Asked for only after the other checks, so a send with no content does not request a
    // conversation.
    const std::optional<QString> conversationId =
        m_ensureConversation ? m_ensureConversation() : std::nullopt;
    if (!conversationId) return;

    if (!m_attachments->files().isEmpty()) {
        QStringList lines;
        // Files reach the engine as lines of the text, not as data; each line carries the name the
        // workspace copy was given, which can differ from the original.
        for (const QUrl& file : m_attachments->files()) {
            // Never over a file of the workspace: the copy takes the next free name.
            if (const std::optional<QString> name = m_pm.importIntoWorkspace(current->id, file))
                lines.append(QStringLiteral("Fichier joint : ") + *name);
        }
        if (!lines.isEmpty()) {
            if (text.isEmpty())
                text = QStringLiteral("Lis ce fichier et dis-moi ce qu'il contient.");
            text += QStringLiteral("\n\n") + lines.join(u'\n');
        }
        m_attachments->clearFiles();
    }
    // Copied out before clearImages() below empties the list.
    QStringList images;
    for (const AttachmentList::Image& image : m_attachments->images())
        images.append(image.prepared.pngBase64);
    setInputText(QString());
    m_attachments->clearImages();
    if (text.isEmpty()) text = QStringLiteral("Analyse cette image.");

    const ChatMode chosen = ChatModes::fromRawValue(m_mode).value_or(ChatMode::agent);
    m_engine->send(text, *current, *conversationId, chosen, images);
    emit focusRequested();
}

void ComposerController::sendAsMission() {
    const std::optional<Project> current = project();
    if (!current) return;
    const QString text = m_inputText.trimmed();
    if (text.isEmpty()) return;
    // Not stored, not queued: the text stays in the field and the strip says why.
    const std::optional<QString> failure = m_missions.enqueue(current->id, text);
    if (failure)
        m_unsavedLine = QStringLiteral("La mission n'a pas ete ajoutee : ") + *failure;
    else
        setInputText(QString());
    // On failure the text has not changed and nothing else has signalled, yet the strip must show
    // the new line.
    emit stateChanged();
    emit focusRequested();
}

void ComposerController::primaryAction() {
    // True only with a live engine, so stop() needs no null check of its own.
    if (peutCouper())
        m_engine->stop();
    else
        send();
}

void ComposerController::escape() {
    if (isStreaming()) m_engine->stop();
}

void ComposerController::attach(const QList<QUrl>& files) {
    attachAll(files);
}

// Takes the list by value, because the caller's may be gone when the coroutine resumes. Pictures
// are awaited one at a time, which keeps the files of one call in order.
QCoro::Task<> ComposerController::attachAll(QList<QUrl> files) {
    // The controller can be destroyed while a picture is being prepared, and the attachment list
    // goes with it; the check after the wait ends the loop.
    QPointer<ComposerController> self(this);
    for (const QUrl& file : files) {
        if (!file.isLocalFile()) continue;
        const QString path = file.toLocalFile();
        const QString name = QFileInfo(path).fileName();
        // Stays empty for other kinds of file and for a picture that prepare() yields nothing for;
        // both go in as plain files.
        std::optional<ImageAttachment::Prepared> picture;
        // Decoding, scaling and encoding a large picture takes a while: never on the window's
        // thread.
        if (MediaKind::of(name) == MediaKind::image)
            picture = co_await QtConcurrent::run(&ImageAttachment::prepare, path);
        if (!self) co_return;
        if (picture)
            m_attachments->appendImage({name, *picture});
        else
            m_attachments->appendFile(file);
    }
}

void ComposerController::removeAttachment(int row) {
    m_attachments->removeRow(row);
}
