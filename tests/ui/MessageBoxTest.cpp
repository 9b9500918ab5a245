// The message, confirmation and About boxes: what they show, where, and how they answer.
#include "DialogHook.h"
#include "SharedState.h"
#include "ShellOpen.h"
#include "UiTestSupport.h"
#include "WindowState.h"
#include "uFrmAbout.h"
#include "uFrmAlert.h"
#include "uFrmMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Each test starts from ResetUiState, and TearDown removes the dialog hook, so a hook left in
// place or answers queued by one test do not reach the next.
class BoxTest : public testing::Test {
protected:
    void SetUp() override { ResetUiState(); }
    void TearDown() override { TDialogHook::Remove(); }
};

// Uses the available geometry, which leaves out areas the platform reserves such as panels, so
// this is the centre a box placed "on the screen" is compared with.
QPoint ScreenCentre() {
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

// Centred within the width of a window frame, which the platform adds once the box is shown.
bool NearlyAt(const QPoint& a, const QPoint& b) {
    // The Manhattan length adds the x and y gaps: centres (500, 300) and (502, 301) differ by 3
    // and pass, while (503, 302) differ by 5 and fail.
    return (a - b).manhattanLength() <= 4;
}

bool SamePicture(const QLabel* a, const QLabel* b) {
    // Compares the rendered images rather than the pixmap objects; the null check stops two labels
    // with no picture from counting as the same picture.
    return a->pixmap().toImage() == b->pixmap().toImage() && !a->pixmap().isNull();
}
} // namespace

// The box is built directly, without ShowMessageDialog, so every value checked here is the form's
// own default before any title or text is applied.
TEST_F(BoxTest, MessageShowsTitleAndTextAtItsPlaces) {
    TFrmMessage box(nullptr);
    EXPECT_EQ(box.size(), QSize(370, 160));
    EXPECT_TRUE(box.windowTitle().isEmpty());
    // The window flags carry no close-button hint, so the title bar offers no close button.
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(box.lblTitle->text(), "Information");
    EXPECT_EQ(box.lblTitle->pos(), QPoint(8, 16));
    EXPECT_EQ(box.lblTitle->font().pixelSize(), 13);
    EXPECT_EQ(box.imgHeader->geometry(), QRect(0, 0, 370, 40));
    EXPECT_EQ(box.imgHeaderIco->geometry(), QRect(16, 56, 48, 48));
    EXPECT_EQ(box.lblQuestion->geometry(), QRect(80, 64, 272, 56));
    EXPECT_EQ(box.cmdOK->geometry(), QRect(266, 130, 100, 25));
    EXPECT_EQ(box.cmdOK->text(), "OK");
    EXPECT_EQ(box.cmdOK->cursor().shape(), Qt::PointingHandCursor);
}

// The owner only needs a geometry; it is never shown, and the second box is centred by the flag
// even though it has an owner.
TEST_F(BoxTest, MessageIsCentredOnTheScreenOrOverItsOwner) {
    QWidget owner;
    owner.setGeometry(40, 30, 600, 400);
    // The last argument asks for the screen centre; with no owner the box also goes to the screen
    // centre.
    ShowMessageDialog(nullptr, "Information", "No owner", false);
    ShowMessageDialog(&owner, "Information", "Screen asked", true);
    ShowMessageDialog(&owner, "Warning", "Over the owner", false);
    // The hook records the boxes in call order instead of running them modally, so the three calls
    // return at once and indices 0 to 2 match them.
    const auto& shown = TDialogHook::Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Geometry.center(), ScreenCentre());
    EXPECT_EQ(shown[1].Geometry.center(), ScreenCentre());
    // The box is centred on the owner's frame geometry, which includes the window frame, rather
    // than on its client geometry.
    EXPECT_EQ(shown[2].Geometry.center(), owner.frameGeometry().center());
    EXPECT_EQ(shown[2].Geometry.size(), QSize(370, 160));
    EXPECT_EQ(shown[2].Title, "Warning");
    EXPECT_TRUE(shown[2].OkHasFocus);
}

