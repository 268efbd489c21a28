#pragma once
// TEMP stub
#include <QString>
#include <QStringList>
namespace velk {
enum class ToastType { success, failure, warning, help };
struct ToastMessage {
    static void show(const QString &t, ToastType) { history() << t; }
    static QStringList &history() { static QStringList h; return h; }
};
}
