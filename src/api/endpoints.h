/*
 * Offers static getters for addresses that need no ids and small structs for those that do: the
 * caller fills in the ids and asks endPoint() for the finished text. The sign-in lookups build on
 * one another, as the roles need a client, the organizations also a role, and the warehouses also
 * an organization.
 */
#pragma once
// The catalogue of server URLs. Every getter builds its URL anew from the current server
// (or Yappy) base, so a change of server takes effect at the next request.
#include <QString>

namespace velk {

// Holds no state and needs no instance. A new getter takes a declaration here and a definition of
// the same name in the source file.
struct EndPoints {
    static QString base();      // Base.url, empty when unset
    static QString yappyBase(); // Base.yappyUrl, empty when unset

    static QString postUserAuth();
    static QString cPos();
    static QString cPOSTenderType();
    static QString adChart();
    static QString adOrgInfo();
    static QString qvtYappyConf();
    static QString qvtYappyGroup();
    static QString qvtPOSPrinterConfig();
    static QString cCharge();
    static QString cTaxCategory();
    static QString cTax();
    static QString cDocType();
    static QString cPaymentTermID();
    static QString mPriceList();
    static QString fePAC();
    static QString cBPartner();
    static QString mProduct();
    static QString rvPosProductSearch();
    static QString adSequence();
    static QString cOrder();
    // Brings its own $expand, $select and $filter, unlike the plain model getters around it.
    static QString salesRep();
    static QString mProductCategory();
    static QString cInvoice();
    static QString cPayment();
    static QString cAllocationHdr();
    static QString cBankAccount();
    static QString batch();
    static QString cLocation();
    static QString adUser();
    static QString cBPartnerLocation();
    static QString mProductPrice();
    static QString cBPGroup();
    static QString lcoTaxIdType();
    static QString qvtCloseCash();
    static QString adOrg();
    static QString cCountry();
    static QString cCity();

    static QString yappyDevice();
    static QString yappyQRGeneratorDYN();
    static QString yappyTransaction();
};

struct Processes {
    static QString orderExecuteDocAction();
    static QString createCreditMemo();
    static QString syncFE();
    static QString qvtCloseCashProcess();
    static QString changePassword();
};

struct GetRol {
    qint64 clientId;
    QString endPoint() const;
};

struct GetOrganization {
    qint64 clientId;
    qint64 roleId;
    QString endPoint() const;
};

// The ids have no defaults and share one type, so GetWarehouse{11, 102, 50} depends on the order
// client, role, organization; swapped values still compile.
struct GetWarehouse {
    qint64 clientId;
    qint64 roleId;
    qint64 organizationId;
    QString endPoint() const;
};

struct GetUserData {
    qint64 userId;
    QString endPoint() const;
};

struct GetDocumentActions {
    qint64 roleId;
    qint64 docTypeId;
    QString endPoint() const;
};

} // namespace velk
