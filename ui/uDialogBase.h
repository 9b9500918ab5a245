// What every dialog of the program shares: a fixed white client area, no title-bar buttons, the
// blue header band with the title on it, the fonts, and the open flag kept from creation to close.
#pragma once

#include "WindowState.h"

#include <QDialog>
#include <QFont>
#include <QPoint>

#include <optional>

class QLabel;
class QPushButton;

namespace DialogLook {
// Calibri and Tahoma stand-ins on Linux, at the pixel sizes the windows were drawn with.
QFont TitleFont(int pixelSize, bool bold = false); // Carlito
QFont BodyFont(int pixelSize = 11);                // DejaVu Sans
inline constexpr int HeaderTitleSize = 13;
} // namespace DialogLook

// Where a window of the given client size goes to be centred on the screen, or over another window.
QPoint ScreenCentredPos(const QSize& client);
QPoint OwnerCentredPos(const QWidget* owner, const QSize& client);

class TQmDialog : public QDialog {
    Q_OBJECT
public:
    // With a kind, the dialog's open flag is set here (its creation) and cleared when it closes.
    TQmDialog(QWidget* owner, std::optional<TWindowKind> kind, int clientWidth, int clientHeight);
    ~TQmDialog() override;

    void CentreOnScreen();
    void CentreOverOwner(const QWidget* owner);

protected:
    // The header band picture at the top, as drawn (cropped to the width, never stretched).
    QLabel* AddHeader(int height);
    // The white title on the band.
    QLabel* AddTitle(const QString& text, int x = 8, int y = 16);
    QLabel* AddPicture(const char* objectName, const QString& resource, const QRect& place, bool stretch);
    QPushButton* AddButton(const char* objectName, const QString& caption, const QRect& place, bool handCursor);

    void closeEvent(QCloseEvent* event) override;
    // No key answers a box on its own: Escape does not cancel.
    void keyPressEvent(QKeyEvent* event) override;
    // Runs when the dialog has closed; the open flag is already clear.
    virtual void FormClose() {}

private:
    void ClearOpenFlag();

    std::optional<TWindowKind> Kind;
};
