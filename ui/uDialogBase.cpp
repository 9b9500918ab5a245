/*
 * Builds the common dialog frame: a fixed-size white client area with no title-bar buttons, the
 * header band and its title, and helpers that place pictures and buttons by absolute geometry. A
 * dialog given a window kind registers in that kind's slot when constructed. It clears the slot
 * when a close is accepted or when it is destroyed, and after an accepted close the subclass gets
 * FormClose.
 */
#include "uDialogBase.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace DialogLook {
QFont TitleFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Carlito"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont BodyFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}
} // namespace DialogLook

QPoint ScreenCentredPos(const QSize& client) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Centres inside the available area: for a 1920 by 1040 area at the origin and a 500 by 300
    // client this gives (710, 370). Without a primary screen, an 800 by 600 area at the origin is
    // used instead.
    return {area.x() + (area.width() - client.width()) / 2, area.y() + (area.height() - client.height()) / 2};
}

QPoint OwnerCentredPos(const QWidget* owner, const QSize& client) {
    if (owner == nullptr) {
        return ScreenCentredPos(client);
    }
    const QRect frame = owner->frameGeometry();
    return {frame.x() + (frame.width() - client.width()) / 2, frame.y() + (frame.height() - client.height()) / 2};
}

TQmDialog::TQmDialog(QWidget* owner, std::optional<TWindowKind> kind, int clientWidth, int clientHeight)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Kind(kind) {
    setFixedSize(clientWidth, clientHeight);
    setFont(DialogLook::BodyFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowTitle(QString());
    if (Kind) {
        // A later dialog of the same kind replaces the reference, so the slot names the newest
        // one.
        MarkWindowOpen(*Kind, this);
    }
}

TQmDialog::~TQmDialog() {
    // This covers a dialog destroyed without an accepted close. After a close has already cleared
    // the slot, this call changes nothing.
    ClearOpenFlag();
}

void TQmDialog::CentreOnScreen() {
    move(ScreenCentredPos(size()));
}

void TQmDialog::CentreOverOwner(const QWidget* owner) {
    move(OwnerCentredPos(owner, size()));
}

QLabel* TQmDialog::AddHeader(int height) {
    auto* header = new QLabel(this);
    header->setObjectName(QStringLiteral("imgHeader"));
    header->setGeometry(0, 0, width(), height);
    header->setScaledContents(false);
    header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header->setPixmap(QPixmap(QStringLiteral(":/pictures/header.png")));
    // The band is lowered beneath its siblings, so labels added before or after it stay drawn on
    // top of it.
    header->lower();
    return header;
}

QLabel* TQmDialog::AddTitle(const QString& text, int x, int y) {
    auto* title = new QLabel(text, this);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setFont(DialogLook::TitleFont(DialogLook::HeaderTitleSize));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    title->move(x, y);
    title->adjustSize();
    return title;
}

QLabel* TQmDialog::AddPicture(const char* objectName, const QString& resource, const QRect& place, bool stretch) {
    auto* picture = new QLabel(this);
    picture->setObjectName(QString::fromLatin1(objectName));
    picture->setGeometry(place);
    picture->setScaledContents(stretch);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(QPixmap(resource));
    return picture;
}

QPushButton* TQmDialog::AddButton(const char* objectName, const QString& caption, const QRect& place, bool handCursor) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(place);
    // The button is neither auto-default nor default, so Enter presses no button on its own.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (handCursor) {
        button->setCursor(Qt::PointingHandCursor);
    }
    return button;
}

void TQmDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // A subclass that ignores the event keeps its flag set and gets no FormClose.
    if (event->isAccepted()) {
        ClearOpenFlag();
        FormClose();
    }
}

void TQmDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The key is ignored instead of handed to QDialog, whose handling of Escape would reject
        // and close the dialog.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQmDialog::ClearOpenFlag() {
    // The slot is cleared only while it still refers to this dialog, so closing an older dialog of
    // a kind leaves a newer one's flag set.
    if (Kind && WindowSlot(*Kind).Window == this) {
        MarkWindowClosed(*Kind);
    } else if (Kind && WindowSlot(*Kind).Window.isNull() && WindowSlot(*Kind).Open) {
        // The reference went with the window already; the flag must not outlive it.
        WindowSlot(*Kind).Open = false;
    }
}
