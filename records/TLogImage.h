#pragma once

#include <QByteArray>
#include <QString>

namespace Kestrova {

// One photo slot of a log row: the photo's file name as its source gave it, its JPEG bytes,
// and whether those bytes decode as an image.
class TLogImage
{
public:
    TLogImage() = default;
    // A slot holding both when both are non-empty; an empty slot otherwise.
    TLogImage(const QString &fileName, const QByteArray &data);

    // A slot as above whose validity is judged from the image header alone, for a photo that
    // is only shown: decoding it may still fail. Checked gives the full judgement.
    static TLogImage HeaderChecked(const QString &fileName, const QByteArray &data);
    // The same slot, valid only when its bytes decode.
    TLogImage Checked() const;

    // Stores name and bytes when both are non-empty, keeping the earlier ones otherwise;
    // the valid flag is set only by stored bytes that pass the image check. Returns it.
    bool Set(const QString &fileName, const QByteArray &data);

    bool IsValid() const { return m_valid; }
    QByteArray Data() const { return m_data; }
    QString FileName() const { return m_fileName; }

    // A kiosk photo is some hundred kilobytes; a larger file is no photo of a log. Neither a
    // photo file nor a photo downloaded from the kiosk is taken above this.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // Reads a photo file; the slot's name becomes the file's name without folder. Only a
    // regular file (links followed) of at most kMaxFileBytes is read.
    [[nodiscard]] bool LoadFile(const QString &path);
    // Writes the bytes into the folder under the last component of the slot's name, so a name
    // with folders, from the kiosk or from a file, never writes outside the folder. A link of
    // that name is replaced, never written through, and only when it leads to a regular file
    // inside the folder; any other file of that name that is not a regular file is left alone
    // and the write fails. The file is not
    // flushed to the disk: the caller flushes its photos together (SyncFileSystemOf).
    [[nodiscard]] bool SaveFile(const QString &folder) const;
    // SaveFile in two steps, so that photos take their places only once all are written: the
    // bytes go into a new file of the folder named like the place of the name (a plain file
    // name) with the suffix added, whose path is returned; empty when it cannot be written or
    // the name may not be written there. PlaceFile then renames that file over the name's
    // place, with the checks of SaveFile; PlaceNewFile renames it only to a name that nothing
    // in the folder has, replacing nothing. On failure the temporary file stays for the caller
    // to remove.
    [[nodiscard]] QString SaveTemporaryFile(const QString &folder, const QString &name,
                                            const QString &suffix) const;
    // A suffix of temporary files that no other writer uses: "." and 16 random hex digits.
    static QString TemporarySuffix();
    // Whether a file name is a photo's name with such a suffix, as a writer that was stopped
    // before its photos took their names leaves it.
    static bool IsTemporaryFileName(const QString &name);
    [[nodiscard]] static bool PlaceFile(const QString &temporary, const QString &folder,
                                        const QString &name);
    [[nodiscard]] static bool PlaceNewFile(const QString &temporary, const QString &folder,
                                           const QString &name);

    // What a log's image column names in the photo folder, as the log's reader takes it: the
    // text without the blanks around it, split at "/" and at "\", without empty and "." parts,
    // joined by "/". Empty when the column names no photo there: its text holds no ".JPG" (any
    // case), or it is absolute, has a drive or device part, or climbs with "..".
    static QString PhotoInColumn(const QString &text);
    // The path of the photo a log's image column names in the folder (PhotoInColumn); subfolders
    // are allowed. Empty when the column names no photo there or its file lies outside the
    // folder.
    static QString PathInFolder(const QString &folder, const QString &name);

private:
    QString m_fileName;
    QByteArray m_data;
    bool m_valid = false;
};

} // namespace Kestrova
