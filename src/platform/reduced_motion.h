#pragma once
// Whether the system asks programs to leave out animations: the Windows animation setting
// (client-area animations off) on Windows, never elsewhere. Screens that animate ask it when
// they start and whenever their window becomes active; tests set the answer here.
#include <QObject>

#include <optional>

namespace velk {

class ReducedMotion : public QObject {
    Q_OBJECT
public:
    static ReducedMotion &instance();

    // The current answer: the test's setting when one is made, else the system's.
    bool animationsDisabled() const;
    // Tests: none returns to the system's answer. Emits changed().
    void setForTesting(std::optional<bool> disabled);

signals:
    // The answer may have changed; listeners ask again.
    void changed();

private:
    ReducedMotion() = default;
    std::optional<bool> m_override;
};

// The system's own setting, read anew on every call.
bool systemAnimationsDisabled();

} // namespace velk
