// quillmere-cli list: the protected folders of the index.
#pragma once

#include "CliCommon.h"

class TListCommand final : public TCliCommand {
public:
    void Declare(CLI::App& parent) override;
    bool Chosen() const override;
    int Run(TCliContext& context) override;

private:
    CLI::App* Command = nullptr;
    bool Json = false;
};
