#pragma once
// TEMP stub
#include <QObject>
#include <QString>
#include <QVariantMap>
namespace velk {
class Navigator : public QObject {
public:
    static Navigator &instance() { static Navigator n; return n; }
    void replaceAll(const QString &page, const QVariantMap & = {}, QObject * = nullptr) { pages = {page}; }
    QStringList pages;
};
}
