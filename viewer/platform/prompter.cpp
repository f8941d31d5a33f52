// QMessageBox behind the prompter.
#include "platform/prompter.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

#include "platform/string_table.h"

namespace zot {

// Puts messages and questions either to a person in modal boxes or to an output stream. The box
// prompter waits for a button and turns it into a CIVAnswer; the stream prompter writes the text,
// hands messages on to person_ when one is set, and answers questions with no. It owns neither the
// stream nor person_, so both must outlive their use here.
void CIVMessageBoxPrompter::Inform(const QString& text)
{
    QMessageBox::warning(QApplication::activeWindow(), CIVStringTable::Load(10001), text, QMessageBox::Ok);
}

CIVAnswer CIVMessageBoxPrompter::AskYesNoCancel(const QString& text)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), CIVStringTable::Load(10001), text,
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return CIVAnswer::yes;
    if (answer == QMessageBox::No)
        return CIVAnswer::no;
    // Escape or closing the box also ends here, since Qt takes Cancel as the escape button.
    return CIVAnswer::cancel;
}

CIVAnswer CIVMessageBoxPrompter::AskYesNo(const QString& text)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), CIVStringTable::Load(10001), text,
                                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes ? CIVAnswer::yes : CIVAnswer::no;
}

void CIVStandardErrorPrompter::Inform(const QString& text)
{
    const QString line = CIVStringTable::Load(10001) + QStringLiteral(": ") + text + u'\n';
    std::fputs(line.toLocal8Bit().constData(), out_);
    // Flushed before person_ is told, as a box there may block for long.
    std::fflush(out_);
    if (person_ != nullptr)
        person_->Inform(text);
}

CIVAnswer CIVStandardErrorPrompter::AskYesNoCancel(const QString& text)
{
    // A question is no message that ends the run: the person is not asked.
    CIVPrompter* person = std::exchange(person_, nullptr);
    Inform(text);
    // Put back so that later messages reach the person again.
    person_ = person;
    return CIVAnswer::no;
}

CIVAnswer CIVStandardErrorPrompter::AskYesNo(const QString& text)
{
    return AskYesNoCancel(text);
}

}  // namespace zot
