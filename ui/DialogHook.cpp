/*
 * Keeps the hook's state in one function-local static; tests queue answers and read the records,
 * while the boxes record themselves and take answers first in, first out.
 */
#include "DialogHook.h"

namespace {
struct THookState {
    bool Installed = false;
    std::vector<TShownBox> Shown;
    std::deque<TConfirmAnswer> Answers;
};

THookState& State() {
    static THookState state;
    return state;
}
} // namespace

void TDialogHook::Install() {
    // Install also clears earlier records and queued answers, as Remove does.
    State() = THookState{};
    State().Installed = true;
}

void TDialogHook::Remove() {
    State() = THookState{};
}

bool TDialogHook::Installed() {
    return State().Installed;
}

const std::vector<TShownBox>& TDialogHook::Shown() {
    return State().Shown;
}

void TDialogHook::ClearShown() {
    State().Shown.clear();
}

void TDialogHook::QueueConfirmAnswer(TConfirmAnswer answer) {
    State().Answers.push_back(answer);
}

void TDialogHook::Record(const TShownBox& box) {
    State().Shown.push_back(box);
}

TConfirmAnswer TDialogHook::NextConfirmAnswer() {
    auto& answers = State().Answers;
    // An empty queue answers as if the box were closed without a button.
    if (answers.empty()) {
        return TConfirmAnswer::NoButton;
    }
    const TConfirmAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}
