// The composer's menus and strip: modes, models, autonomy levels and the info strip.

#include "ComposerController.h"
#include "core/SettingsWrite.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"
#include "store/ProjectManager.h"

#include <QSettings>

namespace {

// One row of the mode table. The texts are narrow literals, read through fromUtf8(), and mode is
// the key compared with m_mode.
struct ModeText {
    const char* mode;
    const char* label;
    const char* symbol;
    const char* placeholder;
};

// This order is the order of the mode menu. The first row is also what modeText() falls back on
// for a mode not listed, so moving it changes both.
const ModeText modeTexts[] = {
    {"agent", "Agent", "brain.head.profile",
     "Demande a l'agent de coder, creer des fichiers, lancer une commande..."},
    {"chat", "Dialogue", "bubble.left.and.bubble.right", "Ecris a Korvu..."},
    {"screenshot", "Capture", "camera.viewfinder", "Que veux-tu savoir sur l'ecran ?"},
    {"shell", "Terminal", "terminal", "Commande shell a executer dans le workspace..."},
};

const ModeText& modeText(const QString& mode) {
    for (const ModeText& text : modeTexts)
        if (mode == QLatin1String(text.mode)) return text;
    return modeTexts[0];
}

// True when the name has the prefix below and contains "flash" exactly when the flag is true. With
// flash false, a prefixed name without "flash" matches and one with it does not; a name without
// the prefix fails for both values.
bool isCloudTier(const QString& name, bool flash) {
    // remove() edits in place, hence the copy. It runs before toLower(), so only a lower-case tag
    // is stripped.
    const QString base = QString(name).remove(QStringLiteral(":cloud")).toLower();
    return base.startsWith(QStringLiteral("glm-5.3")) &&
           base.contains(QStringLiteral("flash")) == flash;
}

// The selected row is found by the full name, tag included, not by the displayed title.
QVariantMap modelRow(const QString& name, const QString& icon, const QString& current) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("title"), OllamaClient::nomAffichage(name)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("selected"), name == current}};
}

} // namespace

// Needs no instance, since the table is fixed, which is why the property can be CONSTANT. The
// placeholder is left out: it is read for the current mode only.
QVariantList ComposerController::modes() {
    QVariantList list;
    for (const ModeText& text : modeTexts)
        list.append(QVariantMap{{QStringLiteral("mode"), QString::fromUtf8(text.mode)},
                                {QStringLiteral("label"), QString::fromUtf8(text.label)},
                                {QStringLiteral("symbol"), QString::fromUtf8(text.symbol)}});
    return list;
}

QString ComposerController::modeLabel() const {
    return QString::fromUtf8(modeText(m_mode).label);
}

QString ComposerController::modeSymbol() const {
    return QString::fromUtf8(modeText(m_mode).symbol);
}

QString ComposerController::placeholder() const {
    return QString::fromUtf8(modeText(m_mode).placeholder);
}

// Sets the mode here and tells the window's owner. modeChosen goes out even if the mode was
// already current, whereas setMode() alone does not emit it, so a value written by the binding is
// not reported back as a choice.
void ComposerController::chooseMode(const QString& mode) {
    if (!ChatModes::fromRawValue(mode)) return;
    setMode(mode);
    emit modeChosen(mode);
}

// Models

QString ComposerController::currentModel() const {
    // The project's model wins, whatever it holds; the setting and its built-in default serve only
    // when there is no project.
    if (const std::optional<Project> current = project()) return current->model;
    return QSettings()
        .value(QStringLiteral("defaultModel"), QStringLiteral("gemma4:12b"))
        .toString();
}

QString ComposerController::modelIcon() const {
    // The same substring test, case included, by which localModels() leaves a name out, so a name
    // listed there gets the same icon on the button.
    return currentModel().contains(QStringLiteral("cloud")) ? QStringLiteral("cloud")
                                                            : QStringLiteral("cpu");
}

QString ComposerController::modelTitle() const {
    return OllamaClient::nomAffichage(currentModel());
}

QVariantList ComposerController::cloudModels() const {
    const QString current = currentModel();
    QVariantList rows;
    // choixCloud() decides which names appear and in what order. The tier test only picks the
    // icon, and a name outside the tested family gets the bolt.
    for (const QString& name : OllamaClient::choixCloud(m_availableModels))
        rows.append(modelRow(name,
                             isCloudTier(name, false) ? QStringLiteral("sparkles")
                                                      : QStringLiteral("bolt.fill"),
                             current));
    return rows;
}

QVariantList ComposerController::localModels() const {
    const QString current = currentModel();
    QVariantList rows;
    for (const QString& name : m_availableModels)
        if (!name.contains(QStringLiteral("cloud")))
            rows.append(modelRow(name, QStringLiteral("cpu"), current));
    return rows;
}

