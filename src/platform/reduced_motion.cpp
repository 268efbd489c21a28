/*
 * Answers whether animations should be left out, letting an override take precedence over the
 * system setting.
 */
#include "platform/reduced_motion.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velk {

ReducedMotion &ReducedMotion::instance()
{
    static ReducedMotion motion;
    return motion;
}

bool ReducedMotion::animationsDisabled() const
{
    return m_override ? *m_override : systemAnimationsDisabled();
}

void ReducedMotion::setForTesting(std::optional<bool> disabled)
{
    m_override = disabled;
    emit changed();
}

bool systemAnimationsDisabled()
{
#ifdef Q_OS_WIN
    BOOL enabled = TRUE;
    // Windows reports whether animations are enabled, so the answer is inverted; a failed query
    // counts as enabled.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return !enabled;
    return false;
#else
    return false;
#endif
}

} // namespace velk
