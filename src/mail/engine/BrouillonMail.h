#pragma once

#include <QString>

/// A reply draft as the model proposes it; an empty body means no draft could be made.
struct BrouillonMail {
    QString sujet;
    QString corps;

    bool operator==(const BrouillonMail&) const = default;
};
