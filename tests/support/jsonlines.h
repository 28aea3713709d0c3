#pragma once

// Reading back what the program writes as JSON Lines (run reports, journals).
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace dv::test {

/// Each line of text read back on its own; a line that is no JSON object reads as
/// an object with only "unreadable" set.
inline QList<QJsonObject> parsedLines(const QByteArray& text)
{
    QList<QJsonObject> lines;
    QList<QByteArray> parts = text.split('\n');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    for (const QByteArray& part : parts) {
        const QJsonDocument document = QJsonDocument::fromJson(part);
        lines << (document.isObject() ? document.object() : QJsonObject {{QStringLiteral("unreadable"), true}});
    }
    return lines;
}

/// The lines of the file at path; none when it cannot be read.
inline QList<QJsonObject> jsonLinesAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? parsedLines(file.readAll()) : QList<QJsonObject> {};
}

/// One field of each record, as text (empty where a record lacks it).
inline QStringList fieldOf(const QList<QJsonObject>& records, const char* field)
{
    QStringList values;
    for (const QJsonObject& record : records)
        values << record.value(QLatin1String(field)).toVariant().toString();
    return values;
}

} // namespace dv::test
