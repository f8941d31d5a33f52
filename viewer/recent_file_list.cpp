// Recent-file list kept in its own INI file.
#include "recent_file_list.h"

#include <QSettings>

namespace zot {

namespace {
// Keeps a short list of paths in memory, newest first, and stores it in an INI file. Load replaces
// the list, while Add and Remove change only the memory copy, so Save must follow for a change to
// last.
const QString kGroup = QStringLiteral("Recent File List");
QString key(int index) { return QStringLiteral("File%1").arg(index + 1); }
}  // namespace

void CIVRecentFileList::Load()
{
    QSettings store(file_, QSettings::IniFormat);
    store.setFallbacksEnabled(false);
    store.beginGroup(kGroup);
    entries_.clear();
    for (int i = 0; i < kSize; ++i) {
        const QVariant value = store.value(key(i));
        // A missing key gives an invalid value, and QSettings reads an unquoted value with commas
        // as a string list; both are skipped and later entries move up.
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString path = value.toString();
        if (!path.isEmpty() && !entries_.contains(path))
            entries_ << path;
    }
}

void CIVRecentFileList::Save() const
{
    QSettings store(file_, QSettings::IniFormat);
    store.setFallbacksEnabled(false);
    if (!store.isWritable())
        return;
    store.beginGroup(kGroup);
    for (int i = 0; i < kSize; ++i) {
        if (i < entries_.size())
            store.setValue(key(i), entries_[i]);
        else
            store.remove(key(i));
    }
    store.endGroup();
    store.sync();
}

void CIVRecentFileList::Add(const QString& path)
{
    if (path.isEmpty())
        return;
    // Removed before the insertion so that a known path moves: adding C to A, B, C, D gives C, A,
    // B, D.
    entries_.removeAll(path);
    entries_.prepend(path);
    while (entries_.size() > kSize)
        entries_.removeLast();
}

void CIVRecentFileList::Remove(const QString& path)
{
    entries_.removeAll(path);
}

}  // namespace zot
