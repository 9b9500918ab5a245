// quillmere-cli unlock: rebuilds a protected folder in a destination, as the unlock dialogs do.
#pragma once

#include "CliCommon.h"

class TUnlockCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string Record;
    std::string Destination;
    std::string SmartKey;
};
