// The recent-file list: the four files last opened or saved under a new name, most recent first.
#pragma once

#include <QString>
#include <QStringList>

namespace zot {

class CIVRecentFileList {
public:
    static constexpr int kSize = 4;

    explicit CIVRecentFileList(QString file) : file_(std::move(file)) {}

    // Reads "Recent File List" (File1 .. File4); empty or missing entries are skipped.
    void Load();
    // Writes the list back, clearing entries beyond its length.
    void Save() const;

    // Puts `path` first, dropping an earlier entry for the same path and the fifth entry.
    void Add(const QString& path);
    // Drops `path` (an entry that failed to open).
    void Remove(const QString& path);

    const QStringList& entries() const { return entries_; }

private:
    QString file_;
    QStringList entries_;
};

}  // namespace zot
