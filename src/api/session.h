#pragma once
// The process-wide values of one signed-in session. Plain static fields without change
// notification; each is written only by the operations that own it and reset only at the
// reset points below.
#include "platform/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velk {

struct Base {
    static inline const QString title = QStringLiteral("Demo Velk");
    static inline std::optional<QString> url;
    static inline std::optional<QString> yappyUrl;
};

struct Charts {
    static inline std::optional<qint64> salesYTDBySalesRepID;
    static inline std::optional<qint64> salesPerDayByProductCategoryID;
    // URL getters: none while the chart id is not known.
    static std::optional<QString> salesYTDBySalesRep();
    static std::optional<QString> salesPerDayByProductCategory();
};

// Electronic-invoice provider values.
inline bool hasFEConfig = false;
inline std::optional<qint64> fePacConfigId;
inline std::optional<qint64> feOrgId;
inline std::optional<qint64> fePacId;
inline std::optional<QString> fePacLegalName;
inline std::optional<QString> fePacTaxId;
inline std::optional<QString> fePacResolution;
inline std::optional<QDateTime> fePacResolutionDate;
inline qint64 feSessionGeneration = 0;

struct Token {
    static inline std::optional<QString> preAuth;
    static inline std::optional<QString> auth;
    static inline const QString tokenType = QStringLiteral("Bearer");
    static inline std::optional<qint64> clientId;
    static inline std::optional<qint64> roleId;
    static inline std::optional<qint64> organizationId;
    static inline std::optional<qint64> warehouseId;
    static inline std::optional<QString> orgInfoUid;
};

// The running program's version: version name, "+", build number.
inline std::optional<QString> appVersion;

struct POS {
    // terminal configuration
    static inline std::optional<qint64> terminalId;
    static inline bool isPOS = false;
    static inline std::optional<qint64> priceListId;
    static inline std::optional<qint64> priceListVersionId;
    static inline std::optional<qint64> paymentTermId;
    static inline std::optional<qint64> bankAccountId;
    static inline std::optional<qint64> salesDocTypeId;
    static inline std::optional<QString> salesDocTypeName;
    static inline std::optional<QString> salesDocSubTypeSO;
    static inline std::optional<qint64> refundDocTypeId;
    static inline std::optional<QString> refundDocTypeName;
    static inline std::optional<QString> refundDocSubTypeSO;
    static inline std::optional<qint64> warehouseId;
    static inline std::optional<qint64> defaultCustomerId;
    static inline std::optional<QString> defaultCustomerName;
    static inline bool modifyPrice = false;
    static inline std::optional<qint64> discountChargeId;
    static inline std::optional<qint64> discountTaxId;
    static inline std::optional<double> discountTaxRate;
    static inline std::optional<bool> multiplePayments;
    static inline const QString currencySymbol = QStringLiteral("$");
    // entries {"id": id as text, "name", "DocSubTypeSO"}
    static inline Json docTypesComplete = Json::array();
    // entries {"code", "name"}
    static inline Json documentActions = Json::array();
    // tax-category id (as the server sent it, as text) -> {"id","name","rate","istaxexempt","issalestax","isdefault"}
    static inline Json principalTaxs = Json::object();

    // Yappy (memory only)
    static inline std::optional<qint64> yappyConfId;
    static inline std::optional<QString> yappyGroupId;
    static inline std::optional<QString> yappyReceiptUnit;
    static inline std::optional<QString> yappyApiKey;
    static inline std::optional<QString> yappySecretKey;
    static inline std::optional<QString> yappyDeviceToken;

    // print data of the organisation
    static inline std::optional<QString> printerName;
    static inline std::optional<QString> printerAddress;
    static inline std::optional<QString> printerTaxId;
    static inline std::optional<QString> printerDv;
    static inline std::optional<QString> printerPhone;
    static inline std::optional<QString> printerEmail;
    static inline std::optional<QByteArray> printerLogo;
    static inline bool hasCustomLogo = false;
    static inline std::optional<QString> header1, header2, header3, header4;
    static inline std::optional<QString> footer1, footer2, footer3, footer4;

    static bool multiplePaymentsOn() { return multiplePayments.value_or(false); }
};

struct UserData {
    static inline std::optional<qint64> id;
    static inline std::optional<QString> uu;
    static inline std::optional<QString> rolName;
    static inline std::optional<QString> clientName;
    static inline std::optional<QString> name;
    static inline std::optional<QString> email;
    static inline std::optional<QString> phone;
    static inline std::optional<QByteArray> imageBytes;
    // list of {"id", "name"}
    static inline Json organizations = Json::array();
    // The warning that the password equals the user name was shown in this sign-in: once is
    // enough until the session ends.
    static inline bool passwordWarningShown = false;

    // Restores the values of the last session from the preferences.
    static void loadFromCache();
    // Writes every value that is set; the organisations always.
    static void saveToCache();
    // Removes every "UserData_" preference; memory is left alone.
    static void clearCache();
};

// Reset points.
namespace SessionReset {
void electronicInvoiceValues();  // the provider values, generation + 1
void atPOSLoad();                // P: start of _loadPOSData
void atHandle401();              // H
void atConfigContinue();         // C: the configuration page's continue, before it signs in
void atCleanSession();           // L: logout and change of role
void atDashboardBack();          // D: the dashboard's double back press
void atPasswordLogout();         // W: logout after a password change
void atFESession();              // F: start of loadFESession
// Every value back to its initial state (tests).
void everything();
} // namespace SessionReset

// What a change of client, role or organisation drops beyond the values above: the memory of
// the caches kept by the folders above this one, and the customers' in-memory mirror started
// anew for the new client. The program's top hands in one listener per cache, in the order they
// run (shell/startup.cpp); the configuration page's continue calls notify() right after
// SessionReset::atConfigContinue.
namespace SessionChange {
void setListeners(std::vector<std::function<void()>> listeners);
void notify();
} // namespace SessionChange

} // namespace velk
