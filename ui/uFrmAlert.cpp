/*
 * Builds the 370 by 160 OK/Cancel box and runs it modally for ShowConfirmDialog, which carries the
 * answer back through Shared().ConfirmResult. The buttons write the shared result and close the
 * box. When a dialog hook is installed, the box is never executed: its text, placement and focus
 * are recorded, and the hook's answer is applied by calling the same handlers.
 */
#include "uFrmAlert.h"

#include "DialogHook.h"
#include "SharedState.h"
#include "stringres.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

TFrmAlert::TFrmAlert(QWidget* owner) : TQmDialog(owner, TWindowKind::Alert, 370, 160) {
    setObjectName(QStringLiteral("TFrmAlert"));
    imgHeader = AddHeader(40);
    lblTitle = AddTitle(QString::fromUtf8(stringres::msg_inf));
    imgHeaderIco = AddPicture("imgHeaderIco", QStringLiteral(":/pictures/info.png"), QRect(16, 56, 48, 48), true);

    lblQuestion = new QLabel(QStringLiteral("Do you want to save ?"), this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setGeometry(80, 64, 280, 56);
    lblQuestion->setFixedSize(280, 56);
    lblQuestion->setWordWrap(true);
    lblQuestion->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // OK first in the tab order, so it has the focus when the box opens.
    cmdOK = AddButton("cmdOK", QStringLiteral("OK"), QRect(266, 130, 100, 25), true);
    cmdCancel = AddButton("cmdCancel", QStringLiteral("Cancel"), QRect(163, 130, 100, 25), true);
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
}

void TFrmAlert::cmdOKClick() {
    Shared().ConfirmResult = true;
    close();
}

void TFrmAlert::cmdCancelClick() {
    Shared().ConfirmResult = false;
    close();
}

bool ShowConfirmDialog(QWidget* owner, const std::string& title, const std::string& question) {
    // The result is reset before the box exists, so only cmdOKClick can turn it true.
    Shared().ConfirmResult = false;
    // The QPointer becomes null if the box is destroyed before the deletes below, and deleting a
    // null pointer does nothing.
    QPointer<TFrmAlert> box = new TFrmAlert(owner);
    box->lblTitle->setText(QString::fromStdString(title));
    box->lblTitle->adjustSize();
    box->lblQuestion->setText(QString::fromStdString(question));
    box->CentreOverOwner(owner);
    if (TDialogHook::Installed()) {
        TShownBox shown;
        shown.Confirmation = true;
        shown.Title = title;
        shown.Text = question;
        shown.Owner = owner;
        shown.Geometry = QRect(box->pos(), box->size());
        shown.QuestionSize = box->lblQuestion->size();
        shown.OkHasFocus = box->focusWidget() == box->cmdOK;
        TDialogHook::Record(shown);
        switch (TDialogHook::NextConfirmAnswer()) {
        case TConfirmAnswer::Ok:
            box->cmdOKClick();
            break;
        case TConfirmAnswer::Cancel:
            box->cmdCancelClick();
            break;
        case TConfirmAnswer::NoButton:
            box->close();
            break;
        }
        // The answer is read from shared state rather than from the box, so deleting the box first
        // loses nothing.
        delete box;
        return Shared().ConfirmResult;
    }
    // exec blocks in a nested event loop until a button or another close ends it.
    box->exec();
    delete box;
    return Shared().ConfirmResult;
}
