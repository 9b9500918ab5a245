// quillmere-cli verify: reads a storage file through, writing nothing, and says whether it is whole.
#pragma once

#include "CliCommon.h"

class TVerifyCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    std::string File;
    bool Json = false;
};
