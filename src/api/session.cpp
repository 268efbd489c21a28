#include "api/session.h"

#include "api/endpoints.h"
#include "api/login_fields.h"
#include "api/shop_clock.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/preferences.h"

namespace velk {

std::optional<QString> Charts::salesYTDBySalesRep()
{
    if (!salesYTDBySalesRepID)
        return std::nullopt;
    return EndPoints::base() + QStringLiteral("/api/v1/charts/") + QString::number(*salesYTDBySalesRepID) + QStringLiteral("/data");
}

std::optional<QString> Charts::salesPerDayByProductCategory()
{
    if (!salesPerDayByProductCategoryID)
        return std::nullopt;
    return EndPoints::base() + QStringLiteral("/api/v1/charts/") + QString::number(*salesPerDayByProductCategoryID)
        + QStringLiteral("/data");
}

static void clearField(ClearableText *field)
{
    if (field)
        field->clear();
}

// --- UserData preference cache ---

static const QString kId = QStringLiteral("UserData_id");
static const QString kUu = QStringLiteral("UserData_uu");
static const QString kRolName = QStringLiteral("UserData_rolName");
static const QString kClientName = QStringLiteral("UserData_clientName");
static const QString kName = QStringLiteral("UserData_name");
static const QString kEmail = QStringLiteral("UserData_email");
static const QString kPhone = QStringLiteral("UserData_phone");
static const QString kImage = QStringLiteral("UserData_imageBytes");
static const QString kOrgs = QStringLiteral("UserData_organizations");

void UserData::loadFromCache()
{
    auto &p = Preferences::instance();
    id = p.getInt(kId);
    uu = p.getString(kUu);
    rolName = p.getString(kRolName);
    clientName = p.getString(kClientName);
    name = p.getString(kName);
    email = p.getString(kEmail);
    phone = p.getString(kPhone);
    // An undecodable picture or list counts as absent and leaves the value as it is.
    if (auto img = p.getString(kImage)) {
        if (auto bytes = base64Decode(*img))
            imageBytes = *bytes;
    }
    if (auto orgs = p.getString(kOrgs)) {
        Json j = parseJsonOrDiscarded(orgs->toStdString());
        bool ok = j.is_array();
        if (ok)
            for (const auto &e : j)
                ok = ok && e.is_object();
        if (ok)
            organizations = j;
    }
}

void UserData::saveToCache()
{
    auto &p = Preferences::instance();
    p.together([&p] {
        if (id)
            p.setInt(kId, *id);
        if (uu)
            p.setString(kUu, *uu);
        if (rolName)
            p.setString(kRolName, *rolName);
        if (clientName)
            p.setString(kClientName, *clientName);
        if (name)
            p.setString(kName, *name);
        if (email)
            p.setString(kEmail, *email);
        if (phone)
            p.setString(kPhone, *phone);
        if (imageBytes)
            p.setString(kImage, base64Encode(*imageBytes));
        else
            p.remove(kImage);
        p.setString(kOrgs, qstr(dumpJson(organizations.is_array() ? organizations : Json::array())));
    });
}

void UserData::clearCache()
{
    auto &p = Preferences::instance();
    p.together([&p] {
        for (const auto &k : p.keys())
            if (k.startsWith(QStringLiteral("UserData_")))
                p.remove(k);
    });
}

// --- reset points ---

namespace SessionReset {

void electronicInvoiceValues()
{
    hasFEConfig = false;
    fePacConfigId.reset();
    feOrgId.reset();
    fePacId.reset();
    fePacLegalName.reset();
    fePacTaxId.reset();
    fePacResolution.reset();
    fePacResolutionDate.reset();
    ++feSessionGeneration;
}

// Values of the terminal that P, C and L all clear.
static void terminalValuesOfP()
{
    POS::isPOS = false;
    POS::bankAccountId.reset();
    POS::refundDocTypeId.reset();
    POS::refundDocTypeName.reset();
    POS::refundDocSubTypeSO.reset();
    POS::warehouseId.reset();
    POS::defaultCustomerId.reset();
    POS::defaultCustomerName.reset();
    POS::modifyPrice = false;
    POS::discountChargeId.reset();
    POS::discountTaxId.reset();
    POS::discountTaxRate.reset();
}

// The merchant account of QR payments belongs to the terminal and organisation just loaded.
static void yappyValues()
{
    Base::yappyUrl.reset();
    POS::yappyConfId.reset();
    POS::yappyGroupId.reset();
    POS::yappyReceiptUnit.reset();
    POS::yappyApiKey.reset();
    POS::yappySecretKey.reset();
    POS::yappyDeviceToken.reset();
}

// The organisation's print data (the ticket header and footer lines stay).
static void printData()
{
    POS::printerName.reset();
    POS::printerAddress.reset();
    POS::printerTaxId.reset();
    POS::printerDv.reset();
    POS::printerPhone.reset();
    POS::printerEmail.reset();
    POS::printerLogo.reset();
    POS::hasCustomLogo = false;
}

// Values that C and L clear beyond those of P.
static void sessionConfiguration()
{
    terminalValuesOfP();
    POS::priceListId.reset();
    POS::priceListVersionId.reset();
    POS::paymentTermId.reset();
    POS::salesDocTypeId.reset();
    POS::salesDocTypeName.reset();
    POS::salesDocSubTypeSO.reset();
    POS::docTypesComplete = Json::array();
    POS::documentActions = Json::array();
    POS::principalTaxs = Json::object();
    Token::warehouseId.reset();
    Token::orgInfoUid.reset();
    printData();
}

// The tokens and the client, role and organisation they were given for.
static void tokens()
{
    Token::preAuth.reset();
    Token::auth.reset();
    Token::clientId.reset();
    Token::roleId.reset();
    Token::organizationId.reset();
}

// The user signed in; the password warning may show again.
static void user()
{
    UserData::id.reset();
    UserData::rolName.reset();
    UserData::name.reset();
    UserData::email.reset();
    UserData::phone.reset();
    UserData::imageBytes.reset();
    UserData::organizations = Json::array();
    UserData::passwordWarningShown = false;
}

// The session's authorisation: its token, the organisation data and the bank account it loaded;
// the password warning may show again.
static void authorisation()
{
    UserData::passwordWarningShown = false;
    Token::auth.reset();
    Token::orgInfoUid.reset();
    POS::bankAccountId.reset();
}

// The authorisation with the role's name and the user's image it loaded.
static void authorisationAndRole()
{
    authorisation();
    UserData::rolName.reset();
    UserData::imageBytes.reset();
}

// The texts of the login screen's fields.
static void loginFields()
{
    clearField(LoginFields::userName);
    clearField(LoginFields::password);
}

void atPOSLoad()
{
    terminalValuesOfP();
    yappyValues();
}

void atHandle401()
{
    electronicInvoiceValues();
    authorisationAndRole();
    clearField(LoginFields::password);
}

void atConfigContinue()
{
    electronicInvoiceValues();
    sessionConfiguration();
    ShopClock::offsetSeconds.reset();
}

void atCleanSession()
{
    electronicInvoiceValues();
    sessionConfiguration();
    yappyValues();
    tokens();
    user();
    ShopClock::offsetSeconds.reset();
    loginFields();
}

void atDashboardBack()
{
    authorisationAndRole();
    loginFields();
}

void atPasswordLogout()
{
    authorisation();
    UserData::uu.reset();
    UserData::name.reset();
    // The password typed at the last sign-in is no longer the user's: the login screen shows
    // an empty field (the user name stays).
    clearField(LoginFields::password);
}

void atFESession()
{
    electronicInvoiceValues();
}

void everything()
{
    // What the servers' replies told of their clocks goes too: a server at the same address
    // may be another one next time.
    ServerClock::forget();
    Base::url.reset();
    Base::yappyUrl.reset();
    Charts::salesYTDBySalesRepID.reset();
    Charts::salesPerDayByProductCategoryID.reset();
    electronicInvoiceValues();
    feSessionGeneration = 0;
    tokens();
    Token::warehouseId.reset();
    Token::orgInfoUid.reset();
    appVersion.reset();
    POS::terminalId.reset();
    sessionConfiguration();
    yappyValues();
    POS::multiplePayments.reset();
    POS::header1.reset(), POS::header2.reset(), POS::header3.reset(), POS::header4.reset();
    POS::footer1.reset(), POS::footer2.reset(), POS::footer3.reset(), POS::footer4.reset();
    user();
    UserData::uu.reset();
    UserData::clientName.reset();
    ShopClock::offsetSeconds.reset();
    loginFields();
}

} // namespace SessionReset

namespace SessionChange {

static std::vector<std::function<void()>> &listeners()
{
    static std::vector<std::function<void()>> list;
    return list;
}

void setListeners(std::vector<std::function<void()>> list)
{
    listeners() = std::move(list);
}

void notify()
{
    for (const auto &listener : listeners())
        listener();
}

} // namespace SessionChange

} // namespace velk
