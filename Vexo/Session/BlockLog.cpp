#include "Vexo/Session/BlockLog.h"

#include <algorithm>

namespace korvel {

std::vector<BlockLog::Change> BlockLog::endRunningBlock(Timestamp date, std::optional<int> exitCode)
{
    if (blocks.empty() || !blocks.back().isRunning()) {
        return {};
    }
    blocks.back().ended = date;
    blocks.back().exitCode = exitCode;
    return {{Change::Kind::ended, blocks.back().id}};
}

std::vector<BlockLog::Change> BlockLog::apply(const ShellEvent& event, Timestamp date)
{
    std::vector<Change> changes;
    if (event.is<ShellEvent::PromptStarted>()) {
        changes = endRunningBlock(date, std::nullopt);
        if (prompt) {
            changes.push_back({Change::Kind::discarded, *prompt});
        }
        int n = nextID++;
        prompt = n;
        changes.push_back({Change::Kind::opened, n});
    } else if (auto started = event.as<ShellEvent::CommandStarted>()) {
        changes = endRunningBlock(date, std::nullopt);
        int n;
        if (prompt) {
            n = *prompt;
            prompt.reset();
        } else {
            n = nextID++;
            changes.push_back({Change::Kind::opened, n});
        }
        blocks.push_back(Block{n, started->command, directory, date, std::nullopt, std::nullopt});
        changes.push_back({Change::Kind::commandStarted, n});
    } else if (auto ended = event.as<ShellEvent::CommandEnded>()) {
        changes = endRunningBlock(date, ended->exitCode);
    } else if (auto changed = event.as<ShellEvent::DirectoryChanged>()) {
        directory = changed->directory;
    }
    return changes;
}

std::optional<Block> BlockLog::runningBlock() const
{
    if (!blocks.empty() && blocks.back().isRunning()) {
        return blocks.back();
    }
    return std::nullopt;
}

void BlockLog::removeBlocks(const std::set<int>& ids)
{
    std::erase_if(blocks, [&](const Block& block) { return ids.contains(block.id); });
}

const Block* BlockLog::block(int id) const
{
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->id == id) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace korvel
