#include "support/test_support.h"

#include "app/localization.h"
#include "app/text_tables.h"

#include <QRegularExpression>
#include <QSet>

using namespace velk;

namespace {

QSet<QString> placeholdersOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT
private slots:
    void init() { Localization::instance().setLanguage(QStringLiteral("es")); }
    void cleanupTestCase() { Localization::instance().setLanguage(QStringLiteral("es")); }

    // The table lists every key once, and both languages hold the same keys.
    void bothLanguagesHoldTheSameKeys()
    {
        auto &loc = Localization::instance();
        const QStringList es = loc.keys();
        QCOMPARE(uiTextRowCount(), std::size_t(es.size()));
        QCOMPARE(QSet<QString>(es.begin(), es.end()).size(), es.size());
        loc.setLanguage(QStringLiteral("en"));
        const QStringList en = loc.keys();
        QCOMPARE(QSet<QString>(en.begin(), en.end()), QSet<QString>(es.begin(), es.end()));
        QVERIFY(es.contains(QStringLiteral("continueKey")));
    }

    // Every key is found, with a non-empty text, in both languages.
    void everyKeyHasBothTexts()
    {
        auto &loc = Localization::instance();
        for (const auto &lang : {QStringLiteral("es"), QStringLiteral("en")}) {
            loc.setLanguage(lang);
            for (const QString &key : loc.keys()) {
                const QString text = uiText(key);
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(lang + u' ' + key));
                QVERIFY2(text != key + QStringLiteral(" not found"), qPrintable(lang + u' ' + key));
            }
        }
    }

    void lookupRules()
    {
        auto &loc = Localization::instance();
        QCOMPARE(uiText(QStringLiteral("continueKey")), QStringLiteral("Continuar"));
        QCOMPARE(uiText(QStringLiteral("contineKey")), QStringLiteral("contineKey not found"));
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(loc.language(), QStringLiteral("en"));
        QCOMPARE(uiText(QStringLiteral("continueKey")), QStringLiteral("Continue"));
        QCOMPARE(uiText(QStringLiteral("contineKey")), QStringLiteral("contineKey not found"));
        QCOMPARE(uiTextEs(QStringLiteral("continueKey")), QStringLiteral("Continuar"));
        QCOMPARE(uiTextEs(QStringLiteral("ticketElectronicInvoiceAuxiliaryTitle")),
                 QStringLiteral("Comprobante Auxiliar de Factura Electrónica"));
        QCOMPARE(uiTextEs(QStringLiteral("contineKey")), QStringLiteral("contineKey not found"));
    }

    void quotedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("es");
        QTest::addColumn<QString>("en");
        const auto row = [](const char *key, const char *es, const char *en) {
            QTest::newRow(key) << QString::fromUtf8(key) << QString::fromUtf8(es) << QString::fromUtf8(en);
        };
        row("pacResolutionDate", "de {date}", "dated {date}");
        row("pacResolutionNumber", "Resolución No. {resolution}", "Resolution No. {resolution}");
        row("pacTaxId", "con RUC {taxId}", "RUC {taxId}");
        row("pacValidatedBy", "Documento validado por {name}", "Document validated by {name}");
        row("pacValidationLegend",
            "Documento validado por {name} con RUC {taxId}, es Proveedor Autorizado Calificado, Resolución No. "
            "{resolution} de {date}.",
            "Document validated by {name} with RUC {taxId}, a Qualified Authorized Provider, Resolution No. "
            "{resolution} dated {date}.");
        row("heldTicketProducts", "{count} productos", "{count} products");
        row("historyUpdateError", "No se pudo actualizar el historial. {error}",
            "The history could not be updated. {error}");
        row("showingFilteredHistory",
            "Mostrando {visible} de {loaded} cargados en esta página · {total} movimientos en total",
            "Showing {visible} of {loaded} loaded on this page · {total} activities in all");
        row("showingHistory", "Mostrando {start}–{end} de {total} movimientos",
            "Showing {start}–{end} of {total} activities");
        row("pageOf", "Página {page} de {total}", "Page {page} of {total}");
        row("receiptNumber", "Recibo #{number}", "Receipt #{number}");
        row("invoicePaymentsPartialError",
            "No se pudieron crear algunos pagos: {methods}. Puede reintentar los métodos pendientes.",
            "Some payments could not be created: {methods}. You can retry the pending methods.");
        row("selectedProductsCount", "{count} seleccionados", "{count} selected");
        row("selectedUnitsCount", "{count} unidades seleccionadas", "{count} units selected");
        row("confirmCompleteOrder", "¿Está seguro de que desea {action} la orden?",
            "Are you sure you want to {action} the order?");
        row("confirmCompleteCreditNote", "¿Está seguro de que desea {action} la nota de crédito?",
            "Are you sure you want to {action} the credit note?");
        row("selectCompanyRoleOrganization", "Seleccione una empresa, rol y organización",
            "Please select a company, role, and organization");
        row("continueKey", "Continuar", "Continue");
        row("invalidCredentials", "Credenciales incorrectas", "Invalid credentials");
        row("serverSaved", "Se guardó la dirección del servidor.", "Server address saved.");
        row("process", "Procesar", "Process");
        row("loadingMsg1", "Preparando todo para ti...", "Getting everything ready for you...");
        row("loadingMsg5", "Casi listo, por favor espera...", "Almost ready, please wait...");
        row("arc", "Nota de Crédito", "Credit Memo");
        row("jan", "Ene", "Jan");
    }
    void quotedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, es);
        QFETCH(QString, en);
        auto &loc = Localization::instance();
        QCOMPARE(uiText(key), es);
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(uiText(key), en);
    }

    // The Spanish texts of the sign-in, the configuration choice, the loading dialog and the
    // menu, as the screens quote them: one table against the text tables.
    void signInAndMenuTexts()
    {
        const QStringList expected = {
            "back=Volver",
            "changeRole=Cambiar Rol",
            "closeCash=Cerrar Caja",
            "company=Empresa",
            "confirmLogout=Confirmar cierre de sesión",
            "console=Consola",
            "continueKey=Continuar",
            "customers=Clientes",
            "dashboard=Dashboard",
            "heldTickets=Tickets en espera",
            "invalidCredentials=Credenciales incorrectas",
            "invoicePayment=Pago a Factura",
            "lang=Idioma",
            "login=Iniciar Sesión",
            "logout=Cerrar sesión",
            "logoutMessage=¿Está seguro de que desea cerrar sesión?",
            "myOrders=Mis órdenes",
            "mycloseCashs=Mis Cierres de Caja",
            "newOrder=Nueva Orden",
            "no=No",
            "organization=Organización",
            "pass=Contraseña",
            "posTerminal=Terminal PDV",
            "products=Productos",
            "remenberLogin=Recuérdame",
            "role=Rol",
            "selectCompanyRoleOrganization=Seleccione una empresa, rol y organización",
            "selectRole=Seleccionar Rol",
            "server=Servidor",
            "serverSaved=Se guardó la dirección del servidor.",
            "settings=Configuración",
            "user=Usuario",
            "yes=Sí",
            "loadingMsg1=Preparando todo para ti...",
            "loadingMsg2=Sincronizando información...",
            "loadingMsg4=Cargando tus preferencias...",
        };
        QStringList found;
        for (const QString &row : expected) {
            const QString key = row.section(u'=', 0, 0);
            found << key + u'=' + uiTextEs(key);
        }
        QCOMPARE(found, expected);
    }

    // A placeholder in one language is a placeholder in the other, and only the names the
    // callers fill are used.
    void placeholdersMatch()
    {
        static const QSet<QString> known = {
            QStringLiteral("date"),   QStringLiteral("resolution"), QStringLiteral("taxId"),
            QStringLiteral("name"),   QStringLiteral("count"),      QStringLiteral("error"),
            QStringLiteral("visible"), QStringLiteral("loaded"),    QStringLiteral("total"),
            QStringLiteral("start"),  QStringLiteral("end"),        QStringLiteral("page"),
            QStringLiteral("number"), QStringLiteral("methods"),    QStringLiteral("action"),
            QStringLiteral("code")};
        const UiTextRow *rows = uiTextRows();
        int withPlaceholders = 0;
        for (std::size_t i = 0; i < uiTextRowCount(); ++i) {
            const auto es = placeholdersOf(QString::fromUtf8(rows[i].es));
            const auto en = placeholdersOf(QString::fromUtf8(rows[i].en));
            QVERIFY2(es == en, rows[i].key);
            QVERIFY2(known.contains(es), rows[i].key);
            if (!es.isEmpty())
                ++withPlaceholders;
        }
        QCOMPARE(withPlaceholders, 17);
    }

    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("values"); // "name=value"
        QTest::addColumn<QString>("expected");
        QTest::newRow("all filled") << "pageOf"
                                    << "es" << QStringList{"page=2", "total=7"} << "Página 2 de 7";
        QTest::newRow("unfilled stays") << "showingHistory"
                                        << "en" << QStringList{"start=1", "end=20", "unknown=x"}
                                        << "Showing 1–20 of {total} activities";
        QTest::newRow("no placeholder") << "continueKey"
                                        << "en" << QStringList{"count=3"} << "Continue";
        QTest::newRow("legend") << "pacValidationLegend"
                                << "es" << QStringList{"name=ACME", "taxId=8-1-2", "date=05/03/2021"}
                                << "Documento validado por ACME con RUC 8-1-2, es Proveedor Autorizado Calificado, "
                                   "Resolución No. {resolution} de 05/03/2021.";
    }
    void fillPlaceholders()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        Localization::instance().setLanguage(language);
        QString text = uiText(key);
        for (const QString &pair : values)
            text = velk::fillPlaceholders(text, {{pair.section(u'=', 0, 0), pair.section(u'=', 1)}});
        QCOMPARE(text, expected);
    }
};

VELK_TEST_MAIN(TestTexts)
#include "test_texts.moc"
