// The text tables: both languages hold the same keys, look-up rules, placeholders and the request-
// failure sentences.
#include "support/test_support.h"

#include "app/localization.h"
#include "app/request_failure.h"
#include "app/text_tables.h"
#include "platform/json.h"

#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <functional>

Q_DECLARE_METATYPE(std::function<void()>)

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
            QStringLiteral("host"),   QStringLiteral("code"),
            QStringLiteral("sold"),   QStringLiteral("price"),      QStringLiteral("decimals"),
            QStringLiteral("max"),    QStringLiteral("why"),        QStringLiteral("status"),
            QStringLiteral("saved"),  QStringLiteral("parts"),      QStringLiteral("part"),
            QStringLiteral("detail"), QStringLiteral("version"),    QStringLiteral("example"),
            QStringLiteral("field"),  QStringLiteral("label"),      QStringLiteral("text"),
            QStringLiteral("amount"), QStringLiteral("time"),       QStringLiteral("id"),
            QStringLiteral("sku"),    QStringLiteral("percent"),    QStringLiteral("path"),
            QStringLiteral("terminal"), QStringLiteral("organization"),
            QStringLiteral("tax"),    QStringLiteral("typed"),      QStringLiteral("taken"),
            QStringLiteral("tender"), QStringLiteral("held"),
            QStringLiteral("notSaved"), QStringLiteral("fields"), QStringLiteral("what"),
            QStringLiteral("items"),  QStringLiteral("line"),       QStringLiteral("upc"),
            QStringLiteral("invoice"), QStringLiteral("paid"),      QStringLiteral("owed"),
            QStringLiteral("memos")};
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
        QCOMPARE(withPlaceholders, 104);
    }

    // Every kind of request failure reads as one sentence per language, whichever screen caught it;
    // a failure an operation words itself keeps its own text.
    void requestFailureSentences_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("expected");
        using http::Transport;
        const auto transport = [](Transport t) {
            return std::function<void()>([t] { throw http::TransportFailure(t, QStringLiteral("Qt's own words")); });
        };
        const std::function<void()> missingToken = [] { throw http::MissingToken(); };
        const std::function<void()> notJson = [] { (void)parseJson(std::string_view("<html>")); };
        const std::function<void()> wrongType = [] { (void)Json("x").get<int>(); };
        const std::function<void()> wrongShape = [] { throw UnreadableReply(QStringLiteral("no es una lista")); };
        const std::function<void()> other = [] { throw std::runtime_error("vector::at"); };
        const std::function<void()> own = [] { throw OperationFailure(QStringLiteral("Error al cargar facturas: 500")); };
        struct Row {
            const char *name;
            std::function<void()> raise;
            const char *es;
            const char *en;
        };
        const std::vector<Row> rows = {
            {"refused", transport(Transport::Refused), "No se pudo conectar con el servidor.", "Could not connect to the server."},
            {"unresolved", transport(Transport::Unresolved), "No se pudo conectar con el servidor.", "Could not connect to the server."},
            {"other transport", transport(Transport::Other), "No se pudo conectar con el servidor.", "Could not connect to the server."},
            {"redirected", transport(Transport::Redirected),
             "El servidor respondió con una redirección, que no se sigue; revise la dirección del servidor.",
             "The server answered with a redirect, which is not followed; check the server's address."},
            {"reply too large", transport(Transport::TooLarge), "La respuesta del servidor no se pudo leer.",
             "The server's answer could not be read."},
            {"timed out", transport(Transport::TimedOut), "El servidor no respondió a tiempo.", "The server did not answer in time."},
            {"lost", transport(Transport::Lost), "Se perdió la conexión con el servidor antes de recibir su respuesta.",
             "The connection to the server was lost before its answer arrived."},
            {"not JSON", notJson, "La respuesta del servidor no se pudo leer.", "The server's answer could not be read."},
            {"wrong JSON type", wrongType, "La respuesta del servidor no se pudo leer.", "The server's answer could not be read."},
            {"wrong shape", wrongShape, "La respuesta del servidor no se pudo leer.", "The server's answer could not be read."},
            {"no session", missingToken, "No hay una sesión iniciada; vuelva a ingresar.", "There is no open session; please sign in again."},
            {"anything else", other, "Ocurrió un error inesperado.", "An unexpected error occurred."},
            {"worded by the operation", own, "Error al cargar facturas: 500", "Error al cargar facturas: 500"},
        };
        for (const Row &r : rows) {
            QTest::addRow("es: %s", r.name) << QStringLiteral("es") << r.raise << QString::fromUtf8(r.es);
            QTest::addRow("en: %s", r.name) << QStringLiteral("en") << r.raise << QString::fromUtf8(r.en);
        }
    }
    void requestFailureSentences()
    {
        QFETCH(QString, language);
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, expected);
        Localization::instance().setLanguage(language);
        QString got;
        try {
            raise();
        } catch (const std::exception &e) {
            got = requestFailureText(e);
        }
        QCOMPARE(got, expected);
    }

    // A log line keeps what was wrong with an answer that parsed but could not be used.
    void requestFailureLogLines()
    {
        QCOMPARE(requestFailureLogText(UnreadableReply(QStringLiteral("Los datos del gráfico no son una lista."))),
                 QStringLiteral("La respuesta del servidor no se pudo leer: Los datos del gráfico no son una lista."));
        QCOMPARE(requestFailureLogText(http::MissingToken()), QStringLiteral("No hay una sesión iniciada; vuelva a ingresar."));
    }

    // A reply that is not the one asked for reads as its transport failure, else as its status.
    void replySentences()
    {
        http::Response r;
        r.status = 500;
        QCOMPARE(requestFailureText(r), QStringLiteral("El servidor no atendió la solicitud (estado 500)."));
        r.transport = http::Transport::Redirected;
        QCOMPARE(requestFailureText(r),
                 QStringLiteral("El servidor respondió con una redirección, que no se sigue; revise la dirección del servidor."));
        Localization::instance().setLanguage(QStringLiteral("en"));
        r.transport = http::Transport::None;
        r.status = 404;
        QCOMPARE(requestFailureText(r), QStringLiteral("The server did not serve the request (status 404)."));
    }

    // A count of one reads in the singular, in both languages.
    void countedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one product") << "heldTicketProducts" << "es" << qint64(1) << "1 producto";
        QTest::newRow("two products") << "heldTicketProducts" << "es" << qint64(2) << "2 productos";
        QTest::newRow("no products") << "heldTicketProducts" << "es" << qint64(0) << "0 productos";
        QTest::newRow("one product, en") << "heldTicketProducts" << "en" << qint64(1) << "1 product";
        QTest::newRow("one unit") << "selectedUnitsCount" << "es" << qint64(1) << "1 unidad seleccionada";
        QTest::newRow("three units") << "selectedUnitsCount" << "es" << qint64(3) << "3 unidades seleccionadas";
        QTest::newRow("one unit, en") << "selectedUnitsCount" << "en" << qint64(1) << "1 unit selected";
    }
    void countedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        Localization::instance().setLanguage(language);
        QCOMPARE(countedText(key, count), expected);
        QCOMPARE(Localization::instance().counted(key, count), expected);
    }

    // Qt's own texts (the save dialog, the standard buttons) follow the chosen language.
    void qtCatalogueFollowsTheLanguage()
    {
        auto &loc = Localization::instance();
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
        loc.setLanguage(QStringLiteral("es"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Guardar como"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList buttons;
        for (const QPushButton *b : dialog.findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u',')));
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        loc.setLanguage(QStringLiteral("es"));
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
