// quillmere-cli import: takes an exported storage file into the Store Room, as the import dialog does.
#pragma once

#include "CliCommon.h"

class TImportCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string File;
    std::string SmartKey;
};
