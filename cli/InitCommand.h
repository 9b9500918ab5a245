// quillmere-cli init: the install step that creates a ready config.adb and Store Room.
#pragma once

#include "CliCommon.h"

class TInitCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string StoreRoom;
};
