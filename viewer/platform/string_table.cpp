// String tables compiled into the viewer.
#include "platform/string_table.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <atomic>
#include <optional>

namespace zot {

namespace {

// Looks up the viewer's texts by number in constant tables, one set for each language, and decides
// which language is current. Load, LoadMenu and LoadDialog differ only in the table they search
// and, for dialogs, in the key they build first. The forms without a language argument use the
// shared current_language. Choose only returns a language: SetLanguage has to store it before
// InstallFrameworkTexts, which reads the current one to set up Qt's locale and translator.
struct Entry {
    uint32_t id;
    const char* text;
};

// Each table file holds three resources: the string table (CIV_STRING), the menu texts (CIV_MENU),
// which share ids with the commands' prompts as menu and string resources did, and the dialogs' texts
// (CIV_DIALOG), keyed by dialog id in the high 16 bits and item id in the low 16.
#define CIV_STRING(id, text) {id, text},
// Empty macros drop the entries of the other two kinds, so one resource file can be included once
// for each kind of table.
#define CIV_MENU(id, text)
#define CIV_DIALOG(dialog, item, text)
constexpr Entry kEnglish[] = {
#include "resources/strings_en.inc"
};
constexpr Entry kJapanese[] = {
#include "resources/strings_ja.inc"
};
#undef CIV_STRING
#undef CIV_MENU
#define CIV_STRING(id, text)
#define CIV_MENU(id, text) {id, text},
constexpr Entry kEnglishMenus[] = {
#include "resources/strings_en.inc"
};
constexpr Entry kJapaneseMenus[] = {
#include "resources/strings_ja.inc"
};
#undef CIV_MENU
#undef CIV_DIALOG
#define CIV_MENU(id, text)
// Dialog 100, item 3 gets the key 100 * 65536 + 3 = 6553603. LoadDialog must build its key the
// same way.
#define CIV_DIALOG(dialog, item, text) {(dialog) << 16 | (item), text},
constexpr Entry kEnglishDialogs[] = {
#include "resources/strings_en.inc"
};
constexpr Entry kJapaneseDialogs[] = {
#include "resources/strings_ja.inc"
};
#undef CIV_STRING
#undef CIV_MENU
#undef CIV_DIALOG

// Atomic, so the language can be read on one thread while another sets it; English until
// SetLanguage is called.
std::atomic<CIVLanguage> current_language{CIVLanguage::english};

// Searches from the start, so the first entry wins if an id occurs twice. Null means the id is
// absent.
template <std::size_t N>
const char* find(const Entry (&table)[N], uint32_t id)
{
    for (const Entry& entry : table)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}

template <std::size_t N>
std::vector<uint32_t> ids_of(const Entry (&table)[N])
{
    std::vector<uint32_t> ids;
    for (const Entry& entry : table)
        ids.push_back(entry.id);
    return ids;
}

// Only the first two letters count, in either case: "ja_JP.UTF-8" gives Japanese, while "fr" or an
// empty name gives nothing and lets the caller try its next source.
std::optional<CIVLanguage> parse(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower.startsWith(u"ja"))
        return CIVLanguage::japanese;
    if (lower.startsWith(u"en"))
        return CIVLanguage::english;
    return std::nullopt;
}

}  // namespace

QString CIVStringTable::Load(uint32_t id)
{
    return Load(id, language());
}

QString CIVStringTable::Load(uint32_t id, CIVLanguage language)
{
    const char* text = language == CIVLanguage::japanese ? find(kJapanese, id) : find(kEnglish, id);
    return text ? QString::fromUtf8(text) : QString();
}

QString CIVStringTable::LoadMenu(uint32_t id)
{
    return LoadMenu(id, language());
}

QString CIVStringTable::LoadMenu(uint32_t id, CIVLanguage language)
{
    const char* text = language == CIVLanguage::japanese ? find(kJapaneseMenus, id) : find(kEnglishMenus, id);
    return text ? QString::fromUtf8(text) : QString();
}

QString CIVStringTable::LoadDialog(uint32_t dialog, uint32_t item)
{
    return LoadDialog(dialog, item, language());
}

QString CIVStringTable::LoadDialog(uint32_t dialog, uint32_t item, CIVLanguage language)
{
    // The item must fit in 16 bits, or it would run into the dialog's half of the key.
    const uint32_t key = dialog << 16 | item;
    const char* text = language == CIVLanguage::japanese ? find(kJapaneseDialogs, key) : find(kEnglishDialogs, key);
    return text ? QString::fromUtf8(text) : QString();
}

std::vector<uint32_t> CIVStringTable::DialogKeys(CIVLanguage language)
{
    return language == CIVLanguage::japanese ? ids_of(kJapaneseDialogs) : ids_of(kEnglishDialogs);
}

QString CIVStringTable::StaticText(const QString& text)
{
    QString shown = text;
    // Pairs are taken from left to right without overlap: "&&&&" becomes "&&", and a single "&"
    // stays.
    return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

std::vector<uint32_t> CIVStringTable::Ids(CIVLanguage language)
{
    return language == CIVLanguage::japanese ? ids_of(kJapanese) : ids_of(kEnglish);
}

std::vector<uint32_t> CIVStringTable::MenuIds(CIVLanguage language)
{
    return language == CIVLanguage::japanese ? ids_of(kJapaneseMenus) : ids_of(kEnglishMenus);
}

CIVLanguage CIVStringTable::language()
{
    return current_language.load();
}

void CIVStringTable::SetLanguage(CIVLanguage language)
{
    current_language.store(language);
}

CIVLanguage CIVStringTable::FromLocale(const QLocale& locale)
{
    return locale.language() == QLocale::Japanese ? CIVLanguage::japanese : CIVLanguage::english;
}

CIVLanguage CIVStringTable::Choose(const QStringList& arguments)
{
    // An option with an unknown language is passed over, not treated as an error: "--lang=fr
    // --lang=ja" gives Japanese. Of several valid ones the first wins.
    for (const QString& argument : arguments)
        if (argument.startsWith(u"--lang="))
            if (auto chosen = parse(argument.mid(7)))
                return *chosen;
    if (auto chosen = parse(qEnvironmentVariable("QUILLON_LANG")))
        return *chosen;
    return FromLocale(QLocale::system());
}

QLocale CIVStringTable::LanguageLocale()
{
    // Asks for the system's locale, not the default one, which InstallFrameworkTexts overwrites
    // with this function's result.
    const QLocale system = QLocale::system();
    if (FromLocale(system) == language())
        return system;
    return language() == CIVLanguage::japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                               : QLocale(QLocale::English, QLocale::UnitedStates);
}

bool CIVStringTable::InstallFrameworkTexts()
{
    // Qt takes dates, sizes and the system's file type names in this locale's language.
    QLocale::setDefault(LanguageLocale());
    // Static because Qt keeps only a pointer to an installed translator, which must therefore
    // outlive this call.
    static QTranslator framework;
    // Taken out first, so that a repeated call does not install it twice and a change to English
    // drops the Japanese texts.
    QCoreApplication::removeTranslator(&framework);
    // Qt's built-in texts are English already, so there is nothing to load.
    if (language() != CIVLanguage::japanese)
        return true;
    // On failure the default locale set above stays in force, and Qt's own texts remain
    // untranslated.
    if (!framework.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&framework);
}

}  // namespace zot
