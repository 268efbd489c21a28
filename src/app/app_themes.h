#pragma once
// The light and dark themes and `appThemeNotifier`, the holder of the current theme.
//
// QML reads the current theme through the singleton `Theme` (import Velk.Core). Screens and
// shared controls take their colours ONLY from it:
//   isDark                       the dark theme is current
//   fontFamily                   "Poppins", the family of every text
//   primary, onPrimary           the primary colour and what is drawn on it
//   primaryContainer, onPrimaryContainer
//   secondary, onSecondary, tertiary, onTertiary
//   error, onError               the error colour (failed states, error texts)
//   surface, onSurface           surfaces (sheets, menus) and their text
//   onSurfaceVariant             secondary text and icons on surfaces
//   surfaceContainerHigh         raised cards over content (the sync progress cards)
//   outline, outlineVariant      field borders, subtle borders
//   inversePrimary
//   background                   the screen background behind the cards
//   cardColor, dividerColor      cards (CustomContainer) and dividers
//   appBarBackground, appBarForeground, appBarElevation   the app bar (title centred)
//   drawerBackground             the side menu
//   listIconColor, listTextColor rows of lists
//   iconColor                    icons in general
//   fabBackground, fabForeground floating buttons
//   buttonBackground, buttonForeground, buttonFontSize, buttonFontWeight   raised buttons
//   bodyText, displayText        body and display text colours
//   bodyLargeSize, bodyMediumSize, bodySmallSize, titleLargeSize, titleMediumSize,
//   titleSmallSize, labelLargeSize, headlineSmallSize     the text sizes (logical pixels)
// A change of theme moves every colour to the new one over `animationMs` (200 ms); `isDark`
// changes at once.
#include <QColor>
#include <QObject>
#include <QString>

#include <vector>

class QVariantAnimation;

namespace velk {

struct AppTheme {
    bool isDark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, tertiary, onTertiary;
    QColor error, onError;
    QColor surface, onSurface, onSurfaceVariant, surfaceContainerHigh;
    QColor outline, outlineVariant, inversePrimary;
    QColor background, cardColor, dividerColor;
    QColor appBarBackground, appBarForeground;
    int appBarElevation = 0;
    QColor drawerBackground, listIconColor, listTextColor, iconColor;
    QColor fabBackground, fabForeground;
    QColor buttonBackground, buttonForeground;
    QColor bodyText, displayText;

    // Every colour member, for blending two themes.
    static const std::vector<QColor AppTheme::*> &colorMembers();
};

struct AppThemes {
    static AppTheme lightTheme();
    static AppTheme darkTheme();
};

class AppThemeNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY themeChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY themeChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY themeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY themeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY themeChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground NOTIFY themeChanged)
    Q_PROPERTY(int appBarElevation READ appBarElevation NOTIFY themeChanged)
    Q_PROPERTY(QColor drawerBackground READ drawerBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor listIconColor READ listIconColor NOTIFY themeChanged)
    Q_PROPERTY(QColor listTextColor READ listTextColor NOTIFY themeChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY themeChanged)
    Q_PROPERTY(QColor fabBackground READ fabBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor fabForeground READ fabForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonBackground READ buttonBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonForeground READ buttonForeground NOTIFY themeChanged)
    Q_PROPERTY(int buttonFontSize READ buttonFontSize CONSTANT)
    Q_PROPERTY(int buttonFontWeight READ buttonFontWeight CONSTANT)
    Q_PROPERTY(QColor bodyText READ bodyText NOTIFY themeChanged)
    Q_PROPERTY(QColor displayText READ displayText NOTIFY themeChanged)
    Q_PROPERTY(int bodyLargeSize READ bodyLargeSize CONSTANT)
    Q_PROPERTY(int bodyMediumSize READ bodyMediumSize CONSTANT)
    Q_PROPERTY(int bodySmallSize READ bodySmallSize CONSTANT)
    Q_PROPERTY(int titleLargeSize READ titleLargeSize CONSTANT)
    Q_PROPERTY(int titleMediumSize READ titleMediumSize CONSTANT)
    Q_PROPERTY(int titleSmallSize READ titleSmallSize CONSTANT)
    Q_PROPERTY(int labelLargeSize READ labelLargeSize CONSTANT)
    Q_PROPERTY(int headlineSmallSize READ headlineSmallSize CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs WRITE setAnimationMs NOTIFY animationMsChanged)
