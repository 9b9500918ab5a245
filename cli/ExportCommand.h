// quillmere-cli export: copies a protected folder's storage file out, as the export dialogs do.
#pragma once

#include "CliCommon.h"

class TExportCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string Record;
    std::string Destination;
    std::string SmartKey;
    bool Delete = false;
};
