#pragma once

#include <QString>

// The kind of a file, told by its extension alone. One rule for the whole application: the
// read tools, attachments, the file tree and the previews all sort files with it.
struct MediaKind {
    enum Value {
        texte,
        image,
        video,
        audio,
        pdf,
        inconnu
    };

    // A name without extension is `inconnu`; an extension that is no known media is `texte`.
    static Value of(const QString& fileName);
};
