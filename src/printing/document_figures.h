#pragma once
// The money figures of a sold document as its papers print them. The papers only lay them out:
// the order's money rules work them out from the document (soldDocumentFigures), so a paper
// never adds up a tax of its own.
#include <QString>

#include <vector>

namespace velk {

struct DocumentFigures {
    // One tax of the document: its lines' net amounts added up and taxed once. Taxes of
    // different ids that read alike share a row.
    struct Tax {
        QString label; // the tax's name and its rate: "ITBMS (7%)"
        double base = 0;   // the net amounts of its lines
        double amount = 0;
    };

    double net = 0;          // the lines before tax: the document's "TotalLines"
    std::vector<Tax> taxes;  // in the order of their first line
    double tax = 0;          // the taxes added up: net + tax is the document's total
    double total = 0;        // what the document charges: its "GrandTotal"
    // One entry per entry of the document's "C_OrderLine", in order: the line's net amount
    // with the line's own tax rounded on its own.
    std::vector<double> lineTotals;
    // What the taxes, rounded once per tax, differ from the lines' own taxes: the line totals
    // and the rounding add up to the document's total.
    double rounding = 0;
};

} // namespace velk
