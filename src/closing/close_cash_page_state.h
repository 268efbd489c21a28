#pragma once
// "Mis Cierres de Caja": the closings read from the server, by default only the signed-in
// user's, newest first; a row opens its detail, and the list reloads when that screen closes.
#include "app/back_request.h"
#include "app/page_lifetime.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

namespace velk {

// The rows as the list draws them.
class CloseCashRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HeaderRole = Qt::UserRole + 1, GrandTotalRole, DatesRole, HasStatusRole, StatusRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(Json rows);
    const Json &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Json m_rows = Json::array();
};

// The texts of one CloseCashListRow: the representative, " - ", the terminal and the count of
// documents ("(7 documentos)"); the grand total as money ("$30.24"); "DateTrx / DateFrom" in
// the program's date format ("---" for a missing one), as the detail screen shows them. A draft
// not computed for its period shows no count and "Sin calcular" for its total.
QString closeCashRowHeader(const Json &row);
QString closeCashRowGrandTotal(const Json &row);
QString closeCashRowDates(const Json &row);

class CloseCashPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool onlyMine READ onlyMine WRITE setOnlyMine NOTIFY onlyMineChanged)
    Q_PROPERTY(QAbstractListModel *records READ records CONSTANT)
public:
    explicit CloseCashPageState(QObject *parent = nullptr);

    bool isLoading() const { return _isLoading; }
    bool onlyMine() const { return _onlyMine; }
    // The switch: stores the value and reloads at once.
    void setOnlyMine(bool on);
    QAbstractListModel *records() { return &_records; }
    const Json &rows() const { return _records.rows(); }

    QCoro::Task<void> _fetchRecords();
    // A tap on a row: its detail, then a reload when it closes.
    Q_INVOKABLE void open(int row);
    // The back request: a new dashboard in place of the list.
    Q_INVOKABLE void back();
    void handleBackRequest() override { back(); }
    // Whether the screen's route still stands.
    bool isShown() const { return m_page.isShown(); }

signals:
    void loadingChanged();
    void onlyMineChanged();
    void loaded();

private:
    QCoro::Task<void> openDetail(int row);
    bool _isLoading = true;
    bool _onlyMine = true;
    CloseCashRecordsModel _records;
    PageLifetime m_page{this};
};

} // namespace velk
