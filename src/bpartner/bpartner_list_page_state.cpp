/*
 * Drives a paged, searchable customer list: it loads pages from the customer repository, turns
 * each record into display texts and hands them to QML through a list model. Opening, searching
 * and paging go through showPage, which numbers its loads, while cache notices go through
 * _onRepositoryChanged, which refreshes the shown page in place. Both end in setRows, which stores
 * rows and counts and signals what changed. When the create or detail form answers with a new
 * customer, the search field is filled from that answer and the first page is loaded.
 */
#include "bpartner/bpartner_list_page_state.h"

#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "bpartner/bpartner_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/customer_queries.h"
#include "app/request_failure.h"
#include "platform/http.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

BPartnerCard bpartnerCard(const CustomerRecord &record)
{
    BPartnerCard card;
    card.name = record.nameText();
    card.taxId = record.taxIdText().value_or(uiText(u"noTaxId"_s));
    if (const auto dv = record.dvText())
        card.dvText = u"DV: "_s + *dv;
    card.taxTypeName = jsonAsText(record.taxIdTypeName).value_or(QString());
    return card;
}

int bpartnerPageCount(qint64 rowCount)
{
    if (rowCount <= 0)
        return 1;
    const qint64 size = BPartnerRepository::kPageSize;
    // Adding size - 1 rounds the division up: with pages of 100, 200 rows give 299 / 100 = 2 and
    // 201 rows give 300 / 100 = 3.
    return int((rowCount + size - 1) / size);
}

// --- rows ---

int BPartnerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant BPartnerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_cards.size()))
        return {};
    const BPartnerCard &card = m_cards[size_t(index.row())];
    switch (role) {
    case NameRole: return card.name;
    case TaxIdRole: return card.taxId;
    case DvTextRole: return card.dvText;
    case TaxTypeNameRole: return card.taxTypeName;
    }
    return {};
}

QHash<int, QByteArray> BPartnerListModel::roleNames() const
{
    return {{NameRole, "name"}, {TaxIdRole, "taxId"}, {DvTextRole, "dvText"}, {TaxTypeNameRole, "taxTypeName"}};
}

void BPartnerListModel::setRecords(std::vector<CustomerRecord> records)
{
    beginResetModel();
    m_records = std::move(records);
    // m_cards runs parallel to m_records, one card per record at the same index; data() takes its
    // row from the cards, so both must change together.
    m_cards.clear();
    m_cards.reserve(m_records.size());
    for (const auto &r : m_records)
        m_cards.push_back(bpartnerCard(r));
    endResetModel();
}

void BPartnerListModel::updateRecords(std::vector<CustomerRecord> records)
{
    // The same page read again: rows change in place, so that the list keeps its delegates.
    const std::size_t oldCount = m_records.size();
    const std::size_t newCount = records.size();
    const std::size_t common = std::min(oldCount, newCount);
    // -1 means that no common row differed.
    int firstChanged = -1;
    int lastChanged = -1;
    for (std::size_t i = 0; i < common; ++i) {
        if (m_records[i] == records[i])
            continue;
        m_records[i] = std::move(records[i]);
        m_cards[i] = bpartnerCard(m_records[i]);
        if (firstChanged < 0)
            firstChanged = int(i);
        lastChanged = int(i);
    }
    if (newCount < oldCount) {
        // Qt takes the last row inclusively: going from 5 rows to 3 removes rows 3 to 4.
        beginRemoveRows({}, int(newCount), int(oldCount) - 1);
        m_records.resize(newCount);
        m_cards.resize(newCount);
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, int(oldCount), int(newCount) - 1);
        for (std::size_t i = oldCount; i < newCount; ++i) {
            m_cards.push_back(bpartnerCard(records[i]));
            m_records.push_back(std::move(records[i]));
        }
        endInsertRows();
    }
    // One range spans all changed rows, unchanged ones between them included: changes in rows 1
    // and 4 signal 1 to 4. Both ends lie below the common length, so they stay valid after the
    // removal or insertion above.
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
}

// --- the screen ---

BPartnerListPageState::BPartnerListPageState(QObject *parent)
    : QObject(parent)
    , m_rows(new BPartnerListModel(this))
    , _searchController(new TextController(this))
{
    // The listener holds a guarded pointer, so a notice that comes after this object is gone does
    // nothing.
    QPointer<BPartnerListPageState> self(this);
    m_listener = BPartnerRepository::instance().addListener([self] {
        if (self)
            self->_onRepositoryChanged();
    });
    // once the route holding this state is on the stack: a stored page may come back at once
    QMetaObject::invokeMethod(this, [this] { _fetchBPartners(); }, Qt::QueuedConnection);
}

BPartnerListPageState::~BPartnerListPageState()
{
    BPartnerRepository::instance().removeListener(m_listener);
}

void BPartnerListPageState::setRows(std::vector<CustomerRecord> rows, qint64 rowCount, qint64 unreadable, bool samePage)
{
    // Taken before the model changes, because hasRows() reads the model's records.
    const bool hadRows = hasRows();
    if (samePage)
        m_rows->updateRecords(std::move(rows));
    else
        m_rows->setRecords(std::move(rows));
    const bool countsChanged = _rowCount != rowCount || m_unreadable != unreadable;
    _rowCount = rowCount;
    m_unreadable = unreadable;
    // A re-read that leaves the list non-empty stays silent here: the model's own row signals
    // carry the change.
    if (hadRows != hasRows() || (!samePage && hasRows()))
        emit rowsChanged();
    if (countsChanged || !samePage)
        emit pageChanged();
}

