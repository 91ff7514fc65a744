#pragma once

#include "Platform/Testing/Await.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvel::testing {

using korvel::test::await;
using korvel::test::readFile;
using TemporaryFolder = korvel::test::TempFolder;

inline unsigned modeOf(const std::string& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

} // namespace korvel::testing
