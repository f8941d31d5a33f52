// The About box: a picture with the product name, the version and a notice laid over it in fonts
// named by the string table, and an OK button (the web-site button shows only with a web address).
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <cstdint>

namespace zot {

class CIVAboutDlg : public QDialog {
    Q_OBJECT

public:
    // Statics 10017 (product), 20102 (string 20104), 10018 (version), 20103 (notice); picture 20101;
    // buttons 1 (OK) and 10016 (web site).
    explicit CIVAboutDlg(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();
    void SetTexts();
    // The font of strings `size_id` (points; the leading digits count), `face_id` and `weight_id`
    // (the leading digits; none gives the normal weight). False when any of the three is missing.
    bool CreateFontFromStrings(uint32_t size_id, uint32_t face_id, uint32_t weight_id, QFont* font) const;
    // Resizes control `id` to its text as measured, without moving it.
    void AutoSize(uint32_t id);
    void Layout();
    void OnWebSite();

    // Width of the widest line and the sum of the lines' heights of `text` in `window`'s font.
    static bool MeasureText(const QWidget* window, const QString& text, int* width, int* height);

    const QString& web_address() const { return web_address_; }

private:
    QString web_address_;
};

}  // namespace zot
