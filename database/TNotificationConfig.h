#pragma once

#include "foundation/TConcentration.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Kestrova::Database {

// The HTTP methods of a notification request, by index: 0 "POST", 1 "PUT", 2 "GET".
const QStringList &NotificationMethods();

// One row of NotificationConfig: an HTTP request (URL, method, headers, body) sent for a result
// over its limit, or for every result.
class TNotificationConfig
{
public:
    // A header's name and value.
    using THeader = QPair<QString, QString>;
    using THeaders = QList<THeader>;

    enum : int { Post = 0, Put = 1, Get = 2 };
    // The unit of a limit that names none.
    static constexpr uint8_t DefaultLimitUnit = 10;

    TNotificationConfig();

    qint64 NotificationConfigID() const { return m_notificationConfigId; }
    void SetNotificationConfigID(qint64 id) { m_notificationConfigId = id; }
    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    QString Url() const { return m_url; }
    void SetUrl(const QString &url) { m_url = url; }
    // An index into NotificationMethods().
    int Method() const { return m_method; }
    void SetMethod(int method) { m_method = method; }
    THeaders Headers() const { return m_headers; }
    void SetHeaders(const THeaders &headers) { m_headers = headers; }
    QString Message() const { return m_message; }
    void SetMessage(const QString &message) { m_message = message; }
    TConcentration ResultLimit() const { return m_resultLimit; }
    void SetResultLimit(const TConcentration &limit) { m_resultLimit = limit; }
    bool AlwaysSend() const { return m_alwaysSend; }
    void SetAlwaysSend(bool always) { m_alwaysSend = always; }

    // The text of a method index; empty for an index outside the table.
    static QString MethodName(int method);
    QString MethodText() const { return MethodName(m_method); }
    // The method whose text equals the given one, case ignored; no match leaves it unchanged.
    void SetMethodByName(const QString &name);

    // "name: value", each trimmed.
    static QString HeaderText(const THeader &header);
    static QString FormatHeader(const QString &name, const QString &value);
    // Splits a header text at its first ":", so that a value may hold colons itself (a URL,
    // "Basic a:b"). Both halves must be non-empty; otherwise both come back empty.
    static THeader ParseHeader(const QString &text);
    // Every header as HeaderText, joined by ",": the stored form of the headers column.
    QString HeadersText() const;
    // Reads the stored form back; parts that are no header are skipped.
    void SetHeadersFromText(const QString &text);

    // The request has a URL.
    bool IsValid() const { return !m_url.isEmpty(); }

private:
    qint64 m_notificationConfigId = -1;
    QString m_name;
    QString m_url;
    int m_method = Post;
    THeaders m_headers;
    QString m_message;
    TConcentration m_resultLimit;
    bool m_alwaysSend = false;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TNotificationConfig)
