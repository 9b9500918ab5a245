/*
 * Builds a fixed-size information box with a header, an icon, a wrapping text label and an OK
 * button. ShowMessageDialog fills in the title and text, then positions the box. If a dialog hook
 * is installed, it records the box's state and deletes the box without showing it; otherwise it
 * runs the box modally and deletes it afterwards.
 */
#include "uFrmMessage.h"

#include "DialogHook.h"
#include "stringres.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

TFrmMessage::TFrmMessage(QWidget* owner) : TQmDialog(owner, std::nullopt, 370, 160) {
    setObjectName(QStringLiteral("TFrmMessage"));
    imgHeader = AddHeader(40);
    lblTitle = AddTitle(QString::fromUtf8(stringres::msg_inf));
    imgHeaderIco = AddPicture("imgHeaderIco", QStringLiteral(":/pictures/info.png"), QRect(16, 56, 48, 48), true);

    lblQuestion = new QLabel(this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setGeometry(80, 64, 272, 56);
    // The fixed size makes long text wrap inside 272 by 56 pixels instead of the label growing
    // over the OK button.
    lblQuestion->setFixedSize(272, 56);
    lblQuestion->setWordWrap(true);
    lblQuestion->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdOK = AddButton("cmdOK", QStringLiteral("OK"), QRect(266, 130, 100, 25), true);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
}

void TFrmMessage::cmdOKClick() {
    close();
}

void ShowMessageDialog(QWidget* owner, const std::string& title, const std::string& text, bool centreOnScreen) {
    QPointer<TFrmMessage> box = new TFrmMessage(owner);
    box->lblTitle->setText(QString::fromStdString(title));
    // Resizes the title label to fit the new title text.
    box->lblTitle->adjustSize();
    box->lblQuestion->setText(QString::fromStdString(text));
    // With no owner there is nothing to centre over, so the screen is used.
    if (centreOnScreen || owner == nullptr) {
        box->CentreOnScreen();
    } else {
        box->CentreOverOwner(owner);
    }
    // With a hook installed the box is recorded and deleted, so exec is never reached.
    if (TDialogHook::Installed()) {
        TShownBox shown;
        shown.Title = title;
        shown.Text = text;
        shown.CentreOnScreen = centreOnScreen;
        shown.Owner = owner;
        shown.Geometry = QRect(box->pos(), box->size());
        shown.QuestionSize = box->lblQuestion->size();
        // OK counts as focused if it is either the dialog's focus widget or has focus itself.
        shown.OkHasFocus = box->focusWidget() == box->cmdOK || box->cmdOK->hasFocus();
        TDialogHook::Record(shown);
        delete box;
        return;
    }
    box->exec();
    delete box; // a QPointer: nothing when the owner already took the box with it
}