QString BPartnerListPageState::unreadableText() const
{
    if (m_unreadable < 1)
        return {};
    return m_unreadable == 1 ? uiText(u"unreadableCustomersOne"_s) : uiText(u"unreadableCustomersMany"_s).arg(m_unreadable);
}

void BPartnerListPageState::setLoading(bool first, bool page)
{
    // _isLoading starts true, so the opening load's first call changes nothing and emits nothing.
    if (first == _isLoading && page == _isPageLoading)
        return;
    _isLoading = first;
    _isPageLoading = page;
    emit loadingChanged();
}

void BPartnerListPageState::showLoadFailure(const std::exception &e)
{
    // The customer store words its own refusals; a failed request reads as every other screen's.
    const bool ours = requestFailureKind(e) == RequestFailure::Unexpected;
    ToastMessage::show(ours ? QString::fromUtf8(e.what()) : requestFailureText(e), ToastType::failure);
}

QCoro::Task<void> BPartnerListPageState::_fetchBPartners()
{
    return showPage(true, 0, QString());
}

QCoro::Task<void> BPartnerListPageState::_loadBPartner(int pageIndex)
{
    return showPage(false, pageIndex, _searchController->text().trimmed());
}

QCoro::Task<void> BPartnerListPageState::showPage(bool first, int pageIndex, QString searchTerm)
{
    QPointer<BPartnerListPageState> self(this);
    // If load 4 is waiting when a search starts load 5, the reply to 4 finds m_generation at 5 and
    // is dropped, its failure message included.
    const int generation = ++m_generation;
    // Flags already set are kept, so a load that overtakes another leaves the earlier indicator on
    // until the newest one ends.
    setLoading(first || _isLoading, !first || _isPageLoading);
    std::optional<BPartnerPage> page;
    try {
        page = co_await BPartnerRepository::instance().getCustomers(pageIndex, std::move(searchTerm));
    } catch (const std::exception &e) {
        if (stillShown(self) && generation == m_generation) {
            setLoading(false, false);
            showLoadFailure(e);
        }
        co_return;
    }
    // The object may be gone after the wait, so self is checked before m_generation, a member, is
    // read.
    if (!stillShown(self) || generation != m_generation)
        co_return;
    // Set before setRows, whose pageChanged makes bindings read pageIndex again.
    _pageIndex = first ? page->pageIndex : pageIndex;
    setRows(std::move(page->items), page->rowCount, page->unreadable, false);
    setLoading(false, first && _isPageLoading);
}

QCoro::Task<void> BPartnerListPageState::_onRepositoryChanged()
{
    QPointer<BPartnerListPageState> self(this);
    // a load under way brings its own rows; a re-read must not put older ones over them
    if (_isLoading || _isPageLoading)
        co_return;
    // A re-read takes no number of its own; a load started during the wait raises m_generation and
    // makes this result stale.
    const int generation = m_generation;
    std::optional<BPartnerPage> page;
    try {
        page = co_await BPartnerRepository::instance().readCachedPage(_pageIndex, _searchController->text().trimmed());
    } catch (const std::exception &) {
        // A failed re-read leaves the shown rows as they are, without a message.
        co_return;
    }
    if (!stillShown(self) || !page || generation != m_generation)
        co_return;
    setRows(std::move(page->items), page->rowCount, page->unreadable, true);
}

void BPartnerListPageState::previousPage()
{
    // showPage sets _isPageLoading before its first wait, so a second quick tap is ignored.
    if (_pageIndex > 0 && !_isPageLoading)
        _loadBPartner(_pageIndex - 1);
}

void BPartnerListPageState::nextPage()
{
    // The index counts from 0: with 3 pages, index 2 is the last, since 2 + 1 < 3 fails.
    if (_pageIndex + 1 < pageCount() && !_isPageLoading)
        _loadBPartner(_pageIndex + 1);
}

void BPartnerListPageState::startSync()
{
    BPartnerSyncController::instance().startInBackground();
}

void BPartnerListPageState::stopSync()
{
    BPartnerSyncController::instance().stop();
}

void BPartnerListPageState::backRequested()
{
    // The dashboard as the menu opens it: the one beneath opened anew, never a second one piled up.
    m_page.showAboveFirstIfOnTop(u"DashboardPage"_s);
}

QCoro::Task<void> BPartnerListPageState::_openNew()
{
    QPointer<BPartnerListPageState> self(this);
    const QVariant answer = co_await Navigator::instance().push(u"BPartnerNewPage"_s);
    const std::optional<CustomerRecord> created = createdCustomerOf(answer);
    if (!stillShown(self) || !created)
        co_return;
    // The field is filled first because _loadBPartner takes its term from it.
    _searchController->setText(created->nameText());
    co_await _loadBPartner(0);
}

QCoro::Task<void> BPartnerListPageState::_openDetail(int row)
{
    QPointer<BPartnerListPageState> self(this);
    const auto &records = _getFilteredPartners();
    if (row < 0 || row >= int(records.size()))
        co_return;
    // The record is copied into the arguments before the wait; a reload while the form is open may
    // replace the rows that `records` refers to.
    const QVariantMap args{{u"bpartner"_s, toVariant(records[size_t(row)].toJson())}};
    const QVariant answer = plainVariant(co_await Navigator::instance().push(u"BPartnerDetailPage"_s, args));
    if (!stillShown(self))
        co_return;
    const QVariantMap map = answer.toMap();
    // Any answer without a true "created" leaves the search and the page untouched.
    if (!plainVariant(map.value(u"created"_s)).toBool())
        co_return;
    _searchController->setText(plainVariant(map.value(u"bpartner"_s)).toString());
    co_await _loadBPartner(0);
}

} // namespace velk
