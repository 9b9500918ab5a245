#include "uFrmAbout.h"

#include "ProductConfig.h"
#include "ShellOpen.h"

#include <QLabel>
#include <QPushButton>

namespace {
void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}
} // namespace

TFrmAbout::TFrmAbout(QWidget* owner) : TQmDialog(owner, TWindowKind::About, 500, 300) {
    setObjectName(QStringLiteral("TFrmAbout"));
    setWindowTitle(QStringLiteral("About"));
    imgHeader = AddHeader(90);
    // The 96-pixel logo starts at y 16 and runs past the 90-pixel band. The band is lowered, so
    // the logo draws on top of it.
    imgLogo = AddPicture("imgLogo", QStringLiteral(":/pictures/logo.png"), QRect(8, 16, 96, 96), false);

    lblProductName = new QLabel(QString::fromUtf8(ProductConfig::ProductTitle), this);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    lblProductName->setFont(DialogLook::TitleFont(19, true));
    SetTextColour(lblProductName, Qt::white);
    lblProductName->move(104, 48);
    lblProductName->adjustSize();

    // The maker name comes from the product configuration and fills the %1 placeholder.
    lblCopyright = new QLabel(QStringLiteral("Copyright \u00A9 2026 %1. All rights reserved.")
                                  .arg(QString::fromUtf8(ProductConfig::MakerName)),
                              this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCopyright->setFont(DialogLook::TitleFont(11));
    SetTextColour(lblCopyright, Qt::white);
    lblCopyright->move(104, 72);
    lblCopyright->adjustSize();

    // OK first in the tab order, to the right of Tech Support.
    cmdOK = AddButton("cmdOK", QStringLiteral("OK"), QRect(388, 200, 100, 25), true);
    cmdTechSupport = AddButton("cmdTechSupport", QStringLiteral("Tech Support"), QRect(280, 200, 100, 25), false);
    setTabOrder(cmdOK, cmdTechSupport);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdTechSupport, &QPushButton::clicked, this, [this] { cmdTechSupportClick(); });

    lblWarningMessage =
        new QLabel(QStringLiteral("Warning: this program is protected by copyright law and international treaties. "
                                  "Unauthorised reproduction or distribution of this program, or of any part of it, "
                                  "may result in civil and criminal penalties."),
                   this);
    lblWarningMessage->setObjectName(QStringLiteral("lblWarningMessage"));
    lblWarningMessage->setFont(DialogLook::BodyFont(11));
    SetTextColour(lblWarningMessage, QColor(0, 64, 128));
    // The label runs from x 16 to 488, the same right edge as OK (388 plus 100), and from y 245 to
    // 294, inside the 300-pixel height.
    lblWarningMessage->setGeometry(16, 245, 472, 49);
    lblWarningMessage->setWordWrap(true);
    lblWarningMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    CentreOnScreen();
}

void TFrmAbout::cmdOKClick() {
    close();
}

void TFrmAbout::cmdTechSupportClick() {
    // An address that fails OpenWebPage's strict URL and scheme check leaves the button with no
    // visible effect.
    OpenWebPage(ProductConfig::SupportUrl);
}
