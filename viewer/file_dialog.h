// The Open and Save As dialogs: Qt's own (non-native) file dialog; Open adds a panel that previews
// page 1 of the selected file, Save As refuses names the library cannot be given.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QString>

#include <chrono>
#include <cstdint>

class QCheckBox;
class QLabel;

namespace zot {

struct CIVExports;
class CIVPreviewRenderer;
class CIVPrompter;

// 0 when `full_path` may be saved to; 1205 when its file name holds one of \ / : , ; * ? " < > |;
// 1206 when the path takes 255 bytes or more (UTF-8, as it goes to the library).
uint32_t IVCheckSaveName(const QString& full_path);

class CIVFileDialog : public QFileDialog {
    Q_OBJECT

public:
    // The preview area's size in pixels.
    static constexpr int kPreviewArea = 150;
    // The dialog shows within this of being asked for, listed or not.
    static constexpr std::chrono::milliseconds kListingWait{500};
    // Of that wait, the part left for showing the dialog and for the window manager to map it: the
    // dialog waits for its folder's listing until kListingWait - kShowing after it was asked for.
    static constexpr std::chrono::milliseconds kShowing{100};

    // `file_name`: empty for Open, the proposed name for Save As. `exports` renders the previews.
    CIVFileDialog(bool open_dialog, const QString& file_name, const CIVExports* exports, CIVPrompter* prompter,
                  QWidget* parent = nullptr);
    ~CIVFileDialog() override;

    const uint32_t open_dialog;
    // The path last previewed (empty: none, or the preview was switched off).
    QString previewed_path;

    // The selection changed (also called when the preview is switched on): asks for the preview of
    // the selected file unless it is the one shown or the preview is off.
    void OnFileNameChange();
    void OnPreviewCheck(bool checked);
    // Save As: whether the chosen name can be accepted (a message says why not).
    bool OnFileNameOK();
    // The file the user has selected or typed, as a full path (empty: none).
    QString SelectedPath() const;

    QCheckBox* preview_box() const { return preview_box_; }
    QLabel* picture() const { return picture_; }
    QLabel* message() const { return message_; }
    CIVPreviewRenderer* renderer() const { return renderer_; }

    // The wait counts from `asked`, started when the command asked for the dialog (by default, from
    // the dialog's making).
    void CountWaitFrom(const QElapsedTimer& asked) { asked_ = asked; }

    void accept() override;
    // Runs the dialog once its folder is listed (or has taken too long), so that it opens at the width
    // its entries need.
    int exec() override;

signals:
    // A preview arrived and is shown (the picture, or message 1202 when it failed).
    void previewShown();
    // The folder the dialog shows has been listed.
    void folderListed();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes the name, size, type and date columns as wide as their headers and entries (before the
    // folder is listed, as wide samples of them) and the side pane as wide as its places' names,
    // widening the dialog for them as far as the screen allows; where it does not, the name column
    // gives way first. Returns whether the dialog's width changed.
    bool FitColumns();
    // Widens the dialog by `more` pixels, as far as the work area less the window manager's frame
    // allows; returns whether its width changed.
    bool WidenWithinScreen(int more);
    // A folder has been listed: fits the columns to it, and keeps a dialog widened for them on the
    // screen; while the window manager has not yet placed the shown dialog, once it has.
    void OnFolderListed(const QString& folder);
    // Waits, until kListingWait - kShowing after the dialog was asked for, for the folder it opens in
    // to be listed.
    void AwaitListing();
    // The window manager has placed the shown dialog (its window is exposed): the fitting that waited
    // for it, and the dialog kept whole on the screen.
    void OnPlaced();
    // Fits the columns of the shown and placed dialog, and keeps it whole on the screen if they widened it.
    void RefitColumns();
    // The dialog moved or changed its size: an open completion list of File name goes along with the
    // field, under it and as wide, or closes where nothing matches any more.
    void FollowCompletion();
    void OnRendered(quint64 number, const QImage& image);
    // The picture, or the message for a null image, in the preview area.
    void ShowPreview(const QImage& image);
    void ClearPicture();

    CIVPrompter* prompter_;
    CIVPreviewRenderer* renderer_ = nullptr;
    QCheckBox* preview_box_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* message_ = nullptr;
    QString current_path_;
    uint64_t awaited_ = 0;
    // Shown, and not yet placed by the window manager.
    bool awaiting_placement_ = false;
    // A folder listed while awaiting the placing.
    bool refit_when_placed_ = false;
    // The folder the dialog shows has been listed.
    bool listed_ = false;
    // Started when the dialog was asked for, or else when it was made.
    QElapsedTimer asked_;
};

}  // namespace zot