public:
    static AppThemeNotifier &instance();

    // The current theme (the target of a running colour change).
    const AppTheme &value() const { return m_target; }
    // Makes `theme` current; the colours move to it over animationMs unless `animate` is
    // false (the theme chosen at start-up is there from the first frame).
    void setTheme(const AppTheme &theme, bool animate = true);

    int animationMs() const { return m_animationMs; }
    void setAnimationMs(int ms);

    bool isDark() const { return m_target.isDark; }
    QString fontFamily() const { return QStringLiteral("Poppins"); }
    QColor primary() const { return m_shown.primary; }
    QColor onPrimary() const { return m_shown.onPrimary; }
    QColor primaryContainer() const { return m_shown.primaryContainer; }
    QColor onPrimaryContainer() const { return m_shown.onPrimaryContainer; }
    QColor secondary() const { return m_shown.secondary; }
    QColor onSecondary() const { return m_shown.onSecondary; }
    QColor tertiary() const { return m_shown.tertiary; }
    QColor onTertiary() const { return m_shown.onTertiary; }
    QColor error() const { return m_shown.error; }
    QColor onError() const { return m_shown.onError; }
    QColor surface() const { return m_shown.surface; }
    QColor onSurface() const { return m_shown.onSurface; }
    QColor onSurfaceVariant() const { return m_shown.onSurfaceVariant; }
    QColor surfaceContainerHigh() const { return m_shown.surfaceContainerHigh; }
    QColor outline() const { return m_shown.outline; }
    QColor outlineVariant() const { return m_shown.outlineVariant; }
    QColor inversePrimary() const { return m_shown.inversePrimary; }
    QColor background() const { return m_shown.background; }
    QColor cardColor() const { return m_shown.cardColor; }
    QColor dividerColor() const { return m_shown.dividerColor; }
    QColor appBarBackground() const { return m_shown.appBarBackground; }
    QColor appBarForeground() const { return m_shown.appBarForeground; }
    int appBarElevation() const { return m_target.appBarElevation; }
    QColor drawerBackground() const { return m_shown.drawerBackground; }
    QColor listIconColor() const { return m_shown.listIconColor; }
    QColor listTextColor() const { return m_shown.listTextColor; }
    QColor iconColor() const { return m_shown.iconColor; }
    QColor fabBackground() const { return m_shown.fabBackground; }
    QColor fabForeground() const { return m_shown.fabForeground; }
    QColor buttonBackground() const { return m_shown.buttonBackground; }
    QColor buttonForeground() const { return m_shown.buttonForeground; }
    int buttonFontSize() const { return 18; }
    int buttonFontWeight() const { return 600; } // semi-bold (QML Font.DemiBold)
    QColor bodyText() const { return m_shown.bodyText; }
    QColor displayText() const { return m_shown.displayText; }
    int bodyLargeSize() const { return 16; }
    int bodyMediumSize() const { return 14; }
    int bodySmallSize() const { return 12; }
    int titleLargeSize() const { return 22; }
    int titleMediumSize() const { return 16; }
    int titleSmallSize() const { return 14; }
    int labelLargeSize() const { return 14; }
    int headlineSmallSize() const { return 24; }

signals:
    void themeChanged();
    void animationMsChanged();

private:
    AppThemeNotifier();
    AppTheme m_target;
    AppTheme m_shown;
    AppTheme m_from;
    QVariantAnimation *m_animation = nullptr;
    int m_animationMs = 200;
};

// The process-wide holder of the current theme.
inline AppThemeNotifier &appThemeNotifier() { return AppThemeNotifier::instance(); }

// Reads "isDarkMode" (absent counts as false) and puts that theme into appThemeNotifier.
void applyStoredTheme();

} // namespace velk
