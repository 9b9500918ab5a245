// quillmere-cli protect: packs a folder into the Store Room and erases it, as the lock dialogs do.
#pragma once

#include "CliCommon.h"

class TProtectCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string Folder;
    std::string SmartKey;
};
