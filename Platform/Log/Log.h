#pragma once

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Log/Signpost.h"
