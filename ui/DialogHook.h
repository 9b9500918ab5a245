// Lets tests answer message and confirmation boxes without showing them. While installed, each box
// is built and placed as usual, what it would have shown is recorded, and it is answered at once.
#pragma once

#include <QRect>
#include <QSize>

#include <deque>
#include <string>
#include <vector>

class QWidget;

enum class TConfirmAnswer { Ok, Cancel, NoButton };

struct TShownBox {
    bool Confirmation = false;
    std::string Title;
    std::string Text;
    bool CentreOnScreen = false;
    const QWidget* Owner = nullptr;
    QRect Geometry;     // where the box would have been, client area
    QSize QuestionSize; // the text box, which never grows
    bool OkHasFocus = false;
};

class TDialogHook {
public:
    static void Install();
    static void Remove();
    static bool Installed();

    static const std::vector<TShownBox>& Shown();
    static void ClearShown();
    // The answers of the coming confirmations, in order; without one a box is closed without a button.
    static void QueueConfirmAnswer(TConfirmAnswer answer);

    // Used by the boxes.
    static void Record(const TShownBox& box);
    static TConfirmAnswer NextConfirmAnswer();
};
