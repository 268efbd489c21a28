/*
 * Builds the light and dark themes from one colour table and moves the colours on screen from one
 * theme to the other. setTheme records the new target and the colours shown at that moment, then a
 * QVariantAnimation runs from 0 to 1 and each step blends the two into m_shown, which the colour
 * getters read. themeChanged is emitted at each step, so QML bindings follow the movement. The
 * dark flag and the app bar's elevation are read from the target and so change at once.
 */
#include "app/app_themes.h"

#include "platform/preferences.h"

#include <QEasingCurve>
#include <QVariantAnimation>

namespace velk {

static QColor whiteAlpha(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

namespace {

// A color of the themes: the light theme's and the dark one's.
struct ThemeColor {
    // A pointer to member lets one loop read or set the same colour in whichever AppTheme it is
    // given.
    QColor AppTheme::*member;
    QColor light;
    QColor dark;
};

const std::vector<ThemeColor> &themeColors()
{
    // Building and blending both go by this table: a colour added to AppTheme but not here would
    // stay invalid in both themes.
    static const std::vector<ThemeColor> colors{
        {&AppTheme::primary, QColor(0xFF494371), QColor(0xFFC8C0F6)},
        {&AppTheme::onPrimary, QColor(Qt::white), QColor(0xFF302A56)},
        {&AppTheme::primaryContainer, QColor(0xFF615B8A), QColor(0xFF615B8A)},
        {&AppTheme::onPrimaryContainer, QColor(0xFFDED8FF), QColor(0xFFDED8FF)},
        {&AppTheme::secondary, QColor(0xFF356813), QColor(0xFF9CD675)},
        {&AppTheme::onSecondary, QColor(Qt::white), QColor(0xFF153800)},
        {&AppTheme::tertiary, QColor(0xFF683A57), QColor(0xFFF2B4D7)},
        {&AppTheme::onTertiary, QColor(Qt::white), QColor(0xFF4C213D)},
        {&AppTheme::error, QColor(0xFFBA1A1A), QColor(0xFFFFB4AB)},
        {&AppTheme::onError, QColor(Qt::white), QColor(0xFF690005)},
        {&AppTheme::surface, QColor(0xFFFDF8FD), QColor(0xFF262636)},
        {&AppTheme::onSurface, QColor(0xFF1C1B1E), QColor(Qt::white)},
        {&AppTheme::onSurfaceVariant, QColor(0xFF48464E), QColor(0xFFC9C5CF)},
        {&AppTheme::surfaceContainerHigh, QColor(0xFFEBE6EE), QColor(0xFF33334A)},
        {&AppTheme::outline, QColor(0xFF78767F), QColor(0xFF928F99)},
        {&AppTheme::outlineVariant, QColor(0xFFC9C5CF), QColor(0xFF48464E)},
        {&AppTheme::inversePrimary, QColor(0xFFC8C0F6), QColor(0xFF5F5987)},
        {&AppTheme::background, QColor(0xFFE5DEFF), QColor(0xFF1A1A24)},
        {&AppTheme::cardColor, QColor(0xFFFDF8FD), QColor(0xFF262636)},
        {&AppTheme::dividerColor, QColor(0xFF78767F), whiteAlpha(0.15)},
        {&AppTheme::appBarBackground, QColor(0xFF494371), QColor(0xFF262636)},
        {&AppTheme::appBarForeground, QColor(Qt::white), QColor(Qt::white)},
        {&AppTheme::drawerBackground, QColor(Qt::white), QColor(0xFF262636)},
        {&AppTheme::listIconColor, QColor(0xFF48464E), whiteAlpha(0.70)},
        {&AppTheme::listTextColor, QColor(0xFF1C1B1E), QColor(Qt::white)},
        {&AppTheme::iconColor, QColor(0xDD000000), whiteAlpha(0.70)},
        {&AppTheme::fabBackground, QColor(0xFF494371), QColor(0xFF615B8A)},
        {&AppTheme::fabForeground, QColor(Qt::white), QColor(0xFFDED8FF)},
        {&AppTheme::buttonBackground, QColor(0xFF494371), QColor(0xFFC8C0F6)},
        {&AppTheme::buttonForeground, QColor(Qt::white), QColor(0xFF302A56)},
        {&AppTheme::bodyText, QColor(0xFF494371), QColor(0xFFE0E0E0)},
        {&AppTheme::displayText, QColor(0xFF1C1B1E), QColor(Qt::white)},
    };
    return colors;
}

AppTheme themeOf(bool dark)
{
    AppTheme t;
    t.isDark = dark;
    // Not a colour, so it is set outside the table and is not blended.
    t.appBarElevation = dark ? 1 : 0;
    for (const ThemeColor &color : themeColors())
        t.*color.member = dark ? color.dark : color.light;
    return t;
}

} // namespace

const std::vector<QColor AppTheme::*> &AppTheme::colorMembers()
{
    static const std::vector<QColor AppTheme::*> members = [] {
        std::vector<QColor AppTheme::*> out;
        for (const ThemeColor &color : themeColors())
            out.push_back(color.member);
        return out;
    }();
    return members;
}

AppTheme AppThemes::lightTheme()
{
    return themeOf(false);
}

AppTheme AppThemes::darkTheme()
{
    return themeOf(true);
}

AppThemeNotifier &AppThemeNotifier::instance()
{
    // Never deleted, so its destructor does not run at exit, when the Qt application may already
    // be gone.
    static auto *n = new AppThemeNotifier();
    return *n;
}

static QColor blend(const QColor &a, const QColor &b, double t)
{
    // Halfway, at t 0.5, the divider's alpha going from 1 to 0.15 is about 0.575. InOutQuad keeps
    // t between 0 and 1; a curve that overshoots would push channels out of range.
    const auto mix = [t](float x, float y) { return x + float(t) * (y - x); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Members are initialised in the order they are declared, so m_target must stay declared before
// the two copied from it.
AppThemeNotifier::AppThemeNotifier()
    : m_target(AppThemes::lightTheme()), m_shown(m_target), m_from(m_target)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        for (auto member : AppTheme::colorMembers())
            m_shown.*member = blend(m_from.*member, m_target.*member, t);
        emit themeChanged();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Replaces the last blend, which went through float arithmetic, with the exact theme.
        m_shown = m_target;
        emit themeChanged();
    });
}

void AppThemeNotifier::setTheme(const AppTheme &theme, bool animate)
{
    // Stopped first, so an earlier run cannot write into m_shown once the target has changed.
    m_animation->stop();
    // Starts from what is on screen: a change made halfway through another goes on from the
    // blended colours without a jump.
    m_from = m_shown;
    m_target = theme;
    // A length of 0 or below turns the movement off.
    if (!animate || m_animationMs <= 0) {
        m_shown = m_target;
        emit themeChanged();
        return;
    }
    // The non-colour values of the new theme hold at once.
    const AppTheme from = m_from;
    m_shown = m_target;
    for (auto member : AppTheme::colorMembers())
        m_shown.*member = from.*member;
    // Announced before the first step: isDark is already the new one while the colours are still
    // the old ones.
    emit themeChanged();
    m_animation->setDuration(m_animationMs);
    m_animation->start();
}

void AppThemeNotifier::setAnimationMs(int ms)
{
    if (ms == m_animationMs)
        return;
    // Takes effect at the next setTheme; a run already under way keeps its length.
    m_animationMs = ms;
    emit animationMsChanged();
}

void applyStoredTheme()
{
    const bool dark = Preferences::instance().getBool(QStringLiteral("isDarkMode")).value_or(false);
    appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
}

} // namespace velk
