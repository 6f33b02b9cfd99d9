#pragma once

#include "comms/TKioskContext.h"
#include "records/TStatus.h"
#include "records/TUserList.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class userListForm;
}

namespace Kestrova {
class TCommsAPI;
}

namespace Kestrova::Utility {

// The "User List" page of the configuration tab: the kiosk's users (ID, names, subject or
// operator) in a table, downloaded from and uploaded to the kiosk's "sd:\userlist.txt", opened
// from and saved to local CSV files, and edited one user at a time in the user details dialog.
// The table is the only copy of the list; saves and uploads read it back, sorted by ID.
class TUserListForm : public QWidget
{
    Q_OBJECT

public:
    explicit TUserListForm(QWidget *parent = nullptr);
    ~TUserListForm() override;

    TUserListForm(const TUserListForm &) = delete;
    TUserListForm &operator=(const TUserListForm &) = delete;

    // The kiosk the transfers reach and its latest polled status (the serial that names the
    // list). Without a link, kiosk transfers do nothing.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    // Fills an existing row with a valid user; false, changing nothing, for an invalid one.
    bool SetRow(int row, const TUser &user);
    // The user of a row as shown; a default (invalid) user for a row that does not exist.
    TUser UserFromRow(int row) const;
    // The valid users of the table, top to bottom as shown.
    TUserList TableToList() const;
    // Whether the user may go into the table beside the other rows (excludedRow, the row being
    // edited, is not compared; -1 for none); reason says why not.
    bool ValidateUser(const TUser &user, int excludedRow, QString *reason) const;
    // Reads a local list into the table; false, changing nothing, when it cannot be read.
    bool LoadListFile(const QString &path);

    // Ascending by ID, by UTF-16 code values, as the kiosk and the files keep them.
    static void SortById(TUserList &list);

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    void Download();
    void UploadClicked();
    void LoadFromFile();
    void SaveToFile();
    void UpdateTable(Kestrova::TUserList userList);
    void RemoveUser();
    void ClearList();
    void EditUser();
    void AddUser();

private:
    std::shared_ptr<TCommsAPI> Comms() const;
    QString KioskSerial() const;
    // Runs the details dialog until it gives an acceptable user or is cancelled.
    bool AskForUser(const TUser &shown, int excludedRow, TUser *user);
    void MarkEdited();

    Ui::userListForm *ui;
    TKioskContext kiosk;
    QString downloadSerial;
    QString filePath;
};

} // namespace Kestrova::Utility
