// The modal OK/Cancel confirmation box; ShowConfirmDialog returns the user's answer.
#pragma once

#include "uDialogBase.h"

#include <string>

class QLabel;
class QPushButton;

class TFrmAlert : public TQmDialog {
    Q_OBJECT
public:
    explicit TFrmAlert(QWidget* owner);

    QLabel* imgHeader;
    QLabel* lblTitle;
    QLabel* imgHeaderIco;
    QLabel* lblQuestion;
    QPushButton* cmdCancel;
    QPushButton* cmdOK;

    void cmdOKClick();
    void cmdCancelClick();
};

// True only when OK was pressed; a box closed any other way answers false.
[[nodiscard]] bool ShowConfirmDialog(QWidget* owner, const std::string& title, const std::string& question);
