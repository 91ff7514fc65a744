#pragma once

#include "Vexo/Files/ItemTrashing.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvel {

// The freedesktop Trash: the home trash ($XDG_DATA_HOME/Trash) for items on its file system, else
// the volume's own trash ($topdir/.Trash/$uid when .Trash is a sticky folder that is no link, else
// $topdir/.Trash-$uid). The .trashinfo file is made first, exclusively, so a name taken in the
// trash gets another; the item is then renamed into the trash, never copied.
class Trash : public ItemTrashing {
public:
    Trash() = default;
    // A trash whose home trash lies elsewhere than the user's data folder (tests).
    explicit Trash(std::filesystem::path homeTrash) : homeTrash_(std::move(homeTrash)) {}

    asio::awaitable<void> moveToTrash(std::string path) override;

    // The blocking move; returns the path the item now has in the trash.
    std::filesystem::path move(const std::string& path) const;

private:
    std::optional<std::filesystem::path> homeTrash_;
};

} // namespace korvel
