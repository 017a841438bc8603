#pragma once

#include <QString>

namespace rt {

// What ShowFormMessage uses of the form it is given: where the message is
// echoed and the caption its box takes. The forms implement it, so the
// helpers never look through a form's widgets and stay free of them.
class EchoSurface {
public:
    virtual ~EchoSurface();
    // Writes text into the second panel of the form's status bar; a form
    // without one does nothing.
    virtual void EchoStatusText(const QString &text) = 0;
    // The caption of the page shown in the form's page control; empty when
    // the form has none.
    virtual QString ActivePageCaption() const = 0;
};

} // namespace rt
