// quillmere-cli settings: shows the settings (never a password) and changes one of them under the
// settings dialog's rules, after the administrator password.
#pragma once

#include "CliCommon.h"

class TSettingsCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    int Show();
    int Set();

    CLI::App* Command = nullptr;
    CLI::App* ShowCommand = nullptr;
    CLI::App* SetCommand = nullptr;
    bool Json = false;
    std::string Name;
    std::string Value;
};
