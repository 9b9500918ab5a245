// quillmere-cli recover: shows a folder's user ID and password to whoever gives its Security ID.
#pragma once

#include "CliCommon.h"

class TRecoverCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string Record;
    bool Yes = false;
};
