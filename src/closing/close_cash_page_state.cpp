/*
 * Reads the closings from the server, hands them to a list model and turns each into the texts its
 * row shows. _fetchRecords() is the one way rows reach the model: it runs at construction, when
 * the filter switches and after a detail page closes. The texts are worked out from the JSON
 * whenever the view asks data(), so a reload only has to replace the array.
 */
#include "closing/close_cash_page_state.h"

#include "app/formatters.h"
#include "app/navigator.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_status.h"
#include "closing/close_cash_requests.h"
#include "app/localization.h"
#include "platform/json_members.h"
#include "printing/close_cash_report.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString nameOf(const Json &row, std::string_view key)
{
    const Json *ref = member(row, key);
    return ref ? textOf(*ref, "name") : QString();
}

} // namespace

QString closeCashRowHeader(const Json &row)
{
    const QString who = nameOf(row, "SalesRep_ID") + u" - "_s + nameOf(row, "C_POS_ID");
    // A draft not computed for its period counts no documents yet.
    if (!close_cash_report::figuresComputed(row))
        return who;
    const Json *count = member(row, "TotalOrders");
    // A missing or non-numeric count reads as 0. Only 1 takes the singular: 0 gives "(0
    // documentos)", 1 gives "(1 documento)".
    const qint64 documents = count && count->is_number() ? count->get<qint64>() : 0;
    return who + u" ("_s + QString::number(documents) + (documents == 1 ? u" documento)"_s : u" documentos)"_s);
}

QString closeCashRowGrandTotal(const Json &row)
{
    if (!close_cash_report::figuresComputed(row))
        return uiText(u"closeCashNotComputedValue"_s);
    const Json *total = member(row, "GrandTotal");
    return closeCashMoney(total ? closeCashToDouble(*total) : 0.0);
}

QString closeCashRowDates(const Json &row)
{
    const auto date = [&row](std::string_view key) { return formatCloseCashDateUI(jsonAsText(row, key).value_or(QString())); };
    // The end of the period comes first here, the reverse of closeCashPeriodText().
    return date("DateTrx") + u" / "_s + date("DateFrom");
}

void CloseCashRecordsModel::setRows(Json rows)
{
    beginResetModel();
    // m_rows stays an array whatever comes in, because rowCount() takes its size and data()
    // indexes it by position.
    m_rows = rows.is_array() ? std::move(rows) : Json::array();
    endResetModel();
}

int CloseCashRecordsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CloseCashRecordsModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reset can point past the end of a shorter list.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Json &row = m_rows[size_t(index.row())];
    const std::optional<QString> status = jsonString(row, "DocStatus");
    switch (role) {
    case HeaderRole: return closeCashRowHeader(row);
    case GrandTotalRole: return closeCashRowGrandTotal(row);
    case DatesRole: return closeCashRowDates(row);
    case HasStatusRole: return status.has_value();
    case StatusRole: return status ? closeCashStatusMap(*status) : QVariantMap();
    }
    return {};
}

QHash<int, QByteArray> CloseCashRecordsModel::roleNames() const
{
    return {{HeaderRole, "header"}, {GrandTotalRole, "grandTotal"}, {DatesRole, "dates"},
            {HasStatusRole, "hasStatus"}, {StatusRole, "status"}};
}

CloseCashPageState::CloseCashPageState(QObject *parent)
    : QObject(parent)
{
    _fetchRecords();
}

void CloseCashPageState::setOnlyMine(bool on)
{
    // Setting the value it already has must not start another request.
    if (_onlyMine == on)
        return;
    _onlyMine = on;
    emit onlyMineChanged();
    _fetchRecords();
}

QCoro::Task<void> CloseCashPageState::_fetchRecords()
{
    QPointer<CloseCashPageState> self(this);
    _isLoading = true;
    emit loadingChanged();
    Json rows = co_await fetchRecords(_onlyMine);
    if (!self)
        co_return;
    // The rows go in before isLoading turns off, so the page does not present the old list as the
    // finished one.
    _records.setRows(std::move(rows));
    _isLoading = false;
    emit loadingChanged();
    emit loaded();
}

void CloseCashPageState::open(int row)
{
    openDetail(row);
}

QCoro::Task<void> CloseCashPageState::openDetail(int row)
{
    // The row number comes from the view, so it is checked before it indexes the array.
    if (row < 0 || row >= int(rows().size()))
        co_return;
    QPointer<CloseCashPageState> self(this);
    // The wait lasts until the detail page closes, which is why the reload follows it.
    co_await Navigator::instance().push(u"CloseCashDetailPage"_s, toVariant(rows()[size_t(row)]).toMap());
    // A closing completed there shows here with its new status.
    if (stillShown(self))
        co_await _fetchRecords();
}

void CloseCashPageState::back()
{
    Navigator::instance().replace(u"DashboardPage"_s);
}

} // namespace velk
