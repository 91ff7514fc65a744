#pragma once

#include <string_view>

namespace korvel {

// Thrown as TypedError<ProfileStoreError>: exists (the name is used by a file in the profiles
// folder) or writing (the file system refused).
enum class ProfileStoreError { exists, writing };
std::string_view errorTypeName(ProfileStoreError);
std::string_view errorCaseName(ProfileStoreError error);

} // namespace korvel
