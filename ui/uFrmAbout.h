// The About box, opened from the tray menu.
#pragma once

#include "uDialogBase.h"

class QLabel;
class QPushButton;

class TFrmAbout : public TQmDialog {
    Q_OBJECT
public:
    // Builds every widget and centres the box on the screen. The About open flag is set from here
    // until the box closes.
    explicit TFrmAbout(QWidget* owner);

    QLabel* imgHeader;
    QLabel* imgLogo;
    QLabel* lblProductName;
    QLabel* lblCopyright;
    QPushButton* cmdTechSupport;
    QPushButton* cmdOK;
    QLabel* lblWarningMessage;

    void cmdOKClick();
    void cmdTechSupportClick();
};
