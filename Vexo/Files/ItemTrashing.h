#pragma once

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace korvel {

// Thrown as TypedError<TrashError>(notMoved, why): the item was left where it was.
enum class TrashError { notMoved };
std::string_view errorTypeName(TrashError);
std::string_view errorCaseName(TrashError);

// Moves items to the user's Trash; never deletes them outright.
class ItemTrashing {
public:
    virtual ~ItemTrashing() = default;
    // The item at path (a trailing "/" is allowed); throws TypedError<TrashError>.
    virtual asio::awaitable<void> moveToTrash(std::string path) = 0;
};

} // namespace korvel
