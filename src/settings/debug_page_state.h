#pragma once
// The diagnostic console: the operating mode, the session values in sections, the size of the
// three cache boxes with their clear actions, and the in-app log.
#include "app/page_lifetime.h"
#include "settings/debug_values.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>
#include <qqmlintegration.h>

#include <optional>
#include <vector>

namespace velk {

// The log entries present when the console was built (or last refilled), oldest first.
class DebugLogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by DebugPageState")
public:
    enum Role { TsRole = Qt::UserRole + 1, LevelRole, MessageRole, ColourRole };

    explicit DebugLogModel(QObject *parent = nullptr);
    // Takes the entries of the in-app log as they stand.
    void refill();
    const std::vector<LogLine> &lines() const { return m_lines; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<LogLine> m_lines;
};

class DebugPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for the console")
    Q_PROPERTY(bool isPOS READ isPOS CONSTANT)
    // [{"title", "icon", "rows": [{"label", "value"}]}]
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString productCacheSize READ productCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(QString orderCacheSize READ orderCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(QString customerCacheSize READ customerCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(velk::DebugLogModel *log READ log CONSTANT)
public:
    enum class Cache { product, orderHistory, bPartner };

    explicit DebugPageState(QObject *parent = nullptr);

    bool isPOS() const;
    QVariantList sections() const;
    QString productCacheSize() const { return sizeText(Cache::product); }
    QString orderCacheSize() const { return sizeText(Cache::orderHistory); }
    QString customerCacheSize() const { return sizeText(Cache::bPartner); }
    DebugLogModel *log() const { return m_log; }
    // The size of a box: none while its request runs, then the count (or none without one).
    bool sizePending(Cache cache) const;
    // "calculating" while pending, "notApplicable" without a count, else the formatted size.
    QString sizeText(Cache cache) const;

    Q_INVOKABLE void clearProductCache() { _clearProductCache(); }
    Q_INVOKABLE void clearOrderHistoryCache() { _clearOrderHistoryCache(); }
    Q_INVOKABLE void clearBPartnerCache() { _clearBPartnerCache(); }
    QCoro::Task<void> _clearProductCache();
    QCoro::Task<void> _clearOrderHistoryCache();
    QCoro::Task<void> _clearBPartnerCache();
    // The log's "clear": empties the in-app log and the list.
    Q_INVOKABLE void clearLog();

    bool isShown() const { return m_page.isShown(); }

signals:
    void sectionsChanged();
    void cacheSizesChanged();

private:
    struct Size {
        bool pending = true;
        std::optional<qint64> bytes;
        int generation = 0;
    };
    void requestSize(Cache cache);
    QCoro::Task<void> runSizeRequest(Cache cache, int generation);
    QCoro::Task<void> clearCache(Cache cache);

    Size m_sizes[3];
    DebugLogModel *m_log;
    PageLifetime m_page{this};
};

} // namespace velk
