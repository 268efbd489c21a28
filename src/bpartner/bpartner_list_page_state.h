#pragma once
// The customer list: pages of 100 from the customer cache, searched by name or tax id,
// following the cache's change notices; the customer download's button and card; the ways
// into the create and edit forms.
#include "app/back_request.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "cache/customer_record.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QVariant>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

// What one customer card shows.
struct BPartnerCard {
    QString name;
    QString taxId;       // "noTaxId" ("Sin ID") when the record has none
    QString dvText;      // "DV: " and the DV, "" when none
    QString taxTypeName; // the identification type's name, "" when none
};
BPartnerCard bpartnerCard(const CustomerRecord &record);

// 1 for no rows, else the rows over 100, rounded up.
int bpartnerPageCount(qint64 rowCount);

// The rows of the shown page.
class BPartnerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, TaxIdRole, DvTextRole, TaxTypeNameRole };
    explicit BPartnerListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(std::vector<CustomerRecord> records);
    // The shown page read again: only the rows that differ change (no reset).
    void updateRecords(std::vector<CustomerRecord> records);
    const std::vector<CustomerRecord> &records() const { return m_records; }

private:
    std::vector<CustomerRecord> m_records;
    std::vector<BPartnerCard> m_cards;
};

class BPartnerListPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for BPartnerListPage")
    Q_PROPERTY(velk::BPartnerListModel *rows READ rows CONSTANT)
    Q_PROPERTY(velk::TextController *searchField READ searchField CONSTANT)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY rowsChanged)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool pageLoading READ pageLoading NOTIFY loadingChanged)
    // How many customers of the shown page could not be read ("" when none).
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY pageChanged)
public:
    explicit BPartnerListPageState(QObject *parent = nullptr);
    ~BPartnerListPageState() override;

    BPartnerListModel *rows() const { return m_rows; }
    TextController *searchField() const { return _searchController; }
    bool hasRows() const { return !_getFilteredPartners().empty(); }
    int pageIndex() const { return _pageIndex; }
    int pageCount() const { return bpartnerPageCount(_rowCount); }
    qint64 rowCountOfSearch() const { return _rowCount; }
    bool loading() const { return _isLoading; }
    bool pageLoading() const { return _isPageLoading; }
    QString unreadableText() const;

    // Enter in the search field and the search button.
    Q_INVOKABLE void search() { _loadBPartner(0); }
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void startSync();
    Q_INVOKABLE void stopSync();
    // The add button and a card tap.
    Q_INVOKABLE void add() { _openNew(); }
    Q_INVOKABLE void openCard(int row) { _openDetail(row); }
    // The back request: the dashboard takes this screen's place.
    Q_INVOKABLE void backRequested();
    void handleBackRequest() override { backRequested(); }

    QCoro::Task<void> _fetchBPartners();
    QCoro::Task<void> _loadBPartner(int page = 0);
    QCoro::Task<void> _onRepositoryChanged();
    const std::vector<CustomerRecord> &_getFilteredPartners() const { return m_rows->records(); }
    bool isShown() const { return m_page.isShown(); }

signals:
    void rowsChanged();
    void pageChanged();
    void loadingChanged();

private:
    QCoro::Task<void> _openNew();
    QCoro::Task<void> _openDetail(int row);
    // Shows the page of the term: the first page when the screen opens (`first`: the page the
    // repository gives is shown), or the one the search or the page buttons ask for. Only the
    // newest load changes what is shown.
    QCoro::Task<void> showPage(bool first, int pageIndex, QString searchTerm);
    // `samePage`: the shown page read again, its rows changed in place.
    void setRows(std::vector<CustomerRecord> rows, qint64 rowCount, qint64 unreadable, bool samePage);
    void setLoading(bool first, bool page);
    void showLoadFailure(const std::exception &e);

    BPartnerListModel *m_rows;
    TextController *_searchController;
    int _pageIndex = 0;
    qint64 _rowCount = 0;
    qint64 m_unreadable = 0;
    bool _isLoading = true;
    bool _isPageLoading = false;
    // every load takes the next number; only the newest changes what is shown
    int m_generation = 0;
    int m_listener = 0;
    PageLifetime m_page{this};
};

} // namespace velk
