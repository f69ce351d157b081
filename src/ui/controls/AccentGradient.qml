import QtQuick
import Korvu.Controls

// Theme.accentGradient: top to bottom.
Gradient {
    GradientStop {
        position: 0
        color: Theme.accentGradientTop
    }
    GradientStop {
        position: 1
        color: Theme.accentGradientBottom
    }
}
