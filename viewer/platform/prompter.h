// Message boxes, the stand-in for AfxMessageBox: the viewer asks through this interface so that tests
// can answer instead of a user.
#pragma once

#include <QString>

#include <cstdio>

namespace zot {

enum class CIVAnswer { ok, yes, no, cancel };

class CIVPrompter {
public:
    virtual ~CIVPrompter() = default;
    // A message with an OK button.
    virtual void Inform(const QString& text) = 0;
    // A question with Yes, No and Cancel.
    virtual CIVAnswer AskYesNoCancel(const QString& text) = 0;
    // A question with Yes and No.
    virtual CIVAnswer AskYesNo(const QString& text) = 0;
};

// The real boxes, titled with the product name.
class CIVMessageBoxPrompter : public CIVPrompter {
public:
    void Inform(const QString& text) override;
    CIVAnswer AskYesNoCancel(const QString& text) override;
    CIVAnswer AskYesNo(const QString& text) override;
};

// Command-line runs, where nobody may be there to press OK: each message is a line on standard error
// after the product name, and a question is answered No (go on without saving). While `person` is
// set, each message is shown to the person through it as well.
class CIVStandardErrorPrompter : public CIVPrompter {
public:
    explicit CIVStandardErrorPrompter(std::FILE* out = stderr, CIVPrompter* person = nullptr)
        : out_(out), person_(person)
    {
    }
    void Inform(const QString& text) override;
    CIVAnswer AskYesNoCancel(const QString& text) override;
    CIVAnswer AskYesNo(const QString& text) override;
    void set_person(CIVPrompter* person) { person_ = person; }

private:
    std::FILE* out_;
    CIVPrompter* person_;
};

}  // namespace zot
