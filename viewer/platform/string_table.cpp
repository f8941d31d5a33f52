// String tables compiled into the viewer.
#include "platform/string_table.h"

#include <atomic>
#include <optional>

namespace zot {

namespace {

struct Entry {
    uint32_t id;
    const char* text;
};

#define CIV_STRING(id, text) {id, text},
constexpr Entry kEnglish[] = {
#include "resources/strings_en.inc"
};
constexpr Entry kJapanese[] = {
#include "resources/strings_ja.inc"
};
#undef CIV_STRING

std::atomic<CIVLanguage> current_language{CIVLanguage::english};

template <std::size_t N>
const char* find(const Entry (&table)[N], uint32_t id)
{
    for (const Entry& entry : table)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}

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

std::vector<uint32_t> CIVStringTable::Ids(CIVLanguage language)
{
    std::vector<uint32_t> ids;
    if (language == CIVLanguage::japanese)
        for (const Entry& entry : kJapanese)
            ids.push_back(entry.id);
    else
        for (const Entry& entry : kEnglish)
            ids.push_back(entry.id);
    return ids;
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
    for (const QString& argument : arguments)
        if (argument.startsWith(u"--lang="))
            if (auto chosen = parse(argument.mid(7)))
                return *chosen;
    if (auto chosen = parse(qEnvironmentVariable("QUILLON_LANG")))
        return *chosen;
    return FromLocale(QLocale::system());
}

}  // namespace zot
