// The text tables: both languages hold the same keys, look-up rules, placeholders and the request-
// failure sentences; the sign-in's and the menu's texts where they are shown, and every key the
// program asks for is in the tables.
#include "support/test_support.h"

#include "support/golden.h"
#include "support/waits.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/dynamic_loading_dialog.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "app/text_tables.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "shell/menu_drawer_state.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <functional>

// Checks the user-visible texts on two levels: straight from the tables and the look-up functions,
// and as pages, dialogs and questions give them once running. The helpers in the unnamed namespace
// turn a place's name into the list of strings found there, by loading its QML file or by starting
// the flow that asks. The data-driven slots compare those lists, or single look-ups, with literal
// sentences. The chosen language and the dialog stack are shared by the whole process, so each
// test starts from Spanish and the helpers dismiss what they opened. The metatype declared here
// lets a function that throws travel as a test data column.
Q_DECLARE_METATYPE(std::function<void()>)

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// Returns the names between braces as a set, so order and repetition don't count: "Página {page}
// de {total}" gives page and total, the same set as "Page {page} of {total}".
QSet<QString> placeholdersOf(const QString &text)
{
    // Only ASCII letters are accepted between the braces; a name with a digit, a space or an
    // underscore would not be seen as a placeholder at all.
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// What an item and the shown items in it draw: their texts, labels, hints and titles.
void collectTexts(QQuickItem *item, QStringList &out)
{
    // A hidden item ends the walk for its whole subtree, so a text inside it is not reported even
    // if the child itself has something to draw.
    if (!item->isVisible())
        return;
    // The names are tried on whatever item comes by. An item without such a property yields an
    // invalid QVariant, which the type check below drops together with numbers and empty strings.
    for (const char *name : {"text", "label", "placeholderText", "title"}) {
        const QVariant value = item->property(name);
        if (value.metaType().id() == QMetaType::QString && !value.toString().isEmpty())
            out << value.toString();
    }
    // Visual children are followed, not QObject children, because the visual tree is what gets
    // drawn. The item's own texts come before those of its children.
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

// A page, dialog or part of the program as its QML file draws it, offscreen in a window of its own.
class Drawn {
public:
    // Loads the file, creates the object and only then gives it a window. If creation fails, or
    // the object is no QQuickItem, the window is never shown, so fault() has to be asked before
    // settled().
    Drawn(const QString &type, const QVariantMap &properties)
    {
        m_component.loadUrl(QUrl(u"qrc:/Velk/"_s + type + u".qml"_s));
        // The properties are handed over at creation, so required ones are satisfied and the first
        // bindings already see them. On an error this returns null, which is what fault() tests.
        m_object.reset(m_component.createWithInitialProperties(properties));
        if (auto *item = qobject_cast<QQuickItem *>(m_object.get())) {
            m_window.resize(1280, 800);
            // The visual parent puts the item into the window's scene; ownership stays with
            // m_object.
            item->setParentItem(m_window.contentItem());
            // The root item gets the window's size explicitly, since nothing else stretches it to
            // fill the content item.
            item->setSize(QSizeF(1280, 800));
            m_window.show();
        }
    }
    // Drawn, or why not.
    QString fault() const { return m_object ? QString() : m_component.errorString(); }
    // The pointer is lent: the object dies with this Drawn.
    QObject *object() const { return m_object.get(); }
    // Waits for the window to come to rest; drawnTexts reads the texts only after this has
    // returned true.
    bool settled() { return test::windowSettled(&m_window); }
    QStringList texts() const
    {
        QStringList out;
        if (auto *item = qobject_cast<QQuickItem *>(m_object.get()))
            collectTexts(item, out);
        return out;
    }

private:
    // The order of these members matters, as they are destroyed from last to first: the created
    // object goes before the window it is shown in, and before the component and engine it was
    // made from.
    QQmlEngine m_engine;
    QQmlComponent m_component{&m_engine};
    QQuickWindow m_window;
    std::unique_ptr<QObject> m_object;
};

// The texts a page or part draws once shown and laid out.
QStringList drawnTexts(const QString &type, const QVariantMap &properties)
{
    // Both failures below come back as a list of one explanatory string. The caller then fails on
    // a missing text and prints that string, so the reason shows up in the test's output.
    Drawn drawn(type, properties);
    if (!drawn.fault().isEmpty())
        return {drawn.fault()};
    if (!drawn.settled())
        return {u"not drawn"_s};
    return drawn.texts();
}

// The texts of the question a flow asks, as the dialog is given them, the question then dismissed.
QStringList askedTexts(QCoro::Task<void> flow)
{
    // The task was already started by the call that produced it, since a QCoro task runs at once
    // up to its first suspension. Exactly one open dialog is awaited, so a dialog left over from
    // elsewhere would spoil the count.
    if (!test::settle([] { return Dialogs::instance().count() == 1; }))
        return {u"nothing asked"_s};
    QStringList out;
    // A copy of the arguments, taken while the dialog is still open, so that the loop and the
    // dismissal below don't depend on each other.
    const QVariantMap args = Dialogs::instance().top()->args;
    // A QVariantMap is walked in the order of its keys, so the texts don't come in the order they
    // are read on screen. Arguments that aren't strings are passed over.
    for (const QVariant &value : args)
        if (value.metaType().id() == QMetaType::QString)
            out << value.toString();
    // Dismissing comes before running the flow to its end: the flow is waiting for an answer, and
    // without one the next line would have nothing to finish on.
    Dialogs::instance().dismissAll();
    test::run(std::move(flow));
    return out;
}

// The texts shown at `where` (see signInAndMenuTexts_data).
QStringList shownTexts(const QString &where)
{
    if (where == u"LoginPage") {
        // The page gets a bare pointer to this local. That holds because drawnTexts destroys its
        // page before it returns, and the state goes out of scope only after that.
        LoginPageState state;
        return drawnTexts(where, {{u"state"_s, QVariant::fromValue<QObject *>(&state)}, {u"args"_s, QVariantMap()}});
    }
    if (where == u"ConfigPage") {
        // two companies: none is chosen by itself
        const QVariantMap args{{u"clients"_s, QVariantList{QVariantMap{{u"id"_s, 1}, {u"name"_s, u"Velk Demo"_s}},
                                                            QVariantMap{{u"id"_s, 2}, {u"name"_s, u"Otra"_s}}}}};
        // The state and the page below are built from the same arguments, so both know the same
        // two companies.
        ConfigPageState state(args);
        // once the remembered choices are read (none here), the choice is offered
        if (!test::settle([&] { return !state.busy(); }))
            return {u"still busy"_s};
        return drawnTexts(where, {{u"state"_s, QVariant::fromValue<QObject *>(&state)}, {u"args"_s, args}});
    }
    if (where == u"ServerDialog") {
        // The two fields handed to the dialog are taken from this object, so it has to stay alive
        // until drawnTexts is done with the dialog.
        LoginPageState login;
        const QVariantMap args{{u"title"_s, QString()},
                               {u"message"_s, QString()},
                               {u"urlField"_s, QVariant::fromValue<QObject *>(login.urlField())},
                               {u"terminalField"_s, QVariant::fromValue<QObject *>(login.terminalField())},
                               {u"urlExample"_s, QString()}};
        return drawnTexts(where, {{u"handle"_s, 1}, {u"args"_s, args}});
    }
    if (where == u"serverSaved") {
        LoginPageState login;
        // The flow belongs to the local login object; askedTexts runs it to its end before
        // returning, so in the normal course it doesn't outlive that object.
        return askedTexts(login._resetDialog());
    }
    if (where == u"MenuDrawer") {
        // a terminal without document types of its own: every entry the menu has
        POS::isPOS = true;
        POS::docTypesComplete = Json::array();
        // The guard fires after the return value has been computed, so the drawer is drawn with
        // the two settings above and later tests don't see them. It sets fixed values, false and a
        // null Json, not whatever was there before.
        const auto restore = qScopeGuard([] {
            POS::isPOS = false;
            POS::docTypesComplete = Json();
        });
        return drawnTexts(where, {});
    }
    if (where == u"logout") {
        // As with the saved-server question, the menu state must outlive the flow started on it,
        // which askedTexts sees to by finishing the flow.
        MenuDrawerState menu;
        return askedTexts(menu._handleLogout());
    }
    if (where == u"DynamicLoadingDialog") {
        // Shortens the step between two texts to one millisecond, so the whole run takes no
        // noticeable time. It is set before the state is constructed, so it applies from the
        // start; the guard puts 2000 in its place on every way out.
        DynamicLoadingDialogState::intervalMs = 1;
        const auto restore = qScopeGuard([] { DynamicLoadingDialogState::intervalMs = 2000; });
        DynamicLoadingDialogState state;
        // Declared after the state, so it is destroyed first and the dialog never holds a pointer
        // to a dead state.
        Drawn drawn(where, {{u"handle"_s, 1}, {u"args"_s, QVariantMap()}, {u"state"_s, QVariant::fromValue<QObject *>(&state)}});
        if (!drawn.fault().isEmpty())
            return {drawn.fault()};
        // the text it draws, at the start and after each step
        QStringList shown{drawn.object()->property("currentText").toString()};
        // The first text was read directly above, because the signal reports only later changes.
        // The dialog's object is the connection's context, so the connection ends with it.
        QObject::connect(&state, &DynamicLoadingDialogState::indexChanged, drawn.object(),
                         [&] { shown << drawn.object()->property("currentText").toString(); });
        // A run that doesn't stop adds one more string instead of returning early, so the failed
        // comparison also shows which texts had appeared until then.
        if (!test::settle([&] { return !state.isRunning(); }))
            shown << u"still running"_s;
        return shown;
    }
    // Reached when a data row names a place that has no branch here; the row then fails with this
    // text in its message.
    return {u"no such place"_s};
}

} // namespace

// Qt Test calls the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name, which then runs once for each row.
class TestTexts : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and before each of its data rows. Several tests switch to
    // English and don't switch back, and others compare Spanish texts without choosing a language,
    // so they depend on this.
    void init() { Localization::instance().setLanguage(QStringLiteral("es")); }
    // Does the same after the last test, since init() isn't called again to undo what that test
    // chose.
    void cleanupTestCase() { Localization::instance().setLanguage(QStringLiteral("es")); }

    // The table lists every key once, and both languages hold the same keys.
    void bothLanguagesHoldTheSameKeys()
    {
        auto &loc = Localization::instance();
        const QStringList es = loc.keys();
        // The comparison with the raw row count catches a row lost on the way into the look-up,
        // and the next line catches a key listed twice. For rows a, b, b, a look-up that merges
        // them gives 2 against 3 here; one that keeps them gives a set of 2 against 3 there.
        QCOMPARE(uiTextRowCount(), std::size_t(es.size()));
        QCOMPARE(QSet<QString>(es.begin(), es.end()).size(), es.size());
        loc.setLanguage(QStringLiteral("en"));
        const QStringList en = loc.keys();
        // Compared as sets, so the order in which a language lists its keys is free.
        QCOMPARE(QSet<QString>(en.begin(), en.end()), QSet<QString>(es.begin(), es.end()));
        // Two empty tables would pass all the comparisons above; one key that must exist rules
        // that out.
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
                // Trimmed first, so a text made of blanks counts as missing. The message names the
                // language and the key, as the loops cover the whole table.
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(lang + u' ' + key));
                // This is the exact form in which uiText answers for an unknown key, so a key that
                // is listed but can't be looked up is caught here.
                QVERIFY2(text != key + QStringLiteral(" not found"), qPrintable(lang + u' ' + key));
            }
        }
    }

    // Covers three rules: uiText follows the chosen language, an unknown key returns itself
    // followed by " not found" in either language, and uiTextEs answers in Spanish whatever the
    // language is.
    void lookupRules()
    {
        auto &loc = Localization::instance();
        QCOMPARE(uiText(QStringLiteral("continueKey")), QStringLiteral("Continuar"));
        QCOMPARE(uiText(QStringLiteral("contineKey")), QStringLiteral("contineKey not found"));
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(loc.language(), QStringLiteral("en"));
        QCOMPARE(uiText(QStringLiteral("continueKey")), QStringLiteral("Continue"));
        QCOMPARE(uiText(QStringLiteral("contineKey")), QStringLiteral("contineKey not found"));
        // English is still chosen at this point; that is what makes these checks of uiTextEs
        // meaningful.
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
        // The key doubles as the row's name, so a failure names the text. The literals hold
        // accented letters and are decoded as UTF-8 explicitly.
        const auto row = [](const char *key, const char *es, const char *en) {
            QTest::newRow(key) << QString::fromUtf8(key) << QString::fromUtf8(es) << QString::fromUtf8(en);
        };
        row("pacResolutionDate", "de {date}", "dated {date}");
        row("pacResolutionNumber", "Resolución No. {resolution}", "Resolution No. {resolution}");
        row("pacTaxId", "con RUC {taxId}", "RUC {taxId}");
        row("pacValidatedBy", "Documento validado por {name}", "Document validated by {name}");
        // The raw text is quoted with its placeholders unfilled, as uiText returns it; filling is
        // tested separately in fillPlaceholders.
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
        row("selectedWeighedCount", "{count} productos por peso seleccionados", "{count} products by weight selected");
        row("ticketNetTotalLabel", "Total Neto", "Net total");
        row("ticketGrandTotalLabel", "Total General", "Grand total");
        row("ticketIdentificationLabel", "Identificación", "Identification");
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
        // No language is chosen before this line: init() has set Spanish for this row.
        QCOMPARE(uiText(key), es);
        loc.setLanguage(QStringLiteral("en"));
        QCOMPARE(uiText(key), en);
    }

    // The Spanish texts of the sign-in, the configuration choice, the loading dialog and the
    // menu, read where they are shown: the pages and the drawer as they draw themselves, the
    // questions as they are asked, the loading dialog's texts in the order it shows them.
    void signInAndMenuTexts_data()
    {
        // The name is matched literally by shownTexts, which knows how to bring that place up. For
        // most places it is also the name of the QML file.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sign-in screen") << "LoginPage"
                                        << QStringList{"Iniciar Sesión", "Usuario", "Contraseña", "Idioma", "Recuérdame"};
        QTest::newRow("configuration choice")
            << "ConfigPage" << QStringList{"Seleccionar Rol", "Empresa", "Rol", "Organización", "Recuérdame", "Continuar", "Volver"};
        QTest::newRow("server's address") << "ServerDialog" << QStringList{"Terminal PDV"};
        QTest::newRow("server saved") << "serverSaved" << QStringList{"Servidor", "Se guardó la dirección del servidor."};
        QTest::newRow("menu") << "MenuDrawer"
                              << QStringList{"Dashboard",   "Pago a Factura", "Nueva Orden", "Mis órdenes",   "Cerrar Caja",
                                             "Mis Cierres de Caja", "Productos", "Clientes", "Configuración", "Cambiar Rol",
                                             "Consola",     "Cerrar sesión"};
        QTest::newRow("logout question") << "logout"
                                         << QStringList{"Confirmar cierre de sesión", "¿Está seguro de que desea cerrar sesión?",
                                                        "Sí", "No"};
        // The only row whose order counts, since these texts replace one another in time.
        QTest::newRow("loading dialog") << "DynamicLoadingDialog"
                                        << QStringList{"Preparando todo para ti...", "Sincronizando información...",
                                                       "Configurando el entorno...", "Cargando tus preferencias...",
                                                       "Casi listo, por favor espera..."};
    }
    void signInAndMenuTexts()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, expected);
        const QStringList shown = shownTexts(where);
        // The loading dialog is compared as a whole list, so a missing, extra or swapped step
        // fails. The other places show more than is listed, such as values, so for them only
        // presence is checked.
        if (where == u"DynamicLoadingDialog") {
            QCOMPARE(shown, expected); // one after the other
            return;
        }
        for (const QString &text : expected)
            QVERIFY2(shown.contains(text), qPrintable(text + u" is not among: "_s + shown.join(u" | "_s)));
    }

    // Every text the program asks the tables for by a key written in it (a page's Texts.t("..."),
    // the code's uiText(u"..."_s)) is in them: a key that is not would show as "... not found".
    void everyKeyAskedForIsInTheTables()
    {
        // Accepts Texts.t, Texts.counted, uiText, uiTextEs and uiTextWith, then an optional u or
        // QStringLiteral( and a quoted key. From uiText(u"pageOf"_s) it captures pageOf. A key
        // held in a variable or put together at run time has no literal here and isn't checked.
        static const QRegularExpression asked(
            u"(?:Texts\\.(?:t|counted)|uiText(?:Es|With)?)\\(\\s*(?:u|QStringLiteral\\()?[\"']([A-Za-z0-9]+)[\"']"_s);
        const QStringList keys = Localization::instance().keys();
        const QSet<QString> known(keys.begin(), keys.end());
        const QDir src(test::dataPath(u"../../src"_s));
        // Without this, a wrong path would give an empty scan; failing here names the folder that
        // was tried.
        QVERIFY2(src.exists(u"qml"_s), qPrintable(src.path()));
        QDirIterator it(src.path(), {u"*.qml"_s, u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        // Counts places that ask for a key, not distinct keys: the same key asked for twice adds
        // two.
        int found = 0;
        QStringList missing;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = asked.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                // Start of the line holding the match. On a file's first line lastIndexOf gives
                // -1, which the added 1 turns into position 0.
                const qsizetype line = text.lastIndexOf(u'\n', match.capturedStart()) + 1;
                // Only the part of the line before the match is searched, so code followed by a
                // trailing comment is still checked.
                if (QStringView(text).sliced(line, match.capturedStart() - line).contains(u"//"))
                    continue; // a comment's example
                const QString key = match.captured(1);
                ++found;
                // Misses are collected instead of failing at once, so one run lists them all with
                // their files.
                if (!known.contains(key))
                    missing << src.relativeFilePath(it.filePath()) + u": "_s + key;
            }
        }
        // Guards the test itself: if the calls were renamed or the pattern broke, nothing would be
        // found, nothing would be missing, and the last check would pass without having checked a
        // thing.
        QVERIFY2(found > 500, qPrintable(QString::number(found))); // the pattern still finds the keys
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // A placeholder in one language is a placeholder in the other, and only the names the
    // callers fill are used.
    void placeholdersMatch()
    {
        // The allowed names, for both languages. A text that brings in a new placeholder needs its
        // name added here, along with a caller that fills it.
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
            QStringLiteral("units"),  QStringLiteral("weighed"),
            QStringLiteral("items"),  QStringLiteral("line"),       QStringLiteral("upc"),
            QStringLiteral("invoice"), QStringLiteral("paid"),      QStringLiteral("owed"),
            QStringLiteral("memos"),  QStringLiteral("folder"),     QStringLiteral("left")};
        // Reads the raw rows rather than going through Localization, so both languages of a row
        // are at hand without switching; uiTextRowCount() gives the bound for the index.
        const UiTextRow *rows = uiTextRows();
        int withPlaceholders = 0;
        for (std::size_t i = 0; i < uiTextRowCount(); ++i) {
            const auto es = placeholdersOf(QString::fromUtf8(rows[i].es));
            const auto en = placeholdersOf(QString::fromUtf8(rows[i].en));
            // Since only the sets are compared, a translation may place its placeholders in
            // another order.
            QVERIFY2(es == en, rows[i].key);
            // This overload of contains asks whether the whole set is included, so a row without
            // placeholders passes. Checking the Spanish set is enough, as the English one has just
            // been found equal.
            QVERIFY2(known.contains(es), rows[i].key);
            if (!es.isEmpty())
                ++withPlaceholders;
        }
        // An exact count of rows, not of placeholders: pacValidationLegend has four and counts
        // once. Adding or removing a text with a placeholder means changing this number, and a
        // broken pattern in placeholdersOf can't slip by with empty sets.
        QCOMPARE(withPlaceholders, 132);
    }

    // Every kind of request failure reads as one sentence per language, whichever screen caught it;
    // a failure an operation words itself keeps its own text.
    void requestFailureSentences_data()
    {
        QTest::addColumn<QString>("language");
        // Each row carries a function that throws rather than an exception object, so the failure
        // is raised with its real type inside the test's try block.
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("expected");
        using http::Transport;
        // The message given to the failure appears in no expected sentence, so a row fails if the
        // transport's own wording reaches the user.
        const auto transport = [](Transport t) {
            return std::function<void()>([t] { throw http::TransportFailure(t, QStringLiteral("Qt's own words")); });
        };
        const std::function<void()> missingToken = [] { throw http::MissingToken(); };
        // This row and the next get their exceptions from real parsing and conversion, not from a
        // throw written here: text that isn't JSON, and a JSON string read as an integer.
        const std::function<void()> notJson = [] { (void)parseJson(std::string_view("<html>")); };
        const std::function<void()> wrongType = [] { (void)Json("x").get<int>(); };
        const std::function<void()> wrongShape = [] { throw UnreadableReply(QStringLiteral("no es una lista")); };
        // Stands for an exception with no special treatment. Its internal message must not be
        // shown, only the general sentence.
        const std::function<void()> other = [] { throw std::runtime_error("vector::at"); };
        // The operation has already worded this one, so both language rows expect the same Spanish
        // text unchanged.
        const std::function<void()> own = [] { throw OperationFailure(QStringLiteral("Error al cargar facturas: 500")); };
        // A write to this computer's store that the store itself refuses, as a full disk or a
        // read-only folder makes it.
        const auto storeWrite = [](Preferences::WriteFault fault) {
            return std::function<void()>([fault] {
                Preferences::instance().setWriteFault(fault);
                // The write below is meant to throw, so the fault is cleared by a guard: stack
                // unwinding runs it before the test's catch block is entered, and later writes
                // work again.
                const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
                Preferences::instance().setString(QStringLiteral("storeFaultProbe"), QString(64 * 1024, u'x'));
            });
        };
        // One kind of failure with its sentence in each language; the loop at the end turns each
        // of these into two test rows.
        struct Row {
            const char *name;
            std::function<void()> raise;
            const char *es;
            const char *en;
        };
        // Several kinds share a sentence on purpose: refused, unresolved and other transport
        // failures read alike, as do an oversized reply, text that isn't JSON, a wrong type and a
        // wrong shape.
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
            {"disk full", storeWrite(Preferences::WriteFault::Full), "No se pudo guardar en este equipo: el disco del equipo está lleno.",
             "Could not save on this computer: the computer's disk is full."},
            {"read-only store", storeWrite(Preferences::WriteFault::ReadOnly),
             "No se pudo guardar en este equipo: el almacenamiento del equipo es de solo lectura.",
             "Could not save on this computer: the computer's storage is read-only."},
            {"anything else", other, "Ocurrió un error inesperado.", "An unexpected error occurred."},
            {"worded by the operation", own, "Error al cargar facturas: 500", "Error al cargar facturas: 500"},
        };
        for (const Row &r : rows) {
            // The language is part of the row's name, giving for example "es: refused" and "en:
            // refused", so the two can be told apart in the output.
            QTest::addRow("es: %s", r.name) << QStringLiteral("es") << r.raise << QString::fromUtf8(r.es);
            QTest::addRow("en: %s", r.name) << QStringLiteral("en") << r.raise << QString::fromUtf8(r.en);
        }
    }
    void requestFailureSentences()
    {
        QFETCH(QString, language);
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, expected);
        // Chosen before raising, so the failure is both raised and worded under the row's
        // language.
        Localization::instance().setLanguage(language);
        // Stays empty if nothing is thrown. No row expects an empty text, so a raise that fails to
        // throw fails the test.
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
        // The log form is the user's sentence followed by a colon and the detail the exception
        // carries. For a failure without such a detail, as in the next check, it is the plain
        // sentence.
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
        // The status is left at 500 on purpose: the transport failure has to win over it.
        r.transport = http::Transport::Redirected;
        QCOMPARE(requestFailureText(r),
                 QStringLiteral("El servidor respondió con una redirección, que no se sigue; revise la dirección del servidor."));
        Localization::instance().setLanguage(QStringLiteral("en"));
        // Has to go back to None, or the redirect sentence would still hide the status set on the
        // next line.
        r.transport = http::Transport::None;
        r.status = 404;
        QCOMPARE(requestFailureText(r), QStringLiteral("The server did not serve the request (status 404)."));
    }

    // A count of one reads in the singular, in both languages.
    void countedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        // The values in the rows are cast to qint64 because Qt Test requires the type streamed in
        // to match the column's type.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one product") << "heldTicketProducts" << "es" << qint64(1) << "1 producto";
        QTest::newRow("two products") << "heldTicketProducts" << "es" << qint64(2) << "2 productos";
        // Zero takes the plural; the singular is for exactly one.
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
        // The free function and the Localization method are two ways to the same text and must
        // agree, so both are held against the same expectation.
        QCOMPARE(countedText(key, count), expected);
        QCOMPARE(Localization::instance().counted(key, count), expected);
    }

    // Qt's own texts (the save dialog, the standard buttons) follow the chosen language.
    void qtCatalogueFollowsTheLanguage()
    {
        auto &loc = Localization::instance();
        loc.setLanguage(QStringLiteral("en"));
        // Without a translation, translate() returns the source text, so the English result equals
        // what was asked for. The Spanish one below differs from it and proves that a catalogue is
        // in use.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
        loc.setLanguage(QStringLiteral("es"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Guardar como"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
        // Created only after Spanish has been chosen, so its buttons are labelled from the Spanish
        // catalogue.
        QFileDialog dialog;
        // Makes Qt build the dialog from its own widgets; a native dialog would leave no push
        // buttons for findChildren to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList buttons;
        // The ampersand marking a button's shortcut letter is removed before comparing, so a label
        // such as "&Cancelar" matches the plain word.
        for (const QPushButton *b : dialog.findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u',')));
        // Switching back shows that the Spanish catalogue is really taken out of use, not just
        // covered once.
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
        // Covers both mismatches at once: total has no value and keeps its braces, while the value
        // named unknown has no placeholder and is ignored.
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
        // Fills one pair per pass, so the result of one pass is the input of the next: "Página
        // {page} de {total}" becomes "Página 2 de {total}" and then "Página 2 de 7". The name ends
        // at the first equals sign and the rest is the value. The velk:: prefix is needed because
        // this slot has the same name and would hide the function.
        for (const QString &pair : values)
            text = velk::fillPlaceholders(text, {{pair.section(u'=', 0, 0), pair.section(u'=', 1)}});
        QCOMPARE(text, expected);
    }
};

// The test class is declared in a source file, so the output moc makes for it is included right
// below; without it the class's meta-object would be undefined at link time.
VELK_TEST_MAIN(TestTexts)
#include "test_texts.moc"