// Writes to two places, as currentModel() reads the project first and the setting otherwise. A
// failure of the first write does not stop the second; if both fail, the strip shows the message
// of the second.
void ComposerController::chooseModel(const QString& name) {
    if (const std::optional<Project> current = project()) {
        if (const std::optional<QString> failure =
                m_pm.updateProject(current->id, [&](Project& edited) { edited.model = name; }))
            m_unsavedLine = QStringLiteral("Modele du projet non enregistre : ") + *failure;
    }
    if (const std::optional<QString> failure =
            SettingsWrite::set(QStringLiteral("defaultModel"), name))
        m_unsavedLine = SettingsWrite::unsavedLine(*failure);
    // Writing the setting announces nothing to the views, so without a project this is what
    // refreshes the model button.
    emit stateChanged();
}

// Autonomy

QString ComposerController::autonomyLevel() const {
    // Read-only is tested first, so it is the level shown if both flags are on. Without an engine
    // the level reads "demande".
    if (m_engine && m_engine->readOnly()) return QStringLiteral("lectureSeule");
    if (m_engine && m_engine->autoApprove()) return QStringLiteral("autonome");
    return QStringLiteral("demande");
}

QString ComposerController::autonomyIcon() const {
    const QString level = autonomyLevel();
    if (level == u"lectureSeule") return QStringLiteral("eye");
    if (level == u"autonome") return QStringLiteral("bolt.fill");
    return QStringLiteral("hand.raised");
}

QString ComposerController::autonomyTitle() const {
    const QString level = autonomyLevel();
    if (level == u"lectureSeule") return QStringLiteral("Lecture seule");
    if (level == u"autonome") return QStringLiteral("Autonome");
    return QStringLiteral("Demande d'abord");
}

bool ComposerController::autonomyActive() const {
    // True for the two levels other than "demande"; the warning below is for "autonome" and also
    // shows if both flags are on.
    return m_engine && (m_engine->autoApprove() || m_engine->readOnly());
}

bool ComposerController::autonomyWarning() const {
    return m_engine && m_engine->autoApprove();
}

void ComposerController::chooseAutonomy(const QString& level) {
    if (!m_engine) return;
    // In the first two branches the new flag is raised before the other is lowered. A view that
    // refreshes between the two calls may then see both flags on, read as "lectureSeule", but not
    // a passing "demande".
    if (level == u"lectureSeule") {
        m_engine->setReadOnly(true);
        m_engine->setAutoApprove(false);
    } else if (level == u"autonome") {
        m_engine->setAutoApprove(true);
        m_engine->setReadOnly(false);
    } else if (level == u"demande") {
        m_engine->setAutoApprove(false);
        m_engine->setReadOnly(false);
    } else {
        // An unknown level leaves all three flags as they were, plan-first included.
        return;
    }
    // Choosing any known level ends plan-first. No stateChanged is emitted here: the views follow
    // the engine's own signals, connected in followEngine().
    m_engine->setPlanFirst(false);
}

// Info strip

QString ComposerController::stripKind() const {
    // The first match wins. A notice about something not stored comes before the engine test, so
    // it shows without an engine and covers the progress texts during a turn.
    if (m_unsavedLine) return QStringLiteral("unsaved");
    if (!m_engine) return {};
    if (m_engine->isCompacting()) return QStringLiteral("compacting");
    if (m_engine->isStreaming()) return QStringLiteral("working");
    const std::optional<QString>& conversation = m_engine->conversationId();
    // 61 messages bring the hint, 60 do not. It also needs a conversation id, because dismissals
    // are remembered by id.
    if (m_engine->messagesSinceCompaction() > 60 && conversation &&
        !m_dismissedLongHint.contains(*conversation))
        return QStringLiteral("longConversation");
    return {};
}

QString ComposerController::stripText() const {
    // The kind vouches for what is read below: "unsaved" means m_unsavedLine is set, "working"
    // means there is an engine. A change to the tests in stripKind() must keep this true, or these
    // dereferences fail.
    const QString kind = stripKind();
    if (kind == u"unsaved") return *m_unsavedLine;
    if (kind == u"compacting")
        return QStringLiteral(
            "Compactage du contexte — l'essentiel est resume, la conversation continue.");
    if (kind == u"working")
        return m_engine->statusLine().isEmpty() ? QStringLiteral("Agent au travail...")
                                                : m_engine->statusLine();
    if (kind == u"longConversation")
        return QStringLiteral(
            "Longue conversation — compacte le contexte : l'agent reste vif, rien n'est perdu.");
    return {};
}

void ComposerController::compact() {
    // Nothing is emitted here; the strip follows the engine's isCompactingChanged.
    if (m_engine) m_engine->compactConversation(false);
}

void ComposerController::dismissLongHint() {
    if (!m_engine || !m_engine->conversationId()) return;
    // Kept by conversation, so closing the hint in one leaves it to appear in another. The set is
    // held in memory and lasts as long as the controller; since it announces nothing itself, the
    // signal below is what hides the strip.
    m_dismissedLongHint.insert(*m_engine->conversationId());
    emit stateChanged();
}
