/*
 * Turns the state of a catalogue download into the texts, flags and button of its overlay card.
 * Nothing is copied from the controller: the getters ask it at each read, and its changed signal,
 * like a change of language, is passed on so that QML reads them again. The product and customer
 * cards differ in their controller and text keys, and the customer card also watches the product
 * download to find its place.
 */
#include "shell/sync_overlay_state.h"

#include "app/localization.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/product_sync_controller.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A card never outlives the session of its run (not on the login screen after sign-out).
bool cardShown(const CatalogSyncController &c)
{
    if (c.sessionEnded())
        return false;
    return c.isRunning() || c.lastError().has_value() || c.unreadableRows() > 0;
}

} // namespace

SyncOverlayState::SyncOverlayState(CatalogSyncController &controller, QString titleKey, QString errorKey,
                                   QString unreadableKey, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_titleKey(std::move(titleKey))
    , m_errorKey(std::move(errorKey))
    , m_unreadableKey(std::move(unreadableKey))
{
    follow(controller);
    connect(&Localization::instance(), &Localization::languageChanged, this, &SyncOverlayState::changed);
}

// Adds a source of the changed signal without changing which controller the getters read.
void SyncOverlayState::follow(CatalogSyncController &controller)
{
    connect(&controller, &CatalogSyncController::changed, this, &SyncOverlayState::changed);
}

bool SyncOverlayState::shown() const
{
    return cardShown(m_controller);
}

bool SyncOverlayState::running() const
{
    return m_controller.isRunning();
}

// Below one row the total is not known yet, so the bar shows no share; statusText() uses the same
// limit for its preparing text.
bool SyncOverlayState::indeterminate() const
{
    return m_controller.totalRows() < 1;
}

double SyncOverlayState::progress() const
{
    return m_controller.progress();
}

QString SyncOverlayState::title() const
{
    return uiText(m_titleKey);
}

QString SyncOverlayState::statusText() const
{
    if (m_controller.totalRows() < 1)
        return uiText(u"preparingSync"_s);
    return QString::number(m_controller.processedRows()) + u" / "_s + QString::number(m_controller.totalRows());
}

// The controller counts pages from 0 and the card from 1: index 0 is shown as page 1.
QString SyncOverlayState::pageText() const
{
    return uiText(u"page"_s) + u' ' + QString::number(m_controller.nextPageIndex() + 1);
}

// Shown only during a run that was resumed: resumed at index 4, it names page 5.
QString SyncOverlayState::resumeText() const
{
    const std::optional<int> at = m_controller.resumedAt();
    if (!at || !m_controller.isRunning())
        return {};
    return uiText(u"resumingAtPage"_s).arg(*at + 1);
}

// The count picks the key's ending: 1 reads unreadableCustomersOne, 3 reads
// unreadableCustomersMany with 3 filled in. An empty key turns the text off.
QString SyncOverlayState::unreadableText() const
{
    const qint64 count = m_controller.unreadableRows();
    if (count < 1 || m_unreadableKey.isEmpty())
        return {};
    return count == 1 ? uiText(m_unreadableKey + u"One"_s) : uiText(m_unreadableKey + u"Many"_s).arg(count);
}

bool SyncOverlayState::failed() const
{
    return m_controller.lastError().has_value();
}

QString SyncOverlayState::errorText() const
{
    return uiText(m_errorKey);
}

// A card can stay up after its run, because of an error or unreadable rows; the button then offers
// a retry.
QString SyncOverlayState::buttonText() const
{
    if (!m_controller.isRunning())
        return uiText(u"retry"_s);
    return uiText(m_controller.isStopping() ? u"stopping"_s : u"stop"_s);
}

QString SyncOverlayState::buttonIcon() const
{
    return m_controller.isRunning() ? u"stop"_s : u"refresh"_s;
}

bool SyncOverlayState::buttonEnabled() const
{
    return !m_controller.isStopping();
}

void SyncOverlayState::toggleExpanded()
{
    _expanded = !_expanded;
    Q_EMIT changed();
}

// The state is asked again at the press: idle starts a run, running stops it, and a run already
// stopping is left alone.
void SyncOverlayState::pressButton()
{
    if (!m_controller.isRunning())
        m_controller.startInBackground();
    else if (!m_controller.isStopping())
        m_controller.stop();
}

ProductSyncOverlayState::ProductSyncOverlayState(QObject *parent)
    : SyncOverlayState(ProductSyncController::instance(), u"syncingProducts"_s, u"productSyncError"_s, QString(),
                       parent)
{
}

BPartnerSyncOverlayState::BPartnerSyncOverlayState(QObject *parent)
    : SyncOverlayState(BPartnerSyncController::instance(), u"syncingCustomers"_s, u"customerSyncError"_s,
                       u"unreadableCustomers"_s, parent)
{
    // bottomMargin() depends on the product card, so its changes must reach this card's bindings
    // too.
    follow(ProductSyncController::instance());
}

// While the product card is shown, this card moves up to leave it room.
int BPartnerSyncOverlayState::bottomMargin() const
{
    return cardShown(ProductSyncController::instance()) ? kAboveProductCard : kBottomMargin;
}

} // namespace velk