TEST_F(BoxTest, LongTextIsClippedAndErrorTitleKeepsTheInformationSign) {
    // Without the hook ShowMessageDialog opens a real modal box, so the checks have to run from
    // inside its loop through WhenModalOpens.
    TDialogHook::Remove();
    std::string longText;
    // Sixty copies of a ten-character word give 600 characters; the check below confirms this is
    // more than the label can show.
    for (int i = 0; i < 60; ++i) {
        longText += "protected ";
    }
    bool checked = false;
    WhenModalOpens([&] {
        auto* box = qobject_cast<TFrmMessage*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // A freshly built box carries the default sign, so matching it shows that the "Error"
        // title did not change the picture.
        TFrmMessage plain(nullptr);
        EXPECT_EQ(box->lblTitle->text(), "Error");
        EXPECT_TRUE(SamePicture(box->imgHeaderIco, plain.imgHeaderIco));
        EXPECT_EQ(box->lblQuestion->size(), QSize(272, 56));
        // Lays the text out at the label's 272-pixel width with an almost unlimited height, which
        // gives the height the text would really need.
        const QRect needed = box->lblQuestion->fontMetrics().boundingRect(QRect(0, 0, 272, 10000), Qt::TextWordWrap,
                                                                          box->lblQuestion->text());
        EXPECT_GT(needed.height(), 56); // the text needs more than it gets
        // Neither the label nor the box grows to fit, so whatever lies past 56 pixels is cut off.
        EXPECT_EQ(box->size(), QSize(370, 160));
        checked = true;
        // Clicking OK ends the modal loop; ShowMessageDialog returns only after that, which is why
        // `checked` can be tested afterwards.
        QTest::mouseClick(box->cmdOK, Qt::LeftButton);
    });
    ShowMessageDialog(nullptr, "Error", std::string("Disk ") + longText, true);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(BoxTest, ConfirmationClosedWithoutAButtonAnswersFalseAfterAnEarlierOk) {
    TDialogHook::Remove();
    QWidget owner;
    owner.setGeometry(100, 80, 500, 300);
    bool firstChecked = false;
    // In the first round the box is real, so its geometry is only NearlyAt the owner's centre: the
    // frame the platform adds moves it slightly.
    WhenModalOpens([&] {
        auto* box = qobject_cast<TFrmAlert*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->lblTitle->text(), "Confidential Information");
        EXPECT_EQ(box->lblQuestion->geometry(), QRect(80, 64, 280, 56));
        EXPECT_EQ(box->cmdCancel->geometry(), QRect(163, 130, 100, 25));
        EXPECT_EQ(box->cmdOK->geometry(), QRect(266, 130, 100, 25));
        EXPECT_TRUE(NearlyAt(box->geometry().center(), owner.frameGeometry().center()));
        EXPECT_EQ(box->focusWidget(), box->cmdOK);
        // The Alert open flag is set while the box is up; the check after the call shows that it
        // is cleared again once the box closes.
        EXPECT_TRUE(IsWindowOpen(TWindowKind::Alert));
        // No key is bound to Cancel.
        QTest::keyClick(box, Qt::Key_Escape);
        // Escape leaves the box visible, so the only answers come from the buttons or from closing
        // the box.
        EXPECT_TRUE(box->isVisible());
        firstChecked = true;
        QTest::mouseClick(box->cmdOK, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowConfirmDialog(&owner, "Confidential Information", "Show?"));
    EXPECT_TRUE(firstChecked);
    EXPECT_FALSE(IsWindowOpen(TWindowKind::Alert));

    // Closing the box through CloseOpenWindow, not a button, must answer false even right after a
    // true answer; ConfirmResult shows the earlier true was not kept.
    WhenModalOpens([] { CloseOpenWindow(TWindowKind::Alert); });
    EXPECT_FALSE(ShowConfirmDialog(&owner, "Information", "Do you want to save ?"));
    EXPECT_FALSE(Shared().ConfirmResult);
    EXPECT_FALSE(IsWindowOpen(TWindowKind::Alert));

    WhenModalOpens([] {
        auto* box = qobject_cast<TFrmAlert*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Cancel answers false in the same way as closing the box.
        QTest::mouseClick(box->cmdCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ShowConfirmDialog(&owner, "Information", "Do you want to Save?"));
}

// Queued answers are used first in, first out; once the queue is empty the hook treats the next
// box as closed, which answers false.
TEST_F(BoxTest, HookAnswersConfirmationsInOrder) {
    TDialogHook::QueueConfirmAnswer(TConfirmAnswer::Ok);
    TDialogHook::QueueConfirmAnswer(TConfirmAnswer::Cancel);
    EXPECT_TRUE(ShowConfirmDialog(nullptr, "Information", "One"));
    EXPECT_FALSE(ShowConfirmDialog(nullptr, "Information", "Two"));
    EXPECT_TRUE(ShowConfirmDialog(nullptr, "Information", "Three") == false); // none queued: closed
    ASSERT_EQ(TDialogHook::Shown().size(), 3u);
    EXPECT_TRUE(TDialogHook::Shown()[0].Confirmation);
    EXPECT_TRUE(TDialogHook::Shown()[0].OkHasFocus);
    EXPECT_EQ(TDialogHook::Shown()[1].Text, "Two");
    // The recorded question size is the confirmation's 280 by 56, wider than the message box's 272
    // by 56.
    EXPECT_EQ(TDialogHook::Shown()[2].QuestionSize, QSize(280, 56));
    EXPECT_FALSE(IsWindowOpen(TWindowKind::Alert));
}

TEST_F(BoxTest, AboutBoxLayoutSupportPageAndOpenFlag) {
    std::vector<std::string> opened;
    // The hook collects each requested address instead of opening it, so the test can count the
    // requests.
    SetWebPageHook([&](const std::string& address) { opened.push_back(address); });
    bool checked = false;
    WhenModalOpens([&] {
        auto* about = qobject_cast<TFrmAbout*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(IsWindowOpen(TWindowKind::About));
        EXPECT_EQ(about->windowTitle(), "About");
        EXPECT_EQ(about->size(), QSize(500, 300));
        EXPECT_TRUE(NearlyAt(about->geometry().center(), ScreenCentre()));
        EXPECT_EQ(about->imgHeader->geometry(), QRect(0, 0, 500, 90));
        EXPECT_EQ(about->imgLogo->geometry(), QRect(8, 16, 96, 96));
        EXPECT_EQ(about->lblProductName->pos(), QPoint(104, 48));
        EXPECT_EQ(about->lblProductName->font().pixelSize(), 19);
        EXPECT_TRUE(about->lblProductName->font().bold());
        EXPECT_EQ(about->lblCopyright->pos(), QPoint(104, 72));
        EXPECT_EQ(about->lblWarningMessage->geometry(), QRect(16, 245, 472, 49));
        EXPECT_EQ(about->lblWarningMessage->palette().color(QPalette::WindowText), QColor(0, 64, 128));
        // OK sits to the right of Tech Support.
        EXPECT_GT(about->cmdOK->x(), about->cmdTechSupport->x());
        EXPECT_EQ(about->focusWidget(), about->cmdOK);
        QTest::mouseClick(about->cmdTechSupport, Qt::LeftButton);
        checked = true;
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    });
    // Shown with exec, so the WhenModalOpens callback runs inside this box's modal loop, and the
    // loop ends when OK is clicked.
    TFrmAbout* about = new TFrmAbout(nullptr);
    about->exec();
    delete about;
    EXPECT_TRUE(checked);
    EXPECT_FALSE(IsWindowOpen(TWindowKind::About));
    ASSERT_EQ(opened.size(), 1u);
    // Only part of the address is checked: it must contain "support".
    EXPECT_NE(opened[0].find("support"), std::string::npos);
}
