#pragma once
// A printout read back as words with their boxes (pdftotext -bbox), for tests that
// check where on the sheet text landed.
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace dv::test
{

struct Word {
    QRectF box;
    QString text;
};
// One sheet's words, boxes in points from its top left corner.
using Sheet = QList<Word>;

inline QList<Sheet> sheetsOf(const QString& pdfPath)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    p.waitForFinished(120000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression item(QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                        "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Sheet> sheets;
    for (const QRegularExpressionMatch& m : item.globalMatch(html)) {
        if (m.captured(1).isEmpty())
            sheets.append(Sheet());
        else if (!sheets.isEmpty())
            sheets.last() << Word {QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                m.captured(5)};
    }
    return sheets;
}

// Words cut by a sheet break: their box crosses the top or bottom edge of the content box.
inline QStringList cutWords(const QList<Sheet>& sheets, const QRectF& box)
{
    QStringList cut;
    for (int n = 0; n < sheets.size(); ++n)
        for (const Word& w : sheets[n])
            for (double edge : {box.top(), box.bottom()})
                if (w.box.top() < edge - 1 && w.box.bottom() > edge + 1)
                    cut << QStringLiteral("%1 on sheet %2").arg(w.text).arg(n + 1);
    return cut;
}

inline int count(const QList<Sheet>& sheets, const QString& text)
{
    int n = 0;
    for (const Sheet& sheet : sheets)
        for (const Word& w : sheet)
            n += w.text == text ? 1 : 0;
    return n;
}

// The first word that is text, or an empty word.
inline Word find(const QList<Sheet>& sheets, const QString& text)
{
    for (const Sheet& sheet : sheets)
        for (const Word& w : sheet)
            if (w.text == text)
                return w;
    return {};
}

// The words that start with prefix, in reading order.
inline QStringList wordsStarting(const QList<Sheet>& sheets, const QString& prefix)
{
    QStringList found;
    for (const Sheet& sheet : sheets)
        for (const Word& w : sheet)
            if (w.text.startsWith(prefix))
                found << w.text;
    return found;
}

} // namespace dv::test
