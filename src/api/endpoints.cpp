/*
 * Joins the current server or Yappy base with a fixed path on each call and keeps no result. The
 * model getters and the process URLs start from base(), the Yappy ones from yappyBase(), and the
 * endPoint() methods of the small structs append their ids as query text. With an unset base the
 * result is the bare path, without scheme or host. No slash is added or removed at the join, so
 * the base has to come without a trailing one.
 */
#include "api/endpoints.h"

#include "api/session.h"

namespace velk {

QString EndPoints::base() { return Base::url.value_or(QString()); }
QString EndPoints::yappyBase() { return Base::yappyUrl.value_or(QString()); }

// The path has to be a string literal, because QStringLiteral builds its data at compile time.
// Each name used with the macro also needs its declaration in EndPoints.
#define VELK_MODEL(fn, path) \
    QString EndPoints::fn() { return base() + QStringLiteral(path); }

// In this list salesRep and batch already carry a query, so text appended to them continues with
// "&", not with a second "?".
VELK_MODEL(postUserAuth, "/api/v1/auth/tokens")
VELK_MODEL(cPos, "/api/v1/models/C_POS")
VELK_MODEL(cPOSTenderType, "/api/v1/models/C_POSTenderType")
VELK_MODEL(adChart, "/api/v1/models/AD_Chart")
VELK_MODEL(adOrgInfo, "/api/v1/models/AD_OrgInfo")
VELK_MODEL(qvtYappyConf, "/api/v1/models/QVT_YappyConf")
VELK_MODEL(qvtYappyGroup, "/api/v1/models/QVT_YappyGroup")
VELK_MODEL(qvtPOSPrinterConfig, "/api/v1/models/QVT_POSPrinterConfig")
VELK_MODEL(cCharge, "/api/v1/models/C_Charge")
VELK_MODEL(cTaxCategory, "/api/v1/models/C_TaxCategory")
VELK_MODEL(cTax, "/api/v1/models/C_Tax")
VELK_MODEL(cDocType, "/api/v1/models/C_DocType")
VELK_MODEL(cPaymentTermID, "/api/v1/models/C_PaymentTerm")
VELK_MODEL(mPriceList, "/api/v1/models/M_PriceList")
VELK_MODEL(fePAC, "/api/v1/models/FE_PAC")
VELK_MODEL(cBPartner, "/api/v1/models/C_BPartner")
VELK_MODEL(mProduct, "/api/v1/models/M_Product")
VELK_MODEL(rvPosProductSearch, "/api/v1/models/RV_POS_Product_Search")
VELK_MODEL(adSequence, "/api/v1/models/AD_Sequence")
VELK_MODEL(cOrder, "/api/v1/models/C_Order")
VELK_MODEL(salesRep, "/api/v1/models/C_BPartner?$expand=AD_User($select=Name)&$select=Name,IsSalesRep&$filter=IsSalesRep eq true")
VELK_MODEL(mProductCategory, "/api/v1/models/M_Product_Category")
VELK_MODEL(cInvoice, "/api/v1/models/C_Invoice")
VELK_MODEL(cPayment, "/api/v1/models/C_Payment")
VELK_MODEL(cAllocationHdr, "/api/v1/models/C_AllocationHdr")
VELK_MODEL(cBankAccount, "/api/v1/models/C_BankAccount")
VELK_MODEL(batch, "/api/v1/batch?transaction=true")
VELK_MODEL(cLocation, "/api/v1/models/C_Location")
VELK_MODEL(adUser, "/api/v1/models/AD_User")
VELK_MODEL(cBPartnerLocation, "/api/v1/models/C_BPartner_Location")
VELK_MODEL(mProductPrice, "/api/v1/models/M_ProductPrice")
VELK_MODEL(cBPGroup, "/api/v1/models/C_BP_Group")
VELK_MODEL(lcoTaxIdType, "/api/v1/models/LCO_TaxIdType")
VELK_MODEL(qvtCloseCash, "/api/v1/models/QVT_CloseCash")
VELK_MODEL(adOrg, "/api/v1/models/AD_Org")
VELK_MODEL(cCountry, "/api/v1/models/C_Country")
VELK_MODEL(cCity, "/api/v1/models/C_City")
#undef VELK_MODEL

QString EndPoints::yappyDevice() { return yappyBase() + QStringLiteral("/session/device"); }
QString EndPoints::yappyQRGeneratorDYN() { return yappyBase() + QStringLiteral("/qr/generate/DYN"); }
QString EndPoints::yappyTransaction() { return yappyBase() + QStringLiteral("/transaction"); }

// The last segment is the name under which the server knows the process. Hyphens and underscores
// differ from one process to the next and have to stay exactly as written.
QString Processes::orderExecuteDocAction() { return EndPoints::base() + QStringLiteral("/api/v1/processes/orderexecutedocaction"); }
QString Processes::createCreditMemo() { return EndPoints::base() + QStringLiteral("/api/v1/processes/qvt-invoicecreatecreditmemo"); }
QString Processes::syncFE() { return EndPoints::base() + QStringLiteral("/api/v1/processes/factelecsyncinvoice"); }
QString Processes::qvtCloseCashProcess() { return EndPoints::base() + QStringLiteral("/api/v1/processes/qvt_closecash_process"); }
QString Processes::changePassword() { return EndPoints::base() + QStringLiteral("/api/v1/processes/setuserpasswordprocesspos"); }

QString GetRol::endPoint() const
{
    return EndPoints::base() + QStringLiteral("/api/v1/auth/roles?client=") + QString::number(clientId);
}

QString GetOrganization::endPoint() const
{
    return EndPoints::base() + QStringLiteral("/api/v1/auth/organizations?client=") + QString::number(clientId)
        + QStringLiteral("&role=") + QString::number(roleId);
}

QString GetWarehouse::endPoint() const
{
    // Client 11, role 102 and organization 50 give "?client=11&role=102&organization=50". The ids
    // are plain decimal numbers and need no escaping.
    return EndPoints::base() + QStringLiteral("/api/v1/auth/warehouses?client=") + QString::number(clientId)
        + QStringLiteral("&role=") + QString::number(roleId) + QStringLiteral("&organization=")
        + QString::number(organizationId);
}

QString GetUserData::endPoint() const
{
    // The text is not percent-encoded here: for user 100 it ends in "$filter=AD_User_ID eq 100",
    // spaces included, so the encoding is left to whoever turns it into a request.
    return EndPoints::base() + QStringLiteral("/api/v1/models/AD_User?$filter=AD_User_ID eq ") + QString::number(userId);
}

QString GetDocumentActions::endPoint() const
{
    // Both conditions sit in one $filter, so a row has to match the role and the document type
    // together; $select narrows each row to the action's reference.
    return EndPoints::base() + QStringLiteral("/api/v1/models/AD_Document_Action_Access?$filter=AD_Role_ID eq ")
        + QString::number(roleId) + QStringLiteral(" AND C_DocType_ID eq ") + QString::number(docTypeId)
        + QStringLiteral("&$select=AD_Ref_List_ID");
}

} // namespace velk
