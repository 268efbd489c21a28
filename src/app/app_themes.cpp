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

const std::vector<QColor AppTheme::*> &AppTheme::colorMembers()
{
    static const std::vector<QColor AppTheme::*> members{
        &AppTheme::primary, &AppTheme::onPrimary, &AppTheme::primaryContainer, &AppTheme::onPrimaryContainer,
        &AppTheme::secondary, &AppTheme::onSecondary, &AppTheme::tertiary, &AppTheme::onTertiary,
        &AppTheme::error, &AppTheme::onError, &AppTheme::surface, &AppTheme::onSurface,
        &AppTheme::onSurfaceVariant, &AppTheme::surfaceContainerHigh, &AppTheme::outline,
        &AppTheme::outlineVariant, &AppTheme::inversePrimary, &AppTheme::background, &AppTheme::cardColor,
        &AppTheme::dividerColor, &AppTheme::appBarBackground, &AppTheme::appBarForeground,
        &AppTheme::drawerBackground, &AppTheme::listIconColor, &AppTheme::listTextColor, &AppTheme::iconColor,
        &AppTheme::fabBackground, &AppTheme::fabForeground, &AppTheme::buttonBackground,
        &AppTheme::buttonForeground, &AppTheme::bodyText, &AppTheme::displayText};
    return members;
}

AppTheme AppThemes::lightTheme()
{
    AppTheme t;
    t.isDark = false;
    t.primary = QColor(0xFF494371);
    t.onPrimary = Qt::white;
    t.primaryContainer = QColor(0xFF615B8A);
    t.onPrimaryContainer = QColor(0xFFDED8FF);
    t.secondary = QColor(0xFF356813);
    t.onSecondary = Qt::white;
    t.tertiary = QColor(0xFF683A57);
    t.onTertiary = Qt::white;
    t.error = QColor(0xFFBA1A1A);
    t.onError = Qt::white;
    t.surface = QColor(0xFFFDF8FD);
    t.onSurface = QColor(0xFF1C1B1E);
    t.onSurfaceVariant = QColor(0xFF48464E);
    t.surfaceContainerHigh = QColor(0xFFEBE6EE);
    t.outline = QColor(0xFF78767F);
    t.outlineVariant = QColor(0xFFC9C5CF);
    t.inversePrimary = QColor(0xFFC8C0F6);
    t.background = QColor(0xFFE5DEFF);
    t.cardColor = QColor(0xFFFDF8FD);
    t.dividerColor = QColor(0xFF78767F);
    t.appBarBackground = QColor(0xFF494371);
    t.appBarForeground = Qt::white;
    t.appBarElevation = 0;
    t.drawerBackground = Qt::white;
    t.listIconColor = QColor(0xFF48464E);
    t.listTextColor = QColor(0xFF1C1B1E);
    t.iconColor = QColor(0xDD000000);
    t.fabBackground = QColor(0xFF494371);
    t.fabForeground = Qt::white;
    t.buttonBackground = QColor(0xFF494371);
    t.buttonForeground = Qt::white;
    t.bodyText = QColor(0xFF494371);
    t.displayText = QColor(0xFF1C1B1E);
    return t;
}

AppTheme AppThemes::darkTheme()
{
    AppTheme t;
    t.isDark = true;
    t.primary = QColor(0xFFC8C0F6);
    t.onPrimary = QColor(0xFF302A56);
    t.primaryContainer = QColor(0xFF615B8A);
    t.onPrimaryContainer = QColor(0xFFDED8FF);
    t.secondary = QColor(0xFF9CD675);
    t.onSecondary = QColor(0xFF153800);
    t.tertiary = QColor(0xFFF2B4D7);
    t.onTertiary = QColor(0xFF4C213D);
    t.error = QColor(0xFFFFB4AB);
    t.onError = QColor(0xFF690005);
    t.surface = QColor(0xFF262636);
    t.onSurface = Qt::white;
    t.onSurfaceVariant = QColor(0xFFC9C5CF);
    t.surfaceContainerHigh = QColor(0xFF33334A);
    t.outline = QColor(0xFF928F99);
    t.outlineVariant = QColor(0xFF48464E);
    t.inversePrimary = QColor(0xFF5F5987);
    t.background = QColor(0xFF1A1A24);
    t.cardColor = QColor(0xFF262636);
    t.dividerColor = whiteAlpha(0.15);
    t.appBarBackground = QColor(0xFF262636);
    t.appBarForeground = Qt::white;
    t.appBarElevation = 1;
    t.drawerBackground = QColor(0xFF262636);
    t.listIconColor = whiteAlpha(0.70);
    t.listTextColor = Qt::white;
    t.iconColor = whiteAlpha(0.70);
    t.fabBackground = QColor(0xFF615B8A);
    t.fabForeground = QColor(0xFFDED8FF);
    t.buttonBackground = QColor(0xFFC8C0F6);
    t.buttonForeground = QColor(0xFF302A56);
    t.bodyText = QColor(0xFFE0E0E0);
    t.displayText = Qt::white;
    return t;
}

AppThemeNotifier &AppThemeNotifier::instance()
{
    static auto *n = new AppThemeNotifier();
    return *n;
}

static QColor blend(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](float x, float y) { return x + float(t) * (y - x); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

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
        m_shown = m_target;
        emit themeChanged();
    });
}

void AppThemeNotifier::setTheme(const AppTheme &theme, bool animate)
{
    m_animation->stop();
    m_from = m_shown;
    m_target = theme;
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
    emit themeChanged();
    m_animation->setDuration(m_animationMs);
    m_animation->start();
}

void AppThemeNotifier::setAnimationMs(int ms)
{
    if (ms == m_animationMs)
        return;
    m_animationMs = ms;
    emit animationMsChanged();
}

void applyStoredTheme()
{
    const bool dark = Preferences::instance().getBool(QStringLiteral("isDarkMode")).value_or(false);
    appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
}

} // namespace velk
