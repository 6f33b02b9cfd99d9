#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace Kestrova {

// The kiosk's 15 display and print texts: result messages 0 to 5, the input instruction, the
// two print headers, the out-of-service notice and scrolling messages 1 to 5. Every text is cut
// to 253 characters whenever it is set.
class TMessageList
{
public:
    static constexpr int kMessageCount = 15;
    static constexpr int kMaxMessageLength = 253;

    TMessageList() = default;

    static int Count() { return kMessageCount; }
    // An empty text for an index above 14.
    QString Message(int index) const;
    // Ignores an index outside 0 to 14.
    void SetMessage(int index, const QString &text);
    // For callers that loop over 0 to 14 themselves.
    void SetMessageUnchecked(int index, const QString &text);
    bool IsEmpty() const;

    void SetDefaults();
    static TMessageList DefaultMessages();

    // The local message file (extension "qzm"): an INI file with the 15 keys at the top level.
    // Loading fails, and changes nothing, when the file cannot be read as settings; saving
    // fails when the file could not be written.
    [[nodiscard]] bool LoadFromFile(const QString &path);
    [[nodiscard]] bool SaveToFile(const QString &path) const;

    // Reads the kiosk's reply to "messages.cgi" over the present texts; true when the XML is
    // well formed and named at least one message.
    bool ParseXml(const QByteArray &body);

private:
    std::array<QString, kMessageCount> m_messages;
};

} // namespace Kestrova
