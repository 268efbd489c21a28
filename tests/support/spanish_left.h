#pragma once
// What the window still shows in Spanish while the program runs in English: each text of the
// window's items (drawn texts, field hints, tool tips, the popups' included) against the texts
// that only the Spanish side of the text tables holds. Texts that are the same in both
// languages and the server's own data (names, statuses, anything the simulator stores) are not
// Spanish leftovers and are taken out before the comparison.
#include "app/text_tables.h"
#include "simulator.h"
#include "support/main_window.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace velk::test {

// Every text the simulator holds in its tables, longest first.
inline QStringList serverTexts(velksim::Simulator &sim)
{
    QSet<QString> seen;
    std::function<void(const Json &)> walk = [&](const Json &value) {
        if (value.is_string()) {
            const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
            if (text.size() >= 2)
                seen.insert(text);
        } else if (value.is_structured()) {
            for (const Json &inner : value)
                walk(inner);
        }
    };
    for (const auto *table : sim.database().schema().tables())
        for (const Json &row : sim.table(QString::fromStdString(table->name)).all())
            walk(row);
    QStringList out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return out;
}

class SpanishLeft {
public:
    explicit SpanishLeft(QStringList server) : m_server(std::move(server))
    {
        QStringList english;
        for (std::size_t i = 0; i < uiTextRowCount(); ++i)
            english << QString::fromUtf8(uiTextRows()[i].en);
        QStringList words;
        for (std::size_t i = 0; i < uiTextRowCount(); ++i) {
            const QString es = QString::fromUtf8(uiTextRows()[i].es);
            const QString en = QString::fromUtf8(uiTextRows()[i].en);
            if (es == en)
                continue;
            // a placeholder stands for any text; a Spanish text that an English one quotes ("RUC")
            // or that is English in another case ("Grand Total") is no leftover
            const QString bare = QString(es).remove(QRegularExpression(QStringLiteral("\\{[A-Za-z]+\\}"))).trimmed();
            if (bare.isEmpty() || std::any_of(english.begin(), english.end(), [&](const QString &e) {
                    return e.contains(es) || e.compare(es, Qt::CaseInsensitive) == 0;
                }))
                continue;
            QString pattern = QRegularExpression::escape(es);
            pattern.replace(QRegularExpression(QStringLiteral("\\\\\\{[A-Za-z]+\\\\\\}")), QStringLiteral(".+?"));
            words << pattern;
        }
        // in parts: one expression of every text outgrows what an expression may hold
        constexpr qsizetype kPart = 100;
        for (qsizetype from = 0; from < words.size(); from += kPart) {
            const QString part = words.mid(from, kPart).join(u'|');
            // a Spanish text anywhere inside a shown text, as a whole word run
            m_inside.emplace_back(QStringLiteral("(?<![\\p{L}\\p{N}])(") + part + QStringLiteral(")(?![\\p{L}\\p{N}])"));
            // the whole shown text a Spanish one in another case ("CATÁLOGOS" drawn upper-case)
            m_whole.emplace_back(QStringLiteral("^(") + part + QStringLiteral(")[:.]?$"), QRegularExpression::CaseInsensitiveOption);
        }
    }

    // Every part of the expressions can be used (none too large).
    bool valid() const
    {
        return std::all_of(m_inside.begin(), m_inside.end(), [](const QRegularExpression &e) { return e.isValid(); })
            && std::all_of(m_whole.begin(), m_whole.end(), [](const QRegularExpression &e) { return e.isValid(); });
    }

    // "text ← Spanish part" for each text of the window that holds Spanish from the tables.
    QStringList in(QQuickWindow *window) const
    {
        QStringList found;
        if (!window)
            return {QStringLiteral("no window")};
        QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        QStringList texts;
        collect(root, texts);
        for (const QString &shown : texts)
            if (const QString spanish = spanishIn(shown); !spanish.isEmpty())
                found << shown + QStringLiteral(" \u2190 ") + spanish;
        found.removeDuplicates();
        return found;
    }

    // The Spanish of the tables that `shown` holds once the server's data is taken out; empty
    // when none.
    QString spanishIn(const QString &shown) const
    {
        QString left = shown;
        for (const QString &data : m_server)
            if (left.contains(data))
                left.replace(data, QStringLiteral("\u2026"));
        left = left.trimmed();
        if (left.isEmpty())
            return {};
        for (const QRegularExpression &inside : m_inside)
            if (const auto found = inside.match(left); found.hasMatch())
                return found.captured(1);
        for (const QRegularExpression &whole : m_whole)
            if (const auto found = whole.match(left); found.hasMatch())
                return found.captured(1);
        return {};
    }

private:
    static void collect(QQuickItem *item, QStringList &out)
    {
        static const char *const kTextProperties[] = {"text", "placeholderText", "tooltip", "title"};
        if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")
            || item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextField")) {
            for (const char *name : kTextProperties) {
                const QVariant value = item->property(name);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    out << value.toString();
            }
        } else if (const QVariant tip = item->property("tooltip"); tip.typeId() == QMetaType::QString && !tip.toString().isEmpty()) {
            out << tip.toString();
        }
        if (QQmlContext *context = qmlContext(item)) {
            // (reading attaches an empty tool tip to an item that had none: it shows nothing)
            const QQmlProperty tip(item, QStringLiteral("ToolTip.text"), context);
            if (tip.isValid() && tip.object() != nullptr) {
                const QString text = tip.read().toString();
                if (!text.isEmpty())
                    out << text;
            }
        }
        for (QQuickItem *child : item->childItems())
            collect(child, out);
    }

    QStringList m_server;
    std::vector<QRegularExpression> m_inside;
    std::vector<QRegularExpression> m_whole;
};

} // namespace velk::test
