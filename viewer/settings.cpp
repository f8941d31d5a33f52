// Start-up settings on INI files through QSettings.
#include "settings.h"

#include <QFileInfo>
#include <QSettings>

namespace zot {

namespace {

void read_value(const QSettings& store, const QString& name, uint32_t* field)
{
    const QVariant value = store.value(name);
    // INI values arrive as text; lists, byte arrays and other stored types are not numbers.
    if (value.typeId() != QMetaType::QString)
        return;
    bool ok = false;
    const qulonglong number = value.toString().trimmed().toULongLong(&ok, 10);
    if (ok && number <= 0xFFFFFFFFull)
        *field = static_cast<uint32_t>(number);
}

}  // namespace

int CIVSettings::Load(const QString& user_file, const QString& system_file)
{
    const bool user = QFileInfo::exists(user_file);
    if (!user && !QFileInfo::exists(system_file))
        return 0;
    QSettings store(user ? user_file : system_file, QSettings::IniFormat);
    // Only the one file is read: a user's file replaces the system's entirely, never merges with it.
    store.setFallbacksEnabled(false);
    if (!user)
        store.beginGroup(QStringLiteral("CurrentVersion"));
    read_value(store, QStringLiteral("Thumbnail"), &Thumbnail);
    read_value(store, QStringLiteral("DisplayKind"), &DisplayKind);
    read_value(store, QStringLiteral("Magnification"), &Magnification);
    read_value(store, QStringLiteral("Unit"), &Unit);
    return 0;
}

int CIVSettings::Save(const QString& user_file) const
{
    QSettings store(user_file, QSettings::IniFormat);
    store.setFallbacksEnabled(false);
    if (!store.isWritable())
        return 0;
    store.setValue(QStringLiteral("Thumbnail"), QString::number(Thumbnail));
    store.setValue(QStringLiteral("DisplayKind"), QString::number(DisplayKind));
    store.setValue(QStringLiteral("Magnification"), QString::number(Magnification));
    store.setValue(QStringLiteral("Unit"), QString::number(Unit));
    store.sync();
    return 0;
}

}  // namespace zot
