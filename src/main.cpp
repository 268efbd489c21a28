#include "app/localization.h"
#include "api/session.h"
#include "platform/http.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Velk_CorePlugin)
Q_IMPORT_QML_PLUGIN(VelkPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velkanto"));
    QApplication::setApplicationName(QStringLiteral("velkanto"));
    velk::http::installClientSettings();
    velk::Localization::instance().initialize();
    velk::UserData::loadFromCache();

    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Velk/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
