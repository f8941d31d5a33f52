// The toolbar's zoom combo: an editable box listing the presets "17%" .. "200%". Choosing an entry
// sets the zoom; typed text changes nothing and gives way to the shown percentage at the next refresh.
#pragma once

#include <QComboBox>

namespace zot {

class CIVZoomCombo : public QComboBox {
    Q_OBJECT

public:
    explicit CIVZoomCombo(QWidget* parent = nullptr);

    // Shows `text` unless it is already shown (so that a refresh does not disturb the box needlessly).
    void ShowText(const QString& text);

signals:
    // The user chose list entry `index` (0 .. 6).
    void presetChosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zot
