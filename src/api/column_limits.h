#pragma once
// The lengths of the server's text columns that the forms write, as the server's application
// dictionary defines them (FieldLength). The server cuts a longer text without a word, so the
// forms refuse it before anything is sent.
namespace velk::columns {

inline constexpr int kProductName = 255;  // M_Product.Name
inline constexpr int kProductValue = 40;  // M_Product.Value: the code, or the name when there is none
inline constexpr int kProductSku = 30;    // M_Product.SKU
inline constexpr int kProductUpc = 30;    // M_Product.UPC
inline constexpr int kCategoryName = 60;  // M_Product_Category.Name
inline constexpr int kCategoryValue = 40; // M_Product_Category.Value: the name again
inline constexpr int kUserName = 60;      // C_BPartner.Name, and AD_User.Name of the contact a new customer gets
inline constexpr int kTaxId = 20;         // C_BPartner.TaxID and AD_OrgInfo.TaxID
inline constexpr int kEmail = 60;         // AD_User.EMail and AD_OrgInfo.EMail
inline constexpr int kAddress = 60;       // C_Location.Address1
inline constexpr int kOrgName = 60;       // AD_Org.Name
inline constexpr int kPhone = 40;         // AD_OrgInfo.Phone2

// The largest amount the money fields take and the invoice payments read from the server: nine
// whole digits and the cents, as far as an amount of the shop goes. A larger one read from the
// server is no amount the program can pay or show as one.
inline constexpr double kMaxAmount = 999999999.99;

} // namespace velk::columns
