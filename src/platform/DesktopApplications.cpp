/*
 * Opens an address in a desktop application, either one chosen by name or the default. Both ways
 * first pass the address through PreviewServer, and go on with what it hands back. For a named
 * application, commandFor() searches the installed .desktop files through readEntry(), and
 * execArguments() turns the matching Exec line into a program and its arguments, which open()
 * starts detached. Failures come back as text for the user, and an empty optional means none was
 * reported.
 */
#include "platform/DesktopApplications.h"

#include "platform/PreviewServer.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace DesktopApplications {

namespace {

const QString unhanded =
    QStringLiteral("le fichier qui mene a l'apercu n'a pas pu etre ecrit dans le dossier de "
                   "donnees");

struct Entry {
    QString name;
    QString exec;
    bool isApplication = false;
    bool hidden = false;
};

// The keys of the main group that matter here; localised names are not read.
std::optional<Entry> readEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    Entry entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those for extra actions, may have their own Name and Exec,
            // which would overwrite the main ones.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#')) continue;
        // Only the first equals sign separates: "Exec=app --size=2" gives the value "app
        // --size=2". A localised key such as "Name[fr]" stays whole and matches none of the keys
        // below.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Name")
            entry.name = value;
        else if (key == u"Exec")
            entry.exec = value;
        else if (key == u"Type")
            entry.isApplication = value == u"Application";
        else if (key == u"Hidden")
            entry.hidden = value == u"true";
    }
    return entry;
}

} // namespace

QStringList execArguments(const QString& exec, const QUrl& url) {
    // Split at unquoted spaces; inside double quotes a backslash escapes the next character.
    QStringList words;
    QString word;
    bool quoted = false;
    // Tells a started word from a gap, so that two spaces in a row do not add an empty word.
    bool hasWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                // The escaped character is taken as it is, so \" inside quotes does not close
                // them.
                word += exec.at(++i);
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            hasWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (hasWord) words.append(word);
            word.clear();
            hasWord = false;
        } else {
            word += c;
            hasWord = true;
        }
    }
    // An unclosed quote makes the whole line unusable; commandFor() takes the empty list as a
    // reason to go on searching.
    if (quoted) return {};
    if (hasWord) words.append(word);

    const QString address = url.toString(QUrl::FullyEncoded);
    // An address that is not a local file has no path to give, so %f receives the address itself.
    const QString file = url.isLocalFile() ? url.toLocalFile() : address;
    QStringList arguments;
    for (const QString& each : std::as_const(words)) {
        // Codes are filled in after the split, so a path with spaces stays one argument. There is
        // a single address, hence the list forms %U and %F act like %u and %f.
        if (each == u"%u" || each == u"%U") {
            arguments.append(address);
            continue;
        }
        if (each == u"%f" || each == u"%F") {
            arguments.append(file);
            continue;
        }
        QString filled;
        for (qsizetype i = 0; i < each.size(); ++i) {
            // A percent sign that ends the word has no code after it and is kept as text.
            if (each.at(i) != u'%' || i + 1 >= each.size()) {
                filled += each.at(i);
                continue;
            }
            const QChar code = each.at(++i);
            if (code == u'%')
                filled += u'%';
            else if (code == u'u' || code == u'U')
                filled += address;
            else if (code == u'f' || code == u'F')
                filled += file;
            // Every other field code (%i, %c, %k and the deprecated ones) is dropped.
        }
        // A word made only of a dropped code leaves no argument behind: "app %i --open=%u" gives
        // "app" and "--open=" followed by the address.
        if (!filled.isEmpty()) arguments.append(filled);
    }
    return arguments;
}

std::optional<QStringList> commandFor(const QString& name, const QUrl& url) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    // The order of the folders matters, since the first usable match wins; Qt lists the user's own
    // location before the system ones.
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::optional<Entry> entry = readEntry(path);
            if (!entry || !entry->isApplication || entry->hidden || entry->exec.isEmpty()) continue;
            // Either the displayed name or the file's name will do, whatever the case:
            // "org.sample.viewer.desktop" answers to "org.sample.viewer", as only the last suffix
            // is cut.
            const bool named =
                entry->name.compare(wanted, Qt::CaseInsensitive) == 0 ||
                QFileInfo(path).completeBaseName().compare(wanted, Qt::CaseInsensitive) == 0;
            if (!named) continue;
            const QStringList arguments = execArguments(entry->exec, url);
            // A matching entry with an unusable Exec line does not end the search. It also means a
            // returned command has at least a program, which open() relies on when it calls
            // first().
            if (!arguments.isEmpty()) return arguments;
        }
    }
    return std::nullopt;
}

std::optional<QString> open(const QString& name, const QUrl& url) {
    const std::optional<QUrl> handed = PreviewServer::shared().desktopAddress(url);
    if (!handed) return unhanded;
    const std::optional<QStringList> command = commandFor(name, *handed);
    if (!command) return QStringLiteral("aucune application installee ne s'appelle ") + name;
    QProcess process;
    process.setProgram(command->first());
    // The arguments go as a list, with no shell in between, so spaces and quotes in the address
    // need no escaping here.
    process.setArguments(command->mid(1));
    // The started program outlives this call, so it gets null streams rather than sharing this
    // process's input and output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return QStringLiteral("le lancement a echoue : ") + command->first();
    return std::nullopt;
}

std::optional<QString> openDefault(const QUrl& url) {
    const std::optional<QUrl> handed = PreviewServer::shared().desktopAddress(url);
    if (!handed) return unhanded;
    if (QDesktopServices::openUrl(*handed)) return std::nullopt;
    // Reached only when Qt reports that it could not open the address.
    QProcess::startDetached(QStringLiteral("xdg-open"), {handed->toString(QUrl::FullyEncoded)});
    return std::nullopt;
}

} // namespace DesktopApplications
