// The program's own modal message box: every notice, warning and error goes through ShowMessageDialog.
#pragma once

#include "uDialogBase.h"

#include <string>

class QLabel;
class QPushButton;

class TFrmMessage : public TQmDialog {
    Q_OBJECT
public:
    explicit TFrmMessage(QWidget* owner);

    QLabel* imgHeader;
    QLabel* lblTitle;
    QLabel* imgHeaderIco;
    QLabel* lblQuestion;
    QPushButton* cmdOK;

    void cmdOKClick();
};

// Shows the box modally with the title and text, centred on the screen when asked or when there is
// no owner, otherwise centred over the owner; destroys it when it closes.
void ShowMessageDialog(QWidget* owner, const std::string& title, const std::string& text, bool centreOnScreen);
