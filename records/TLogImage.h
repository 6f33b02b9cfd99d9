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
    // place, with the checks of SaveFile; on failure the temporary file stays for the caller to
    // remove. With a keep suffix, a file it replaces stays beside it under that suffix until
    // UnplaceFile puts it back (or removes a photo that replaced none) or DropKeptFile removes
    // it.
    [[nodiscard]] QString SaveTemporaryFile(const QString &folder, const QString &name,
                                            const QString &suffix) const;
    // A suffix of temporary files that no other writer uses: "." and 16 random hex digits.
    static QString TemporarySuffix();
    [[nodiscard]] static bool PlaceFile(const QString &temporary, const QString &folder,
                                        const QString &name, const QString &keepSuffix = QString());
    static void UnplaceFile(const QString &folder, const QString &name, const QString &keepSuffix);
    // Moves the file or link of that plain name (not followed) out of its place in the folder,
    // under the keep suffix, for UnplaceFile to put back or DropKeptFile to remove; false when
    // it cannot be moved.
    [[nodiscard]] static bool SetAsideFile(const QString &folder, const QString &name,
                                           const QString &keepSuffix);
    static void DropKeptFile(const QString &folder, const QString &name, const QString &keepSuffix);

    // The path of a photo named, relative to the folder, in a log's image column; subfolders are
    // allowed. Empty when the name is absolute, has a drive or device part, climbs with "..", or
    // resolves to a file outside the folder.
    static QString PathInFolder(const QString &folder, const QString &name);

private:
    QString m_fileName;
    QByteArray m_data;
    bool m_valid = false;
};

} // namespace Kestrova
